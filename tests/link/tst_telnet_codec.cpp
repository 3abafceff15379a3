// The Telnet codec with the COM port option, without sockets: IAC doubling both ways, the decoder on
// hand-made streams cut every way into feeds, the option negotiation against scripted and naive peers,
// and the line settings' bytes.
#include "link/telnet_codec.h"

#include <QTest>
#include <random>
#include <vector>

using namespace ppkop;
using namespace ppkop::telnet;

Q_DECLARE_METATYPE(ppkop::telnet::Negotiation::ComPort)

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

const std::uint8_t* bytesOf(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

QString describe(const Event& e) {
    switch (e.kind) {
    case Event::Kind::Will:
        return QStringLiteral("will %1").arg(int(e.code));
    case Event::Kind::Wont:
        return QStringLiteral("wont %1").arg(int(e.code));
    case Event::Kind::Do:
        return QStringLiteral("do %1").arg(int(e.code));
    case Event::Kind::Dont:
        return QStringLiteral("dont %1").arg(int(e.code));
    case Event::Kind::Subnegotiation:
        return QStringLiteral("sb%1 %2 %3")
            .arg(e.truncated ? QStringLiteral("!") : QString())
            .arg(int(e.code))
            .arg(QString::fromLatin1(e.data.toHex()));
    case Event::Kind::Command:
        return QStringLiteral("cmd %1").arg(int(e.code));
    }
    return {};
}

struct Decoded {
    QByteArray line;
    QStringList events;
};

// Feeds `stream` to a fresh decoder in pieces that end at each of `cuts` (offsets, ascending).
Decoded decode(const QByteArray& stream, const std::vector<qsizetype>& cuts) {
    Decoder decoder;
    Decoded out;
    std::vector<std::uint8_t> line;
    std::vector<Event> events;
    qsizetype from = 0;
    std::vector<qsizetype> ends = cuts;
    ends.push_back(stream.size());
    for (const qsizetype to : ends) {
        decoder.feed(bytesOf(stream) + from, static_cast<std::size_t>(to - from), line, events);
        from = to;
    }
    out.line = QByteArray(reinterpret_cast<const char*>(line.data()), static_cast<qsizetype>(line.size()));
    for (const Event& e : events) {
        out.events << describe(e);
    }
    return out;
}

// What a negotiation answers to each of `incoming` (IAC verb option triples), joined.
QByteArray answers(Negotiation& n, const QByteArray& incoming) {
    Decoder decoder;
    std::vector<std::uint8_t> line;
    std::vector<Event> events;
    decoder.feed(bytesOf(incoming), static_cast<std::size_t>(incoming.size()), line, events);
    QByteArray out;
    for (const Event& e : events) {
        out += n.answer(e);
    }
    return out;
}

} // namespace

class TestTelnetCodec : public QObject {
    Q_OBJECT
private slots:
    void escaping_data();
    void escaping();
    void randomLineSurvivesTheRoundTrip();
    void decoding_data();
    void decoding();
    void longSubnegotiationIsTruncated_data();
    void longSubnegotiationIsTruncated();
    void openingOffers();
    void negotiation_data();
    void negotiation();
    void negotiationSettlesWithNaivePeers_data();
    void negotiationSettlesWithNaivePeers();
    void lineSettings_data();
    void lineSettings();
};

void TestTelnetCodec::escaping_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("no IAC") << hex("00 01 fe f0 fa") << hex("00 01 fe f0 fa");
    QTest::newRow("one IAC") << hex("ff") << hex("ff ff");
    QTest::newRow("two IACs") << hex("ff ff") << hex("ff ff ff ff");
    // A poll frame as the panel's line carries it: IAC at both ends.
    QTest::newRow("poll frame") << hex("ff 00 00 ff") << hex("ff ff 00 00 ff ff");
    QTest::newRow("data frame") << hex("ff 01 0c 3c a2 0f d1 93 d3 a6 01 ff")
                                << hex("ff ff 01 0c 3c a2 0f d1 93 d3 a6 01 ff ff");
}

