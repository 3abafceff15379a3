// The configuration description against the option pages themselves: for any image it must say what
// the window shows, control by control, in words the window uses.
#include "app/main_window.h"
#include "config/config_description.h"
#include "config/config_texts.h"
#include "random_image.h"
#include "scoped_current_dir.h"
#include "ui/radio_group.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>

using namespace ppkop;

namespace {

QString nameOf(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The array order, not the sheets' own numbers, maps a page to its tab: 0 is TabSheet1, 1 is
// TabSheet4, 2 is TabSheet2. The page indexes it directly, so it must be 0 to 2.
QWidget* sheetOf(TForm1& form, int page) {
    const std::array<QWidget*, 3> sheets = {form.Editor->TabSheet1, form.Editor->TabSheet4,
                                            form.Editor->TabSheet2};
    return sheets[static_cast<std::size_t>(page)];
}

// The caption the window gives the control, and the text of what it shows now.
QString captionOf(QWidget* w) {
    if (auto* g = qobject_cast<RadioGroup*>(w)) {
        return g->title();
    }
    if (auto* b = qobject_cast<QCheckBox*>(w)) {
        // Boxes in the outputs group carry only a short label, so the group's title goes into the
        // caption too. Only the direct parent is looked at here, unlike in inGroup().
        auto* box = qobject_cast<QGroupBox*>(b->parentWidget());
        if (box && box->title() == texts::OutputsCaption) {
            return texts::OutputCaption.arg(box->title(), b->text());
        }
        return b->text();
    }
    // A list has no caption of its own: it is the label whose buddy it is. Without such a label
    // the caption is empty, which mismatches() reports if the description gives one.
    for (QLabel* label : w->parentWidget()->findChildren<QLabel*>()) {
        if (label->buddy() == w) {
            return label->text();
        }
    }
    return {};
}

QString valueTextOf(QWidget* w) {
    if (auto* g = qobject_cast<RadioGroup*>(w)) {
        // A negative index means no button is chosen. It reads as empty text and is never used to
        // fetch a button.
        return g->itemIndex() < 0 ? QString() : g->button(g->itemIndex())->text();
    }
    if (auto* b = qobject_cast<QCheckBox*>(w)) {
        return b->isChecked() ? texts::MarkSet : texts::MarkClear;
    }
    // Whatever is neither a radio group nor a check box must be a combo box by now, because the
    // result of the cast is used untested.
    return qobject_cast<QComboBox*>(w)->currentText();
}

// Any enclosing group box counts, not just the nearest, so nested groups work. Only the box's
// title is trimmed, so the group passed in must have no outer spaces.
bool inGroup(QWidget* w, const QString& group) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* box = qobject_cast<QGroupBox*>(p); box && box->title().trimmed() == group) {
            return true;
        }
    }
    return false;
}

// Where the page differs from the description of the image it shows; empty when they agree.
QStringList mismatches(TForm1& form, const ConfigDescription& d, int page) {
    QStringList out;
    QWidget* sheet = sheetOf(form, page);
    for (const OptionLine& line : d.options) {
        if (line.page != page) {
            continue;
        }
        const QString name = nameOf(line.control);
        // The search covers this page's sheet alone, so a control that sits on another page is
        // reported as missing.
        QWidget* w = sheet->findChild<QWidget*>(name);
        if (!w) {
            out << name + QStringLiteral(" missing");
            continue;
        }
        // Caption and group are compared before visibility, so they must be right for hidden
        // controls too.
        if (captionOf(w) != line.caption) {
            out << QStringLiteral("%1 is captioned %2, not %3").arg(name, captionOf(w), line.caption);
        }
        if (!line.group.isEmpty() && !inGroup(w, line.group)) {
            out << QStringLiteral("%1 is not in %2").arg(name, line.group);
        }
        // isVisibleTo() asks whether the control would show if its sheet did. isVisible() would
        // also depend on the window being on the screen and the tab being current.
        if (w->isVisibleTo(sheet) != line.visible) {
            out << name + (line.visible ? QStringLiteral(" hidden") : QStringLiteral(" shown"));
            continue;
        }
        if (!line.visible) {
            continue;
        }
        if (w->isEnabled() != line.enabled) {
            out << name + (line.enabled ? QStringLiteral(" frozen") : QStringLiteral(" usable"));
        }
        // The value is compared only when the description calls the control usable. For a frozen
        // one shownText() gives a fixed word, while the control still holds some value of its own.
        if (line.enabled && valueTextOf(w) != line.shownText()) {
            out << QStringLiteral("%1 shows %2, not %3").arg(name, valueTextOf(w), line.shownText());
        }
    }
    return out;
}

} // namespace

class TestConfigDescription : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and each data row, so dir_ is
    // set for the whole run of a test and outlives the form local to it.
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void describesEveryOptionControl();
    void agreesWithThePages_data();
    void agreesWithThePages();
    void agreesWithThePagesForRandomImages();
    void factoryMarksAndWords();
    void comparison();

