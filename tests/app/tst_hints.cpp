// The option hints: the table against the window's controls, the quoted texts, the line counts of the
// written ones, what a tooltip request shows where, and the hint switch.
#include "app/hints.h"
#include "app/main_window.h"
#include "scoped_current_dir.h"
#include "ui/mnemonics.h"
#include "ui/radio_group.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <memory>

using namespace ppkop;

namespace {

// Finds the row for a control and item; item is -1 for a control that has no items of its own. The
// result points into the table itself, so it is valid only as long as hintTable() keeps that
// storage.
const HintRow* findRow(const QString& control, int item) {
    for (const HintRow& row : hintTable()) {
        if (row.control == control && row.item == item) {
            return &row;
        }
    }
    return nullptr;
}

// A missing row gives a marker text with the control and item in it, so a comparison fails with a
// readable message instead of following a null pointer.
QString rowText(const QString& control, int item) {
    const HintRow* row = findRow(control, item);
    return row ? row->text : QStringLiteral("<no row %1 %2>").arg(control).arg(item);
}

// What the application shows when the mouse has rested on the widget: the tooltip's text, or an empty
// string when none shows.
QString shownHint(QWidget* w) {
    // A tooltip may stay up for a moment after hideText(). Without the wait, the one left from the
    // previous call could be taken for this widget's answer.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000)) {
        return QStringLiteral("<a tooltip would not hide>");
    }
    const QPoint local(4, 4);
    // Qt sends this event itself once the mouse has rested; sending it directly skips the wake-up
    // delay. The event carries the same point twice, in the widget's coordinates and in the
    // screen's.
    QHelpEvent request(QEvent::ToolTip, local, w->mapToGlobal(local));
    // sendEvent() returns after the request has been handled, so the tooltip's state can be read
    // straight away.
    QApplication::sendEvent(w, &request);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class TestHints : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test function gets its own current folder and a fresh window. The folder comes first,
    // so that the window is built with it already in place.
    void init() {
        dir_ = std::make_unique<ScopedCurrentDir>();
        form_ = std::make_unique<TForm1>();
        form_->show();
        form_->PageControl1->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    // Takes down in the reverse order of init(): the window goes while its current folder still
    // exists. The tooltip is hidden first so that it does not carry over into the next test.
    void cleanup() {
        QToolTip::hideText();
        form_.reset();
        dir_.reset();
    }
    void tableMatchesTheWindow();
    void quotedTexts_data();
    void quotedTexts();
    void writtenTextsHaveTheirLines_data();
    void writtenTextsHaveTheirLines();
    void sameTextForAnotherLoop_data();
    void sameTextForAnotherLoop();
    void aRadioItemShowsItsOwnHintTheFrameNone();
    void aLoopBoxShowsItsGroupBoxHint();
    void hintsComeSoonAndStartOn();
    void theSwitchSilencesEveryHint();

private:
    // Declared before the window, so that if cleanup() has not reset them, the window is still
    // destroyed first.
    std::unique_ptr<ScopedCurrentDir> dir_;
    std::unique_ptr<TForm1> form_;
};

// Checks both directions: each row leads to a real widget that carries its text, and each radio
// group named in the table has a row for every one of its buttons. The totals then catch rows that
// were dropped or added.
void TestHints::tableMatchesTheWindow() {
    const std::vector<HintRow>& table = hintTable();
    QCOMPARE(int(table.size()), HintRowCount);

    QSet<QString> texts;
    QSet<QString> rows;
    QSet<QString> radioGroups;
    int radioItems = 0, checkBoxes = 0, groupBoxes = 0, edits = 0;
    for (const HintRow& row : table) {
        const QString where = row.control + QLatin1Char('/') + QString::number(row.item);
        // A control and item pair may occur once only, since findRow() stops at the first match
        // and would never reach a second.
        QVERIFY2(!rows.contains(where), qPrintable(where));
        rows.insert(where);
        texts.insert(row.text);
        QVERIFY2(!row.text.contains(QLatin1Char('|')), qPrintable(where));
        // Lines inside a text are separated by a carriage return. A line feed would slip past the
        // line counts below, which count carriage returns only.
        QVERIFY2(!row.text.contains(QLatin1Char('\n')), qPrintable(where));

        QWidget* target = hintTarget(*form_, row);
        QVERIFY2(target, qPrintable(where));
        // The widget holds the display form of the text, not the raw one from the table, so tests
        // that look at tooltips convert with hintDisplayText() first.
        QCOMPARE(target->toolTip(), hintDisplayText(row.text));
        QWidget* control = form_->findChild<QWidget*>(row.control);
        if (auto* group = qobject_cast<RadioGroup*>(control)) {
            // A radio group's row names one of its buttons by index. The hint sits on that button,
            // and the group's own tooltip has to stay empty, or the frame would show one as well.
            QVERIFY2(row.item >= 0, qPrintable(where));
            QCOMPARE(target, group->button(row.item));
            QVERIFY2(group->toolTip().isEmpty(), qPrintable(where));
            radioGroups.insert(row.control);
            ++radioItems;
        } else {
            QCOMPARE(row.item, -1);
            QCOMPARE(target, control);
            // Each cast adds 1 when the control is of that type and 0 otherwise. Radio groups took
            // the branch above, so they are not counted here.
            checkBoxes += qobject_cast<QCheckBox*>(control) != nullptr;
            groupBoxes += qobject_cast<QGroupBox*>(control) != nullptr;
            edits += qobject_cast<QLineEdit*>(control) != nullptr;
        }
    }
    // The rows counted by type come to 62 + 15 + 3 + 2 = 82. Four check boxes share one text,
    // which takes 3 off and leaves 79 different ones. A new row, or a text reworded for one box
    // only, changes these numbers.
    QCOMPARE(texts.size(), 79);
    QCOMPARE(radioGroups.size(), 26);
    QCOMPARE(radioItems, 62);
    QCOMPARE(checkBoxes, 15);
    QCOMPARE(groupBoxes, 3);
    QCOMPARE(edits, 2);

    // The four "Перепроверка пожарного" boxes share one string, not four equal ones.
    const QString recheck = rowText(QStringLiteral("CheckBox11"), -1);
    for (const char* box : {"CheckBox14", "CheckBox16", "CheckBox22"}) {
        // Compares the addresses of the characters, not the characters: copies of a QString share
        // one buffer until one is changed, so equal addresses prove a single string.
        QCOMPARE(findRow(QLatin1String(box), -1)->text.constData(), recheck.constData());
    }

    // Every listed radio group has all its items in the table.
    for (const QString& name : radioGroups) {
        auto* group = form_->findChild<RadioGroup*>(name);
        // Starts from the group's real button count, so a button added to the window without a
        // hint row is caught here.
        for (int i = 0; i < group->count(); ++i) {
            QVERIFY2(findRow(name, i), qPrintable(name + QString::number(i)));
        }
    }
}

// Texts expected word for word, in the raw form with carriage returns. Spaces count too, including
// one that follows a line break.
void TestHints::quotedTexts_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    // The row label, such as RadioGroup2/0, tells which hint failed. The texts hold Cyrillic and
    // are read as UTF-8; the control names are plain ASCII.
    auto row = [](const char* control, int item, const char* text) {
        QTest::addRow("%s/%d", control, item)
            << QString::fromLatin1(control) << item << QString::fromUtf8(text);
    };
    row("RadioGroup2", 0, "Управление прибором только с помощью кнопки ОХРАНА.");
    row("RadioGroup2", 1,
        "Управление прибором внешним контактом по входу \"ТМ\":\r цепь разомкнута -\"Взят\",\r цепь замкнута "
        "- "
        "\"Снят\".");
    row("RadioGroup3", 1, "В режиме \"Пожар\" выход ПЦН1 размыкается");
    row("GroupBox1", -1,
        "ШС, управляемые ключами пользователей 9-16\rЕсли в первую группу не входит ни одного ШС,\rто ключи "
        "пользователей 9-16 управляют всеми ШС прибора\r(аналогично ключам пользователей 1-8).\rЕсли "
        "какие-либо "
        "круглосуточные ШС (пожарные или тревожные)\rне включены ни в одну из групп, то тревоги по ним "
        "сбрасываются\rлюбыми ключами.");
    // The same text as for GroupBox1 with 17-24 in place of 9-16, so a change of wording in one
    // has to be made in the other.
    row("GroupBox2", -1,
        "ШС, управляемые ключами пользователей 17-24\rЕсли в первую группу не входит ни одного ШС,\rто ключи "
        "пользователей 17-24 управляют всеми ШС прибора\r(аналогично ключам пользователей 1-8).\rЕсли "
        "какие-либо "
        "круглосуточные ШС (пожарные или тревожные)\rне включены ни в одну из групп, то тревоги по ним "
        "сбрасываются\rлюбыми ключами.");
    row("RadioGroup7", 1, "Индикаторы ШС прибора в состоянии \"Взят\" включены.");
    row("RadioGroup8", 0, "ЗО по извещению \"Пожар\" включается без задержки.");
    row("RadioGroup8", 1, "ЗО по извещению \"Пожар\" включается с задержкой 35 с.");
    row("RadioGroup9", 0, "При взятии/снятии специальные сигналы ЗО не формируются.");
    row("RadioGroup12", 0, "Охранный режим ШС1 (как правило входная дверь).");
    row("RadioGroup17", 0, "Охранный режим ШС2 (снимается с охраны).");
    row("RadioGroup13", 0,
        "При нарушении ШС1 звуковой сигнализатор в течение задержки на вход не включается.");
    row("RadioGroup13", 1, "В режиме задержки на вход включается звуковой сигнализатор.");
    row("RadioGroup15", 0, "Извещение \"Пожар\" формируется по одному ШС1 (независимо от состояния ШС2).");
    row("RadioGroup16", 0, "ЗО при нарушении ШС1 не включается.");
    // The two spaces before ШС1 belong to the expected text; tidying them here alone makes the row
    // fail.
    row("RadioGroup16", 1, "Обеспечивается включение ЗО при нарушении  ШС1 (тревоге или пожаре).");
    row("CheckBox9", -1,
        "Если отмечено, то при нарушении ШС1 (\"Тревога\", \"Пожар\" или \"Внимание\")\rна выход ПЦН1 "
        "передается "
        "извещение \"Тревога\".\rЕсли не отмечено, то не передается.");
    row("CheckBox10", -1,
        "Если отмечено, то при нарушении ШС1 (\"Тревога\", \"Пожар\" или \"Внимание\")\rна выход ПЦН2 "
        "передается "
        "извещение \"Тревога\".\rЕсли не отмечено, то не передается.\rЕсли в приборе есть хоть один пожарный "
        "ШС, "
        "то на ПЦН2 всегда\rпередается извещение \"Неисправность\" пожарного ШС.");
    row("Edit15", -1, "Эти данные появятся в списке пользователей после успешного ввода ключа.");
    row("Edit16", -1,
        "Это поле может содержать идентификационные данные по прибору\r(принадлежность, место расположения и "
        "т.п.).\rДанные из этого поля будут выведены в первую строку файла списка пользователей");
}