void TestTelnetCodec::escaping() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, wire);
    QByteArray out = "x"; // appended to, not replaced
    appendEscaped(out, bytesOf(line), static_cast<std::size_t>(line.size()));
    QCOMPARE(out, "x" + wire);

    const Decoded back = decode(wire, {});
    QCOMPARE(back.line, line);
    QVERIFY(back.events.isEmpty());
}

void TestTelnetCodec::randomLineSurvivesTheRoundTrip() {
    std::mt19937 rng(2217);
    for (int round = 0; round < 2000; ++round) {
        QByteArray line(static_cast<qsizetype>(rng() % 64), '\0');
        for (char& c : line) {
            // Every other byte an IAC, so that runs of them occur.
            c = static_cast<char>(rng() % 2 ? 0xFF : rng() % 256);
        }
        QByteArray wire;
        appendEscaped(wire, bytesOf(line), static_cast<std::size_t>(line.size()));
        QCOMPARE(wire.size(), line.size() + line.count('\xff'));
        std::vector<qsizetype> cuts;
        for (qsizetype i = 1; i < wire.size(); ++i) {
            if (rng() % 3 == 0) {
                cuts.push_back(i);
            }
        }
        const Decoded back = decode(wire, cuts);
        QCOMPARE(back.line, line);
        QVERIFY(back.events.isEmpty());
    }
}

void TestTelnetCodec::decoding_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("line only") << hex("01 02 fe f0 fa") << hex("01 02 fe f0 fa") << QStringList{};
    QTest::newRow("doubled IAC") << hex("ff ff") << hex("ff") << QStringList{};
    QTest::newRow("negotiation") << hex("ff fb 01 ff fc 00 ff fd 2c ff fe 03") << QByteArray()
                                 << QStringList{"will 1", "wont 0", "do 44", "dont 3"};
    QTest::newRow("NOP and GA") << hex("41 ff f1 42 ff f9 43") << hex("41 42 43")
                                << QStringList{"cmd 241", "cmd 249"};
    QTest::newRow("stray SE") << hex("ff f0 41") << hex("41") << QStringList{"cmd 240"};
    // RFC 2217: the server's answer to SET-BAUDRATE 2400.
    QTest::newRow("baud answer") << hex("ff fa 2c 65 00 00 09 60 ff f0") << QByteArray()
                                 << QStringList{"sb 44 6500000960"};
    QTest::newRow("empty subnegotiation") << hex("ff fa 2c ff f0") << QByteArray() << QStringList{"sb 44 "};
    // A rate of 65535 has IACs in its value: doubled on the wire, single in the value.
    QTest::newRow("IAC inside a subnegotiation")
        << hex("ff fa 2c 65 00 00 ff ff ff ff ff f0") << QByteArray() << QStringList{"sb 44 650000ffff"};
    // SE and SB without IAC are the subnegotiation's bytes.
    QTest::newRow("SE alone inside") << hex("ff fa 2c 06 f0 fa ff f0") << QByteArray()
                                     << QStringList{"sb 44 06f0fa"};
    QTest::newRow("everything interleaved")
        << hex("01 ff ff 02 ff fb 03 03 ff fa 2c 6a 01 ff ff ff f0 04 ff f1 05 ff fa 2c ff f0 ff ff")
        << hex("01 ff 02 03 04 05 ff") << QStringList{"will 3", "sb 44 6a01ff", "cmd 241", "sb 44 "};
    // A broken peer's command inside a subnegotiation ends it and counts as a command.
    QTest::newRow("command cuts a subnegotiation")
        << hex("ff fa 2c 01 02 ff fd 03 07") << hex("07") << QStringList{"sb 44 0102", "do 3"};
    QTest::newRow("subnegotiation cuts a subnegotiation")
        << hex("ff fa 2c 01 ff fa 2c 02 ff f0 08") << hex("08") << QStringList{"sb 44 01", "sb 44 02"};
    QTest::newRow("NOP cuts a subnegotiation")
        << hex("ff fa 2c 01 ff f1 09") << hex("09") << QStringList{"sb 44 01", "cmd 241"};
    // The end of the stream in the middle of things: nothing half-read comes out.
    QTest::newRow("ends after IAC") << hex("41 ff") << hex("41") << QStringList{};
    QTest::newRow("ends after a verb") << hex("41 ff fb") << hex("41") << QStringList{};
    QTest::newRow("ends inside a subnegotiation") << hex("41 ff fa 2c 01 ff") << hex("41") << QStringList{};
}

