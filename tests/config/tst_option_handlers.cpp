// Editing options: each click goes through the jumper fields into the image, and the rules between
// options follow from the redraw.
#include "app/main_window.h"
#include "modal_answerer.h"
#include "scoped_current_dir.h"
#include "ui/mnemonics.h"
#include "ui/radio_group.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QUndoStack>

using namespace ppkop;

namespace {

// Reads an image written as in the tables below. fromHex skips the spaces, so "A2 0F" gives 0xA2,
// 0x0F. The text must hold at least seven byte pairs, because the loop reads that many without a
// check.
ImageBytes hex(const QString& text) {
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    ImageBytes img{};
    for (std::size_t i = 0; i < ImageSize; ++i) {
        img[i] = static_cast<std::uint8_t>(bytes.at(static_cast<qsizetype>(i)));
    }
    return img;
}

// The reverse: upper-case pairs with one space between them. Images are compared in this form, so
// a failed check prints readable bytes, and expected values must be written in the same way.
QString hex(const ImageBytes& img) {
    return QByteArray(reinterpret_cast<const char*>(img.data()), ImageSize).toHex(' ').toUpper();
}

constexpr auto Factory = "A2 0F D1 93 D3 A6 01";

// The page that holds a control.
int pageOf(TForm1& form, QWidget* w) {
    // Page 3 is not searched; a control found on none of the first three gives -1.
    for (int p = 0; p < 3; ++p) {
        if (form.PageControl1->widget(p)->isAncestorOf(w)) {
            return p;
        }
    }
    return -1;
}

// Shows `start` on the page of the first control, as a read from the panel would.
void showImage(TForm1& form, const ImageBytes& start, int page) {
    // Setting the image alone leaves the jumper fields stale, and a click parses those fields back
    // into the image. The redraw must therefore come before any action, or the old texts would
    // overwrite `start`.
    form.Editor->Image = start;
    form.Editor->RefreshDisplay();
    if (form.Editor->CurrentPage != page) {
        form.PageControl1->setCurrentIndex(page);
    }
}

// How a button is pressed: by a click, or by the toggle action a screen reader offers, which checks
// the button without clicking it.
enum class Press { Click, AccessibleToggle };

// Presses a button in one of the two ways, so that the same table can drive both tests.
void press(QAbstractButton* button, Press how) {
    if (how == Press::Click) {
        button->click();
        return;
    }
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    // In a helper, a failed check marks the test as failed but returns from the helper alone; the
    // caller goes on.
    QVERIFY(face && face->actionInterface());
    // This toggles the button without the clicked signal, so a handler tied to that signal alone
    // would miss it.
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// "RadioGroup5=1" picks item 1, "CheckBox9" clicks the box, "ComboBox3=5" chooses item 5 of the list.
// Only what the installer could reach is clicked: the control must be shown on its page and enabled.
bool act(TForm1& form, const QString& action, Press how = Press::Click) {
    // A check box action has no "=", hence one part. Radio groups and lists read the second part,
    // so their actions must carry an item number.
    const QStringList parts = action.split(QLatin1Char('='));
    QWidget* w = form.PageControl1->findChild<QWidget*>(parts.at(0));
    // isVisibleTo asks whether the control would be seen if its page were, which works for a form
    // that was never shown. A control on another page fails the test, since that page is hidden.
    if (!w || !w->isVisibleTo(form.PageControl1->currentWidget()) || !w->isEnabled()) {
        qWarning("%s cannot be clicked", qPrintable(parts.at(0)));
        return false;
    }
    if (auto* group = qobject_cast<RadioGroup*>(w)) {
        press(group->button(parts.at(1).toInt()), how);
    } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
        press(box, how);
    } else if (auto* list = qobject_cast<QComboBox*>(w)) {
        list->setCurrentIndex(parts.at(1).toInt());
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the signal is sent by hand. Lists take no account of `how`.
        Q_EMIT list->activated(parts.at(1).toInt());
    }
    return true;
}

} // namespace

// Starts mostly from a known image, acts on controls by object name and checks the resulting
// bytes. The larger tests are driven by tables; the others follow one rule between controls
// through several steps. A new directory object is made for each row, as undoAcrossAFileLoad
// writes a file to the current directory.
class TestOptionHandlers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void clicks_data();
    void clicks();
    // The same rows serve both ways of pressing, so a row added to the table is tested twice.
    void accessibleToggles_data() { clicks_data(); }
    void accessibleToggles();
    void controlModeKeepsTheLoopSet();
    void fireTypeOverwritesEntrySound();
    void panicLoopFreezesTheLock();
    void pcn1GroupFollowsTheLoops();
    void badFieldIsReplacedByTheRedraw();
    void shortFieldOnTheLoopPages();
    void shortFieldOnTheTransmissionPage();
    void transmissionVariantShowsItsGroup();
    void undoSteps_data();
    void undoSteps();
    void undoAcrossAFileLoad();
    void undoKeysInAJumperField();

private:
    std::unique_ptr<ScopedCurrentDir> dir_;
};

