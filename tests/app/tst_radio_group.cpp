// The radio group's one index and its notification, whichever way a button gets checked.
#include "ui/radio_group.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using namespace ppkop;

namespace {

// Checks that a radio group reports a change of its index exactly once, whichever way the change
// comes about. check() selects a button by one of the four ways, and the data-driven test runs
// each from no selection and from button 0, then repeats it to see that nothing more is reported.
// Clearing the selection has its own test, which counts notifications step by step.
enum class Way { Accessibility, SetChecked, Mouse, SetItemIndex };

// A failed QVERIFY here leaves this helper only; the caller carries on to its own comparisons. The
// mouse way needs the group shown and laid out, as it uses the button's height.
void check(RadioGroup& group, int index, Way way) {
    QRadioButton* b = group.button(index);
    switch (way) {
    case Way::Accessibility: {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(b);
        QVERIFY(face && face->actionInterface());
        // Confirmed first, so a missing action fails here and not later as an index that did not
        // move.
        QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        break;
    }
    case Way::SetChecked:
        b->setChecked(true);
        break;
    case Way::Mouse:
        // Aims near the left edge, at the indicator: a radio button ignores clicks on the blank
        // space beyond its label.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
        break;
    case Way::SetItemIndex:
        group.setItemIndex(index);
        break;
    }
}

} // namespace

class TestRadioGroup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyWayOfCheckingNotifiesOnce_data();
    void everyWayOfCheckingNotifiesOnce();
    void clearingTheSelection();
};

void TestRadioGroup::everyWayOfCheckingNotifiesOnce_data() {
    QTest::addColumn<Way>("way");
    QTest::addColumn<int>("start"); // the index before, -1 for none

    QTest::newRow("accessibility, from none") << Way::Accessibility << -1;
    QTest::newRow("accessibility, from another") << Way::Accessibility << 0;
    QTest::newRow("setChecked, from none") << Way::SetChecked << -1;
    QTest::newRow("setChecked, from another") << Way::SetChecked << 0;
    QTest::newRow("mouse, from none") << Way::Mouse << -1;
    QTest::newRow("mouse, from another") << Way::Mouse << 0;
    QTest::newRow("setItemIndex, from none") << Way::SetItemIndex << -1;
    QTest::newRow("setItemIndex, from another") << Way::SetItemIndex << 0;
}

void TestRadioGroup::everyWayOfCheckingNotifiesOnce() {
    QFETCH(Way, way);
    QFETCH(int, start);
    RadioGroup group(QStringLiteral("Группа"),
                     {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Set before the handler is connected, so the starting selection is not recorded in `seen`.
    group.setItemIndex(start);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));

    // A handler must see the new index, not the old one.
    QList<int> seen;
    connect(&group, &RadioGroup::clicked, &group, [&] { seen << group.itemIndex(); });

    check(group, 2, way);
    QCOMPARE(group.itemIndex(), 2);
    QVERIFY(group.button(2)->isChecked());
    // One entry, taken during the signal: going from 0 to 2 must not add another for button 0
    // being unchecked.
    QCOMPARE(seen, QList<int>{2});
    if (start >= 0) {
        QVERIFY(!group.button(start)->isChecked());
    }

    // The same button again is no change.
    check(group, 2, way);
    QCOMPARE(group.itemIndex(), 2);
    QVERIFY(group.button(2)->isChecked());
    QCOMPARE(seen, QList<int>{2});
}

void TestRadioGroup::clearingTheSelection() {
    RadioGroup group(QStringLiteral("Группа"), {QStringLiteral("a"), QStringLiteral("b")});
    group.setItemIndex(1);
    // Created after index 1 is set, so the count starts at zero with the clearing below.
    QSignalSpy spy(&group, &RadioGroup::clicked);

    group.setItemIndex(-1);
    QCOMPARE(group.itemIndex(), -1);
    QVERIFY(!group.button(0)->isChecked() && !group.button(1)->isChecked());
    QCOMPARE(spy.count(), 1);
    // The index is already -1, so nothing is reported.
    group.setItemIndex(-1);
    QCOMPARE(spy.count(), 1);

    // Out of range clears as -1 does, and a button can be checked again afterwards.
    group.setItemIndex(0);
    QCOMPARE(spy.count(), 2);
    // With two buttons the valid indexes are 0 and 1; 7 moves the index from 0 to -1, which counts
    // as a change.
    group.setItemIndex(7);
    QCOMPARE(group.itemIndex(), -1);
    QCOMPARE(spy.count(), 3);
    group.button(1)->setChecked(true);
    QCOMPARE(group.itemIndex(), 1);
    QCOMPARE(spy.count(), 4);
}

// Widgets need a QApplication, which this macro creates when the test links Qt Widgets.
QTEST_MAIN(TestRadioGroup)
#include "tst_radio_group.moc"
