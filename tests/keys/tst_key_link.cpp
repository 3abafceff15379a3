// Key enrolment and erasure end to end: the main window and the panel simulator over a
// pseudo-terminal, with the real 20 ms timer. The simulator confirms a key command `keyDelayMs` after
// it first arrives (0x40 | position for an enrolment); it answers ping-pong, one frame on the way.
#include "app/main_window.h"
#include "link/connection_lost_dialog.h"
#include "modal_answerer.h"
#include "ping_pong_panel.h"
#include "scoped_current_dir.h"
#include "sim/panel_simulator.h"
#include "ui/radio_group.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace ppkop;
using namespace ppkop::sim;

namespace {

bool menusEnabled(const TForm1& f) {
    return f.mFile->menuAction()->isEnabled() && f.mDevice->menuAction()->isEnabled() &&
           f.mHelp->menuAction()->isEnabled();
}

struct Rig : PingPongPanel {
    explicit Rig(int keyDelayMs) : PingPongPanel(options(1, 2, keyDelayMs)) {
        onAnswer = [this](const AnswerCheck& check) {
            // The key-operation byte of every data answer, each value once as it first appears, and the
            // state of the menu bar while the operation waits.
            const QByteArray& a = check.answer;
            if (a.size() == 13 && std::uint8_t(a[1]) == 0x81) {
                const int keyByte = std::uint8_t(a[10]);
                if (keyBytes.isEmpty() || keyBytes.last() != keyByte) {
                    keyBytes << keyByte;
                }
            }
            if (TForm1::shown(form->Keys->Panel3) && menusEnabled(*form)) {
                menusOnDuringOperation = true;
            }
        };
    }

    void chooseUser(int user) {
        form->Keys->ComboBox2->setCurrentIndex(user);
        Q_EMIT form->Keys->ComboBox2->activated(user);
    }

    QList<int> keyBytes;
    bool menusOnDuringOperation = false;
};

} // namespace

class TestKeyLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enrolBothKeysOfAUser();
    void cancelWhileThePanelWaitsForTheKey();
    void watchdogDuringAnOperation();
    void refusedWhileAReadWaits();
    void stopEndsAnOperation();
};

void TestKeyLink::enrolBothKeysOfAUser() {
    Rig rig(150);
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    rig.chooseUser(3);
    QCOMPARE(rig.form->Keys->RadioGroup19->itemIndex(), 2);
    rig.form->Keys->Edit15->setText(QStringLiteral("Иванов, кв. 5"));
    rig.form->Keys->Button3->click();
    QVERIFY(TForm1::shown(rig.form->Keys->Panel3));
    QVERIFY(!menusEnabled(*rig.form));

    QTRY_VERIFY_WITH_TIMEOUT(TForm1::shown(rig.form->Keys->Panel4), 10000);
    QCOMPARE(rig.form->Keys->Panel4Caption->text(), QStringLiteral("Ключ введен"));
    QVERIFY(!TForm1::shown(rig.form->Keys->Panel3));
    const QString name = QStringLiteral("Иванов, кв. 5");
    QCOMPARE(rig.form->Keys->Users[3], (UserEntry{1, 1, name, name}));
    QCOMPARE(rig.form->Keys->ListBox1->item(5)->text(),
             QStringLiteral(" 3 (общий)    Постановка -> ") + name);
    QCOMPARE(rig.form->Keys->ListBox1->item(6)->text(),
             QStringLiteral(" 3 (общий)    Снятие     -> ") + name);
    QVERIFY(menusEnabled(*rig.form));
    QVERIFY(!rig.menusOnDuringOperation);
    QVERIFY(!rig.form->Link->LinkWatch);
    QVERIFY(rig.form->Keys->Button3->isEnabled() && rig.form->Keys->ComboBox2->isEnabled());

    // On the line: the arming key (position 6), then the disarming key (7), then "ended" for good.
    QTest::qWait(200);
    if (rig.keyBytes.value(0) == 0x00) {
        rig.keyBytes.removeFirst(); // a data frame came before the click
    }
    QCOMPARE(rig.keyBytes, (QList<int>{0x86, 0x87, 0x02}));
    QCOMPARE(rig.sim.panel().keyCommandsTaken(), 2);
    QCOMPARE(rig.sim.panel().imagesWritten(), 0);
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
    QCOMPARE(answerer.count(), 0);
}

