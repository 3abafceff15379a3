// The network port against a far side of the test's own on a local TCP port: an access server that
// speaks Telnet with the COM port option (and can answer wrongly or not at all), or a raw converter.
// The line settings it is given, how the opening ends, the line's bytes both ways with IAC in them, a
// busy converter's words, a connection that drops and comes back, and closing or deleting the port while
// it opens. A converter that sets the line otherwise than asked (another rate, format or flow control)
// fails the opening, naming the setting.
#include "link/network_port.h"
#include "link/telnet_codec.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace ppkop;
namespace tn = ppkop::telnet;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

const std::uint8_t* bytesOf(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

QByteArray bigEndian(quint32 v) {
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((v >> shift) & 0xFF));
    }
    return out;
}

// The far side. One connection at a time; each new one starts afresh.
class FarSide : public QObject {
public:
    enum class Option { Agree, Refuse, Silent };

    bool telnet = true;
    Option option = Option::Agree;
    int answerCount = 7;   // how many of the COM port commands get an answer, in the order received
    qint64 baudReply = -1; // the rate it says it set; -1: the one asked for
    int otherCommand = 0;  // a COM port command answered with otherValue instead of what was asked
    QByteArray otherValue;
    QByteArray greeting;   // written on accepting
    bool closeAfterGreeting = false;

    // Of the current connection: every byte received, the line's bytes among them, the negotiation
    // commands received (IAC verb option) and the COM port commands (command, value).
    QByteArray raw;
    QByteArray line;
    QByteArray negotiation;
    std::vector<tn::ComPortSetting> comPort;
    int connections = 0;

    FarSide() { connect(&server_, &QTcpServer::newConnection, this, &FarSide::accept); }

    bool listen(quint16 port = 0) { return server_.listen(QHostAddress::LocalHost, port); }
    void stopListening() { server_.close(); }
    quint16 port() const { return port_ ? port_ : server_.serverPort(); }
    QString address() const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(telnet ? "rfc2217" : "tcp").arg(port());
    }
    QTcpSocket* peer() const { return peer_; }
    bool peerGone() const { return !peer_ || peer_->state() == QAbstractSocket::UnconnectedState; }
    void send(const QByteArray& bytes) {
        if (peerGone()) {
            return; // the port has gone, and what it said last is still being answered
        }
        peer_->write(bytes);
        peer_->flush();
    }
    std::function<void()> onAccepted;

private:
    void accept() {
        port_ = server_.serverPort();
        QTcpSocket* s = server_.nextPendingConnection();
        if (peer_) {
            peer_->deleteLater();
        }
        peer_ = s;
        raw.clear();
        line.clear();
        negotiation.clear();
        comPort.clear();
        decoder_.reset();
        ++connections;
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            if (s == peer_) {
                take(s->readAll());
            }
        });
        if (!greeting.isEmpty()) {
            send(greeting);
        }
        if (closeAfterGreeting) {
            s->disconnectFromHost();
        }
        if (onAccepted) {
            onAccepted();
        }
    }

    void take(const QByteArray& bytes) {
        raw += bytes;
        if (!telnet) {
            line += bytes;
            return;
        }
        std::vector<std::uint8_t> l;
        std::vector<tn::Event> events;
        decoder_.feed(bytesOf(bytes), static_cast<std::size_t>(bytes.size()), l, events);
        line.append(reinterpret_cast<const char*>(l.data()), static_cast<qsizetype>(l.size()));
        for (const tn::Event& e : events) {
            answer(e);
        }
    }

    // As an access server: agrees BINARY and SUPPRESS-GO-AHEAD when offered, and the COM port option as
    // told; answers the COM port commands with the value in force.
    void answer(const tn::Event& e) {
        using K = tn::Event::Kind;
        if (e.kind == K::Subnegotiation) {
            if (e.code != tn::OptComPort || e.data.isEmpty()) {
                return;
            }
            const auto command = static_cast<std::uint8_t>(e.data.at(0));
            QByteArray value = e.data.mid(1);
            comPort.push_back({command, value});
            if (static_cast<int>(comPort.size()) > answerCount) {
                return;
            }
            if (command == tn::comport::SetBaudRate && baudReply >= 0) {
                value = bigEndian(static_cast<quint32>(baudReply));
            }
            if (command == otherCommand) {
                value = otherValue;
            }
            send(tn::comPortCommand(command + tn::comport::ServerOffset, value));
            return;
        }
        if (e.kind == K::Command) {
            return;
        }
        const std::uint8_t verb = e.kind == K::Will   ? tn::WILL
                                  : e.kind == K::Wont ? tn::WONT
                                  : e.kind == K::Do   ? tn::DO
                                                      : tn::DONT;
        negotiation += tn::command(verb, e.code);
        if (e.kind == K::Will && e.code == tn::OptComPort) {
            if (option != Option::Silent) {
                send(tn::command(option == Option::Agree ? tn::DO : tn::DONT, tn::OptComPort));
            }
        } else if (e.kind == K::Will && (e.code == tn::OptBinary || e.code == tn::OptSuppressGoAhead)) {
            send(tn::command(tn::DO, e.code));
        } else if (e.kind == K::Do && (e.code == tn::OptBinary || e.code == tn::OptSuppressGoAhead)) {
            send(tn::command(tn::WILL, e.code));
        }
    }

    QTcpServer server_;
    QPointer<QTcpSocket> peer_;
    quint16 port_ = 0;
    tn::Decoder decoder_;
};