// A row gives the start image, the actions separated by spaces, and the whole image expected after
// them. All seven bytes are compared, so a row also checks that the click disturbed nothing else.
void TestOptionHandlers::clicks_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("result");

    // Page 0: a selected item 1 or a mark installs the jumper (clears the bit).
    QTest::newRow("delay 60/120") << Factory << "RadioGroup1=3"
                                  << "A0 0F D1 93 D3 A6 01";
    QTest::newRow("delay 0/5") << Factory << "RadioGroup1=0"
                               << "A3 0F D1 93 D3 A6 01";
    // Bits 2 and 3 of byte 0 hold the control mode. The factory has 00; item 1 sets bit 3, so A2
    // becomes AA.
    QTest::newRow("external key") << Factory << "RadioGroup2=1"
                                  << "AA 0F D1 93 D3 A6 01";
    QTest::newRow("ПЦН1 fire output closed") << Factory << "RadioGroup3=0"
                                             << "B2 0F D1 93 D3 A6 01";
    // Both this group and RadioGroup3 write bit 4 of byte 0, and just one of them is enabled at a
    // time. C1 in byte 2 sends the guard loop ШС1 to ПЦН1, which enables RadioGroup4.
    QTest::newRow("ПЦН1 disarmed alarm") << "A2 0F C1 93 D3 A6 01"
                                         << "RadioGroup4=0"
                                         << "B2 0F C1 93 D3 A6 01";
    QTest::newRow("ПЦН2 disarmed normal") << Factory << "RadioGroup5=1"
                                          << "82 0F D1 93 D3 A6 01";
    QTest::newRow("no automatic restore") << Factory << "RadioGroup6=0"
                                          << "E2 0F D1 93 D3 A6 01";
    QTest::newRow("indicators on") << Factory << "RadioGroup7=1"
                                   << "22 0F D1 93 D3 A6 01";
    QTest::newRow("sounder delay") << Factory << "RadioGroup8=1"
                                   << "A2 0E D1 93 D3 A6 01";
    QTest::newRow("arming signal") << Factory << "RadioGroup9=1"
                                   << "A2 0D D1 93 D3 A6 01";
    QTest::newRow("ПЦН1 inverse") << Factory << "RadioGroup10=1"
                                  << "A2 0B D1 93 D3 A6 01";
    QTest::newRow("outputs normal on entry") << Factory << "RadioGroup11=1"
                                             << "A2 07 D1 93 D3 A6 01";
    // CheckBox5 to CheckBox8 stand for bits 4 to 7 of byte 1. Clearing a mark sets the bit: 0F
    // becomes 1F for the first loop, 8F for the fourth.
    QTest::newRow("button loses ШС1") << Factory << "CheckBox5"
                                      << "A2 1F D1 93 D3 A6 01";
    QTest::newRow("button loses ШС4") << Factory << "CheckBox8"
                                      << "A2 8F D1 93 D3 A6 01";
    // A6 differs from the factory byte in bit 2 alone, the mode in which CheckBox1 to CheckBox4
    // can be reached. They write the same four bits of byte 1 as the button's boxes do.
    QTest::newRow("key group 1 loses ШС1") << "A6 0F D1 93 D3 A6 01"
                                           << "CheckBox1"
                                           << "A6 1F D1 93 D3 A6 01";
    QTest::newRow("key group 1 loses ШС2") << "A6 0F D1 93 D3 A6 01"
                                           << "CheckBox2"
                                           << "A6 2F D1 93 D3 A6 01";
    QTest::newRow("key group 2 loses ШС3") << "A6 0F D1 93 D3 A6 01"
                                           << "CheckBox3"
                                           << "A6 4F D1 93 D3 A6 01";
    QTest::newRow("key group 2 loses ШС4") << "A6 0F D1 93 D3 A6 01"
                                           << "CheckBox4"
                                           << "A6 8F D1 93 D3 A6 01";
    QTest::newRow("key group regains ШС2") << "A6 2F D1 93 D3 A6 01"
                                           << "CheckBox2"
                                           << "A6 0F D1 93 D3 A6 01";

    // Page 2, ШС1 (byte 2).
    QTest::newRow("ШС1 smoke") << "A2 0F D1 90 D3 A6 01"
                               << "RadioGroup12=1"
                               << "A2 0F D2 90 D3 A6 01";
    QTest::newRow("ШС1 heat") << "A2 0F D1 90 D3 A6 01"
                              << "RadioGroup12=2"
                              << "A2 0F D0 90 D3 A6 01";
    // Bit 0 tells guard (1) from fire (0). Bit 1 is the entry sound of a guard loop but smoke or
    // heat of a fire loop. Smoke makes D2, and going back to guard sets bit 0 alone: D3, with the
    // entry sound now off.
    QTest::newRow("ШС1 smoke, then guard") << "A2 0F D1 90 D3 A6 01"
                                           << "RadioGroup12=1 RadioGroup12=0"
                                           << "A2 0F D3 90 D3 A6 01";
    QTest::newRow("ШС1 no entry sound") << Factory << "RadioGroup13=0"
                                        << "A2 0F D3 93 D3 A6 01";
    // Bit 2 also has two readings: alarm sound for a guard loop, and fire by one loop or two for a
    // fire loop, as two rows further on.
    QTest::newRow("ШС1 no alarm sound") << Factory << "RadioGroup14=0"
                                        << "A2 0F D5 93 D3 A6 01";
    QTest::newRow("ШС1 fire by one loop") << "A2 0F D0 90 D3 A6 01"
                                          << "RadioGroup15=0"
                                          << "A2 0F D4 90 D3 A6 01";
    QTest::newRow("ШС1 no sounder") << Factory << "RadioGroup16=0"
                                    << "A2 0F D9 93 D3 A6 01";
    QTest::newRow("ШС1 to ПЦН1") << Factory << "CheckBox9"
                                 << "A2 0F C1 93 D3 A6 01";
    QTest::newRow("ШС1 off ПЦН2") << Factory << "CheckBox10"
                                  << "A2 0F F1 93 D3 A6 01";
    QTest::newRow("ШС1 fire recheck") << "A2 0F D0 90 D3 A6 01"
                                      << "CheckBox11"
                                      << "A2 0F 90 90 D3 A6 01";
    // ШС2 (byte 3).
    QTest::newRow("ШС2 panic") << Factory << "RadioGroup17=1"
                               << "A2 0F D1 91 D3 A6 01";
    QTest::newRow("ШС2 smoke") << Factory << "RadioGroup17=2"
                               << "A2 0F D1 92 D3 A6 01";
    QTest::newRow("ШС2 heat") << Factory << "RadioGroup17=3"
                              << "A2 0F D1 90 D3 A6 01";
    QTest::newRow("ШС2 no alarm sound") << Factory << "RadioGroup18=0"
                                        << "A2 0F D1 97 D3 A6 01";
    QTest::newRow("ШС2 no sounder") << Factory << "RadioGroup20=0"
                                    << "A2 0F D1 9B D3 A6 01";
    QTest::newRow("ШС2 to ПЦН1") << Factory << "CheckBox12"
                                 << "A2 0F D1 83 D3 A6 01";
    QTest::newRow("ШС2 off ПЦН2") << Factory << "CheckBox13"
                                  << "A2 0F D1 B3 D3 A6 01";
    QTest::newRow("ШС2 no lock") << Factory << "CheckBox15"
                                 << "A2 0F D1 D3 D3 A6 01";
    // Bit 6 again, as in the row above: it is the lock of a guard loop and the recheck of a fire
    // loop, each with a check box of its own.
    QTest::newRow("ШС2 no fire recheck") << "A2 0F D1 90 D3 A6 01"
                                         << "CheckBox14"
                                         << "A2 0F D1 D0 D3 A6 01";
    // ШС3 (byte 4).
    QTest::newRow("ШС3 smoke") << Factory << "RadioGroup21=2"
                               << "A2 0F D1 93 D2 A6 01";
    // Needs both ШС3 and ШС4 to be fire loops at the start; A6 makes ШС4 a smoke loop.
    QTest::newRow("ШС3 fire by one loop") << "A2 0F D1 93 D0 A6 01"
                                          << "RadioGroup22=0"
                                          << "A2 0F D1 93 D4 A6 01";
    QTest::newRow("ШС3 no alarm sound") << Factory << "RadioGroup23=0"
                                        << "A2 0F D1 93 D7 A6 01";
    QTest::newRow("ШС3 no sounder") << Factory << "RadioGroup24=0"
                                    << "A2 0F D1 93 DB A6 01";
    QTest::newRow("ШС3 to ПЦН1") << Factory << "CheckBox18"
                                 << "A2 0F D1 93 C3 A6 01";
    QTest::newRow("ШС3 off ПЦН2") << Factory << "CheckBox19"
                                  << "A2 0F D1 93 F3 A6 01";
    QTest::newRow("ШС3 lock") << Factory << "CheckBox17"
                              << "A2 0F D1 93 93 A6 01";
    QTest::newRow("ШС3 fire recheck") << "A2 0F D1 93 D2 A6 01"
                                      << "CheckBox16"
                                      << "A2 0F D1 93 92 A6 01";
    // ШС4 (byte 5).
    QTest::newRow("ШС4 guard") << Factory << "RadioGroup25=0"
                               << "A2 0F D1 93 D3 A7 01";
    QTest::newRow("ШС4 heat") << Factory << "RadioGroup25=2"
                              << "A2 0F D1 93 D3 A4 01";
    // Starts from A7 because the factory ШС4 is a smoke loop, and the alarm sound belongs to a
    // guard loop. Item 1 clears bit 2: A3.
    QTest::newRow("ШС4 alarm sound") << "A2 0F D1 93 D3 A7 01"
                                     << "RadioGroup26=1"
                                     << "A2 0F D1 93 D3 A3 01";
    QTest::newRow("ШС4 no sounder") << Factory << "RadioGroup28=0"
                                    << "A2 0F D1 93 D3 AE 01";
    QTest::newRow("ШС4 off ПЦН1") << Factory << "CheckBox20"
                                  << "A2 0F D1 93 D3 B6 01";
    QTest::newRow("ШС4 to ПЦН2") << Factory << "CheckBox21"
                                 << "A2 0F D1 93 D3 86 01";
    QTest::newRow("ШС4 no fire recheck") << Factory << "CheckBox22"
                                         << "A2 0F D1 93 D3 E6 01";
    QTest::newRow("ШС4 no lock") << "A2 0F D1 93 D3 A7 01"
                                 << "CheckBox23"
                                 << "A2 0F D1 93 D3 E7 01";

    // Fire by two loops falls back to one loop, in the image too, once the partner is no fire loop.
    QTest::newRow("ШС2 stops being a fire loop") << "A2 0F D0 90 D3 A6 01"
                                                 << "RadioGroup17=0"
                                                 << "A2 0F D4 93 D3 A6 01";
    // Smoke turns D1 into D2, the missing partner raises it to D6, and guard sets bit 0: D7. The
    // fall-back is not taken back, so bit 2 stays set and now reads as no alarm sound.
    QTest::newRow("ШС1 smoke and back beside a guard ШС2") << Factory << "RadioGroup12=1 RadioGroup12=0"
                                                           << "A2 0F D7 93 D3 A6 01";
    QTest::newRow("ШС4 stops being a fire loop") << "A2 0F D1 93 D0 A6 01"
                                                 << "RadioGroup25=0"
                                                 << "A2 0F D1 93 D4 A7 01";
    // ШС1 becomes a fire loop while ШС2 is none: RadioGroup15 still showed item 1 from the window.
    QTest::newRow("ШС1 heat beside a guard ШС2") << Factory << "RadioGroup12=2"
                                                 << "A2 0F D4 93 D3 A6 01";

    // Page 1: presets and parameters of byte 6.
    QTest::newRow("ОРБИС-20") << Factory << "RadioGroup27=1"
                              << "A2 0F D1 93 D3 A6 02";
    QTest::newRow("ОРБИС-6") << Factory << "RadioGroup27=3"
                             << "A2 0F D1 93 D3 A6 04";
    // A preset for the whole byte: all eight bits are set, whatever was there before.
    QTest::newRow("КАЛИПС-3") << "A2 0F D1 93 D3 A6 64"
                              << "RadioGroup27=2"
                              << "A2 0F D1 93 D3 A6 FF";
    QTest::newRow("back to direct") << "A2 0F D1 93 D3 A6 00"
                                    << "RadioGroup27=0"
                                    << "A2 0F D1 93 D3 A6 01";
    QTest::newRow("ОРБИС-6 after КАЛИПС-3") << "A2 0F D1 93 D3 A6 65"
                                            << "RadioGroup27=3"
                                            << "A2 0F D1 93 D3 A6 64";
    // 64 becomes 66: bits 2, 5 and 6 survive, so this preset must read the old fields first.
    QTest::newRow("ОРБИС-20 keeps the free bits") << "A2 0F D1 93 D3 A6 64"
                                                  << "RadioGroup27=1"
                                                  << "A2 0F D1 93 D3 A6 66";
    // Type and code are stored inverted above bit 0, which stays 1. Type 5 (101) gives 010 in bits
    // 1 to 3, code 9 (1001) gives 0110 in the high nibble: 0110 0101 is 65.
    QTest::newRow("КАЛИПС-3 type and code") << "A2 0F D1 93 D3 A6 FF"
                                            << "ComboBox3=5 ComboBox4=9"
                                            << "A2 0F D1 93 D3 A6 65";
    // Type 7 has already cleared bits 1 to 3, and code 15 clears the high nibble. What remains is
    // 01, the same byte as the direct variant.
    QTest::newRow("КАЛИПС-3 type 7 code 15 is direct") << "A2 0F D1 93 D3 A6 81"
                                                       << "ComboBox4=15"
                                                       << "A2 0F D1 93 D3 A6 01";
    QTest::newRow("ОРБИС-6 key alarm mode") << "A2 0F D1 93 D3 A6 00"
                                            << "RadioGroup30=0"
                                            << "A2 0F D1 93 D3 A6 10";
    // Bits 6 and 7 hold the loops-to-keys choice: item 0 sets both, item 2 in the next row sets
    // bit 7 alone, and item 3 leaves both clear.
    QTest::newRow("ОРБИС-6 loops to keys") << "A2 0F D1 93 D3 A6 00"
                                           << "RadioGroup29=0"
                                           << "A2 0F D1 93 D3 A6 C0";
    QTest::newRow("ОРБИС-6 loops to keys 2") << "A2 0F D1 93 D3 A6 00"
                                             << "RadioGroup29=2"
                                             << "A2 0F D1 93 D3 A6 80";
}

