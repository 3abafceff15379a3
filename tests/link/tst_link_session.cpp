// The link session without any widget: a QCoreApplication drives it against the panel simulator over
// a pseudo-terminal, as a program without a window would.
#include "link/link_session.h"
#include "scoped_current_dir.h"
#include "sim/panel_model.h"
#include "sim/panel_simulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace ppkop;
using namespace ppkop::sim;

Q_DECLARE_METATYPE(ppkop::LinkSession::OnVariantSwitch)
Q_DECLARE_METATYPE(ppkop::LinkSession::ExchangeEnd)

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
    void variantSwitchOnArrival();
    void portGoneDuringTheVariantSwitch();
    void watchdogFiresOnceAfterSilence();
    void readAndWriteToCompletion();
    void writeThePanelRefuses();
    void variantSwitchDuringAWrite_data();
    void variantSwitchDuringAWrite();
    void writeConfirmedWhileTheQuestionIsUp();
    void silentPanel();
    void openFailureIsTold();
    void networkOpeningEndedMeanwhile_data();
    void networkOpeningEndedMeanwhile();
    void goneNetworkPortSaysWhyLatest();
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

void TestLinkSession::variantSwitchOnArrival() {
    // The frame that names the other variant is answered on arrival, from inside the port's own signal:
    // the switch closes that port and opens the device again while the signal still runs, and the
    // owner's message runs an event loop of its own meanwhile. (Under memcheck this also shows that the
    // closed port is not freed while Qt still writes into it on its way out of the signal.)
    Rig rig;
    QVERIFY(rig.open());
    rig.link.Timer1->setInterval(3600 * 1000); // running, but every frame is answered on arrival
    rig.link.Timer1->start();
    QStringList during;
    QObject::connect(&rig.link, &LinkSession::deviceVariantSwitched, &rig.link, [&] {
        during << QStringLiteral("variant %1 timer %2 port %3")
                      .arg(rig.link.DeviceVariant)
                      .arg(rig.link.Timer1->isActive())
                      .arg(rig.link.portOpen());
        // An event loop of its own, as the window's box has (not QTest::qWait, which also deletes
        // what is waiting for deletion at this very level, as no box does).
        QEventLoop box;
        QTimer::singleShot(30, &box, &QEventLoop::quit);
        box.exec();
    });
    for (const int to : {0, 1, 0}) {
        rig.sim.setVariant(to);
        const std::size_t before = rig.sim.checker().checks().size();
        QVERIFY(rig.sim.sendData());
        QTRY_COMPARE(rig.sim.checker().checks().size(), before + 1);
        QCOMPARE(rig.link.DeviceVariant, std::uint8_t(to));
        QVERIFY(rig.link.portOpen());
        QVERIFY(rig.link.Timer1->isActive());
        QCOMPARE(rig.answers().constLast().size(), to == 0 ? 12 : 13);
        QTRY_VERIFY(rig.sim.lineOpen());
        rig.link.ImageReceived = false;
        QVERIFY(rig.sim.sendData());
        QTRY_VERIFY(rig.link.ImageReceived);
        QTRY_COMPARE(rig.sim.checker().checks().size(), before + 2); // its answer judged as well
    }
    QCOMPARE(during, (QStringList{QStringLiteral("variant 0 timer 0 port 0"),
                                  QStringLiteral("variant 1 timer 0 port 0"),
                                  QStringLiteral("variant 0 timer 0 port 0")}));
    QCOMPARE(rig.link.TickCount, 0);
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestLinkSession::portGoneDuringTheVariantSwitch() {
    // The adapter is pulled out while the installer reads the switch's message: the reopening fails and
    // is told, and the device is then looked for as after any hang-up, so the link resumes by itself
    // when the adapter is back.
    ScopedCurrentDir dir;
    PanelSimOptions o = unpaced();
    o.answerTimeoutMs = 300; // as a real panel, it gives up on a frame nobody answers
    PanelSimulator sim(o);
    const QString folder = dir.filePath(QStringLiteral("ports"));
    QString error;
    QVERIFY2(sim.linkAsPort(folder, 1, &error), qPrintable(error));
    PortMap ports;
    ports.setPortFolder(folder);
    LinkSession link(ports);
    QVERIFY(link.OpenPort(2400));
    QTRY_VERIFY(sim.lineOpen());
    link.Timer1->start();
    QSignalSpy failed(&link, &LinkSession::portOpenFailed);
    QObject::connect(&link, &LinkSession::deviceVariantSwitched, &link, [&] { sim.unplug(); });
    sim.setVariant(0);
    QVERIFY(sim.sendData());
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("COM1"));
    QCOMPARE(link.state(), LinkState::PortGone);
    QVERIFY(link.Timer1->isActive());
    QCOMPARE(link.openPortName(), QStringLiteral("COM1"));

    QVERIFY2(sim.plugIn(), qPrintable(sim.errorString()));
    QTRY_VERIFY(sim.lineOpen());
    QVERIFY(sim.sendPoll());
    QTRY_COMPARE(link.state(), LinkState::PanelAnswering);
    QCOMPARE(failed.count(), 1); // looking for the device again is quiet
    // The switching frame went unanswered (the port was gone); everything after it is answered right.
    QTRY_VERIFY(!sim.checker().checks().empty());
    QCOMPARE(sim.checker().checks().front().missing(), true);
    QCOMPARE(sim.figures().invalidAnswers, 0);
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

void TestLinkSession::variantSwitchDuringAWrite_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<LinkSession::OnVariantSwitch>("onSwitch");
    QTest::addColumn<LinkSession::ExchangeEnd>("end");
    // The window's image was edited for the variant on show: the write ends unconfirmed and the panel
    // gets nothing of it, neither a byte 6 the installer never saw (0 → 1) nor six bytes without it
    // (1 → 0). A program writing a whole image from a file goes on for the new variant.
    QTest::newRow("1 → 0, edited image")
        << 1 << LinkSession::OnVariantSwitch::EndWrite << LinkSession::ExchangeEnd::VariantSwitched;
    QTest::newRow("0 → 1, edited image")
        << 0 << LinkSession::OnVariantSwitch::EndWrite << LinkSession::ExchangeEnd::VariantSwitched;
    QTest::newRow("1 → 0, whole image")
        << 1 << LinkSession::OnVariantSwitch::GoOn << LinkSession::ExchangeEnd::Done;
}