// RFC 2217, as the port must set the panel's line: 2400 baud, 8 bits, no parity, one stop bit, no flow
// control, DTR off, RTS on.
const std::vector<std::pair<int, QByteArray>> PanelLine = {
    {1, hex("00000960")}, {2, hex("08")}, {3, hex("01")}, {4, hex("01")},
    {5, hex("01")},       {5, hex("09")}, {5, hex("0b")},
};

// The port's opening offers: WILL COM-PORT-OPTION, BINARY and SUPPRESS-GO-AHEAD both ways.
const QByteArray Offers = hex("fffb2c fffb00 fffd00 fffb03 fffd03");

QByteArray readAll(SerialPort& port) {
    QByteArray out;
    while (const std::optional<std::uint8_t> b = port.readByte()) {
        out.append(static_cast<char>(*b));
    }
    return out;
}

// The descriptor of this process's TCP connection from the local port `local` to `remote`.
int connectionDescriptor(quint16 local, quint16 remote) {
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in mine{};
        sockaddr_in theirs{};
        socklen_t n1 = sizeof mine;
        socklen_t n2 = sizeof theirs;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &n1) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &n2) == 0 && mine.sin_family == AF_INET &&
            ntohs(mine.sin_port) == local && ntohs(theirs.sin_port) == remote) {
            return fd;
        }
    }
    return -1;
}

constexpr int Generous = 20000; // ms; memcheck runs these too

} // namespace

Q_DECLARE_METATYPE(FarSide::Option)

class TestNetworkPort : public QObject {
    Q_OBJECT
private slots:
    void rfc2217SetsThePanelLine_data();
    void rfc2217SetsThePanelLine();
    void rfc2217Opening_data();
    void rfc2217Opening();
    void rfc2217FramesWithIac();
    void rawBytesPassUnchanged();
    void connectionHasNoDelay_data();
    void connectionHasNoDelay();
    void rawFrameDuringOpening();
    void busyConverter_data();
    void busyConverter();
    void hangUpAndReturn_data();
    void hangUpAndReturn();
    void endedWhileOpening_data();
    void endedWhileOpening();
};

void TestNetworkPort::rfc2217SetsThePanelLine_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("negotiation");
    QTest::newRow("far side answers our offers") << QByteArray() << Offers;
    // ser2net 4.3 makes its own offers first (captured): SUPPRESS-GO-AHEAD, ECHO (which the port
    // refuses), BINARY, DO COM-PORT-OPTION; and then answers ours.
    QTest::newRow("far side offers first, as ser2net does")
        << hex("fffb03 fffd03 fffb01 fffe01 fffd00 fffb00 fffd2c") << Offers + hex("fffe01");
}