void TestHints::quotedTexts() {
    QFETCH(QString, control);
    QFETCH(int, item);
    QFETCH(QString, text);
    QCOMPARE(rowText(control, item), text);
}

// For these hints only the number of lines is fixed, so their wording may change as long as the
// line breaks stay the same in number.
void TestHints::writtenTextsHaveTheirLines_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("lines");
    auto row = [](const char* control, int item, int lines) {
        QTest::addRow("%s/%d", control, item) << QString::fromLatin1(control) << item << lines;
    };
    row("RadioGroup2", 2, 6);
    row("RadioGroup2", 3, 2);
    row("RadioGroup3", 0, 2);
    row("RadioGroup4", 0, 7);
    row("RadioGroup4", 1, 9);
    row("RadioGroup5", 0, 6);
    row("RadioGroup5", 1, 8);
    row("RadioGroup10", 0, 5);
    row("RadioGroup10", 1, 5);
    row("RadioGroup11", 0, 3);
    row("RadioGroup11", 1, 5);
    row("RadioGroup6", 0, 2);
    row("RadioGroup6", 1, 3);
    row("GroupBox3", -1, 7);
    row("RadioGroup7", 0, 2);
    row("RadioGroup9", 1, 6);
    row("RadioGroup12", 1, 4);
    row("RadioGroup12", 2, 6);
    row("RadioGroup17", 1, 3);
    row("RadioGroup14", 0, 4);
    row("RadioGroup14", 1, 4);
    row("RadioGroup18", 0, 5);
    row("RadioGroup18", 1, 5);
    row("RadioGroup15", 1, 3);
    row("CheckBox11", -1, 8);
    row("CheckBox15", -1, 4);
    row("RadioGroup27", 0, 7);
    row("RadioGroup27", 1, 1);
    row("RadioGroup27", 2, 1);
    row("RadioGroup27", 3, 1);
}