private:
    void checkAgreement(TForm1& form, const ImageBytes& image, const QString& what);
    std::unique_ptr<ScopedCurrentDir> dir_;
};

// Every radio group, check box and list of the three pages is described, once, on its own page.
void TestConfigDescription::describesEveryOptionControl() {
    TForm1 form;
    const ConfigDescription d = describeConfiguration(factoryImage(), 1);
    for (int page = 0; page < OptionPageCount; ++page) {
        QSet<QString> described;
        for (const OptionLine& line : d.options) {
            if (line.page == page) {
                // This must come before the insertion: a set swallows a second line for the same
                // control without a trace.
                QVERIFY2(!described.contains(nameOf(line.control)), line.control.data());
                described.insert(nameOf(line.control));
            }
        }
        QSet<QString> onPage;
        // The search is recursive and takes in controls nested in group boxes. The single buttons
        // of a radio group are of none of the three kinds and stay out.
        for (QWidget* w : sheetOf(form, page)->findChildren<QWidget*>()) {
            if (qobject_cast<RadioGroup*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w)) {
                onPage.insert(w->objectName());
            }
        }
        // Equal sets rule out both errors: a control nobody describes and a description without a
        // control.
        QCOMPARE(described, onPage);
    }
    QCOMPARE(d.jumperFields, initialJumperTexts());
    // The description's factory image and the editor's default are separate values, and the marks
    // checked below hold for the window only while the two are equal.
    QCOMPARE(factoryImage(), form.Editor->DefaultImage);
}

// A failed QVERIFY2 here returns from this function only. A caller with more to do must ask
// QTest::currentTestFailed() itself.
void TestConfigDescription::checkAgreement(TForm1& form, const ImageBytes& image, const QString& what) {
    for (int page = 0; page < OptionPageCount; ++page) {
        if (form.Editor->CurrentPage != page) {
            form.PageControl1->setCurrentIndex(page);
        }
        // The image is set anew for each page, after the switch, so an edit made by another page's
        // refresh does not carry over.
        form.Editor->Image = image;
        form.Editor->RefreshDisplay();
        // A refresh may itself edit the image ("Состояние ПОЖАР" by two loops without a fire partner):
        // the page then shows the image as it stands.
        const ConfigDescription d = describeConfiguration(form.Editor->Image, 1);
        const QStringList wrong = mismatches(form, d, page);
        QVERIFY2(
            wrong.isEmpty(),
            qPrintable(
                QStringLiteral("%1, page %2: %3").arg(what).arg(page).arg(wrong.join(QStringLiteral("; ")))));
    }
}

void TestConfigDescription::agreesWithThePages_data() {
    // Each row is the seven bytes of an image in hex, byte 0 first. An installed jumper is a 0 bit
    // and a removed one a 1 bit.
    QTest::addColumn<QByteArray>("image");
    QTest::newRow("factory") << QByteArray::fromHex("A20FD193D3A601");
    QTest::newRow("all jumpers installed") << QByteArray::fromHex("00000000000000");
    QTest::newRow("all jumpers removed") << QByteArray::fromHex("FFFFFFFFFFFFFF");
    QTest::newRow("key groups, КАЛИПС-3") << QByteArray::fromHex("F7AFFFFFFFFF65");
    QTest::newRow("button loops, ОРБИС-6") << QByteArray::fromHex("F35FFEFEFEFEA5");
    QTest::newRow("panic loops, ОРБИС-20") << QByteArray::fromHex("FFFFFFFDFDFF02");
    QTest::newRow("fire loops, both pairs") << QByteArray::fromHex("EFFFEAEAEAEA01");
}

void TestConfigDescription::agreesWithThePages() {
    QFETCH(QByteArray, image);
    ImageBytes bytes{};
    // std::copy checks no bound, so a row must not be longer than an image. A shorter one leaves
    // zeros at the end.
    std::copy(image.begin(), image.end(), bytes.begin());
    TForm1 form;
    form.mDefaultClick();
    checkAgreement(form, bytes, QString::fromUtf8(QTest::currentDataTag()));
}

// Pages keep stale values in frozen and hidden controls: a long run of random images, one after
// another in one window, is where a description that forgot a rule would show it.
void TestConfigDescription::agreesWithThePagesForRandomImages() {
    TForm1 form;
    form.mDefaultClick();
    std::uint32_t seed = 4711;
    for (int round = 0; round < 400; ++round) {
        const ImageBytes image = randomImage(seed);
        // The label is the image in hex, which can become a row of agreesWithThePages_data(). A
        // failure that hangs on values left by earlier images needs the whole run, though.
        checkAgreement(form, image,
                       QString::fromLatin1(
                           QByteArray(reinterpret_cast<const char*>(image.data()), ImageSize).toHex(' ')));
        // Stops at the first image that fails; otherwise the rounds left would go on in the same
        // window and add their own failures.
        if (QTest::currentTestFailed()) {
            return;
        }
    }
}