namespace {

// The common body of both table tests. QFETCH reads the row now running, so it works in a helper
// just as in the test function.
void checkEdits(Press how) {
    QFETCH(QString, start);
    QFETCH(QString, actions);
    QFETCH(QString, result);
    TForm1 form;
    // Reveals the option pages; without this act would refuse the controls as not shown.
    form.mDefaultClick();
    const QStringList steps = actions.split(QLatin1Char(' '));
    // The control of the first action decides the page. The page is not changed afterwards, so all
    // the actions of a row must lie on one page.
    QWidget* first = form.PageControl1->findChild<QWidget*>(steps.first().section(QLatin1Char('='), 0, 0));
    QVERIFY(first);
    showImage(form, hex(start), pageOf(form, first));
    // The inner call parses the row's text and the outer one writes it again, so both sides have
    // the same format.
    QCOMPARE(hex(form.Editor->Image), hex(hex(start))); // showing the image changes nothing
    ModalAnswerer answerer;
    for (const QString& step : steps) {
        QVERIFY(act(form, step, how));
    }
    QCOMPARE(hex(form.Editor->Image), result);
    // A valid edit must not raise a message on its way through the parser.
    QVERIFY(answerer.texts().isEmpty());
    // The fields, and the page, show the image the edit produced.
    for (int f = 0; f < JumperFieldCount; ++f) {
        QCOMPARE(form.Editor->JumperFields[static_cast<std::size_t>(f)]->text(),
                 renderJumperField(form.Editor->Image, f));
    }
    // The guard has to be back at 0 once the edit and the redraw it caused are over.
    QCOMPARE(form.Editor->RefreshGuard, std::uint8_t(0));
}

} // namespace

