// ppkop-cli on network ports. monitor on a port whose connection drops and comes back: the loss and the
// return are said on standard error and in the trace as they happen, and counted in the summary (text
// and --json); the far side is a raw converter of the test's own on 127.0.0.1. And a name that is not
// found, looked up where the question cannot leave the machine: in a private network namespace (root).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <unistd.h>

class TestCliNetwork : public QObject {
    Q_OBJECT
private slots:
    void lostAndBack_data();
    void lostAndBack();
    void nameNotFound();
};

// ppkop-cli ports --open --json on a name no resolver knows, in a network namespace of its own where
// only the (unconfigured) loopback exists: the look-up fails without a packet leaving.
void TestCliNetwork::nameNotFound() {
    if (::geteuid() != 0) {
        QSKIP("needs root: the look-up runs in a network namespace of its own");
    }
    // Root in a container may still be refused a namespace of its own.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        QSKIP("no network namespace can be made here");
    }
    QProcess cli;
    cli.start(QStringLiteral("unshare"),
              {QStringLiteral("-n"), QStringLiteral("--"), QStringLiteral(PPKOP_CLI_PATH), QStringLiteral("ports"),
               QStringLiteral("--port"), QStringLiteral("11=rfc2217://name.invalid:4001"), QStringLiteral("--open"),
               QStringLiteral("--json")});
    QVERIFY(cli.waitForFinished(30000));
    const QByteArray out = cli.readAllStandardOutput();
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    bool seen = false;
    for (const QJsonValue& m : o.value(QStringLiteral("mappings")).toArray()) {
        if (m.toObject().value(QStringLiteral("number")).toInt() == 11) {
            seen = true;
            const QJsonObject v = m.toObject().value(QStringLiteral("verdict")).toObject();
            QCOMPARE(v.value(QStringLiteral("code")).toString(), QStringLiteral("name-not-found"));
        }
    }
    QVERIFY2(seen, out.constData());
}

void TestCliNetwork::lostAndBack_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void TestCliNetwork::lostAndBack() {
    QFETCH(bool, json);
    QTcpServer far;
    QVERIFY(far.listen(QHostAddress::LocalHost));
    const quint16 port = far.serverPort();
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);

    QProcess cli;
    cli.setProgram(QStringLiteral(PPKOP_CLI_PATH));
    QStringList args = {QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("1=") + address,
                        QStringLiteral("--seconds"), QStringLiteral("4")};
    if (json) {
        args << QStringLiteral("--json");
    }
    cli.setArguments(args);
    cli.start();
    QVERIFY(cli.waitForStarted());

    // Connected; then the converter goes (the connection closed, nothing listening) and comes back.
    QTRY_VERIFY_WITH_TIMEOUT(far.hasPendingConnections(), 10000);
    QTcpSocket* first = far.nextPendingConnection();
    QTest::qWait(600);
    far.close();
    first->disconnectFromHost();
    QTest::qWait(700);
    QVERIFY(far.listen(QHostAddress::LocalHost, port));
    QTRY_VERIFY_WITH_TIMEOUT(far.hasPendingConnections(), 10000);
    QTcpSocket* second = far.nextPendingConnection();
    QVERIFY(cli.waitForFinished(20000));
    delete second;
    delete first;
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), 0);

    // Standard error: the loss with its reason, then the return.
    const QString lost = QStringLiteral("COM1: нет соединения с %1 (соединение закрыто), повторное соединение…")
                             .arg(address);
    const QString back = QStringLiteral("COM1: связь восстановлена, без связи ");
    QVERIFY2(err.contains(lost), qPrintable(err));
    QVERIFY2(err.indexOf(back) > err.indexOf(lost), qPrintable(err));

    if (!json) {
        QVERIFY2(out.contains(QStringLiteral("  --  ") + lost), qPrintable(out));
        QVERIFY2(out.indexOf(QStringLiteral("  --  ") + back) > out.indexOf(lost), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Потери связи с портом: 1 (восстановлена: 1; без связи всего ")),
                 qPrintable(out));
        return;
    }
    QStringList events;
    QJsonObject summary;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        QVERIFY2(!o.isEmpty(), qPrintable(line));
        if (o.value(QStringLiteral("type")) == QStringLiteral("connection")) {
            events << o.value(QStringLiteral("event")).toString();
            if (events.last() == QStringLiteral("lost")) {
                QCOMPARE(o.value(QStringLiteral("reason")).toString(), QStringLiteral("соединение закрыто"));
            } else {
                QVERIFY(o.value(QStringLiteral("awayMs")).toInteger() > 0);
            }
        } else if (o.value(QStringLiteral("type")) == QStringLiteral("summary")) {
            summary = o;
        }
    }
    QCOMPARE(events, (QStringList{QStringLiteral("lost"), QStringLiteral("back")}));
    QCOMPARE(summary.value(QStringLiteral("portLosses")).toInt(), 1);
    QCOMPARE(summary.value(QStringLiteral("portReturns")).toInt(), 1);
    QVERIFY(summary.value(QStringLiteral("secondsWithoutPort")).toDouble() > 0.0);
}

QTEST_GUILESS_MAIN(TestCliNetwork)
#include "tst_cli_network.moc"
