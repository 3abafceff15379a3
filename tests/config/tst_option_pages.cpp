// The option pages in the main window: their controls, and the refresh that shows an image on them.
#include "app/main_window.h"
#include "config/option_map.h"
#include "random_image.h"
#include "scoped_current_dir.h"
#include "ui/radio_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using namespace ppkop;

namespace {

QString nameOf(const ControlView& c) {
    return QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
}

int valueOf(QWidget* w) {
    if (auto* g = qobject_cast<RadioGroup*>(w)) {
        return g->itemIndex();
    }
    if (auto* b = qobject_cast<QCheckBox*>(w)) {
        return b->isChecked() ? 1 : 0;
    }
    if (auto* l = qobject_cast<QComboBox*>(w)) {
        return l->currentIndex();
    }
    return -2;
}

// Where the page's controls differ from what the image says they show; empty when they agree.
QStringList mismatches(TForm1& form, PageView (*view)(const JumperFlagArray&)) {
    QStringList out;
    for (const ControlView& c : view(expandImage(form.Editor->Image).flags)) {
        QWidget* w = form.PageControl1->findChild<QWidget*>(nameOf(c));
        if (!w) {
            out << nameOf(c) + QStringLiteral(" missing");
            continue;
        }
        if (c.value && valueOf(w) != *c.value) {
            out << QStringLiteral("%1 shows %2, not %3").arg(nameOf(c)).arg(valueOf(w)).arg(*c.value);
        }
        if (c.visible && TForm1::shown(w) != *c.visible) {
            out << nameOf(c) + (*c.visible ? QStringLiteral(" hidden") : QStringLiteral(" shown"));
        }
        if (c.enabled && w->isEnabled() != *c.enabled) {
            out << nameOf(c) + (*c.enabled ? QStringLiteral(" disabled") : QStringLiteral(" enabled"));
        }
    }
    return out;
}

constexpr std::array<PageView (*)(const JumperFlagArray&), 3> PageViews = {
    &generalPageView, &transmissionPageView, &loopsPageView};

} // namespace

class TestOptionPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void controlsHaveTheirNamesAndTexts();
    void factoryImageOnEveryPage();
    void refreshShowsAnyImage();
    void keyPageRefreshOnlyRendersTheFields();
    void staleControlsKeepWhatTheyShowed();

private:
    std::unique_ptr<ScopedCurrentDir> dir_;
};

void TestOptionPages::controlsHaveTheirNamesAndTexts() {
    TForm1 form;
    // Every control a refresh sets exists under its name, on the page that refreshes it.
    const JumperFlagArray flags = expandImage(form.Editor->Image).flags;
    const std::array<QWidget*, 3> sheets = {form.Editor->TabSheet1, form.Editor->TabSheet4,
                                            form.Editor->TabSheet2};
    for (std::size_t p = 0; p < 3; ++p) {
        for (const ControlView& c : PageViews[p](flags)) {
            QVERIFY2(sheets[p]->findChild<QWidget*>(nameOf(c)), qPrintable(nameOf(c)));
        }
    }
    // Every control the installer can use tells assistive tools what it is.
    for (QWidget* sheet : sheets) {
        for (QWidget* w : sheet->findChildren<QWidget*>()) {
            if (qobject_cast<QGroupBox*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
                qobject_cast<QRadioButton*>(w)) {
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
            }
        }
    }
    QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("Общие и дополнительные параметры"));
    QCOMPARE(form.Editor->RadioGroup1->button(2)->text(), QStringLiteral("30/60 с"));  // Cyrillic с
    QCOMPARE(form.Editor->RadioGroup1->button(3)->text(), QStringLiteral("60/120 c")); // Latin c
    QCOMPARE(form.Editor->RadioGroup6->button(0)->text(), QStringLiteral("Нет "));
    QCOMPARE(form.Editor->RadioGroup29->button(2)->text(),
             QStringLiteral("Ключ 1: ШС4                       Ключ 2: ШС3"));
    QCOMPARE(form.Editor->GroupBox4->title(), QStringLiteral(" Параметры ШС 1 "));
    QCOMPARE(form.Editor->CheckBox15->text(), QStringLiteral("Блокировка на вход/выход"));
    QCOMPARE(form.Editor->CheckBox15->accessibleName(), QStringLiteral("Блокировка на вход/выход (ШС2)"));
    QCOMPARE(form.Editor->ComboBox4->count(), 16);
    QCOMPARE(form.Editor->ComboBox4->itemText(15), QStringLiteral("15"));
    QVERIFY(!form.Editor->ComboBox3->isEditable());
    // Before any refresh: the window's own initial state.
    QCOMPARE(form.Editor->RadioGroup29->itemIndex(), -1);
    QVERIFY(!form.Editor->RadioGroup4->isEnabled());
    QVERIFY(!TForm1::shown(form.Editor->Panel2));
    QVERIFY(TForm1::shown(form.Editor->GroupBox3));
    QVERIFY(!TForm1::shown(form.Editor->RadioGroup26));
}

