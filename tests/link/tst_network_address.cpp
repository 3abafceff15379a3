// Network port addresses as the installer writes them: tcp://HOST:PORT and rfc2217://HOST:PORT.
#include "link/network_address.h"

#include <QTest>

using namespace ppkop;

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
        QTest::newRow("raw, name") << "tcp://moxa-7.local:4001" << true << false << "moxa-7.local" << 4001
                                   << "tcp://moxa-7.local:4001";
        QTest::newRow("rfc2217, IPv4")
            << "rfc2217://10.0.0.7:2000" << true << true << "10.0.0.7" << 2000 << "rfc2217://10.0.0.7:2000";
        QTest::newRow("IPv6 in brackets")
            << "tcp://[::1]:2000" << true << false << "::1" << 2000 << "tcp://[::1]:2000";
        QTest::newRow("scheme in capitals, trailing slash")
            << "RFC2217://host:1/" << true << true << "host" << 1 << "rfc2217://host:1";
        QTest::newRow("highest port") << "tcp://h:65535" << true << false << "h" << 65535 << "tcp://h:65535";
        QTest::newRow("port 0") << "tcp://h:0" << false << false << "" << 0 << "";
        QTest::newRow("port too big") << "tcp://h:65536" << false << false << "" << 0 << "";
        QTest::newRow("no port") << "tcp://host" << false << false << "" << 0 << "";
        QTest::newRow("nothing after the scheme") << "tcp://" << false << false << "" << 0 << "";
        QTest::newRow("a path") << "tcp://h:1/x" << false << false << "" << 0 << "";
        QTest::newRow("a user") << "tcp://me@h:1" << false << false << "" << 0 << "";
        QTest::newRow("an option-like host") << "tcp://-oProxy:1" << false << false << "" << 0 << "";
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

    // What counts as meant for the network, valid or not: so a bad address gets the address's own
    // complaint instead of being opened as a device path.
    void tellsNetworkNamesFromDevices() {
        QVERIFY(isNetworkPortName(QStringLiteral("tcp://h:1")));
        QVERIFY(isNetworkPortName(QStringLiteral("RFC2217://")));
        QVERIFY(isNetworkPortName(QStringLiteral("tcp://nonsense")));
        QVERIFY(!isNetworkPortName(QStringLiteral("/dev/ttyUSB0")));
        QVERIFY(!isNetworkPortName(QStringLiteral("COM3")));
        QVERIFY(!isNetworkPortName(QStringLiteral("./tcp://h:1")));
    }
};

QTEST_GUILESS_MAIN(TestNetworkAddress)
#include "tst_network_address.moc"
