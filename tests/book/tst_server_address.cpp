// A team book's address, as an installer types it or pastes it: accepted with what libpq will be given,
// or refused with the reason, before anything is tried with it. What README lists is what is accepted.
#include "book/server_address.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace ppkop::book;

class TestServerAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addresses_data();
    void addresses();
    void serverOrFile_data();
    void serverOrFile();
    void readmeListsWhatIsAccepted();
};

void TestServerAddress::addresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("refusal"); // a piece of the reason; empty: accepted
    QTest::addColumn<QString>("where");   // accepted: user@host:port/database
    QTest::addColumn<QString>("option");  // accepted: one of the options libpq is given

    const QString base = QStringLiteral("postgresql://ivanov@db.example/book");
    const auto row = [](const char* name, const QString& address, const char* refusal) {
        QTest::newRow(name) << address << QString::fromUtf8(refusal) << QString() << QString();
    };
    // Ports, in the authority and as a parameter.
    row(":0", QStringLiteral("postgresql://ivanov@db.example:0/book"),
        "порт «0» в адресе сервера: номер порта от 1 до 65535");
    row(":65536", QStringLiteral("postgresql://ivanov@db.example:65536/book"), "порт «65536»");
    row(":99999999999", QStringLiteral("postgresql://ivanov@db.example:99999999999/book"),
        "номер порта от 1 до 65535");
    row(":x", QStringLiteral("postgresql://ivanov@db.example:x/book"), "порт в адресе сервера: номер порта");
    // A password written without the user's "@" is not repeated.
    row("password as a port", QStringLiteral("postgresql://ivanov:s3cret/book"), "порт в адресе сервера");
    row("[::1]:0", QStringLiteral("postgresql://ivanov@[::1]:0/book"), "порт «0»");
    row("port=0", base + QStringLiteral("?port=0"), "port=0: номер порта от 1 до 65535");
    row("port=+5432", base + QStringLiteral("?port=+5432"), "port=+5432");
    row("port twice", QStringLiteral("postgresql://ivanov@db.example:5432/book?port=5433"),
        "порт указан в адресе дважды");
    // Values.
    row("connect_timeout=abc", base + QStringLiteral("?connect_timeout=abc"),
        "connect_timeout=abc: ожидается число секунд от 2 до 600");
    row("connect_timeout=0", base + QStringLiteral("?connect_timeout=0"), "connect_timeout=0");
    row("connect_timeout=-5", base + QStringLiteral("?connect_timeout=-5"), "connect_timeout=-5");
    row("connect_timeout=601", base + QStringLiteral("?connect_timeout=601"), "connect_timeout=601");
    row("connect_timeout empty", base + QStringLiteral("?connect_timeout="), "connect_timeout=:");
    row("sslmode empty", base + QStringLiteral("?sslmode="), "sslmode=: допустимо");
    row("application_name too long",
        base + QStringLiteral("?application_name=") + QString(64, QLatin1Char('a')),
        "application_name: не больше 63");
    row("application_name not ASCII", base + QStringLiteral("?application_name=%D0%AF"), "application_name");
    row("sslrootcert empty", base + QStringLiteral("?sslmode=verify-full&sslrootcert="),
        "sslrootcert: не указан файл");
    // Repeated: libpq would take the last, silently.
    row("sslmode twice", base + QStringLiteral("?sslmode=require&sslmode=disable"),
        "параметр «sslmode» указан в адресе сервера не один раз");
    row("connect_timeout twice", base + QStringLiteral("?connect_timeout=5&connect_timeout=7"),
        "не один раз");
    // What README does not list; the ones that would take the connection elsewhere say so.
    row("hostaddr", base + QStringLiteral("?hostaddr=127.0.0.3"), "«hostaddr»");
    row("service", base + QStringLiteral("?service=nosuch"), "«service»");
    row("passfile", base + QStringLiteral("?passfile=/tmp/p"),
        "параметр «passfile» в адресе сервера не поддерживается");
    row("keepalives", base + QStringLiteral("?keepalives=0"), "«keepalives»");
    row("options", base + QStringLiteral("?options=-c%20log_statement%3Dall"), "«options»");
    row("host twice", base + QStringLiteral("?host=/run/pg"), "сервер указан в адресе дважды");
    row("two hosts", QStringLiteral("postgresql://ivanov@/book?host=a,b"), "ожидается один сервер");
    row("not a URL", QStringLiteral("postgresql://ivanov@db example/book"),
        "адрес сервера записан с ошибкой");

    const auto ok = [](const char* name, const QString& address, const char* where, const char* option) {
        QTest::newRow(name) << address << QString() << QString::fromUtf8(where) << QString::fromUtf8(option);
    };
    ok("plain", base, "ivanov@db.example/book", "connect_timeout=5");
    ok("leading and trailing space", QStringLiteral("  postgresql://ivanov@127.0.0.1:5433/book \t"),
       "ivanov@127.0.0.1:5433/book", "connect_timeout=5");
    ok("port 65535", QStringLiteral("postgresql://ivanov@[::1]:65535/book"), "ivanov@::1:65535/book",
       "keepalives=1");
    ok("everything README lists",
       base +
           QStringLiteral("?sslmode=verify-full&sslrootcert=/etc/ca.pem&sslcert=/home/i/c.pem&sslkey=/home/i/"
                          "c.key&connect_timeout=600&application_name=ppkop-demo"),
       "ivanov@db.example/book", "sslrootcert='/etc/ca.pem'");
    ok("connect_timeout=2", base + QStringLiteral("?connect_timeout=2"), "ivanov@db.example/book",
       "connect_timeout=2");
    ok("socket folder", QStringLiteral("postgresql://owner@/book?host=/run/pg&port=5433"),
       "owner@/run/pg:5433/book", "connect_timeout=5");
}

