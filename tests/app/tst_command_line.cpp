// The configurator's arguments and the COM number to device mapping they set up.
#include "app/app_texts.h"
#include "app/command_line.h"
#include "ppkop_version.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ppkop;

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("PPKOP_PORT_DIR", ""); }
    void mapping();
    void badArguments_data();
    void badArguments();
    void parameterFile_data();
    void parameterFile();
    void version();
};

void TestCommandLine::mapping() {
    QTemporaryDir dir;
    // COM5 has a link in the port folder; COM7 is given on the command line.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("COM5"))));
    const StartOptions o = parseCommandLine({QStringLiteral("ppkop-config"), QStringLiteral("--port"),
                                             QStringLiteral("7=/dev/ttyUSB0"), QStringLiteral("--port-dir"),
                                             dir.path(), QStringLiteral("--port=5=/dev/ttyACM1")});
    QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
    QCOMPARE(o.ports.deviceFor(7), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(o.ports.deviceFor(5), QStringLiteral("/dev/ttyACM1")); // the override wins over the folder
    QCOMPARE(o.ports.deviceFor(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(o.ports.deviceFor(256), QStringLiteral("/dev/ttyS255"));

    const StartOptions folderOnly =
        parseCommandLine({QStringLiteral("ppkop-config"), QStringLiteral("--port-dir"), dir.path()});
    QCOMPARE(folderOnly.ports.deviceFor(5), dir.filePath(QStringLiteral("COM5")));
    QCOMPARE(folderOnly.book, QString()); // no book named: the window uses PPKOP_BOOK or its default

    const StartOptions book = parseCommandLine(
        {QStringLiteral("ppkop-config"), QStringLiteral("--book"), QStringLiteral("/srv/объекты.sqlite")});
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.book, QStringLiteral("/srv/объекты.sqlite"));
    QCOMPARE(PortMap::portName(12), QStringLiteral("COM12"));
}

void TestCommandLine::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no equals") << QStringList{QStringLiteral("--port"), QStringLiteral("1")};
    QTest::newRow("port 0") << QStringList{QStringLiteral("--port"), QStringLiteral("0=/dev/ttyS0")};
    QTest::newRow("port 257") << QStringList{QStringLiteral("--port"), QStringLiteral("257=/dev/ttyS0")};
    QTest::newRow("no device") << QStringList{QStringLiteral("--port"), QStringLiteral("3=")};
    QTest::newRow("not a number") << QStringList{QStringLiteral("--port"), QStringLiteral("x=/dev/ttyS0")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")};
    QTest::newRow("book without a file") << QStringList{QStringLiteral("--book")};
    QTest::newRow("two files") << QStringList{QStringLiteral("a.vqd"), QStringLiteral("b.vqd")};
}

void TestCommandLine::badArguments() {
    QFETCH(QStringList, args);
    args.prepend(QStringLiteral("ppkop-config"));
    QVERIFY(!parseCommandLine(args).error.isEmpty());
}

// One positional argument is a parameter file to load at start, wherever it stands among the options;
// a second one, or an unknown option beside it, is refused.
void TestCommandLine::parameterFile_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file"); // null: refused
    QTest::addColumn<bool>("demo");
    const QString site = QStringLiteral("/srv/объекты/школа № 5.vqd");
    QTest::newRow("none") << QStringList{} << QString(QLatin1String("")) << false;
    QTest::newRow("one file") << QStringList{site} << site << false;
    QTest::newRow("relative, after the options")
        << QStringList{QStringLiteral("--demo"), QStringLiteral("--book"), QStringLiteral("b.sqlite"),
                       QStringLiteral("site.vqd")}
        << QStringLiteral("site.vqd") << true;
    QTest::newRow("before an option") << QStringList{site, QStringLiteral("--demo")} << site << true;
    QTest::newRow("a name like an option, after --")
        << QStringList{QStringLiteral("--"), QStringLiteral("--demo.vqd")} << QStringLiteral("--demo.vqd")
        << false;
    QTest::newRow("two files around an option")
        << QStringList{site, QStringLiteral("--demo"), QStringLiteral("b.vqd")} << QString() << false;
    QTest::newRow("a file and an unknown option")
        << QStringList{site, QStringLiteral("--frobnicate")} << QString() << false;
}

void TestCommandLine::parameterFile() {
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(bool, demo);
    args.prepend(QStringLiteral("ppkop-config"));
    const StartOptions o = parseCommandLine(args);
    if (file.isNull()) {
        QVERIFY(!o.error.isEmpty());
        return;
    }
    QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
    QCOMPARE(o.file, file);
    QCOMPARE(o.demo, demo);
    QVERIFY(o.helpText.contains(QStringLiteral("[ФАЙЛ]")));
}

// --version is an option of its own and listed in the help. The about box shows the same version as
// --version, the package and the AppStream release: its text is the product's, so when the two differ
// the project version in the top CMakeLists.txt is the one to put right.
void TestCommandLine::version() {
    const StartOptions o = parseCommandLine({QStringLiteral("ppkop-config"), QStringLiteral("--version")});
    QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
    QVERIFY(o.showVersion);
    QVERIFY(!o.showHelp);
    QVERIFY(o.helpText.contains(QStringLiteral("--version")));
    QVERIFY(!parseCommandLine({QStringLiteral("ppkop-config")}).showVersion);
    QVERIFY(!parseCommandLine({QStringLiteral("ppkop-config"), QStringLiteral("--demo")}).showVersion);

    // Expected: the about box; actual: project() in CMakeLists.txt.
    QCOMPARE(QStringLiteral(PPKOP_VERSION), texts::AboutVersion);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
