// The link session over the network, end to end: the simulated panel's pseudo-terminal behind Debian's
// ser2net, reached as tcp:// (raw) and rfc2217:// (Telnet with the COM port option), as an installer
// sets it up; and the openings that fail, each with the verdict the installer is shown.
#include "link/link_session.h"
#include "link/network_port.h"
#include "scoped_current_dir.h"
#include "ser2net_fixture.h"
#include "sim/panel_simulator.h"
#include "silent_listener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ppkop;
using namespace ppkop::sim;

Q_DECLARE_METATYPE(ppkop::PortVerdictKind)

namespace {

LinkImage image(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    LinkImage out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

QByteArray bytesOf(const LinkFrame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size);
}

const auto never = [] { return false; };

// The panel behind ser2net, and a session whose COM1 is ser2net's raw or Telnet accepter.
struct Rig {
    explicit Rig(const LinkImage& panelImage = FactoryImage)
        : sim(options(panelImage)), ser2net(sim.slavePath()) {}

    static PanelSimOptions options(const LinkImage& panelImage) {
        PanelSimOptions o;
        o.image = panelImage;
        o.periodMs = 40;
        o.answerTimeoutMs = 1000; // judged, not timed
        return o;
    }

    QString address(bool rfc2217) const { return rfc2217 ? ser2net.rfc2217Address() : ser2net.rawAddress(); }

    // Opens COM1 on `device` and lets the panel's frames come.
    bool open(const QString& device) {
        PortMap ports;
        ports.setOverride(1, device);
        link = std::make_unique<LinkSession>(ports);
        if (!link->OpenPort(2400)) {
            return false;
        }
        link->Timer1->start();
        sim.start();
        return true;
    }

    NetworkPort* port() const { return dynamic_cast<NetworkPort*>(link->PortHandle.get()); }

    ScopedCurrentDir dir;
    PanelSimulator sim;
    Ser2netFixture ser2net;
    std::unique_ptr<LinkSession> link;
};


} // namespace

class TestNetworkLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readAndWriteEndToEnd_data();
    void readAndWriteEndToEnd();
    void ser2netGoneAndBack_data();
    void ser2netGoneAndBack();
    void failedOpeningTellsWhy_data();
    void failedOpeningTellsWhy();
    void noiseBetweenFrames_data();
    void noiseBetweenFrames();
};

void TestNetworkLink::initTestCase() {
    QVERIFY2(!Ser2netFixture::program().isEmpty(), "ser2net is not installed (Debian's package ser2net)");
}

// --- Read and write through ser2net ---------------------------------------------------------------------

void TestNetworkLink::readAndWriteEndToEnd_data() {
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QByteArray>("panelImage");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("noisy"); // garbage before every frame, every third frame spoilt
    // 0xFF is the frames' start byte and Telnet's escape: images full of it put it in the middle of
    // frames both ways, doubled on the Telnet connection and alone on the line.
    QTest::newRow("raw") << false << QByteArray("FF0FD1FFD3A6FF") << QByteArray("FFFF00FF7EFFFF") << false;
    QTest::newRow("rfc2217") << true << QByteArray("FF0FD1FFD3A6FF") << QByteArray("FFFF00FF7EFFFF") << false;
    QTest::newRow("rfc2217, every byte 0xFF")
        << true << QByteArray("FFFFFFFFFFFFFF") << QByteArray("FF00FFFFFF00FF") << false;
    // The line's noise crosses ser2net as any other bytes: the frames between it are answered.
    QTest::newRow("raw, noise on the line")
        << false << QByteArray("FF0FD1FFD3A6FF") << QByteArray("FFFF00FF7EFFFF") << true;
    QTest::newRow("rfc2217, noise on the line")
        << true << QByteArray("FF0FD1FFD3A6FF") << QByteArray("FFFF00FF7EFFFF") << true;
}