void TestOptionPages::factoryImageOnEveryPage() {
    TForm1 form;
    form.mDefaultClick();
    QCOMPARE(form.Editor->RadioGroup1->itemIndex(), 1);
    QCOMPARE(form.Editor->RadioGroup2->itemIndex(), 3);
    QVERIFY(TForm1::shown(form.Editor->GroupBox3) && !TForm1::shown(form.Editor->Panel2));
    QVERIFY(form.Editor->RadioGroup3->isEnabled() && !form.Editor->RadioGroup4->isEnabled());
    QCOMPARE(form.Editor->RadioGroup3->itemIndex(), 1);
    form.PageControl1->setCurrentIndex(2);
    QCOMPARE(form.Editor->RadioGroup12->itemIndex(), 0);
    QCOMPARE(form.Editor->RadioGroup25->itemIndex(), 1);
    QVERIFY(form.Editor->CheckBox22->isChecked() && TForm1::shown(form.Editor->CheckBox22));
    form.PageControl1->setCurrentIndex(1);
    QCOMPARE(form.Editor->RadioGroup27->itemIndex(), 0);
    QVERIFY(!TForm1::shown(form.Editor->GroupBox12) && !TForm1::shown(form.Editor->GroupBox13));
    QCOMPARE(form.Editor->Image, form.Editor->DefaultImage);
}

// Each page shows any image as the bit map says, whatever the page showed before; the guards keep the
// refresh from editing the image (but for fire by two loops falling back to one loop).
void TestOptionPages::refreshShowsAnyImage() {
    TForm1 form;
    form.mDefaultClick();
    std::uint32_t seed = 2024;
    for (int round = 0; round < 300; ++round) {
        const int page = round % 3;
        if (form.Editor->CurrentPage != page) {
            form.PageControl1->setCurrentIndex(page);
        }
        const ImageBytes before = randomImage(seed);
        form.Editor->Image = before;
        form.Editor->RefreshDisplay();
        const QStringList wrong = mismatches(form, PageViews[static_cast<std::size_t>(page)]);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        // Only "Состояние ПОЖАР" by two loops may fall back to one loop: bit 2.2 or 4.2 set, while its
        // loop is a fire loop and the partner loop is not.
        ImageBytes allowed = before;
        const JumperFlagArray f = expandImage(before).flags;
        if (page == 2 && isFireLoop(f, 1) && !isFireLoop(f, 2)) {
            allowed[2] |= 0x04;
        }
        if (page == 2 && isFireLoop(f, 3) && !isFireLoop(f, 4)) {
            allowed[4] |= 0x04;
        }
        for (std::size_t b = 0; b < ImageSize; ++b) {
            QVERIFY2(form.Editor->Image[b] == before[b] || form.Editor->Image[b] == allowed[b],
                     qPrintable(QStringLiteral("round %1 byte %2: %3 became %4")
                                    .arg(round)
                                    .arg(b)
                                    .arg(before[b], 2, 16)
                                    .arg(form.Editor->Image[b], 2, 16)));
        }
        QCOMPARE(form.Editor->JumperFields[4]->text(), renderJumperField(form.Editor->Image, 4));
        QCOMPARE(form.Editor->RefreshGuard, std::uint8_t(0));
        QCOMPARE(form.Editor->LoopSetGuard, std::uint8_t(0));
    }
}