void TestHints::writtenTextsHaveTheirLines() {
    QFETCH(QString, control);
    QFETCH(int, item);
    QFETCH(int, lines);
    const QString text = rowText(control, item);
    // Carriage returns separate lines, so there is one fewer than there are lines: the 6 lines of
    // RadioGroup2/2 need 5 of them.
    QCOMPARE(text.count(QLatin1Char('\r')) + 1, lines);
    // Written from their gists in the same voice: no stray blank ends, no empty text.
    QVERIFY(!text.startsWith(QLatin1Char('\r')));
    QVERIFY(!text.endsWith(QLatin1Char('\r')));
}

// Many hints repeat another loop's text with the loop's number changed. Each row names a source
// hint and the replacements that must turn it into the hint under test, so rewording a source
// means rewording its copies.
void TestHints::sameTextForAnotherLoop_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("sourceItem");
    // Replacements "from>to", applied in order.
    QTest::addColumn<QStringList>("changes");
    auto row = [](const char* control, int item, const char* source, int sourceItem, QStringList changes) {
        QTest::addRow("%s/%d", control, item)
            << QString::fromLatin1(control) << item << QString::fromLatin1(source) << sourceItem << changes;
    };
    const QStringList to2{QStringLiteral("ШС1>ШС2")}, to3{QStringLiteral("ШС1>ШС3")},
        to4{QStringLiteral("ШС1>ШС4")};
    // Item numbers are shifted by one between these groups: items 2 and 3 of RadioGroup17 answer
    // to items 1 and 2 of RadioGroup12.
    row("RadioGroup17", 2, "RadioGroup12", 1, to2);
    row("RadioGroup17", 3, "RadioGroup12", 2, to2);
    // RadioGroup17 is itself partly derived, so the texts form a chain: item 2 here is compared
    // with RadioGroup17/2, which the row above compares with RadioGroup12/1.
    for (int i = 0; i < 4; ++i) {
        row("RadioGroup21", i, "RadioGroup17", i, {QStringLiteral("ШС2>ШС3")});
    }
    row("RadioGroup25", 0, "RadioGroup17", 0, {QStringLiteral("ШС2>ШС4")});
    row("RadioGroup25", 1, "RadioGroup12", 1, to4);
    row("RadioGroup25", 2, "RadioGroup12", 2, to4);
    for (int i = 0; i < 2; ++i) {
        row("RadioGroup23", i, "RadioGroup18", i, {QStringLiteral("ШС2>ШС3")});
        row("RadioGroup26", i, "RadioGroup14", i, to4);
        // Two loops are named in this text, so both change: "по одному ШС1 (независимо от
        // состояния ШС2)" becomes "по одному ШС3 (независимо от состояния ШС4)".
        row("RadioGroup22", i, "RadioGroup15", i, {QStringLiteral("ШС2>ШС4"), QStringLiteral("ШС1>ШС3")});
        row("RadioGroup20", i, "RadioGroup16", i, to2);
        row("RadioGroup24", i, "RadioGroup16", i, to3);
        row("RadioGroup28", i, "RadioGroup16", i, to4);
    }
    row("CheckBox12", -1, "CheckBox9", -1, to2);
    row("CheckBox13", -1, "CheckBox10", -1, to2);
    row("CheckBox18", -1, "CheckBox9", -1, to3);
    row("CheckBox19", -1, "CheckBox10", -1, to3);
    row("CheckBox20", -1, "CheckBox9", -1, to4);
    row("CheckBox21", -1, "CheckBox10", -1, to4);
    row("CheckBox17", -1, "CheckBox15", -1, {QStringLiteral("ШС2>ШС3")});
    row("CheckBox23", -1, "CheckBox15", -1, {QStringLiteral("ШС2>ШС4")});
    // Swaps two words by way of the marker @. "замкнут" is parked as @, "разомкнут" becomes
    // "замкнут", then @ becomes "разомкнут". Without the marker the second replacement would also
    // turn back the words changed by the first. "разомкнут" does not contain "замкнут", so the
    // first step leaves it alone.
    row("RadioGroup10", 1, "RadioGroup10", 0,
        {QStringLiteral("Обычная>Инверсная"), QStringLiteral("замкнут>@"),
         QStringLiteral("разомкнут>замкнут"), QStringLiteral("@>разомкнут")});
}