void TestNetworkLink::readAndWriteEndToEnd() {
    QFETCH(bool, rfc2217);
    QFETCH(QByteArray, panelImage);
    QFETCH(QByteArray, written);
    QFETCH(bool, noisy);
    Rig rig(image(panelImage.constData()));
    if (noisy) {
        rig.sim.setGarbageEvery(1);
        rig.sim.setCorruptEvery(3);
    }
    QVERIFY2(rig.ser2net.start(), qPrintable(rig.ser2net.errorString()));
    QVERIFY(rig.open(rig.address(rfc2217)));
    LinkSession& link = *rig.link;

    QCOMPARE(link.readImage(never), LinkSession::ExchangeEnd::Done);
    QCOMPARE(link.DeviceImage, image(panelImage.constData()));

    const LinkImage toWrite = image(written.constData());
    QCOMPARE(link.writeImage(toWrite, never), LinkSession::ExchangeEnd::Done);
    QCOMPARE(rig.sim.panel().image(), toWrite);
    QCOMPARE(link.readImage(never), LinkSession::ExchangeEnd::Done);
    QCOMPARE(link.DeviceImage, toWrite);
    QCOMPARE(rig.sim.figures().invalidAnswers, 0);
    if (noisy) {
        QVERIFY(rig.sim.figures().garbageBytes > 0);
        QVERIFY(rig.sim.figures().badFrames > 0);
    }
    if (rfc2217) {
        QVERIFY(!rig.port()->comPortReplies().empty()); // the line was set through the option
    }
}

// --- ser2net goes and comes back ----------------------------------------------------------------------

void TestNetworkLink::ser2netGoneAndBack_data() {
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("raw") << false;
    QTest::newRow("rfc2217") << true;
}