void TestKeyLink::cancelWhileThePanelWaitsForTheKey() {
    Rig rig(60000); // nobody holds a key to the reader
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    rig.chooseUser(1);
    rig.form->Keys->RadioGroup19->setItemIndex(0);
    rig.form->Keys->Button3->click();
    QTRY_VERIFY(rig.keyBytes.contains(0x82));
    rig.form->Keys->Button6->click();
    QCOMPARE(rig.form->Link->KeyOp, std::uint8_t(1));
    QVERIFY(!TForm1::shown(rig.form->Keys->Panel3));
    QVERIFY(!TForm1::shown(rig.form->Keys->Panel4));
    QVERIFY(menusEnabled(*rig.form));
    QVERIFY(rig.form->Link->LinkWatch); // armed still, and fed by the panel's frames
    QTRY_COMPARE(rig.keyBytes.last(), 0x02);
    QTest::qWait(2500); // longer than the watchdog's limit: the frames keep it quiet
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(rig.form->Keys->Users, UserTable{});
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestKeyLink::watchdogDuringAnOperation() {
    Rig rig(60000);
    QVERIFY(rig.start());
    rig.silent = true; // the panel goes quiet once the operation has started
    ModalAnswerer answerer;
    answerer.queueText(QStringLiteral("Повторить"));
    answerer.queueText(QStringLiteral("Отменить"));
    rig.chooseUser(2);
    rig.form->Keys->Button3->click();

    // "Повторить" re-arms the watchdog and the operation goes on waiting; the dialog comes again.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, 5000);
    QVERIFY(rig.form->Link->portOpen());
    QVERIFY(rig.form->Link->LinkWatch);
    QVERIFY(TForm1::shown(rig.form->Keys->Panel3));
    QCOMPARE(rig.form->Link->KeyOp, std::uint8_t(0x83));

    // "Отменить" cancels the operation and stops the link.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 2, 5000);
    QCOMPARE(answerer.texts(), (QStringList{QStringLiteral("Form2"), QStringLiteral("Form2")}));
    QTRY_VERIFY(!rig.form->Link->portOpen());
    QCOMPARE(rig.form->Link->KeyOp, std::uint8_t(1));
    QVERIFY(!TForm1::shown(rig.form->Keys->Panel3));
    QVERIFY(!rig.form->Link->LinkWatch);
    QVERIFY(menusEnabled(*rig.form));
    QVERIFY(rig.form->Button1->isEnabled());
    QVERIFY(!rig.form->Keys->Button3->isEnabled() && !rig.form->Keys->Button5->isEnabled());
    QVERIFY(!rig.form->Keys->RadioGroup19->isEnabled());
    QCOMPARE(rig.form->Keys->Users, UserTable{});
}

void TestKeyLink::refusedWhileAReadWaits() {
    Rig rig(0);
    rig.silent = true;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1* form = rig.form.get();
    bool refused = false;
    QTimer::singleShot(200, form, [&] {
        form->Keys->Button3Click();
        form->Keys->Button5Click(); // not even the question is asked
        refused = form->Link->KeyOp == 0 && !TForm1::shown(form->Keys->Panel3);
        form->Button4->click(); // ends the read
    });
    form->mReadClick();
    QVERIFY(refused);
    QCOMPARE(answerer.count(), 0);
}

void TestKeyLink::stopEndsAnOperation() {
    Rig rig(100);
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    rig.chooseUser(0);
    rig.form->Keys->Edit15->setText(QStringLiteral("Мастер-ключ"));
    rig.silent = true;
    rig.form->Keys->Button3->click();
    QCOMPARE(rig.form->Link->KeyOp, std::uint8_t(0x80));
    rig.form->Button4->click();
    // Ended as its "Отменить" ends it: the menus and the page are the installer's again, except the
    // commands that need the link.
    QCOMPARE(rig.form->Link->KeyOp, std::uint8_t(1));
    QVERIFY(!TForm1::shown(rig.form->Keys->Panel3));
    QVERIFY(menusEnabled(*rig.form));
    QVERIFY(rig.form->Keys->ComboBox2->isEnabled());
    QVERIFY(!rig.form->Keys->Button3->isEnabled() && !rig.form->Keys->Button5->isEnabled());

    // Started again, the panel hears that no command runs, and nothing is recorded.
    rig.silent = false;
    QVERIFY(rig.start());
    QVERIFY(!rig.form->Link->LinkWatch);
    QVERIFY(rig.form->Keys->Button3->isEnabled() && rig.form->Keys->Button5->isEnabled());
    QTRY_COMPARE(rig.keyBytes.value(rig.keyBytes.size() - 1), 0x02);
    QVERIFY(!rig.keyBytes.contains(0x81));
    QTest::qWait(300); // past the panel's key delay
    QVERIFY(!TForm1::shown(rig.form->Keys->Panel4));
    QCOMPARE(rig.form->Keys->Users, UserTable{});
    QCOMPARE(rig.sim.panel().keyCommandsTaken(), 0);
    QCOMPARE(answerer.count(), 0);
}

QTEST_MAIN(TestKeyLink)
#include "tst_key_link.moc"
