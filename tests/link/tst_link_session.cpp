// The link session without any widget: a QCoreApplication drives it against the panel simulator over
// a pseudo-terminal, as a program without a window would.
#include "link/link_session.h"
#include "scoped_current_dir.h"
#include "sim/panel_simulator.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace ppkop;
using namespace ppkop::sim;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Lets bytes written on one side of the terminal reach the other side's reader.
void settle() {
    QTest::qWait(60);
}

PanelSimOptions unpaced() {
    PanelSimOptions o;
    o.periodMs = 0;
    o.keyDelayMs = 0;
    o.answerTimeoutMs = 30000;
    return o;
}

// A session whose COM1 is the simulated panel.
struct Rig {
    explicit Rig(const PanelSimOptions& options = unpaced()) : sim(options), link(portsFor(sim)) {}

    static PortMap portsFor(const PanelSimulator& panel) {
        PortMap ports;
        ports.setOverride(1, panel.slavePath());
        return ports;
    }

    // Opens the port; the test then runs the ticks by hand, or starts the timer.
    bool open() {
        return link.OpenPort(2400) && QTest::qWaitFor([&] { return sim.lineOpen(); });
    }

    // The panel answered ping-pong: its next frame goes out once the last has been answered, polls and
    // data frames in turn. The ticks are counted, not timed, so they may come faster than 20 ms.
    void runPingPong() {
        QObject::connect(&sim, &PanelSimulator::answerChecked, &sim,
                         [this] { QTimer::singleShot(2, &sim, [this] { send(); }); });
        link.Timer1->setInterval(2);
        link.Timer1->start();
        send();
    }
    void send() {
        if (!silent && sim.lineOpen()) {
            (++turn % 2 == 0) ? sim.sendData() : sim.sendPoll();
        }
    }

    QList<QByteArray> answers() const {
        QList<QByteArray> out;
        for (const AnswerCheck& c : sim.checker().checks()) {
            out << c.answer;
        }
        return out;
    }

    ScopedCurrentDir dir;
    PanelSimulator sim;
    LinkSession link;
    int turn = 0;
    bool silent = false;
};

} // namespace

class TestLinkSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersPollsAndDataFrames();
    void answersOnArrivalWhileTheTickRuns();
    void variantSwitchWithTheLinkQuiet();
    void watchdogFiresOnceAfterSilence();
    void readAndWriteToCompletion();
    void writeThePanelRefuses();
    void silentPanel();
    void openFailureIsTold();
};