void TestOptionHandlers::clicks() {
    checkEdits(Press::Click);
}

// Every edit of the click table made with the screen reader's toggle action instead gives the same image.
void TestOptionHandlers::accessibleToggles() {
    checkEdits(Press::AccessibleToggle);
}

void TestOptionHandlers::controlModeKeepsTheLoopSet() {
    TForm1 form;
    form.mDefaultClick();
    // Sets bit 6 of byte 1: 0F becomes 4F.
    QVERIFY(act(form, QStringLiteral("CheckBox7"))); // ОХРАНА button without ШС3
    QVERIFY(act(form, QStringLiteral("RadioGroup2=0")));
    QVERIFY(!TForm1::shown(form.Editor->GroupBox3) && !TForm1::shown(form.Editor->Panel2));
    // Panel2 takes the place of GroupBox3, but its boxes read the same four bits, so the loop left
    // out above must be missing here too.
    QVERIFY(act(form, QStringLiteral("RadioGroup2=2")));
    QVERIFY(TForm1::shown(form.Editor->Panel2) && !TForm1::shown(form.Editor->GroupBox3));
    QCOMPARE(form.Editor->CheckBox1->isChecked(), true);
    QCOMPARE(form.Editor->CheckBox2->isChecked(), true);
    QCOMPARE(form.Editor->CheckBox3->isChecked(), false);
    QCOMPARE(form.Editor->CheckBox4->isChecked(), true);
    // High nibble 4 has bits 0,0,1,0 from the lowest, hence "1101".
    QCOMPARE(form.Editor->JumperFields[3]->text(), QStringLiteral("1101"));
}