void TestNetworkPort::rfc2217SetsThePanelLine() {
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, negotiation);
    FarSide far;
    far.greeting = greeting;
    QVERIFY(far.listen());
    NetworkPort port;
    QVERIFY2(port.open(far.address(), LineSettings{}), qPrintable(port.errorString()));
    QVERIFY(port.isOpen());
    QVERIFY(!port.failureVerdict());

    QCOMPARE(far.comPort.size(), PanelLine.size());
    for (std::size_t i = 0; i < PanelLine.size(); ++i) {
        QCOMPARE(int(far.comPort[i].command), PanelLine[i].first);
        QCOMPARE(far.comPort[i].value, PanelLine[i].second);
    }
    // The offers once; the far side's acknowledgements get no answer back.
    QCOMPARE(far.negotiation, negotiation);
    QVERIFY(far.raw.startsWith(Offers));
    // What the far side answered, as it said it.
    QCOMPARE(port.comPortReplies().size(), PanelLine.size());
    for (std::size_t i = 0; i < PanelLine.size(); ++i) {
        QCOMPARE(int(port.comPortReplies()[i].command), PanelLine[i].first + 100);
        QCOMPARE(port.comPortReplies()[i].value, PanelLine[i].second);
    }
}

void TestNetworkPort::rfc2217Opening_data() {
    QTest::addColumn<FarSide::Option>("option");
    QTest::addColumn<int>("answerCount");
    QTest::addColumn<qint64>("baudReply");
    QTest::addColumn<bool>("opens");
    // A setting answered otherwise (command, value), and the words that name it in the verdict.
    QTest::addColumn<int>("otherCommand");
    QTest::addColumn<QByteArray>("otherValue");
    QTest::addColumn<QString>("named");

    const auto A = FarSide::Option::Agree;
    QTest::newRow("all seven answered") << A << 7 << qint64(-1) << true << 0 << QByteArray() << QString();
    // ser2net on a pseudo-terminal: no modem lines, DTR and RTS left unanswered.
    QTest::newRow("DTR and RTS unanswered") << A << 5 << qint64(-1) << true << 0 << QByteArray() << QString();
    QTest::newRow("another rate set")
        << A << 7 << qint64(9600) << false << 0 << QByteArray() << QStringLiteral("скорость 2400 бод");
    QTest::newRow("a rate of zero set")
        << A << 7 << qint64(0) << false << 0 << QByteArray() << QStringLiteral("скорость 2400 бод");
    QTest::newRow("7 data bits set") << A << 7 << qint64(-1) << false << 2 << hex("07")
                                     << QStringLiteral("8 бит данных не установлено (установлено: 7)");
    QTest::newRow("even parity set") << A << 7 << qint64(-1) << false << 3 << hex("03")
                                     << QStringLiteral("чётность «нет» не установлена (установлено: чётность)");
    QTest::newRow("two stop bits set") << A << 7 << qint64(-1) << false << 4 << hex("02")
                                       << QStringLiteral("стоповых бит 1 не установлено (установлено: 2)");
    QTest::newRow("hardware flow control set")
        << A << 7 << qint64(-1) << false << 5 << hex("03") << QStringLiteral("управление потоком «нет»");
    QTest::newRow("XON/XOFF set") << A << 7 << qint64(-1) << false << 5 << hex("02")
                                  << QStringLiteral("XON/XOFF");
    // "No inbound flow control" is no flow control too.
    QTest::newRow("no inbound flow control set") << A << 7 << qint64(-1) << true << 5 << hex("0e") << QString();
    QTest::newRow("option refused")
        << FarSide::Option::Refuse << 7 << qint64(-1) << false << 0 << QByteArray() << QString();
    // These two wait for the deadline.
    QTest::newRow("option never answered")
        << FarSide::Option::Silent << 7 << qint64(-1) << false << 0 << QByteArray() << QString();
    QTest::newRow("flow control unanswered") << A << 4 << qint64(-1) << false << 0 << QByteArray() << QString();
}