void TestHints::sameTextForAnotherLoop() {
    QFETCH(QString, control);
    QFETCH(int, item);
    QFETCH(QString, source);
    QFETCH(int, sourceItem);
    QFETCH(QStringList, changes);
    QString expected = rowText(source, sourceItem);
    for (const QString& change : changes) {
        // A change holds exactly one ">", with the old text before it and the new one after it, so
        // neither text may contain that character.
        const QStringList parts = change.split(QLatin1Char('>'));
        // Replaces every occurrence, and each change works on the result of the one before, so the
        // order in the list matters.
        expected.replace(parts.at(0), parts.at(1));
    }
    QCOMPARE(rowText(control, item), expected);
}

// Goes through real tooltip requests, where tableMatchesTheWindow() only reads the property. The
// page is brought to the front first so that its buttons are on show.
void TestHints::aRadioItemShowsItsOwnHintTheFrameNone() {
    form_->PageControl1->setCurrentWidget(form_->Editor->TabSheet1);
    for (int i = 0; i < form_->Editor->RadioGroup2->count(); ++i) {
        QCOMPARE(shownHint(form_->Editor->RadioGroup2->button(i)),
                 hintDisplayText(rowText(QStringLiteral("RadioGroup2"), i)));
    }
    // The frame has no tooltip of its own and must not borrow one from its buttons.
    QCOMPARE(shownHint(form_->Editor->RadioGroup2), QString());
    // A group that is not in the table shows nothing on its items either.
    QCOMPARE(shownHint(form_->Editor->RadioGroup1->button(0)), QString());

    // The same on another page, with the four boxes of one shared text.
    form_->PageControl1->setCurrentWidget(form_->Editor->TabSheet2);
    QCOMPARE(shownHint(form_->Editor->RadioGroup17->button(1)),
             hintDisplayText(rowText(QStringLiteral("RadioGroup17"), 1)));
    QCOMPARE(shownHint(form_->Editor->RadioGroup17), QString());
    const QString recheck = hintDisplayText(rowText(QStringLiteral("CheckBox11"), -1));
    for (QCheckBox* box : {form_->Editor->CheckBox11, form_->Editor->CheckBox14, form_->Editor->CheckBox16,
                           form_->Editor->CheckBox22}) {
        QCOMPARE(shownHint(box), recheck);
    }
}