void TestLinkSession::answersPollsAndDataFrames() {
    Rig rig;
    QSignalSpy state(&rig.link, &LinkSession::stateChanged);
    QVERIFY(rig.open());
    QCOMPARE(rig.link.state(), LinkState::WaitingForPanel);
    QVERIFY(rig.sim.sendPoll());
    QVERIFY(rig.sim.sendData());
    settle();
    rig.link.Timer1Timer();
    QTRY_COMPARE(rig.sim.checker().checks().size(), std::size_t(2));
    QCOMPARE(rig.answers(),
             (QList<QByteArray>{hex("FF 80 09 09 7F"), hex("FF 81 01 00 00 00 00 00 00 00 00 FF 80")}));
    QVERIFY(rig.link.ImageReceived);
    QCOMPARE(rig.link.DeviceImage, FactoryImage);
    QCOMPARE(rig.link.RxCount, 0);
    QCOMPARE(rig.link.state(), LinkState::PanelAnswering);
    QVERIFY(state.count() >= 2); // waiting, then answering

    // A key operation's status goes to the owner before the answer is built from KeyOp.
    rig.link.KeyOp = 0x80;
    QObject::connect(&rig.link, &LinkSession::keyStatusReceived, &rig.link,
                     [&](std::uint8_t) { rig.link.KeyOp = 1; });
    QVERIFY(rig.sim.sendData());
    settle();
    rig.link.Timer1Timer();
    QTRY_COMPARE(rig.sim.checker().checks().size(), std::size_t(3));
    QCOMPARE(rig.answers().constLast().toHex(' '), hex("FF 81 00 00 00 00 00 00 00 00 02 FD 81").toHex(' '));
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

// A frame is answered when its last byte arrives, not at the next tick; but only while the tick runs,
// and not while another frame is being handled.
void TestLinkSession::answersOnArrivalWhileTheTickRuns() {
    Rig rig;
    QVERIFY(rig.open());
    rig.link.Timer1->setInterval(3600 * 1000); // running, but no tick comes during the test
    rig.link.Timer1->start();
    QVERIFY(rig.sim.sendPoll());
    QTRY_COMPARE(rig.sim.checker().checks().size(), std::size_t(1));
    QCOMPARE(rig.link.TickCount, 0);

    // Stopped ("Стоп", or held off around a box): the panel waits, as it did for the tick.
    rig.link.Timer1->stop();
    QVERIFY(rig.sim.sendPoll());
    QTest::qWait(150);
    QCOMPARE(rig.sim.checker().checks().size(), std::size_t(1));
    rig.link.Timer1Timer();
    QTRY_COMPARE(rig.sim.checker().checks().size(), std::size_t(2));

    // A handler of a frame that opens its own event loop: neither ticks nor arrivals run inside it, and
    // what came meanwhile is answered afterwards, once per frame.
    rig.link.Timer1->setInterval(1);
    rig.link.Timer1->start();
    rig.link.KeyOp = 0x80;
    int ticksInside = -1;
    QObject::connect(&rig.link, &LinkSession::keyStatusReceived, &rig.link, [&](std::uint8_t) {
        rig.link.KeyOp = 1;
        const int before = rig.link.TickCount;
        QVERIFY(rig.sim.sendPoll());
        QTest::qWait(100);
        ticksInside = rig.link.TickCount - before;
    });
    QVERIFY(rig.sim.sendData());
    QTRY_COMPARE(rig.sim.checker().checks().size(), std::size_t(4));
    QCOMPARE(ticksInside, 0);
    QTest::qWait(100);
    QCOMPARE(rig.sim.checker().checks().size(), std::size_t(4));
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestLinkSession::variantSwitchWithTheLinkQuiet() {
    Rig rig;
    QVERIFY(rig.open());
    QStringList during;
    QObject::connect(&rig.link, &LinkSession::deviceVariantSwitched, &rig.link, [&] {
        during << QStringLiteral("variant %1 timer %2 port %3")
                      .arg(rig.link.DeviceVariant)
                      .arg(rig.link.Timer1->isActive())
                      .arg(rig.link.portOpen());
    });
    rig.sim.setVariant(0, PanelModel::VariantChange::OldLengthFirst);
    QVERIFY(rig.sim.sendData());
    settle();
    rig.link.Timer1Timer();
    QCOMPARE(during, QStringList{QStringLiteral("variant 0 timer 0 port 0")});
    QVERIFY(rig.link.portOpen());
    QVERIFY(rig.link.Timer1->isActive());
    rig.link.Timer1->stop();
    QTRY_COMPARE(rig.sim.checker().checks().size(), std::size_t(1));
    QCOMPARE(rig.answers().constFirst().size(), 12); // answered for the new variant
    QVERIFY(!rig.link.ImageReceived);
    QTRY_VERIFY(rig.sim.lineOpen());
    QVERIFY(rig.sim.sendData());
    settle();
    rig.link.Timer1Timer();
    QVERIFY(rig.link.ImageReceived);
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestLinkSession::watchdogFiresOnceAfterSilence() {
    Rig rig;
    QVERIFY(rig.open());
    QSignalSpy fired(&rig.link, &LinkSession::watchdogFired);
    rig.link.LinkWatch = true;
    rig.link.LinkWatchTicks = 0;
    for (int i = 0; i < LinkWatchLimit; ++i) {
        rig.link.Timer1Timer();
    }
    QCoreApplication::processEvents();
    QCOMPARE(fired.count(), 0);
    rig.link.Timer1Timer();
    QCOMPARE(fired.count(), 0); // raised from the event loop, after the tick
    QCoreApplication::processEvents();
    QCOMPARE(fired.count(), 1);
    QVERIFY(!rig.link.LinkWatch);
    rig.link.Timer1Timer();
    QCoreApplication::processEvents();
    QCOMPARE(fired.count(), 1);

    // While the owner shows the dialog, a firing opens nothing more.
    rig.link.LinkWatch = true;
    rig.link.LinkWatchTicks = LinkWatchLimit;
    rig.link.setWatchdogDialogOpen(true);
    rig.link.Timer1Timer();
    QCoreApplication::processEvents();
    QCOMPARE(fired.count(), 1);
}

void TestLinkSession::readAndWriteToCompletion() {
    Rig rig(unpaced());
    QVERIFY(rig.open());
    rig.runPingPong();
    int asked = 0;
    const auto never = [&] {
        ++asked;
        return false;
    };
    QCOMPARE(rig.link.readImage(never), LinkSession::ExchangeEnd::Done);
    QCOMPARE(rig.link.DeviceImage, FactoryImage);

    const LinkImage image = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    QCOMPARE(rig.link.writeImage(image, never), LinkSession::ExchangeEnd::Done);
    QCOMPARE(rig.sim.panel().image(), image);
    QVERIFY(!rig.link.WritePending);
    QCOMPARE(rig.link.KeyOp, std::uint8_t(0));
    QCOMPARE(asked, 0);
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestLinkSession::writeThePanelRefuses() {
    PanelSimOptions o = unpaced();
    o.refuseWrites = true;
    Rig rig(o);
    QVERIFY(rig.open());
    rig.runPingPong();
    int asked = 0;
    const auto twice = [&] { return ++asked < 2; };
    const LinkImage image = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    QCOMPARE(rig.link.writeImage(image, twice), LinkSession::ExchangeEnd::Cancelled);
    QCOMPARE(asked, 2); // a round, "try again", another round, "no"
    QVERIFY(!rig.link.WritePending);
    QCOMPARE(rig.sim.panel().image(), FactoryImage);
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestLinkSession::silentPanel() {
    Rig rig;
    QVERIFY(rig.open());
    rig.silent = true;
    rig.runPingPong();
    int asked = 0;
    QCOMPARE(rig.link.readImage([&] { return ++asked < 2; }), LinkSession::ExchangeEnd::Cancelled);
    QCOMPARE(asked, 2);
    QCOMPARE(rig.link.state(), LinkState::WaitingForPanel);

    // "Стоп" during a wait ends it.
    QTimer::singleShot(50, &rig.link, [&] { rig.link.Timer1->stop(); });
    QCOMPARE(rig.link.writeImage(FactoryImage, [] { return true; }), LinkSession::ExchangeEnd::LinkStopped);
    QVERIFY(!rig.link.WritePending);
}

void TestLinkSession::openFailureIsTold() {
    ScopedCurrentDir dir;
    PortMap ports;
    ports.setOverride(3, dir.filePath(QStringLiteral("no-such-tty")));
    LinkSession link(ports);
    link.PortIndex = 2;
    QSignalSpy failed(&link, &LinkSession::portOpenFailed);
    QVERIFY(!link.OpenPort(2400));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("COM3"));
    QVERIFY(!failed.at(0).at(1).toString().isEmpty());
    QVERIFY(!link.portOpen());
    QCOMPARE(link.state(), LinkState::PortClosed);
}

QTEST_GUILESS_MAIN(TestLinkSession)
#include "tst_link_session.moc"
