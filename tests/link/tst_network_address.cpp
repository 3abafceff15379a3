// Network port addresses as the installer writes them: tcp://HOST:PORT and rfc2217://HOST:PORT.
#include "link/network_address.h"

#include <QTest>

using namespace ppkop;

// Checks the address parser and the test that tells a network port name from a device path, using
// strings alone: no socket is opened and no name is looked up. Qt Test runs each slot once per row
// of the slot with the same name plus _data, and QFETCH picks the row's columns by name.
// parseNetworkAddress() is held to its fields, its canonical text and its Russian refusals, while
// isNetworkPortName() has to recognise even malformed addresses as network names. The rows share
// no state, so they can be added or reordered freely.
class TestNetworkAddress : public QObject {
    Q_OBJECT
private slots:
    void parses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("rfc2217");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("canonical");
        // Columns are streamed in the order they were added above. In a refused row the last four
        // are placeholders that parses() never reads.
        QTest::newRow("raw, name") << "tcp://moxa-7.local:4001" << true << false << "moxa-7.local" << 4001
                                   << "tcp://moxa-7.local:4001";
        QTest::newRow("rfc2217, IPv4")
            << "rfc2217://10.0.0.7:2000" << true << true << "10.0.0.7" << 2000 << "rfc2217://10.0.0.7:2000";
        // The brackets belong to the address syntax and not to the host: the host field is the
        // bare ::1, and text() has to put the brackets back.
        QTest::newRow("IPv6 in brackets")
            << "tcp://[::1]:2000" << true << false << "::1" << 2000 << "tcp://[::1]:2000";
        // The scheme matches in either case and comes back in lower case. A lone slash after the
        // port is tolerated and dropped, whereas "/x" in a later row is refused.
        QTest::newRow("scheme in capitals, trailing slash")
            << "RFC2217://host:1/" << true << true << "host" << 1 << "rfc2217://host:1";
        // This row and the next two pin both ends of the port range: 65535 passes, 0 and 65536 do
        // not.
        QTest::newRow("highest port") << "tcp://h:65535" << true << false << "h" << 65535 << "tcp://h:65535";
        QTest::newRow("port 0") << "tcp://h:0" << false << false << "" << 0 << "";
        QTest::newRow("port too big") << "tcp://h:65536" << false << false << "" << 0 << "";
        QTest::newRow("no port") << "tcp://host" << false << false << "" << 0 << "";
        QTest::newRow("nothing after the scheme") << "tcp://" << false << false << "" << 0 << "";
        QTest::newRow("a path") << "tcp://h:1/x" << false << false << "" << 0 << "";
        QTest::newRow("a user") << "tcp://me@h:1" << false << false << "" << 0 << "";
        // A host may not begin with a dash, even though a dash inside a name is fine, as in
        // moxa-7.local.
        QTest::newRow("an option-like host") << "tcp://-oProxy:1" << false << false << "" << 0 << "";
        // Without brackets nothing marks which colon separates the host from the port, so this is
        // refused rather than guessed at.
        QTest::newRow("IPv6 without brackets") << "tcp://::1:2000" << false << false << "" << 0 << "";
        QTest::newRow("another scheme") << "telnet://h:23" << false << false << "" << 0 << "";
        QTest::newRow("a space") << "tcp://h :1" << false << false << "" << 0 << "";
    }
    void parses() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QString error;
        const std::optional<NetworkAddress> a = parseNetworkAddress(text, &error);
        QCOMPARE(a.has_value(), valid);
        if (!valid) {
            // The whole address is expected in the message, which works only because the refused
            // rows here are short. Long addresses are cut, so they belong in refuses_data().
            QVERIFY(error.contains(text));
            return;
        }
        QFETCH(bool, rfc2217);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, canonical);
        QCOMPARE(a->protocol == NetworkAddress::Protocol::Rfc2217, rfc2217);
        QCOMPARE(a->host, host);
        QCOMPARE(int(a->port), port);
        QCOMPARE(a->text(), canonical);
        QCOMPARE(parseNetworkAddress(a->text())->text(), canonical); // the text is read back as itself
    }

    // Addresses that would reach another host than meant, or none: refused with the reason, the
    // address shown (a long one cut), before any look-up.
    void refuses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        const QString ipv4 = QStringLiteral("адрес IPv4 пишется четырьмя числами");
        QTest::newRow("three parts: 1.1.0.1 to the resolver") << "tcp://1.1.1:4001" << ipv4;
        QTest::newRow("three parts, private") << "tcp://192.168.1:4001" << ipv4;
        QTest::newRow("hex part") << "tcp://0x7f.1:4001" << ipv4;
        QTest::newRow("hex quad") << "tcp://0x7f.0.0.1:4001" << ipv4;
        QTest::newRow("octal by a leading zero") << "tcp://010.0.0.1:4001" << ipv4;
        QTest::newRow("a part over 255") << "tcp://1.2.3.256:4001" << ipv4;
        QTest::newRow("five parts") << "tcp://1.2.3.4.5:4001" << ipv4;
        // Four numbers and a dot leave an empty last label, so the complaint expected is the one
        // about host names, not the one about IPv4.
        QTest::newRow("trailing dot") << "tcp://1.2.3.4.:4001" << "неверное имя узла";
        QTest::newRow("all digits: a number for an address") << "tcp://3203:3203" << ipv4;
        QTest::newRow("all digits, RFC 2217") << "rfc2217://2130706433:2000" << ipv4;
        QTest::newRow("IPv6 of colons only") << "tcp://[:::::]:4001" << "неверный адрес IPv6";
        QTest::newRow("IPv6 with two gaps") << "tcp://[1::2::3]:4001" << "неверный адрес IPv6";
        QTest::newRow("IPv6 with a group too long") << "tcp://[12345::1]:4001" << "неверный адрес IPv6";
        QTest::newRow("IPv4 in brackets") << "tcp://[1.2.3.4]:4001" << "неверный адрес IPv6";
        // This host also breaks the 63-character label limit, so the row fixes which complaint
        // wins: the total length.
        QTest::newRow("name over 253 characters")
            << "tcp://" + QString(10000, QLatin1Char('a')) + ":4001" << "длиннее 253";
        // Four labels of 62 characters with their dots make 252, and "bb" brings it to 254. No
        // label exceeds 63, so only the total can be at fault.
        QTest::newRow("254 characters in labels")
            << "tcp://" + (QString(62, QLatin1Char('b')) + QLatin1Char('.')).repeated(4) + "bb:1" << "длиннее 253";
        QTest::newRow("a label over 63") << "tcp://" + QString(64, QLatin1Char('c')) + ".example:1"
                                         << "неверное имя узла";
        QTest::newRow("an empty label") << "tcp://a..b:1" << "неверное имя узла";
        QTest::newRow("telnet scheme") << "telnet://host:23" << "протокол telnet:// не поддерживается";
        QTest::newRow("udp scheme") << "udp://127.0.0.1:4001" << "протокол udp:// не поддерживается";
        // The address has no port either, yet the unsupported scheme must be the reason given.
        QTest::newRow("long unknown scheme, long rest")
            << "ssh://" + QString(5000, QLatin1Char('d')) << "протокол ssh:// не поддерживается";
    }
    void refuses() {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QVERIFY(isNetworkPortName(text)); // the address's own complaint, never a device's
        QString error;
        QVERIFY(!parseNetworkAddress(text, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Cutting a long address must keep at least its first 40 characters, so the reader can
        // still recognise it; left(40) gives the whole text when it is shorter.
        QVERIFY2(error.contains(text.left(40)), qPrintable(error));
        // Bounds the message even for the 10000-character host, which would otherwise be repeated
        // in full.
        QVERIFY2(error.size() < 400, qPrintable(error.left(400)));
    }

    // The forms that stay: a canonical quad (a name may have digits in it), a name of 253 characters.
    void acceptsNearMisses_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("loopback") << "tcp://127.0.0.1:4001";
        QTest::newRow("zeros and 255") << "tcp://0.0.0.0:1";
        QTest::newRow("255s") << "tcp://255.255.255.255:1";
        QTest::newRow("a name that starts with digits") << "tcp://3com.example:1";
        QTest::newRow("a name with a numeric label") << "tcp://host.123.example:1";
        // Three labels of 63 with their dots make 192, and 61 more give exactly 253, with the
        // labels at their own limit too.
        QTest::newRow("253 characters")
            << "tcp://" + (QString(63, QLatin1Char('b')) + QLatin1Char('.')).repeated(3) + QString(61, 'e') + ":1";
        QTest::newRow("IPv4 in IPv6") << "tcp://[::ffff:127.0.0.1]:1";
        QTest::newRow("IPv6 in full") << "rfc2217://[fd00:0:0:0:0:0:0:7]:2000";
    }
    void acceptsNearMisses() {
        QFETCH(QString, text);
        QString error;
        // A refusal prints the parser's own reason. Only acceptance is checked here; how the
        // address is split into fields is covered by parses().
        QVERIFY2(parseNetworkAddress(text, &error), qPrintable(error));
    }

    // What counts as meant for the network, valid or not: so a bad address gets the address's own
    // complaint instead of being opened as a device path.
    void tellsNetworkNamesFromDevices() {
        QVERIFY(isNetworkPortName(QStringLiteral("tcp://h:1")));
        // A scheme with nothing after it is enough to count as a network name, although the parser
        // would refuse it.
        QVERIFY(isNetworkPortName(QStringLiteral("RFC2217://")));
        QVERIFY(isNetworkPortName(QStringLiteral("tcp://nonsense")));
        QVERIFY(isNetworkPortName(QStringLiteral("telnet://h:23")));
        QVERIFY(!isNetworkPortName(QStringLiteral("/dev/serial/by-id/usb-FTDI_x-if00-port0")));
        QVERIFY(!isNetworkPortName(QStringLiteral("/dev/ttyUSB0")));
        QVERIFY(!isNetworkPortName(QStringLiteral("COM3")));
        // The leading "./" keeps a relative path out of the network branch, since a scheme has to
        // begin with a letter at the very start of the text.
        QVERIFY(!isNetworkPortName(QStringLiteral("./tcp://h:1")));
    }

    // Where a scheme ends: a letter first, then letters, digits, "+", "." and "-", 32 at most, then "://".
    void schemeBounds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("network");
        QTest::newRow("32 characters") << QString(32, QLatin1Char('s')) + "://h:1" << true;
        QTest::newRow("33 characters") << QString(33, QLatin1Char('s')) + "://h:1" << false;
        QTest::newRow("one letter") << "x://h:1" << true;
        QTest::newRow("plus, dot, dash, digit") << "a+b.c-1://h:1" << true;
        QTest::newRow("digit first") << "1tcp://h:1" << false;
        // Letters here means Latin ones: a check built on Unicode letter classes would wrongly let
        // this through.
        QTest::newRow("Cyrillic letter") << QString::fromUtf8("тсп://h:1") << false;
        QTest::newRow("underscore") << "my_tcp://h:1" << false;
        QTest::newRow("one slash") << "tcp:/h:1" << false;
        QTest::newRow("scheme and colon only") << "tcp:" << false;
        QTest::newRow("empty") << QString() << false;
    }
    void schemeBounds() {
        QFETCH(QString, text);
        QFETCH(bool, network);
        QCOMPARE(isNetworkPortName(text), network);
        if (network) { // an unknown scheme is named in the refusal, whole
            QString error;
            QVERIFY(!parseNetworkAddress(text, &error));
            QVERIFY2(error.contains(text.left(text.indexOf(QLatin1String("://")) + 3)), qPrintable(error));
        }
    }
};

QTEST_GUILESS_MAIN(TestNetworkAddress)
#include "tst_network_address.moc"