// The same result whatever way the stream is cut: in one piece, byte by byte, and in two pieces at
// every offset.
void TestTelnetCodec::decoding() {
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, line);
    QFETCH(QStringList, events);

    const Decoded whole = decode(stream, {});
    QCOMPARE(whole.line, line);
    QCOMPARE(whole.events, events);

    std::vector<qsizetype> every;
    for (qsizetype i = 1; i < stream.size(); ++i) {
        every.push_back(i);
    }
    const Decoded single = decode(stream, every);
    QCOMPARE(single.line, line);
    QCOMPARE(single.events, events);

    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        const Decoded two = decode(stream, {cut});
        QVERIFY2(two.line == line && two.events == events, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
}

void TestTelnetCodec::longSubnegotiationIsTruncated_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("fill");
    const int max = static_cast<int>(Decoder::MaxSubnegotiation);
    QTest::newRow("at the limit") << max << hex("5a");
    QTest::newRow("one over") << max + 1 << hex("5a");
    QTest::newRow("far over") << 10 * max << hex("5a");
    QTest::newRow("IACs at the limit") << max << hex("ff");
    QTest::newRow("IACs one over") << max + 1 << hex("ff");
    QTest::newRow("IACs far over") << 10 * max << hex("ff");
}

// A subnegotiation longer than the limit keeps its first bytes and says it was cut; the stream goes
// on correctly after it.
void TestTelnetCodec::longSubnegotiationIsTruncated() {
    QFETCH(int, length);
    QFETCH(QByteArray, fill);
    const auto max = static_cast<qsizetype>(Decoder::MaxSubnegotiation);
    QByteArray value(length, fill.at(0));
    QByteArray stream = hex("31 ff fa 2c");
    appendEscaped(stream, bytesOf(value), static_cast<std::size_t>(value.size()));
    stream += hex("ff f0 32 ff ff");

    std::vector<qsizetype> every;
    for (qsizetype i = 1; i < stream.size(); ++i) {
        every.push_back(i);
    }
    for (const auto& cuts : {std::vector<qsizetype>{}, every}) {
        const Decoded d = decode(stream, cuts);
        QCOMPARE(d.line, hex("31 32 ff"));
        QCOMPARE(d.events.size(), 1);
        const QString expected = QStringLiteral("sb%1 44 %2")
                                     .arg(length > max ? QStringLiteral("!") : QString())
                                     .arg(QString::fromLatin1(value.left(max).toHex()));
        QCOMPARE(d.events.at(0), expected);
    }
}

// RFC 2217 client: WILL COM-PORT-OPTION; BINARY and SUPPRESS-GO-AHEAD both ways.
void TestTelnetCodec::openingOffers() {
    Negotiation client(true);
    QCOMPARE(client.start(), hex("ff fb 2c  ff fb 00  ff fd 00  ff fb 03  ff fd 03"));
    QCOMPARE(client.comPort(), Negotiation::ComPort::Pending);

    Negotiation raw(false);
    QCOMPARE(raw.start(), hex("ff fb 00  ff fd 00  ff fb 03  ff fd 03"));
}