void TestOptionHandlers::fireTypeOverwritesEntrySound() {
    TForm1 form;
    form.mDefaultClick();
    form.PageControl1->setCurrentIndex(2);
    QCOMPARE(form.Editor->RadioGroup13->itemIndex(), 1);
    // Smoke sets bit 1, which is where a guard loop keeps "no entry sound", so RadioGroup13 drops
    // to item 0 and is disabled.
    QVERIFY(act(form, QStringLiteral("RadioGroup12=1")));
    QCOMPARE(form.Editor->RadioGroup13->itemIndex(), 0);
    QVERIFY(!form.Editor->RadioGroup13->isEnabled());
    // Bit 2 is read differently for a fire loop, so the group that shows it changes as well.
    QVERIFY(TForm1::shown(form.Editor->RadioGroup15) && !TForm1::shown(form.Editor->RadioGroup14));
    QVERIFY(act(form, QStringLiteral("RadioGroup12=0")));
    // Guard alone does not bring the sound back: bit 1 keeps what smoke left in it, and the group
    // merely becomes editable again.
    QCOMPARE(form.Editor->RadioGroup13->itemIndex(), 0);
    QVERIFY(form.Editor->RadioGroup13->isEnabled());
    // Heat sets it again.
    QVERIFY(act(form, QStringLiteral("RadioGroup12=2")));
    QVERIFY(act(form, QStringLiteral("RadioGroup12=0")));
    // Heat clears bit 1, and that reads as item 1 once the loop is a guard loop again.
    QCOMPARE(form.Editor->RadioGroup13->itemIndex(), 1);
}

void TestOptionHandlers::panicLoopFreezesTheLock() {
    TForm1 form;
    form.mDefaultClick();
    // Byte 3 is D1: low bits 01 for panic, and bit 6 set for no lock.
    showImage(form, hex(QStringLiteral("A2 0F D1 D1 D3 A6 01")), 2); // ШС2 panic, J3.6 = 0
    QCOMPARE(form.Editor->RadioGroup17->itemIndex(), 1);
    QVERIFY(TForm1::shown(form.Editor->CheckBox15) && !form.Editor->CheckBox15->isEnabled());
    // The refusal is the expected result: the box is visible but disabled. The warning that act
    // prints here is part of a passing run.
    QVERIFY(!act(form, QStringLiteral("CheckBox15")));
    QVERIFY(act(form, QStringLiteral("RadioGroup17=0")));
    QVERIFY(form.Editor->CheckBox15->isEnabled());
    QVERIFY(!form.Editor->CheckBox15->isChecked());
    // The type change wrote the low bits alone, D1 to D3; bit 6 came through, which is why the box
    // is enabled but not marked.
    QCOMPARE(hex(form.Editor->Image), QStringLiteral("A2 0F D1 D3 D3 A6 01"));
}

void TestOptionHandlers::pcn1GroupFollowsTheLoops() {
    TForm1 form;
    form.mDefaultClick();
    // In the factory image the fire loop ШС4 is the one loop sent to ПЦН1, so the fire group is
    // the one enabled.
    QVERIFY(form.Editor->RadioGroup3->isEnabled() && !form.Editor->RadioGroup4->isEnabled());
    form.PageControl1->setCurrentIndex(2);
    QVERIFY(act(form, QStringLiteral("CheckBox9"))); // guard ШС1 to ПЦН1
    form.PageControl1->setCurrentIndex(0);
    QVERIFY(form.Editor->RadioGroup4->isEnabled() && !form.Editor->RadioGroup3->isEnabled());
    // Both groups show bit 4 of byte 0, which is 0 here, so item 1 is selected without a click on
    // this group.
    QCOMPARE(form.Editor->RadioGroup4->itemIndex(), 1);
    form.PageControl1->setCurrentIndex(2);
    // The second click takes ШС1 off ПЦН1, and the fire group must come back.
    QVERIFY(act(form, QStringLiteral("CheckBox9")));
    form.PageControl1->setCurrentIndex(0);
    QVERIFY(form.Editor->RadioGroup3->isEnabled() && !form.Editor->RadioGroup4->isEnabled());
}

// Both views visible: a bad text in another field is reported, then the redraw replaces it; the edit
// of a later byte is lost with it.
void TestOptionHandlers::badFieldIsReplacedByTheRedraw() {
    TForm1 form;
    form.show();
    form.Button2Click(); // the jumper view, with the options view around it once revealed
    form.mDefaultClick();
    form.PageControl1->setCurrentIndex(2);
    // Field 0 belongs to byte 0, while the click below edits byte 2. The parse stops at the bad
    // field before it gets there, so nothing of the click is stored.
    form.Editor->JumperFields[0]->setText(QStringLiteral("10x1"));
    ModalAnswerer answerer;
    QVERIFY(act(form, QStringLiteral("CheckBox10")));
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка в данных")});
    QCOMPARE(form.Editor->JumperFields[0]->text(), QStringLiteral("1011"));
    QCOMPARE(hex(form.Editor->Image), QString::fromLatin1(Factory));
    QVERIFY(form.Editor->CheckBox10->isChecked()); // shows the image again
}