void TestConfigDescription::factoryMarksAndWords() {
    const ConfigDescription factory = describeConfiguration(factoryImage(), 1);
    for (const OptionLine& line : factory.options) {
        QVERIFY2(line.factory, line.control.data());
    }
    auto lineOf = [](const ConfigDescription& d, std::string_view control) {
        // The result of the search is dereferenced at once, so the name must be that of a
        // described control.
        return *std::find_if(d.options.begin(), d.options.end(),
                             [control](const OptionLine& l) { return l.control == control; });
    };
    QCOMPARE(lineOf(factory, "RadioGroup1").shownText(), QStringLiteral("15/30 c"));
    QCOMPARE(lineOf(factory, "RadioGroup1").fullCaption(),
             QStringLiteral("Общие и дополнительные параметры / Задержка на вход/выход"));
    QCOMPARE(lineOf(factory, "RadioGroup4").shownText(), texts::OptionFrozen);
    QCOMPARE(lineOf(factory, "ComboBox3").shownText(), texts::OptionNotShown);
    QCOMPARE(lineOf(factory, "CheckBox9").fullCaption(),
             QStringLiteral("Параметры ШС1..ШС4 / Параметры ШС 1 / Вывод на ПЦН: ПЦН1"));
    QCOMPARE(lineOf(factory, "CheckBox22").shownText(), texts::MarkSet);

    ImageBytes changed = factoryImage();
    // 0xA2 becomes 0xA3. Below, RadioGroup1 loses its factory mark and RadioGroup2 keeps it, so
    // the mark belongs to each control and not to the byte or page.
    changed[0] ^= 0x01; // entry delay 15/30 c to 0/5 c
    const ConfigDescription d = describeConfiguration(changed, 0);
    QVERIFY(!lineOf(d, "RadioGroup1").factory);
    QVERIFY(lineOf(d, "RadioGroup2").factory);
    QVERIFY(!d.pageShown[TransmissionPage] && d.pageShown[LoopsPage]);
    QCOMPARE(jumperFieldName(13), QStringLiteral("Параметры СПИ, нижнее поле (П5 установлена)"));
}

void TestConfigDescription::comparison() {
    struct Case {
        const char* name;
        ImageBytes here;
        ImageBytes there;
        QStringList options; // the controls that differ
        QList<int> fields;
    };
    const ImageBytes f = factoryImage(); // A2 0F D1 93 D3 A6 01
    // Each call changes one byte in its own copy, so f stays the factory image for all the cases.
    auto with = [&f](int byte, std::uint8_t value) {
        ImageBytes i = f;
        i[static_cast<std::size_t>(byte)] = value;
        return i;
    };
    // A field is half a byte: number 2 * byte for the low half, one more for the high. Byte 1
    // going from 0F to 1F changes its high half, field 3; byte 6 from 01 to 02 its low half, field
    // 12.
    const std::vector<Case> cases = {
        {"equal", f, f, {}, {}},
        {"general page", f, with(0, 0xA3), {"RadioGroup1"}, {0}},
        {"loop set", f, with(1, 0x1F), {"CheckBox5"}, {3}},
        {"transmission page", f, with(6, 0x02), {"RadioGroup27"}, {12}},
        // ШС2 from guard to panic: its type, and the lock box frozen.
        {"loops page", f, with(3, 0x91), {"RadioGroup17", "CheckBox15"}, {6}},
        // Control by the button alone shows no loop set: a bit of it differs only in the jumper field.
        {"jumper field only", with(0, 0xAE), ImageBytes{0xAE, 0x1F, 0xD1, 0x93, 0xD3, 0xA6, 0x01}, {}, {3}},
    };
    for (const Case& c : cases) {
        const ConfigComparison r =
            compareConfigurations(describeConfiguration(c.here, 1), describeConfiguration(c.there, 1));
        QStringList options;
        for (const OptionDifference& d : r.options) {
            options << nameOf(d.here.control);
            // A reported difference must be one the user can read: two lines that show the same
            // text, such as both frozen, are not to be listed.
            QVERIFY(d.here.shownText() != d.there.shownText());
        }
        // The lists are compared in order, so a case must name its controls in the order the
        // comparison reports them.
        QVERIFY2(options == c.options, c.name);
        QCOMPARE(QList<int>(r.fields.begin(), r.fields.end()), c.fields);
        // A difference in a jumper field alone is enough to make the configurations unequal, even
        // when no option differs.
        QCOMPARE(r.equal(), c.options.isEmpty() && c.fields.isEmpty());
    }
    // A panel of variant 0 holds no byte 6: comparing with it leaves the transmission page out.
    const ImageBytes panel = with(6, 0x00);
    // With variant 0 the panel's byte 6, 00, gives way to the 01 of f, which makes the whole image
    // equal to f. With variant 1 the panel's own byte stays.
    QCOMPARE(panelImageForComparison(panel, f, 0), f);
    QCOMPARE(panelImageForComparison(panel, f, 1), panel);
}

// The tests build real widgets, which need a QApplication, so the guiless main would not do here.
QTEST_MAIN(TestConfigDescription)
#include "tst_config_description.moc"