// CheckBox1, CheckBox2, CheckBox3 and CheckBox8 are expected to answer with the hint of a group
// box. Qt offers a tooltip request that a widget does not accept to its parent, so a container's
// text can serve the boxes inside it.
void TestHints::aLoopBoxShowsItsGroupBoxHint() {
    form_->PageControl1->setCurrentWidget(form_->Editor->TabSheet1);
    form_->Editor->Panel2->show();
    const QString group1 = hintDisplayText(rowText(QStringLiteral("GroupBox1"), -1));
    const QString group2 = hintDisplayText(rowText(QStringLiteral("GroupBox2"), -1));
    const QString button = hintDisplayText(rowText(QStringLiteral("GroupBox3"), -1));
    QCOMPARE(shownHint(form_->Editor->CheckBox1), group1);
    QCOMPARE(shownHint(form_->Editor->CheckBox2), group1);
    QCOMPARE(shownHint(form_->Editor->CheckBox3), group2);
    QCOMPARE(shownHint(form_->Editor->CheckBox8), button);
    QCOMPARE(shownHint(form_->Editor->GroupBox1), group1);
    // The box's own hint wins over its container's.
    QCOMPARE(shownHint(form_->Editor->CheckBox9), hintDisplayText(rowText(QStringLiteral("CheckBox9"), -1)));
}