void TestLinkSession::variantSwitchDuringAWrite() {
    QFETCH(int, from);
    QFETCH(LinkSession::OnVariantSwitch, onSwitch);
    QFETCH(LinkSession::ExchangeEnd, end);
    PanelSimOptions o = unpaced();
    o.variant = from;
    Rig rig(o);
    rig.link.DeviceVariant = std::uint8_t(from);
    QVERIFY(rig.open());
    QSignalSpy settled(&rig.link, &LinkSession::exchangeSettled);
    rig.sim.setVariant(1 - from); // its next data frame names the other variant
    rig.turn = 1;                 // and it is the first frame: a poll would be answered for the old one
    rig.runPingPong();
    const LinkImage image = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    int asked = 0;
    QCOMPARE(rig.link.writeImage(
                 image, [&] { return ++asked < 2; }, onSwitch),
             end);
    QVERIFY(!rig.link.WritePending);
    QCOMPARE(rig.link.DeviceVariant, std::uint8_t(1 - from));
    QCOMPARE(asked, 0);
    if (end == LinkSession::ExchangeEnd::Done) {
        LinkImage expected = image;
        expected[6] = FactoryImage[6]; // a variant-0 panel keeps its own byte 6
        QCOMPARE(rig.sim.panel().image(), expected);
        QCOMPARE(settled.count(), 0);
    } else {
        QCOMPARE(rig.sim.panel().image(), FactoryImage);
        QCOMPARE(rig.sim.panel().imagesWritten(), 0);
        QCOMPARE(settled.count(), 1);
        // The next write starts afresh, for the new variant.
        QCOMPARE(rig.link.writeImage(image, [] { return false; }), LinkSession::ExchangeEnd::Done);
    }
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
}