void TestNetworkPort::rfc2217Opening() {
    QFETCH(FarSide::Option, option);
    QFETCH(int, answerCount);
    QFETCH(qint64, baudReply);
    QFETCH(bool, opens);
    QFETCH(int, otherCommand);
    QFETCH(QByteArray, otherValue);
    QFETCH(QString, named);

    FarSide far;
    far.option = option;
    far.answerCount = answerCount;
    far.baudReply = baudReply;
    far.otherCommand = otherCommand;
    far.otherValue = otherValue;
    QVERIFY(far.listen());
    NetworkPort port;
    QCOMPARE(port.open(far.address(), LineSettings{}), opens);
    QCOMPARE(port.isOpen(), opens);
    if (opens) {
        QVERIFY(!port.failureVerdict());
        return;
    }
    QVERIFY(port.failureVerdict());
    QCOMPARE(port.failureVerdict()->kind, PortVerdictKind::NetOptionRefused);
    QVERIFY2(port.failureVerdict()->message.contains(named), qPrintable(port.failureVerdict()->message));
    QVERIFY(!port.errorString().isEmpty());
    // The converter is let go, for the next attempt or another client.
    QTRY_VERIFY_WITH_TIMEOUT(far.peerGone(), Generous);
    QVERIFY(!port.readByte());
}

void TestNetworkPort::rfc2217FramesWithIac() {
    FarSide far;
    QVERIFY(far.listen());
    NetworkPort port;
    int arrivals = 0;
    port.setArrivalHandler([&] { ++arrivals; });
    QVERIFY2(port.open(far.address(), LineSettings{}), qPrintable(port.errorString()));

    // Out: a poll frame and a data frame, IAC doubled on the wire and nothing else.
    const qsizetype mark = far.raw.size();
    const QByteArray poll = hex("ff 00 00 ff");
    const QByteArray data = hex("ff 01 0c 3c a2 0f d1 93 d3 a6 01 ff");
    port.writeFrame(bytesOf(poll), static_cast<std::size_t>(poll.size()));
    port.writeFrame(bytesOf(data), static_cast<std::size_t>(data.size()));
    const QByteArray wire = hex("ffff 00 00 ffff  ffff 01 0c 3c a2 0f d1 93 d3 a6 01 ffff");
    QTRY_COMPARE_WITH_TIMEOUT(far.raw.size() - mark, wire.size(), Generous);
    QCOMPARE(far.raw.mid(mark), wire);

    // In: the line's bytes with doubled IACs, among a NOP, an offer the port refuses, a modem state
    // notice with an IAC in it, and a subnegotiation of an unknown option; written in pieces that cut
    // through an IAC pair and a subnegotiation.
    const QList<QByteArray> pieces = {
        hex("ffff 00 00 ff"),
        hex("ff fff1 ffff 01 fffb01 0c"),
        hex("3c fffa2c 6b ffff 00 ff"),
        hex("f0 a2 0f d1 fffa18 00 41 42 fff0 93 d3 a6 01 ff"),
        hex("ff"),
    };
    for (const QByteArray& piece : pieces) {
        far.send(piece);
        QTest::qWait(1);
    }
    const QByteArray expected = poll + data;
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += readAll(port), got.size() >= expected.size()), Generous);
    QCOMPARE(got, expected);
    QVERIFY(arrivals > 0);
    // The unwanted offer is refused, once.
    QTRY_COMPARE_WITH_TIMEOUT(far.negotiation, Offers + hex("fffe01"), Generous);
    // The modem state notice is kept among the far side's answers.
    QCOMPARE(int(port.comPortReplies().back().command), 107);
    QCOMPARE(port.comPortReplies().back().value, hex("ff00"));
    QVERIFY(port.isOpen());
}

void TestNetworkPort::rawBytesPassUnchanged() {
    FarSide far;
    far.telnet = false;
    QVERIFY(far.listen());
    NetworkPort port;
    QVERIFY2(port.open(far.address(), LineSettings{}), qPrintable(port.errorString()));
    QVERIFY(far.raw.isEmpty()); // no negotiation on a raw line

    // Every byte value, Telnet's commands among them, both ways.
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(static_cast<char>(255 - i));
    }
    all += hex("fffb2c fffa2c0100000960fff0");
    port.writeFrame(bytesOf(all), static_cast<std::size_t>(all.size()));
    QTRY_COMPARE_WITH_TIMEOUT(far.raw.size(), all.size(), Generous);
    QCOMPARE(far.raw, all);

    far.send(all);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += readAll(port), got.size() >= all.size()), Generous);
    QCOMPARE(got, all);
    // The far side heard nothing back.
    QCOMPARE(far.raw, all);
}

