// "Записать в прибор" and "Прочитать из прибора" end to end: the main window and the panel simulator
// over a pseudo-terminal, with the real 20 ms timer. The simulator answers ping-pong: its next frame
// goes out once the configurator has answered the last, so no more than one frame is ever on the way.
#include "app/main_window.h"
#include "link/connection_lost_dialog.h"
#include "modal_answerer.h"
#include "ping_pong_panel.h"
#include "scoped_current_dir.h"
#include "sim/panel_simulator.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace ppkop;
using namespace ppkop::sim;

namespace {

constexpr LinkImage PanelImage = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

// Counts what happened up to the moment the connection-lost dialog showed.
class DialogWatch : public QObject {
public:
    DialogWatch(TForm2* dialog, const int* counter) : counter_(counter) { dialog->installEventFilter(this); }
    QList<int> atShow; // the counter's value at every showing

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            atShow << *counter_;
        }
        return false;
    }

private:
    const int* counter_;
};

// The simulated panel, reporting PanelImage.
struct Rig : PingPongPanel {
    explicit Rig(int variant = 1, bool dataOnly = false) : PingPongPanel(options(variant, dataOnly ? 1 : 2)) {
        sim.panel().setImage(PanelImage);
    }
};

} // namespace

class TestDeviceProcedures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readFillsTheViews();
    void writeIsConfirmedByThePanel();
    void refusedWriteRetriesThenCancels();
    void variantZeroExchangesSixBytes();
    void readRetryAndCancel();
    void stopOrCloseDuringAWaitEndsIt_data();
    void stopOrCloseDuringAWaitEndsIt();
    void secondExchangeIsRefusedWhileOneWaits();
};

void TestDeviceProcedures::readFillsTheViews() {
    Rig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    QVERIFY(!TForm1::shown(rig.form->PageControl1));
    rig.form->mRead->trigger();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Данные прочитаны из прибора")});
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Программа конфигурирования ППКОП")});
    QCOMPARE(rig.form->Editor->Image, PanelImage);
    QCOMPARE(rig.form->Editor->JumperFields[0]->text(), QStringLiteral("0111")); // 0x11, low nibble
    QVERIFY(TForm1::shown(rig.form->Editor->Panel1));
    QVERIFY(TForm1::shown(rig.form->PageControl1));
    QVERIFY(rig.form->mSave->isEnabled());
    QVERIFY(rig.form->mWrite->isEnabled());
    QVERIFY(rig.form->Link->Timer1->isActive());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(rig.form->statusBar()->currentMessage().isEmpty());
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestDeviceProcedures::writeIsConfirmedByThePanel() {
    Rig rig;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    rig.form->mDefaultClick();
    rig.form->Editor->JumperFields[13]->setText(QStringLiteral("0000")); // byte 6 high nibble F
    const LinkImage written = {0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0xF1};
    rig.form->mWrite->trigger();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Данные записаны в прибор")});
    QCOMPARE(rig.sim.panel().image(), written);
    QCOMPARE(rig.form->Link->PendingImage, written);
    QVERIFY(!rig.form->Link->WritePending);
    QCOMPARE(rig.form->Link->KeyOp, std::uint8_t(0));
    // Once confirmed, answers carry no image again.
    const int before = rig.sim.panel().imagesWritten();
    QTest::qWait(300);
    QCOMPARE(rig.sim.panel().imagesWritten(), before);
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);

    // A bad jumper field: reported, nothing is sent.
    answerer.clear();
    rig.form->Editor->JumperFields[0]->setText(QStringLiteral("10"));
    rig.form->mWriteClick();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка в данных")});
    QVERIFY(!rig.form->Link->WritePending);
}

void TestDeviceProcedures::refusedWriteRetriesThenCancels() {
    Rig rig(1, true);
    rig.sim.setRefuseWrites(true);
    QVERIFY(rig.start());
    DialogWatch watch(rig.form->Form2, &rig.framesSent);
    ModalAnswerer answerer;
    answerer.queueText(QStringLiteral("Повторить"));
    answerer.queueText(QStringLiteral("Отменить"));
    rig.form->mDefaultClick();
    // Quiet line first, so that the count starts with the write: no frame is on its way.
    rig.silent = true;
    QTest::qWait(200);
    int before = -1;
    QTimer::singleShot(0, &rig.sim, [&] {
        before = rig.framesSent;
        rig.resume();
    });
    rig.form->mWriteClick();
    // Every report of another image ends an attempt at once: the dialog comes after ten of them,
    // and "Повторить" gives ten more.
    QCOMPARE(watch.atShow.size(), 2);
    QCOMPARE(watch.atShow[0] - before, 10);
    QVERIFY(watch.atShow[1] - watch.atShow[0] >= 10);
    // "Отменить" stopped the link without a message.
    QCOMPARE(answerer.count(), 2);
    QVERIFY(!rig.form->Link->WritePending);
    QVERIFY(!rig.form->Link->portOpen());
    QVERIFY(rig.form->Button1->isEnabled());
    QVERIFY(!rig.form->Link->LinkWatch);
    QCOMPARE(rig.sim.panel().image(), PanelImage);
}