void TestOptionPages::keyPageRefreshOnlyRendersTheFields() {
    TForm1 form;
    form.mDefaultClick();
    form.PageControl1->setCurrentIndex(3);
    form.Editor->Image = ImageBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    form.Editor->RefreshDisplay();
    QCOMPARE(form.Editor->JumperFields[0]->text(), QStringLiteral("0000"));
    QCOMPARE(form.Editor->RadioGroup1->itemIndex(), 1); // page 0 still shows the factory image
    // Coming back to page 0 refreshes it.
    form.PageControl1->setCurrentIndex(0);
    QCOMPARE(form.Editor->RadioGroup1->itemIndex(), 0);
    QVERIFY(!TForm1::shown(form.Editor->GroupBox3) && !TForm1::shown(form.Editor->Panel2));
}

// What a refresh does not touch keeps what it showed: the hidden loop set, the disabled ПЦН1 group, a
// frozen "Блокировка на вход/выход" and the parameters of another transmission variant.
void TestOptionPages::staleControlsKeepWhatTheyShowed() {
    TForm1 form;
    form.mDefaultClick();
    // Mode 2 with loops 1 and 3, then mode 3 with no loop: the key groups keep 1 and 3.
    form.Editor->Image = ImageBytes{0xF7, 0xAF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    form.Editor->RefreshDisplay();
    QVERIFY(TForm1::shown(form.Editor->Panel2));
    form.Editor->Image = ImageBytes{0xF3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    form.Editor->RefreshDisplay();
    QVERIFY(!TForm1::shown(form.Editor->Panel2) && TForm1::shown(form.Editor->GroupBox3));
    QVERIFY(form.Editor->CheckBox1->isChecked() && !form.Editor->CheckBox2->isChecked() &&
            form.Editor->CheckBox3->isChecked());
    QVERIFY(!form.Editor->CheckBox5->isChecked() && !form.Editor->CheckBox8->isChecked());
    QVERIFY(form.Editor->RadioGroup4->isEnabled());
    QCOMPARE(form.Editor->RadioGroup3->itemIndex(), 1); // disabled, left from the factory image

    form.Editor->Image = form.Editor->DefaultImage; // loop 2 guard with J3.6 = 1
    form.Editor->RefreshDisplay();
    form.PageControl1->setCurrentIndex(2);
    QVERIFY(form.Editor->CheckBox15->isChecked());
    form.Editor->Image = ImageBytes{0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0x01}; // loop 2 panic, J3.6 = 0
    form.Editor->RefreshDisplay();
    QVERIFY(TForm1::shown(form.Editor->CheckBox15) && !form.Editor->CheckBox15->isEnabled());
    QVERIFY(form.Editor->CheckBox15->isChecked()); // the mark of the image before

    form.PageControl1->setCurrentIndex(1);
    form.Editor->Image[6] = 0x65; // КАЛИПС-3 type 5 code 9
    form.Editor->RefreshDisplay();
    form.Editor->Image[6] = 0x02; // ОРБИС-20
    form.Editor->RefreshDisplay();
    QCOMPARE(form.Editor->RadioGroup27->itemIndex(), 1);
    QVERIFY(!TForm1::shown(form.Editor->GroupBox12) && !TForm1::shown(form.Editor->GroupBox13));
    QCOMPARE(form.Editor->ComboBox3->currentIndex(), 5);
    QCOMPARE(form.Editor->ComboBox4->currentIndex(), 9);
}

QTEST_MAIN(TestOptionPages)
#include "tst_option_pages.moc"