void TestHints::hintsComeSoonAndStartOn() {
    // The application waits 250 ms before a hint on every control, not the platform's 700 ms.
    for (QWidget* w :
         std::initializer_list<QWidget*>{form_->Editor->RadioGroup2->button(0), form_->Editor->CheckBox1,
                                         form_->Button1, form_->Keys->Edit16}) {
        // The widget is passed along and its own style is asked, because a style may answer
        // differently for each widget.
        QCOMPARE(w->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, w), 250);
    }
    // A new window turns hints on even after they were switched off.
    ApplicationHints::instance().setShowHint(false);
    // ApplicationHints is one object for the whole program, so the setting outlives a window.
    // Building a window switches it on again, which also lets the tests after this one start with
    // hints on.
    TForm1 another;
    QVERIFY(ApplicationHints::instance().showHint());
}

// Follows the switch through off and on again, with controls taken both from the option pages and
// from the main window itself.
void TestHints::theSwitchSilencesEveryHint() {
    form_->PageControl1->setCurrentWidget(form_->Editor->TabSheet1);
    const std::initializer_list<QWidget*> hinted = {form_->Editor->RadioGroup2->button(0),
                                                    form_->Editor->CheckBox5, form_->Button1, form_->Button4,
                                                    form_->ComboBox1};
    // The caption names what the next click does, not the present state: "Выключить" while hints
    // are on. The mnemonic mark is stripped before comparing.
    QCOMPARE(withoutMnemonic(form_->Button8->text()), QStringLiteral("Выключить подсказки"));
    // This call also leaves the tooltip on screen, which the check of hiding below relies on.
    // Another shownHint() in between would replace it.
    QCOMPARE(shownHint(form_->Button1),
             QStringLiteral("Включение выбранного COM-порта (разрешение обмена с прибором)"));

    // Switching off also hides a hint that is showing.
    QVERIFY(QToolTip::isVisible());
    form_->Button8->click();
    // Retried for a while, since a tooltip may disappear a moment after it is told to hide.
    QTRY_VERIFY(!QToolTip::isVisible());
    QCOMPARE(withoutMnemonic(form_->Button8->text()), QStringLiteral("Включить подсказки"));
    for (QWidget* w : hinted) {
        QCOMPARE(shownHint(w), QString());
    }

    form_->Button8->click();
    QCOMPARE(withoutMnemonic(form_->Button8->text()), QStringLiteral("Выключить подсказки"));
    for (QWidget* w : hinted) {
        // After switching on again it is enough that some text shows; the object name in the
        // message tells which control stayed silent.
        QVERIFY2(!shownHint(w).isEmpty(), qPrintable(w->objectName()));
    }
    QCOMPARE(shownHint(form_->ComboBox1),
             QStringLiteral("Выбор номера COM-порта, к которому подключен прибор"));
}

QTEST_MAIN(TestHints)
#include "tst_hints.moc"