void TestDeviceProcedures::variantZeroExchangesSixBytes() {
    Rig rig(0, true); // a poll before the first data frame would be answered for the other firmware
    ModalAnswerer answerer;
    QVERIFY(rig.start());
    // The first data frame names the other firmware: the configurator switches to it.
    QTRY_COMPARE(rig.form->Link->DeviceVariant, std::uint8_t(0));
    QTRY_VERIFY(rig.sim.lineOpen());
    rig.resume();
    answerer.clear();

    rig.form->mDefaultClick(); // byte 6 is 01
    rig.form->mWriteClick();
    // The installer is told that the transmission-system byte did not go, as a read says it.
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Данные записаны в прибор\n\nПрибор с вариантом "
                                                          "прошивки 0 не принимает байт 6: параметры СПИ не записаны.")});
    const LinkImage expected = {0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x77}; // byte 6 not exchanged
    QCOMPARE(rig.sim.panel().image(), expected);

    answerer.clear();
    rig.silent = true; // no frame with the old image left on its way
    QTest::qWait(200);
    rig.sim.panel().setImage(PanelImage);
    rig.form->Editor->Image[6] = 0x5A;
    QTimer::singleShot(0, &rig.sim, [&] { rig.resume(); });
    rig.form->mReadClick();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Данные прочитаны из прибора")});
    QCOMPARE(rig.form->Editor->Image, (LinkImage{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x5A}));
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestDeviceProcedures::readRetryAndCancel() {
    Rig rig;
    rig.silent = true;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    // The panel wakes up while the dialog is open; "Повторить" then ends the read at once.
    answerer.queueText(QStringLiteral("Повторить"));
    QTimer::singleShot(2500, &rig.sim, [&] { rig.resume(); });
    rig.form->mReadClick();
    QCOMPARE(answerer.count(), 2);
    QCOMPARE(answerer.texts().at(0), QStringLiteral("Form2"));
    QCOMPARE(answerer.texts().at(1), QStringLiteral("Данные прочитаны из прибора"));
    QCOMPARE(rig.form->Editor->Image, PanelImage);
    QVERIFY(!rig.form->Link->LinkWatch);

    // Silent again: "Отменить" stops the link and the read ends without a message.
    rig.silent = true;
    answerer.clear();
    answerer.queueText(QStringLiteral("Отменить"));
    rig.form->mReadClick();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Form2")});
    QVERIFY(!rig.form->Link->portOpen());
    QVERIFY(!TForm1::shown(rig.form->PageControl1));
}

void TestDeviceProcedures::stopOrCloseDuringAWaitEndsIt_data() {
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("write");
    QTest::newRow("Стоп during a read") << false << false;
    QTest::newRow("Стоп during a write") << false << true;
    QTest::newRow("closing during a read") << true << false;
    QTest::newRow("closing during a write") << true << true;
}

void TestDeviceProcedures::stopOrCloseDuringAWaitEndsIt() {
    QFETCH(bool, close);
    QFETCH(bool, write);
    Rig rig;
    rig.silent = true;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1* form = rig.form.get();
    QTimer::singleShot(300, form, [form, close] {
        QVERIFY(QApplication::overrideCursor()); // the wait shows
        QVERIFY(!form->statusBar()->currentMessage().isEmpty());
        if (close) {
            form->close();
        } else {
            form->Button4->click();
        }
    });
    if (write) {
        form->mWriteClick();
    } else {
        form->mReadClick();
    }
    QCOMPARE(answerer.count(), 0); // ended quietly, long before a dialog would have come
    QVERIFY(!form->Link->portOpen());
    QVERIFY(!form->Link->WritePending);
    QVERIFY(!QApplication::overrideCursor());
}

void TestDeviceProcedures::secondExchangeIsRefusedWhileOneWaits() {
    Rig rig;
    rig.silent = true;
    QVERIFY(rig.start());
    ModalAnswerer answerer;
    TForm1* form = rig.form.get();
    bool refused = false;
    QTimer::singleShot(200, form, [&] {
        form->mWriteClick(); // would share the read's fields
        refused = !form->Link->WritePending;
        form->Files->mLoadClick(); // no file dialog either
        form->Button4->click();
    });
    form->mReadClick();
    QVERIFY(refused);
    QCOMPARE(answerer.count(), 0);
}

QTEST_MAIN(TestDeviceProcedures)
#include "tst_device_procedures.moc"