void TestOptionHandlers::shortFieldOnTheLoopPages() {
    TForm1 form;
    form.mDefaultClick();
    form.Editor->JumperFields[1]->setText(QStringLiteral("1"));
    ModalAnswerer answerer;
    // RadioGroup7 edits bit 7, the fourth character of the very field that now has one character.
    QVERIFY(act(form, QStringLiteral("RadioGroup7=1")));
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка в данных")});
    QCOMPARE(form.Editor->JumperFields[1]->text(), QStringLiteral("1010"));
    QCOMPARE(hex(form.Editor->Image), QString::fromLatin1(Factory));
    // The option goes back to the item the unchanged image gives, so the view and the image agree
    // again.
    QCOMPARE(form.Editor->RadioGroup7->itemIndex(), 0);
}

// A parameter of the transmission system is never written in part: a shortened field is refused.
void TestOptionHandlers::shortFieldOnTheTransmissionPage() {
    TForm1 form;
    form.mDefaultClick();
    showImage(form, hex(QStringLiteral("A2 0F D1 93 D3 A6 00")), 1);
    // RadioGroup29 writes the third and fourth characters of this field, which are now missing.
    form.Editor->JumperFields[13]->setText(QStringLiteral("11"));
    ModalAnswerer answerer;
    QVERIFY(act(form, QStringLiteral("RadioGroup29=0")));
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка в данных")});
    // Unlike on page 0, the short text is kept for correction while the option itself goes back to
    // item 3.
    QCOMPARE(form.Editor->JumperFields[13]->text(), QStringLiteral("11"));
    QCOMPARE(form.Editor->RadioGroup29->itemIndex(), 3);
    QCOMPARE(hex(form.Editor->Image), QStringLiteral("A2 0F D1 93 D3 A6 00"));

    form.Editor->JumperFields[12]->setText(QStringLiteral("0"));
    // This preset changes some bits of the low nibble and keeps the rest, so it needs the text of
    // field 12 and is refused too. That makes the second message.
    QVERIFY(act(form, QStringLiteral("RadioGroup27=1")));
    QCOMPARE(answerer.texts().size(), 2);
    QCOMPARE(form.Editor->JumperFields[12]->text(), QStringLiteral("0"));
    QCOMPARE(form.Editor->RadioGroup27->itemIndex(), 3);
    // The group of the old variant must stay, since the byte did not change.
    QVERIFY(TForm1::shown(form.Editor->GroupBox13));
    // A preset that rewrites whole fields needs no old text.
    QVERIFY(act(form, QStringLiteral("RadioGroup27=2")));
    QCOMPARE(hex(form.Editor->Image), QStringLiteral("A2 0F D1 93 D3 A6 FF"));
    // Still two: fields 12 and 13 were both short, and both were replaced without being parsed.
    QCOMPARE(answerer.texts().size(), 2);
}

void TestOptionHandlers::transmissionVariantShowsItsGroup() {
    TForm1 form;
    form.mDefaultClick();
    form.PageControl1->setCurrentIndex(1);
    QVERIFY(act(form, QStringLiteral("RadioGroup27=3")));
    QVERIFY(TForm1::shown(form.Editor->GroupBox13) && !TForm1::shown(form.Editor->GroupBox12));
    // The variant turns 01 into 04. The high nibble stays 0, so bit 4 reads as item 1 here and
    // bits 6 and 7 as item 3 in the other group.
    QCOMPARE(form.Editor->RadioGroup30->itemIndex(), 1);
    QCOMPARE(form.Editor->RadioGroup29->itemIndex(), 3);
    QVERIFY(act(form, QStringLiteral("RadioGroup27=2")));
    QVERIFY(TForm1::shown(form.Editor->GroupBox12) && !TForm1::shown(form.Editor->GroupBox13));
    // The preset stores FF, and since both numbers are kept inverted, all ones read as type 0 and
    // code 0.
    QCOMPARE(form.Editor->ComboBox3->currentIndex(), 0);
    QCOMPARE(form.Editor->ComboBox4->currentIndex(), 0);
    // Choosing code 15 with type 7 makes the byte the direct variant.
    QVERIFY(act(form, QStringLiteral("ComboBox3=7")));
    QVERIFY(act(form, QStringLiteral("ComboBox4=15")));
    QCOMPARE(form.Editor->RadioGroup27->itemIndex(), 0);
    QVERIFY(!TForm1::shown(form.Editor->GroupBox12) && !TForm1::shown(form.Editor->GroupBox13));
    QCOMPARE(form.Editor->Image[6], std::uint8_t(0x01));
}