void TestNetworkPort::connectionHasNoDelay_data() {
    QTest::addColumn<bool>("telnet");
    QTest::newRow("raw") << false;
    QTest::newRow("rfc2217") << true;
}

// Every frame goes out the moment it is written (TCP_NODELAY), seen on the port's own descriptor,
// found by the connection's two ends.
void TestNetworkPort::connectionHasNoDelay() {
    QFETCH(bool, telnet);
    FarSide far;
    far.telnet = telnet;
    QVERIFY(far.listen());
    NetworkPort port;
    QVERIFY2(port.open(far.address(), LineSettings{}), qPrintable(port.errorString()));
    QVERIFY(far.peer());
    const int fd = connectionDescriptor(far.peer()->peerPort(), far.port());
    QVERIFY(fd >= 0);
    int on = 0;
    socklen_t size = sizeof on;
    QCOMPARE(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
    QVERIFY(on != 0);
    QCOMPARE(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
    QVERIFY(on != 0);
}

// A raw converter whose panel speaks at once: the first frame's bytes end the settling (no busy
// converter's words begin with them), and what came during the opening is announced to the owner as soon
// as it listens, with nothing more from the far side.
void TestNetworkPort::rawFrameDuringOpening() {
    FarSide far;
    far.telnet = false;
    far.greeting = hex("ff 00 00 ff");
    QVERIFY(far.listen());
    NetworkPort port;
    QVERIFY2(port.open(far.address(), LineSettings{}), qPrintable(port.errorString()));
    int arrivals = 0;
    QByteArray got;
    port.setArrivalHandler([&] {
        ++arrivals;
        got += readAll(port);
    });
    QTRY_VERIFY_WITH_TIMEOUT(arrivals > 0, Generous);
    QCOMPARE(got, far.greeting);
}

void TestNetworkPort::busyConverter_data() {
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QString>("message");
    const QByteArray busy = "Port already in use\r\n";
    QTest::newRow("raw, in words") << false << busy << QStringLiteral("Port already in use");
    QTest::newRow("rfc2217, in words") << true << busy << QStringLiteral("Port already in use");
    // ser2net 4.3 refusing a second client, as it sent it: its offers (SUPPRESS-GO-AHEAD, ECHO, BINARY,
    // DO COM-PORT-OPTION) and the words in one piece, then the end.
    QTest::newRow("rfc2217, ser2net's offers and words")
        << true << hex("fffb03 fffd03 fffb01 fffe01 fffd00 fffb00 fffd2c") + busy
        << QStringLiteral("Port already in use");
    QTest::newRow("raw, silently") << false << QByteArray() << QString();
    QTest::newRow("rfc2217, silently") << true << QByteArray() << QString();
    // (No 0xFF among them: that would start a panel's frame and end the settling.)
    QTest::newRow("raw, bytes that are no words") << false << hex("00 01 02 1b 7f") << QString();
}

// A converter busy with another client accepts, may say so, and closes.
void TestNetworkPort::busyConverter() {
    QFETCH(bool, telnet);
    QFETCH(QByteArray, greeting);
    QFETCH(QString, message);

    FarSide far;
    far.telnet = telnet;
    far.greeting = greeting;
    far.closeAfterGreeting = true;
    QVERIFY(far.listen());
    NetworkPort port;
    QVERIFY(!port.open(far.address(), LineSettings{}));
    QVERIFY(!port.isOpen());
    QVERIFY(port.failureVerdict());
    QCOMPARE(port.failureVerdict()->kind, PortVerdictKind::NetClosed);
    QCOMPARE(port.failureVerdict()->message, message);
    QVERIFY(!port.readByte());
}

void TestNetworkPort::hangUpAndReturn_data() {
    QTest::addColumn<bool>("telnet");
    QTest::newRow("raw") << false;
    QTest::newRow("rfc2217") << true;
}

// The far side goes while the port is open; nothing listens for a while; then it listens again on the
// same port. The port comes back by itself and says so as an arrival.
void TestNetworkPort::hangUpAndReturn() {
    QFETCH(bool, telnet);
    FarSide far;
    far.telnet = telnet;
    QVERIFY(far.listen());
    const quint16 portNumber = far.port();
    NetworkPort port;
    int arrivals = 0;
    port.setArrivalHandler([&] { ++arrivals; });
    QVERIFY2(port.open(far.address(), LineSettings{}), qPrintable(port.errorString()));

    far.stopListening();
    far.peer()->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(port.hungUp(), Generous);
    QVERIFY(!port.isOpen());
    QVERIFY(!port.reopen());
    // It keeps trying, and each try is refused.
    QTRY_VERIFY_WITH_TIMEOUT(
        port.failureVerdict() && port.failureVerdict()->kind == PortVerdictKind::NetRefused, Generous);
    QVERIFY(port.hungUp());
    QVERIFY(!port.reopen());
    QVERIFY(!port.readByte());
    const QByteArray lost = hex("ff 00 00 ff");
    port.writeFrame(bytesOf(lost), static_cast<std::size_t>(lost.size())); // goes nowhere, harmlessly

    arrivals = 0;
    QVERIFY(far.listen(portNumber));
    bool back = false; // reopen() says true once
    QTRY_VERIFY_WITH_TIMEOUT(back || (back = port.reopen()), Generous);
    QVERIFY(port.isOpen());
    QVERIFY(!port.hungUp());
    QVERIFY(arrivals > 0);
    QCOMPARE(far.connections, 2);

    // The new connection carries the line both ways.
    const QByteArray frame = hex("ff 01 0c 3c");
    const qsizetype mark = far.line.size();
    port.writeFrame(bytesOf(frame), static_cast<std::size_t>(frame.size()));
    QTRY_COMPARE_WITH_TIMEOUT(far.line.mid(mark), frame, Generous);
    QByteArray toPort;
    tn::appendEscaped(toPort, bytesOf(frame), static_cast<std::size_t>(frame.size()));
    far.send(telnet ? toPort : frame);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += readAll(port), got.size() >= frame.size()), Generous);
    QCOMPARE(got, frame);
}