void TestTelnetCodec::negotiation_data() {
    QTest::addColumn<bool>("wantComPort");
    QTest::addColumn<bool>("started");
    // Incoming commands, one row each, and the answer due to each (empty: none).
    QTest::addColumn<QList<QByteArray>>("incoming");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<Negotiation::ComPort>("comPort");

    using L = QList<QByteArray>;
    const auto C = Negotiation::ComPort::Pending;
    QTest::newRow("our offers acknowledged: no answers")
        << true << true << L{hex("fffd2c"), hex("fffd00"), hex("fffb00"), hex("fffd03"), hex("fffb03")}
        << L{{}, {}, {}, {}, {}} << Negotiation::ComPort::Agreed;
    QTest::newRow("acknowledged twice: still no answers")
        << true << true << L{hex("fffd2c"), hex("fffd2c"), hex("fffb00"), hex("fffb00")} << L{{}, {}, {}, {}}
        << Negotiation::ComPort::Agreed;
    QTest::newRow("COM port refused")
        << true << true << L{hex("fffe2c")} << L{{}} << Negotiation::ComPort::Refused;
    QTest::newRow("COM port refused twice")
        << true << true << L{hex("fffe2c"), hex("fffe2c")} << L{{}, {}} << Negotiation::ComPort::Refused;
    // An option in force that the far side turns off is acknowledged once.
    QTest::newRow("COM port agreed, then turned off")
        << true << true << L{hex("fffd2c"), hex("fffe2c"), hex("fffe2c")} << L{{}, hex("fffc2c"), {}}
        << Negotiation::ComPort::Refused;
    QTest::newRow("our offers refused: no answers")
        << true << true << L{hex("fffe00"), hex("fffc00"), hex("fffe03"), hex("fffc03")} << L{{}, {}, {}, {}}
        << C;
    // Without having offered: requests for what we want are agreed once.
    QTest::newRow("requests agreed once")
        << true << false << L{hex("fffd00"), hex("fffd00"), hex("fffb03"), hex("fffb03"), hex("fffd2c")}
        << L{hex("fffb00"), {}, hex("fffd03"), {}, hex("fffb2c")} << Negotiation::ComPort::Agreed;
    QTest::newRow("agreed, off, asked again")
        << true << false << L{hex("fffb00"), hex("fffc00"), hex("fffc00"), hex("fffb00")}
        << L{hex("fffd00"), hex("fffe00"), {}, hex("fffd00")} << C;
    // The COM port option is ours to offer; the far side's own is refused, as is anything unknown.
    QTest::newRow("far side's COM port and echo refused")
        << true << true << L{hex("fffb2c"), hex("fffb01")} << L{hex("fffe2c"), hex("fffe01")} << C;
    // A refusal is said once: a far side that repeats the request (a flood of DO 99) gets no more.
    QTest::newRow("unwanted requests repeated: refused once")
        << true << true << L{hex("fffd63"), hex("fffd63"), hex("fffb1f"), hex("fffd63"), hex("fffb1f")}
        << L{hex("fffc63"), {}, hex("fffe1f"), {}, {}} << C;
    QTest::newRow("unknown options refused")
        << true << true << L{hex("fffd01"), hex("fffd18"), hex("fffb1f"), hex("fffdff")}
        << L{hex("fffc01"), hex("fffc18"), hex("fffe1f"), hex("fffcff")} << C;
    // The refusal of an option never in force is not acknowledged: that is what ends an exchange.
    QTest::newRow("refusals of what was never on")
        << true << false << L{hex("fffc01"), hex("fffe01"), hex("fffc00"), hex("fffe2c")} << L{{}, {}, {}, {}}
        << Negotiation::ComPort::Refused;
    QTest::newRow("raw: COM port not ours")
        << false << true << L{hex("fffd2c"), hex("fffe2c")} << L{hex("fffc2c"), {}} << C;
    QTest::newRow("subnegotiations and commands get no answer")
        << true << true << L{hex("fffa2c6500000960fff0"), hex("fff1"), hex("fff9")} << L{{}, {}, {}} << C;
}

void TestTelnetCodec::negotiation() {
    QFETCH(bool, wantComPort);
    QFETCH(bool, started);
    QFETCH(QList<QByteArray>, incoming);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(Negotiation::ComPort, comPort);
    QCOMPARE(incoming.size(), replies.size());

    Negotiation n(wantComPort);
    if (started) {
        n.start();
    }
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        QVERIFY2(answers(n, incoming.at(i)) == replies.at(i),
                 qPrintable(QStringLiteral("answer to %1").arg(QString::fromLatin1(incoming.at(i).toHex()))));
    }
    QCOMPARE(n.comPort(), comPort);
}