void TestServerAddress::addresses() {
    QFETCH(QString, address);
    QFETCH(QString, refusal);
    QFETCH(QString, where);
    QFETCH(QString, option);
    QString why;
    const std::optional<ServerAddress> a = parseServerAddress(address, &why);
    if (!refusal.isEmpty()) {
        QVERIFY2(!a, qPrintable(a ? a->options.join(QLatin1Char(' ')) : QString()));
        QVERIFY2(why.contains(refusal), qPrintable(why));
        QVERIFY2(!why.contains(QLatin1String("s3cret")), qPrintable(why));
        // Told in the program's words: no English reason of a library.
        QVERIFY2(!why.contains(QRegularExpression(QStringLiteral("\\b(invalid|Invalid|port number)\\b"))),
                 qPrintable(why));
        return;
    }
    QVERIFY2(a, qPrintable(why));
    QCOMPARE(a->shortName(), where);
    QVERIFY2(a->options.contains(option), qPrintable(a->options.join(QLatin1Char(' '))));
    QCOMPARE(a->options.filter(QRegularExpression(QStringLiteral("^connect_timeout="))).size(), 1);
}

// Server or file is decided on the text as the parser reads it.
void TestServerAddress::serverOrFile_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("server");
    QTest::newRow("address") << "postgresql://ivanov@127.0.0.1/book" << true;
    QTest::newRow("leading space") << " postgresql://ivanov@127.0.0.1/book" << true;
    QTest::newRow("tab and newline") << "\tpostgres://ivanov@127.0.0.1/book\n" << true;
    QTest::newRow("upper case") << "POSTGRESQL://ivanov@127.0.0.1/book" << true;
    QTest::newRow("file") << "/home/ivanov/book.sqlite" << false;
    QTest::newRow("file named like a scheme") << "./postgresql://x/book" << false;
}

void TestServerAddress::serverOrFile() {
    QFETCH(QString, location);
    QFETCH(bool, server);
    QCOMPARE(isServerAddress(location), server);
    if (server) {
        QString why;
        QVERIFY2(parseServerAddress(location, &why), qPrintable(why));
    }
}