void TestNetworkLink::ser2netGoneAndBack() {
    QFETCH(bool, rfc2217);
    Rig rig;
    QVERIFY2(rig.ser2net.start(), qPrintable(rig.ser2net.errorString()));
    QVERIFY(rig.open(rig.address(rfc2217)));
    LinkSession& link = *rig.link;
    QCOMPARE(link.readImage(never), LinkSession::ExchangeEnd::Done);
    QList<LinkState> states;
    QObject::connect(&link, &LinkSession::stateChanged, &link, [&] { states << link.state(); });
    NetworkPort* port = rig.port();
    QVERIFY(port);

    rig.ser2net.kill();
    QTRY_COMPARE(link.state(), LinkState::PortGone);
    // While ser2net is away every connection is refused at once: the port tries again at its own
    // pace, backing off, not as fast as refusals come.
    const int before = port->connectAttempts();
    QElapsedTimer away;
    away.start();
    QTest::qWait(2000);
    const int attempts = port->connectAttempts() - before;
    const qint64 awayMs = away.elapsed();
    QVERIFY2(attempts >= 1, "no connection attempt while ser2net was away");
    QVERIFY2(attempts <= awayMs / NetworkPort::RetryMaxMs + 4,
             qPrintable(QStringLiteral("%1 attempts in %2 ms").arg(attempts).arg(awayMs)));
    QCOMPARE(link.state(), LinkState::PortGone);

    QVERIFY2(rig.ser2net.start(), qPrintable(rig.ser2net.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(link.state(), LinkState::PanelAnswering, 20000);
    QCOMPARE(link.PortHandle.get(), port); // the same port, connected again
    QCOMPARE(link.readImage(never), LinkSession::ExchangeEnd::Done);
    QCOMPARE(link.DeviceImage, FactoryImage);
    const LinkImage written = image("112233445566FF");
    QCOMPARE(link.writeImage(written, never), LinkSession::ExchangeEnd::Done);
    QCOMPARE(rig.sim.panel().image(), written);
    QVERIFY(states.indexOf(LinkState::PortGone) >= 0);
    QVERIFY(states.indexOf(LinkState::PanelAnswering, states.indexOf(LinkState::PortGone)) > 0);
    QVERIFY(!states.contains(LinkState::PortClosed)); // the link never stopped
}

// --- Openings that fail -------------------------------------------------------------------------------

void TestNetworkLink::failedOpeningTellsWhy_data() {
    QTest::addColumn<QString>("far");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<PortVerdictKind>("kind");
    QTest::addColumn<QString>("words"); // in the verdict's message
    QTest::newRow("nobody listens, raw") << "refused" << false << PortVerdictKind::NetRefused << QString();
    QTest::newRow("nobody listens, rfc2217") << "refused" << true << PortVerdictKind::NetRefused << QString();
    QTest::newRow("unknown host name")
        << "unknown host" << false << PortVerdictKind::NetNameNotFound << QString();
    QTest::newRow("silent listener, raw") << "silent" << false << PortVerdictKind::NetNoAnswer << QString();
    QTest::newRow("silent listener, rfc2217")
        << "silent" << true << PortVerdictKind::NetNoAnswer << QString();
    // ser2net takes one client: a second one is told so and the connection closed.
    QTest::newRow("ser2net busy, raw")
        << "busy" << false << PortVerdictKind::NetClosed << QStringLiteral("Port already in use");
    // Its Telnet accepter says so right after its negotiation, in the same segment or the next: which,
    // is up to the machine, and the words are checked on the row after this one, where it is fixed.
    QTest::newRow("ser2net busy, rfc2217") << "busy" << true << PortVerdictKind::NetClosed << QString();
    // What ser2net's Telnet accepter sends a client it turns away, in one segment, and then it closes:
    // WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO COM-PORT, and its words.
    QTest::newRow("turned away with the negotiation")
        << "telnet refusal" << true << PortVerdictKind::NetClosed << QStringLiteral("Port already in use");
}

void TestNetworkLink::failedOpeningTellsWhy() {
    QFETCH(QString, far);
    QFETCH(bool, rfc2217);
    QFETCH(PortVerdictKind, kind);
    QFETCH(QString, words);
    const QString scheme = rfc2217 ? QStringLiteral("rfc2217://") : QStringLiteral("tcp://");
    const auto systemLookup = qScopeGuard([] { NetworkPort::setHostLookup({}); });

    Rig rig;
    std::unique_ptr<SilentListener> silent;
    QTcpSocket holder;
    QTcpServer refuser;
    QString device;
    if (far == QLatin1String("refused")) {
        device = scheme + QStringLiteral("127.0.0.1:%1").arg(Ser2netFixture::freePort());
    } else if (far == QLatin1String("unknown host")) {
        // Looked up in the test's own table, where it is not found: the question never leaves.
        NetworkPort::setHostLookup([](const QString&) { return QList<QHostAddress>{}; });
        device = scheme + QStringLiteral("x.invalid:2000");
    } else if (far == QLatin1String("silent")) {
        silent = std::make_unique<SilentListener>();
        QVERIFY2(silent->full, "the listener's accept queue did not fill");
        device = scheme + QStringLiteral("127.0.0.1:%1").arg(silent->port);
    } else if (far == QLatin1String("telnet refusal")) {
        QVERIFY(refuser.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&refuser, &QTcpServer::newConnection, &refuser, [&] {
            QTcpSocket* client = refuser.nextPendingConnection();
            client->write(QByteArray::fromHex("FFFB03 FFFD03 FFFB01 FFFE01 FFFD00 FFFB00 FFFD2C") +
                          "Port already in use\r\n");
            client->flush();
            client->close();
        });
        device = scheme + QStringLiteral("127.0.0.1:%1").arg(refuser.serverPort());
    } else {
        QVERIFY2(rig.ser2net.start(), qPrintable(rig.ser2net.errorString()));
        device = rig.address(rfc2217);
        // Another client has the line: ser2net has opened the device for it.
        holder.connectToHost(QHostAddress::LocalHost,
                             rfc2217 ? rig.ser2net.telnetPort() : rig.ser2net.rawPort());
        QVERIFY(holder.waitForConnected(10000));
        QTRY_VERIFY_WITH_TIMEOUT(rig.sim.lineOpen(), 10000);
    }

    PortMap ports;
    ports.setOverride(1, device);
    LinkSession link(ports);
    QSignalSpy failed(&link, &LinkSession::portOpenFailed);
    QVERIFY(!link.OpenPort(2400));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("COM1"));
    const PortVerdict& v = link.lastOpenFailure();
    QVERIFY2(v.kind == kind, qPrintable(QStringLiteral("verdict %1: %2").arg(int(v.kind)).arg(v.message)));
    QVERIFY2(v.message.contains(words), qPrintable(v.message));
    if (kind == PortVerdictKind::NetNoAnswer) {
        QCOMPARE(v.timeoutSeconds, NetworkPort::ConnectTimeoutMs / 1000);
    }
    QVERIFY(!link.portOpen());
    QCOMPARE(link.state(), LinkState::PortClosed);
    if (far == QLatin1String("busy")) {
        QCOMPARE(holder.state(), QAbstractSocket::ConnectedState); // the first client keeps the line
    }
}

// --- Noise on the connection ----------------------------------------------------------------------------

void TestNetworkLink::noiseBetweenFrames_data() {
    QTest::addColumn<QByteArray>("noise"); // before every frame
    QTest::newRow("bytes without a start byte") << QByteArray::fromHex("00137F8081FE55AA");
    QTest::newRow("start bytes of no frame") << QByteArray::fromHex("FF7EFF0233");
    QTest::newRow("a run of start bytes") << QByteArray::fromHex("FFFFFFFFFF");
    QByteArray bad = bytesOf(buildVariantDataFrame(1, 0, FactoryImage, 0));
    bad.back() = char(bad.back() ^ 0x5A);
    QTest::newRow("a data frame with a wrong check byte") << bad;
    // Telnet's commands mean nothing on a raw connection: they are the line's bytes.
    QTest::newRow("Telnet commands") << QByteArray::fromHex("FFFB2CFFFA2C0100000960FFF0");
}

void TestNetworkLink::noiseBetweenFrames() {
    // A panel of the test's own on the far side of a raw connection, so that the noise goes exactly
    // where it is meant: one frame at a time, each after the last one's answer, noise before each.
    QFETCH(QByteArray, noise);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    PortMap ports;
    ports.setOverride(1, QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()));
    LinkSession link(ports);
    QVERIFY(link.OpenPort(2400));
    QTcpSocket* panel = server.nextPendingConnection();
    QVERIFY(panel);
    link.Timer1->start();

    const LinkImage reported = image("FF0FD1FFD3A6FF");
    const QByteArray poll = bytesOf(buildPollFrame());
    const QByteArray data = bytesOf(buildVariantDataFrame(1, 0, reported, 0));
    // The configurator's answers while it neither reads nor writes (as the session's own tests have them).
    const QByteArray pollAnswer = QByteArray::fromHex("FF 80 09 09 7F");
    const QByteArray dataAnswer = QByteArray::fromHex("FF 81 01 00 00 00 00 00 00 00 00 FF 80");
    QByteArray received;
    for (const QByteArray& frame : {poll, data, poll, data, poll}) {
        const QByteArray answer = frame == poll ? pollAnswer : dataAnswer;
        panel->write(noise + frame);
        QVERIFY(QTest::qWaitFor(
            [&] {
                received += panel->readAll();
                return received.size() >= answer.size();
            },
            10000));
        QCOMPARE(received.toHex(' '), answer.toHex(' '));
        received.clear();
    }
    panel->write(noise);
    QTest::qWait(100);
    QCOMPARE(panel->readAll().toHex(' '), QByteArray()); // noise alone is never answered
    QVERIFY(link.ImageReceived);
    QCOMPARE(link.DeviceImage, reported);
    QCOMPARE(link.state(), LinkState::PanelAnswering);
}

QTEST_GUILESS_MAIN(TestNetworkLink)
#include "tst_network_link.moc"