namespace {

// A peer that acknowledges everything, even what is already in force, and breaks RFC 854's rule
// against it: two of these would loop for ever. Refusals it takes as given.
class EchoingPeer {
public:
    QByteArray answer(const Event& e) {
        switch (e.kind) {
        case Event::Kind::Will:
            return command(DO, e.code);
        case Event::Kind::Do:
            return command(WILL, e.code);
        case Event::Kind::Wont:
            return command(DONT, e.code);
        case Event::Kind::Dont:
            return command(WONT, e.code);
        default:
            return {};
        }
    }
};

// Runs the exchange until neither side has anything to say, at most `rounds` times; returns the
// number of rounds it took, or -1 when it did not settle.
template <typename Peer>
int exchange(Negotiation& ours, Peer& peer, QByteArray toPeer, QByteArray toUs, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        if (toPeer.isEmpty() && toUs.isEmpty()) {
            return round;
        }
        Decoder atPeer;
        Decoder atUs;
        std::vector<std::uint8_t> line;
        std::vector<Event> forPeer;
        std::vector<Event> forUs;
        atPeer.feed(bytesOf(toPeer), static_cast<std::size_t>(toPeer.size()), line, forPeer);
        atUs.feed(bytesOf(toUs), static_cast<std::size_t>(toUs.size()), line, forUs);
        toPeer.clear();
        toUs.clear();
        for (const Event& e : forPeer) {
            toUs += peer.answer(e);
        }
        for (const Event& e : forUs) {
            toPeer += ours.answer(e);
        }
    }
    return -1;
}

} // namespace

void TestTelnetCodec::negotiationSettlesWithNaivePeers_data() {
    QTest::addColumn<QByteArray>("peerOpens");
    QTest::newRow("peer silent") << QByteArray();
    QTest::newRow("peer offers what we want") << hex("fffb00 fffd00 fffb03 fffd03");
    QTest::newRow("peer offers echo, terminal type, its COM port") << hex("fffb01 fffd18 fffb2c");
    QTest::newRow("peer turns everything off") << hex("fffc00 fffe00 fffc03 fffe03 fffe2c");
}

// Against a peer that acknowledges every message, and against another of ours, the exchange ends.
void TestTelnetCodec::negotiationSettlesWithNaivePeers() {
    QFETCH(QByteArray, peerOpens);

    Negotiation ours(true);
    EchoingPeer echoing;
    QVERIFY2(exchange(ours, echoing, ours.start(), peerOpens, 20) >= 0, "no end with an echoing peer");
    if (peerOpens.isEmpty()) {
        QCOMPARE(ours.comPort(), Negotiation::ComPort::Agreed);
    }

    Negotiation a(true);
    Negotiation b(true);
    QVERIFY2(exchange(a, b, a.start(), b.start() + peerOpens, 20) >= 0, "no end between two of ours");
}

void TestTelnetCodec::lineSettings_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("commands");
    // RFC 2217: SET-BAUDRATE (1) 4 bytes big-endian, SET-DATASIZE (2) 8, SET-PARITY (3) 1 = NONE,
    // SET-STOPSIZE (4) 1 = one bit, SET-CONTROL (5) 1 = no flow control, 9 = DTR off, 11 = RTS on.
    const QByteArray rest = hex("fffa2c 02 08 fff0  fffa2c 03 01 fff0  fffa2c 04 01 fff0"
                                "fffa2c 05 01 fff0  fffa2c 05 09 fff0  fffa2c 05 0b fff0");
    QTest::newRow("2400") << 2400 << hex("fffa2c 01 00000960 fff0") + rest;
    QTest::newRow("IACs in the rate") << 0xFFFF << hex("fffa2c 01 0000ffffffff fff0") + rest;
}

void TestTelnetCodec::lineSettings() {
    QFETCH(int, baud);
    QFETCH(QByteArray, commands);
    QCOMPARE(lineSettingsCommands(baud), commands);

    // What each must be answered with, decoded from the commands themselves.
    const Decoded d = decode(commands, {});
    QVERIFY(d.line.isEmpty());
    const std::vector<ComPortSetting> settings = telnet::lineSettings(baud);
    QCOMPARE(d.events.size(), static_cast<qsizetype>(settings.size()));
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const QString expected = QStringLiteral("sb 44 %1%2")
                                     .arg(int(settings[i].command), 2, 16, QLatin1Char('0'))
                                     .arg(QString::fromLatin1(settings[i].value.toHex()));
        QCOMPARE(d.events.at(static_cast<qsizetype>(i)), expected);
    }
}

QTEST_APPLESS_MAIN(TestTelnetCodec)
#include "tst_telnet_codec.moc"