void TestLinkSession::writeConfirmedWhileTheQuestionIsUp() {
    // The panel stays silent for a whole round; while the installer is asked whether to try again it
    // comes back and takes the image. The write is done then, whatever the question would have said:
    // the owner is told to close it.
    Rig rig;
    QVERIFY(rig.open());
    rig.silent = true;
    rig.runPingPong();
    QSignalSpy settled(&rig.link, &LinkSession::exchangeSettled);
    const LinkImage image = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    int asked = 0;
    const auto question = [&] {
        ++asked;
        rig.silent = false;
        rig.send();
        // The question's own event loop, closed by the owner as exchangeSettled() asks.
        QEventLoop loop;
        QObject::connect(&rig.link, &LinkSession::exchangeSettled, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        return false; // as "Отменить" would be, had the installer pressed it
    };
    QCOMPARE(rig.link.writeImage(image, question), LinkSession::ExchangeEnd::Done);
    QCOMPARE(asked, 1);
    QCOMPARE(settled.count(), 1);
    QVERIFY(!rig.link.WritePending);
    QCOMPARE(rig.sim.panel().image(), image);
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

// A network port connects while events run, so whatever runs meanwhile may end the opening: "Стоп"
// (ClosePort) or another opening. The opening that waited then fails without a word, and what the
// other did stands.
void TestLinkSession::networkOpeningEndedMeanwhile_data() {
    QTest::addColumn<bool>("openAgain");
    QTest::newRow("closed meanwhile") << false;
    QTest::newRow("another port opened meanwhile") << true;
}

void TestLinkSession::networkOpeningEndedMeanwhile() {
    QFETCH(bool, openAgain);
    // An access server that takes the connection and never answers the COM port option: the opening
    // waits for it.
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress::LocalHost));
    QTcpServer raw; // a raw converter: its connection is made at once
    QVERIFY(raw.listen(QHostAddress::LocalHost));
    PortMap ports;
    ports.setOverride(1, QStringLiteral("rfc2217://127.0.0.1:%1").arg(mute.serverPort()));
    ports.setOverride(2, QStringLiteral("tcp://127.0.0.1:%1").arg(raw.serverPort()));
    LinkSession link(ports);
    QSignalSpy failed(&link, &LinkSession::portOpenFailed);
    QSignalSpy opening(&link, &LinkSession::portOpening);
    QSignalSpy openingEnded(&link, &LinkSession::portOpeningEnded);
    bool innerOpened = false;
    QTimer::singleShot(100, &link, [&] {
        QCOMPARE(opening.count(), 1); // the owner was told before the wait
        if (openAgain) {
            link.PortIndex = 1;
            innerOpened = link.OpenPort(2400);
        } else {
            link.ClosePort();
        }
    });
    QVERIFY(!link.OpenPort(2400));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(openingEnded.count(), opening.count());
    QCOMPARE(innerOpened, openAgain);
    QCOMPARE(link.portOpen(), openAgain);
    if (openAgain) {
        QCOMPARE(link.openDevice(), ports.deviceFor(2));
    }
}

// A network connection that drops is looked for as a gone port; why the latest attempt failed is told
// as it changes, so that the status line does not go on blaming the drop while the converter refuses.
void TestLinkSession::goneNetworkPortSaysWhyLatest() {
    QTcpServer converter;
    QVERIFY(converter.listen(QHostAddress::LocalHost));
    PortMap ports;
    ports.setOverride(1, QStringLiteral("tcp://127.0.0.1:%1").arg(converter.serverPort()));
    LinkSession link(ports);
    QVERIFY(link.OpenPort(2400));
    link.Timer1->start();
    QTRY_VERIFY(converter.hasPendingConnections());
    QTcpSocket* accepted = converter.nextPendingConnection();
    const auto why = [&]() -> std::optional<PortVerdictKind> {
        if (link.state() != LinkState::PortGone) {
            return std::nullopt;
        }
        const std::optional<PortVerdict> v = link.PortHandle->failureVerdict();
        return v ? std::optional(v->kind) : std::nullopt;
    };
    QList<std::optional<PortVerdictKind>> told;
    connect(&link, &LinkSession::stateChanged, &link, [&] { told << why(); });
    converter.close(); // nothing listens any more: every attempt to come back is refused
    accepted->close();
    QTRY_VERIFY_WITH_TIMEOUT(told.contains(PortVerdictKind::NetRefused), 10000);
    QVERIFY(told.contains(PortVerdictKind::NetClosed));
    QCOMPARE(told.indexOf(PortVerdictKind::NetClosed) < told.indexOf(PortVerdictKind::NetRefused), true);
    // Told once each, not at every attempt.
    QCOMPARE(told.count(PortVerdictKind::NetRefused), 1);
    link.Timer1->stop();
    link.ClosePort();
}

QTEST_GUILESS_MAIN(TestLinkSession)
#include "tst_link_session.moc"