namespace {

// What the installer sees of the image: the image, the fourteen fields and every option control's
// item or mark, whether it is enabled and whether it is shown on its page.
QStringList viewsOf(TForm1& form) {
    // The image comes first, so that callers can compare images alone through first().
    QStringList seen{hex(form.Editor->Image)};
    for (const QLineEdit* field : form.Editor->JumperFields) {
        seen << field->text();
    }
    for (QWidget* page : {form.Editor->TabSheet1, form.Editor->TabSheet4, form.Editor->TabSheet2}) {
        for (const QWidget* w : page->findChildren<QWidget*>()) {
            // Widgets without an object name are skipped, because the name is what identifies an
            // entry when two lists differ.
            if (w->objectName().isEmpty()) {
                continue;
            }
            // Marks a widget that has no item or mark. -1 would not do, as a list with nothing
            // selected gives that index.
            int value = -2;
            if (const auto* group = qobject_cast<const RadioGroup*>(w)) {
                value = group->itemIndex();
            } else if (const auto* box = qobject_cast<const QCheckBox*>(w)) {
                value = box->isChecked();
            } else if (const auto* list = qobject_cast<const QComboBox*>(w)) {
                value = list->currentIndex();
            }
            seen << QStringLiteral("%1 item %2 enabled %3 shown %4")
                        .arg(w->objectName())
                        .arg(value)
                        .arg(w->isEnabledTo(page))
                        .arg(w->isVisibleTo(page));
        }
    }
    return seen;
}

// A jumper field typed in and left with Enter, as the installer does: "Edit5=0101".
void typeField(TForm1& form, const QString& action) {
    const QStringList parts = action.split(QLatin1Char('='));
    auto* field = form.Editor->Panel1->findChild<QLineEdit*>(parts.at(0));
    QVERIFY(field);
    // The field already holds four characters; selecting them makes the typing replace the text
    // rather than add to it.
    field->selectAll();
    // Real key events, unlike setText, go into the field's own undo history.
    QTest::keyClicks(field, parts.at(1));
    // Leaving with Enter is what turns the typed text into a step of the window's undo list.
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

// Each edit is one step named as the installer would say it; undo gives back everything the views
// showed before it, redo everything after it.
void TestOptionHandlers::undoSteps_data() {
    // `step` is the text between the quotation marks in the undo and redo menu items.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("step");

    QTest::newRow("page 0 radio group") << Factory << "RadioGroup1=3"
                                        << "Задержка на вход/выход — 60/120 c";
    QTest::newRow("key group check box") << "A6 0F D1 93 D3 A6 01"
                                         << "CheckBox2"
                                         << "Состав группы 1: ШС2 — нет";
    QTest::newRow("button loop check box") << Factory << "CheckBox8"
                                           << "ШС, управляемые кнопкой ОХРАНА: ШС4 — нет";
    QTest::newRow("loop type") << Factory << "RadioGroup17=2"
                               << "ШС2: Тип — Пожарный дымовой";
    // The click changes bytes 2 and 3, but it is one step: a single undo must give back both D0
    // and 90.
    QTest::newRow("loop type with the fire-by-two fall-back") << "A2 0F D0 90 D3 A6 01"
                                                              << "RadioGroup17=0"
                                                              << "ШС2: Тип — Охранный";
    QTest::newRow("loop type beside a stale fire state") << Factory << "RadioGroup12=2"
                                                         << "ШС1: Тип — Пожарный тепловой";
    QTest::newRow("loop output") << Factory << "CheckBox9"
                                 << "ШС1: Вывод на ПЦН: ПЦН1 — да";
    QTest::newRow("loop lock") << Factory << "CheckBox15"
                               << "ШС2: Блокировка на вход/выход — нет";
    QTest::newRow("transmission variant") << Factory << "RadioGroup27=3"
                                          << "Вариант СПИ — ОРБИС-6";
    QTest::newRow("device type list") << "A2 0F D1 93 D3 A6 FF"
                                      << "ComboBox3=5"
                                      << "Тип устройства — 5";
    QTest::newRow("direction code list") << "A2 0F D1 93 D3 A6 FF"
                                         << "ComboBox4=9"
                                         << "Код направления — 9";
    // The step name must have single spaces even where the item's caption has several in a row.
    QTest::newRow("item with repeated spaces")
        << "A2 0F D1 93 D3 A6 00"
        << "RadioGroup29=0"
        << "Соответствие ШС ключам ОРБИС-6 — Ключ 1: ШС1, ШС2 Ключ 2: ШС3, ШС4";
    // Edit5 is field 4, the low nibble of byte 2. D1 gives "0111"; the new text sets bit 2 and
    // makes the byte D5.
    QTest::newRow("jumper field, upper") << Factory << "Edit5=0101"
                                         << "Перемычки ШС1, П5 снята: 0111 → 0101";
    QTest::newRow("jumper field, lower") << Factory << "Edit14=0111"
                                         << "Перемычки Параметры СПИ, П5 установлена: 1111 → 0111";
}

void TestOptionHandlers::undoSteps() {
    QFETCH(QString, start);
    QFETCH(QString, action);
    QFETCH(QString, step);
    TForm1 form;
    form.mDefaultClick();
    const bool typed = action.startsWith(QLatin1String("Edit"));
    // The jumper fields do not lie in PageControl1, so this is null for the typed rows, which the
    // check below allows for.
    QWidget* control = form.PageControl1->findChild<QWidget*>(action.section(QLatin1Char('='), 0, 0));
    QVERIFY(typed || control);
    showImage(form, hex(start), typed ? 0 : pageOf(form, control));
    const QStringList before = viewsOf(form);
    // Showing the defaults may have left a step already, so the text is remembered instead of
    // taken to be empty.
    const QString undoBefore = withoutMnemonic(form.Editor->mUndo->text());

    ModalAnswerer answerer;
    if (typed) {
        typeField(form, action);
        form.Editor->RefreshDisplay(); // as the next parse shows it
    } else {
        QVERIFY(act(form, action));
    }
    const QStringList after = viewsOf(form);
    // Guards the checks below: with an unchanged image, an undo that did nothing would pass.
    QVERIFY(after.first() != before.first());
    QCOMPARE(withoutMnemonic(form.Editor->mUndo->text()), QStringLiteral("Отменить «%1»").arg(step));
    QVERIFY(form.Editor->mUndo->isEnabled() && !form.Editor->mRedo->isEnabled());

    form.Editor->mUndo->trigger();
    QCOMPARE(viewsOf(form), before);
    // The menu must name the earlier step again, which shows that the action had added exactly
    // one.
    QCOMPARE(withoutMnemonic(form.Editor->mUndo->text()), undoBefore);
    QCOMPARE(withoutMnemonic(form.Editor->mRedo->text()), QStringLiteral("Повторить «%1»").arg(step));
    QVERIFY(form.Editor->mRedo->isEnabled());

    form.Editor->mRedo->trigger();
    QCOMPARE(viewsOf(form), after);
    QCOMPARE(withoutMnemonic(form.Editor->mUndo->text()), QStringLiteral("Отменить «%1»").arg(step));
    QVERIFY(!form.Editor->mRedo->isEnabled());

    // An edit after an undo drops what could have been made again.
    form.Editor->mUndo->trigger();
    // Picks a text that differs from what the field holds; typing the same text again would change
    // nothing and make no step.
    typeField(form, QStringLiteral("Edit2=%1")
                        .arg(form.Editor->JumperFields[1]->text() == QLatin1String("0000")
                                 ? QStringLiteral("1000")
                                 : QStringLiteral("0000")));
    QVERIFY(!form.Editor->mRedo->isEnabled());
    // With nothing to make again, the item shows its plain caption without a step name.
    QCOMPARE(withoutMnemonic(form.Editor->mRedo->text()), QStringLiteral("Повторить"));
    form.Editor->mUndo->trigger();
    // One undo leads straight back to the start, so the dropped step left nothing between.
    QCOMPARE(viewsOf(form), before);
    QVERIFY(answerer.texts().isEmpty());
}

// A file written by the program, loaded over other settings: one step, taken back to those settings.
// Loading the same image again changes nothing and is no step.
void TestOptionHandlers::undoAcrossAFileLoad() {
    TForm1 form;
    form.mDefaultClick();
    // Makes the saved image differ from the defaults; otherwise loading it later would change
    // nothing.
    QVERIFY(act(form, QStringLiteral("RadioGroup1=3")));
    const QString path = QDir::current().filePath(QStringLiteral("объект 1.vqd"));
    QVERIFY(form.Files->saveImageTo(path));
    const QStringList saved = viewsOf(form);
    // A step of its own, which lies directly under the file load and is named in the menu after
    // the undo below.
    form.mDefaultClick();
    const QStringList factory = viewsOf(form);
    QVERIFY(saved.first() != factory.first());

    QVERIFY(form.Files->loadImageFrom(path));
    QCOMPARE(viewsOf(form), saved);
    QCOMPARE(withoutMnemonic(form.Editor->mUndo->text()), QStringLiteral("Отменить «Загрузка файла «объект 1.vqd»»"));
    // The second load of the same image; had it made a step, the single undo below would stop at
    // `saved` instead of reaching the factory settings.
    QVERIFY(form.Files->loadImageFrom(path));

    form.Editor->mUndo->trigger();
    QCOMPARE(viewsOf(form), factory);
    QCOMPARE(withoutMnemonic(form.Editor->mUndo->text()), QStringLiteral("Отменить «Параметры по умолчанию»"));
    form.Editor->mRedo->trigger();
    QCOMPARE(viewsOf(form), saved);
}

// Ctrl+Z in a jumper field takes back its own typing first; with nothing of its own to take back it
// takes back the latest step. Undo from the window first makes the typed text a step of its own.
void TestOptionHandlers::undoKeysInAJumperField() {
    TForm1 form;
    form.show();
    // Key shortcuts and focus depend on an active window, so being merely shown is not enough.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Button2Click(); // the jumper view
    form.mDefaultClick();
    // The latest step of the window: it takes byte 0 from A2 to A0, and these two values tell
    // below whose undo ran.
    QVERIFY(act(form, QStringLiteral("RadioGroup1=3")));
    QLineEdit* field = form.Editor->JumperFields[2];
    field->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return field->hasFocus(); }));
    const QString held = field->text();
    // The typed text must differ from the held one, whatever image the test starts from. Here byte
    // 1 is 0F, so "0000" is held and "1111" is typed.
    const QString other = held == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");

    field->selectAll();
    QTest::keyClicks(field, other);
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier); // the field's own
    // How much one undo of the field takes back is left open; what matters is that the typing was
    // touched and the image was not.
    QVERIFY(field->text() != other);
    QCOMPARE(hex(form.Editor->Image), QStringLiteral("A0 0F D1 93 D3 A6 01"));
    // Empties the field's own history. The next Ctrl+Z then finds nothing in the field and goes to
    // the window.
    while (field->isUndoAvailable()) {
        field->undo();
    }
    QCOMPARE(field->text(), held);
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier); // the window's
    QCOMPARE(hex(form.Editor->Image), QString::fromLatin1(Factory));
    // Bits 10 of the factory byte read as item 1, so the option followed the undo and not just the
    // image.
    QCOMPARE(form.Editor->RadioGroup1->itemIndex(), 1);
    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(hex(form.Editor->Image), QStringLiteral("A0 0F D1 93 D3 A6 01"));

    // Typed and not left: the menu's undo takes back the typing; bad text is reported and stays.
    field->setText(other);
    form.Editor->mUndo->trigger();
    QCOMPARE(field->text(), held);
    // Still A0 and not A2: the typed text became the latest step, and the undo removed that one
    // instead of the delay.
    QCOMPARE(hex(form.Editor->Image), QStringLiteral("A0 0F D1 93 D3 A6 01"));
    field->setText(QStringLiteral("00x0"));
    ModalAnswerer answerer;
    // The text has to be parsed before it can become a step. That fails here, so no undo takes
    // place and the image stays as it was.
    form.Editor->mUndo->trigger();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка в данных")});
    QCOMPARE(field->text(), QStringLiteral("00x0"));
    QCOMPARE(hex(form.Editor->Image), QStringLiteral("A0 0F D1 93 D3 A6 01"));
}

QTEST_MAIN(TestOptionHandlers)
#include "tst_option_handlers.moc"