void TestNetworkPort::endedWhileOpening_data() {
    QTest::addColumn<bool>("deleteIt");
    QTest::addColumn<bool>("afterAccept");
    QTest::newRow("closed at once") << false << false;
    QTest::newRow("closed once accepted") << false << true;
    QTest::newRow("deleted at once") << true << false;
    QTest::newRow("deleted once accepted") << true << true;
}

// close() or the port's deletion from a timer while open() waits for an access server that never
// answers: the opening ends there, quietly, and a closed port opens again.
void TestNetworkPort::endedWhileOpening() {
    QFETCH(bool, deleteIt);
    QFETCH(bool, afterAccept);

    FarSide far;
    far.option = FarSide::Option::Silent;
    QVERIFY(far.listen());
    auto* port = new NetworkPort;
    QPointer<NetworkPort> alive(port);
    bool ended = false;
    const auto end = [&] {
        QTimer::singleShot(0, [&] {
            ended = true;
            if (deleteIt) {
                delete port;
            } else {
                port->close();
            }
        });
    };
    if (afterAccept) {
        far.onAccepted = end;
    } else {
        end();
    }
    QVERIFY(!port->open(far.address(), LineSettings{}));
    QVERIFY(ended);
    if (deleteIt) {
        QVERIFY(!alive);
        QTRY_VERIFY_WITH_TIMEOUT(far.peerGone(), Generous);
        return;
    }
    QVERIFY(!port->isOpen());
    QVERIFY(!port->hungUp());
    QVERIFY(!port->failureVerdict()); // cancelled, not failed
    QTRY_VERIFY_WITH_TIMEOUT(far.peerGone(), Generous);

    far.onAccepted = nullptr;
    far.option = FarSide::Option::Agree;
    QVERIFY2(port->open(far.address(), LineSettings{}), qPrintable(port->errorString()));
    delete port;
}

QTEST_GUILESS_MAIN(TestNetworkPort)
#include "tst_network_port.moc"