// README's list of accepted parameters and the parser agree: each listed one is accepted, and each of
// libpq's others is refused.
void TestServerAddress::readmeListsWhatIsAccepted() {
    QFile readme(QStringLiteral(PPKOP_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll()).simplified(); // lines wrapped anywhere
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("The query may carry only these of libpq's parameters: ([^.]*)\\."))
            .match(text);
    QVERIFY2(m.hasMatch(), "README names the accepted parameters in one sentence");
    QStringList listed;
    // The names, without what the parentheses say about each.
    const QString names = m.captured(1).remove(QRegularExpression(QStringLiteral("\\([^()]*\\)")));
    for (auto it = QRegularExpression(QStringLiteral("`(\\w+)`")).globalMatch(names); it.hasNext();) {
        listed << it.next().captured(1);
    }
    QVERIFY(listed.size() >= 4);
    const QHash<QString, QString> sample{
        {QStringLiteral("host"), QStringLiteral("/run/pg")},
        {QStringLiteral("port"), QStringLiteral("5433")},
        {QStringLiteral("sslmode"), QStringLiteral("require")},
        {QStringLiteral("sslrootcert"), QStringLiteral("/ca")},
        {QStringLiteral("sslcert"), QStringLiteral("/c")},
        {QStringLiteral("sslkey"), QStringLiteral("/k")},
        {QStringLiteral("connect_timeout"), QStringLiteral("9")},
        {QStringLiteral("application_name"), QStringLiteral("x")},
    };
    for (const QString& name : listed) {
        QVERIFY2(sample.contains(name), qPrintable(name + QStringLiteral(": listed, no sample value here")));
        QString why;
        QVERIFY2(parseServerAddress(
                     QStringLiteral("postgresql://ivanov@/book?%1=%2").arg(name, sample.value(name)), &why),
                 qPrintable(name + QStringLiteral(": ") + why));
    }
    // libpq's connection parameters (PostgreSQL 15), those not listed all refused.
    const QStringList libpq{QStringLiteral("host"),
                            QStringLiteral("hostaddr"),
                            QStringLiteral("port"),
                            QStringLiteral("dbname"),
                            QStringLiteral("user"),
                            QStringLiteral("password"),
                            QStringLiteral("passfile"),
                            QStringLiteral("channel_binding"),
                            QStringLiteral("connect_timeout"),
                            QStringLiteral("client_encoding"),
                            QStringLiteral("options"),
                            QStringLiteral("application_name"),
                            QStringLiteral("fallback_application_name"),
                            QStringLiteral("keepalives"),
                            QStringLiteral("keepalives_idle"),
                            QStringLiteral("keepalives_interval"),
                            QStringLiteral("keepalives_count"),
                            QStringLiteral("tcp_user_timeout"),
                            QStringLiteral("replication"),
                            QStringLiteral("gssencmode"),
                            QStringLiteral("sslmode"),
                            QStringLiteral("requiressl"),
                            QStringLiteral("sslcompression"),
                            QStringLiteral("sslcert"),
                            QStringLiteral("sslkey"),
                            QStringLiteral("sslpassword"),
                            QStringLiteral("sslrootcert"),
                            QStringLiteral("sslcrl"),
                            QStringLiteral("sslcrldir"),
                            QStringLiteral("sslsni"),
                            QStringLiteral("requirepeer"),
                            QStringLiteral("ssl_min_protocol_version"),
                            QStringLiteral("ssl_max_protocol_version"),
                            QStringLiteral("krbsrvname"),
                            QStringLiteral("gsslib"),
                            QStringLiteral("service"),
                            QStringLiteral("target_session_attrs")};
    for (const QString& name : libpq) {
        if (listed.contains(name)) {
            continue;
        }
        QString why;
        QVERIFY2(
            !parseServerAddress(QStringLiteral("postgresql://ivanov@db.example/book?%1=1").arg(name), &why),
            qPrintable(name + QStringLiteral(" accepted but not in README")));
    }
}

QTEST_GUILESS_MAIN(TestServerAddress)
#include "tst_server_address.moc"
