// ppkop-cli end to end: the program runs as a process of its own, as an installer or a script runs it;
// the panel is the simulator on a pseudo-terminal in this process, so the test sees what the panel
// holds and how every answer was judged while the program talks to it.
#include "book/journal_chain.h"
#include "book/site_book.h"
#include "csv_reader.h"
#include "files/parameter_file.h"
#include "files/st_hash32.h"
#include "pg_server.h"
#include "read_only_folder.h"
#include "ser2net_fixture.h"
#include "sim/panel_simulator.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ppkop;
using namespace ppkop::sim;

namespace {

struct CliRun {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs ppkop-cli to its end while this process's events (and the simulated panel) go on. `during`
// runs once the program has started. An argument ">/dev/full" or ">&-" is the shell's redirection:
// standard output goes to a device that is always full, or the program starts with it closed.
CliRun runCli(QStringList args, const std::function<void(QProcess&)>& during = {}) {
    QProcess p;
    p.setProgram(QStringLiteral(PPKOP_CLI_PATH));
    if (args.removeAll(QStringLiteral(">/dev/full")) > 0) {
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
    }
    if (args.removeAll(QStringLiteral(">&-")) > 0) {
        p.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    }
    p.setArguments(args);
    p.start();
    CliRun run;
    if (!p.waitForStarted(10000)) {
        return run;
    }
    if (during) {
        during(p);
    }
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.status = p.exitStatus();
    run.exitCode = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

QString describeRun(const CliRun& r) {
    return QStringLiteral("exit %1 (%2)\n--- stdout\n%3--- stderr\n%4")
        .arg(r.exitCode)
        .arg(r.status == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crash"), r.out,
             r.err);
}

LinkImage image(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    LinkImage out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// A parameter file of exactly these lines (CR LF ends) and the digest of them as its last line.
QByteArray fileWithDigest(const QByteArray& lines) {
    std::array<std::uint8_t, 32> digest{};
    ComputeDigest(reinterpret_cast<const std::uint8_t*>(lines.constData()),
                  static_cast<std::int32_t>(lines.size()), digest.data());
    return lines + QByteArray(reinterpret_cast<const char*>(digest.data()), 32).toHex().toUpper() + "\r\n";
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Replaces %DIR% with the fixture folder and %PORT% with "1=" and the panel's terminal.
QStringList expand(QStringList args, const QString& dir, const QString& port) {
    for (QString& a : args) {
        a.replace(QStringLiteral("%DIR%"), dir);
        a.replace(QStringLiteral("%PORT%"), QStringLiteral("1=") + port);
    }
    return args;
}

void verifyContains(const QString& text, const QStringList& pieces, const CliRun& run) {
    for (const QString& piece : pieces) {
        QVERIFY2(text.contains(piece),
                 qPrintable(QStringLiteral("missing \"%1\" in\n%2").arg(piece, describeRun(run))));
    }
}

// A file descriptor closed when it goes.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

struct PanelSetup {
    int variant = 1;
    bool silent = false;
    bool refuseWrites = false;
    QByteArray image = "A20FD193D3A601";
};
Q_DECLARE_METATYPE(PanelSetup)

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void withThePanel_data();
    void withThePanel();
    void overTheNetwork_data();
    void overTheNetwork();
    void readSavesAFileTheWindowLoads();
    void readNeverReplacesWhatIsNoFile_data();
    void readNeverReplacesWhatIsNoFile();
    void interruptEndsTheWaitCleanly_data();
    void interruptEndsTheWaitCleanly();
    void withFiles_data();
    void withFiles();
    void jsonForScripts();
    void portsShowsTheMapping();
    void portsTellWhichCanBeOpened();
    void monitorPrintsTheLinkAsItHappens_data();
    void monitorPrintsTheLinkAsItHappens();
    void siteJournalsEveryPanelOutcome_data();
    void siteJournalsEveryPanelOutcome();
    void siteCommands_data();
    void siteCommands();
    void siteCheckFindsTampering_data();
    void siteCheckFindsTampering();
    void siteExportParsesBack();
    void siteBookThatCannotBeUsed();
    void teamBookRefusals_data();
    void teamBookRefusals();
    void teamBookOfflineAndBack();

private:
    QTemporaryDir dir_;
    std::unique_ptr<PgServer> pg_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
};

void TestCli::initTestCase() {
    QVERIFY(dir_.isValid());
    // No port folder of the user's own plays a part.
    qputenv("PPKOP_PORT_DIR", dir_.filePath(QStringLiteral("no-ports")).toLocal8Bit());
    writeFile(path("factory.vqd"), encodeParameterFile(FactoryImage).value());
    writeFile(path("other.vqd"), encodeParameterFile(image("112233445566FF")).value());
    // Differs from the factory image in byte 6 only: the transmission-system page.
    writeFile(path("byte6.vqd"), encodeParameterFile(image("A20FD193D3A6FF")).value());
    writeFile(path("short.vqd"), fileWithDigest("Title\r\nA20FD193D3A6\r\n"));
    writeFile(path("line13.vqd"), fileWithDigest("Title\r\nA20FD193D3A60\r\n"));
    writeFile(path("nothex.vqd"), fileWithDigest("Title\r\nA20FD193D3A6G1\r\n"));
    QByteArray edited = encodeParameterFile(FactoryImage).value();
    edited[28] = 'B'; // an image digit changed, the digest kept
    writeFile(path("edited.vqd"), edited);
    writeFile(path("digest63.vqd"), encodeParameterFile(FactoryImage).value().remove(44, 1));
    QByteArray big = QByteArray(MaxParameterFileSize - ParameterFileSize + 1, 'x') + "\r\n";
    writeFile(path("big.vqd"), big + encodeParameterFile(FactoryImage).value());
    QVERIFY(QDir().mkpath(path("folder.vqd")));
    QVERIFY(::mkfifo(QFile::encodeName(path("pipe.vqd")).constData(), 0600) == 0);
}

// --- Read, write and verify against the panel ------------------------------------------------------

void TestCli::withThePanel_data() {
    QTest::addColumn<PanelSetup>("panel");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<QByteArray>("panelAfter"); // what the panel holds when the program has ended

    const auto args = [](const char* text) { return QString::fromUtf8(text).split(QLatin1Char(' ')); };
    const PanelSetup v1;
    PanelSetup v0;
    v0.variant = 0;
    v0.image = "112233445566FF";
    PanelSetup refusing;
    refusing.refuseWrites = true;
    PanelSetup silent;
    silent.silent = true;

    QTest::newRow("read, variant 1") << v1 << args("read --port %PORT%") << 0
                                     << QStringList{"Образ прибора: A20FD193D3A601", "Вариант прошивки: 1"}
                                     << QStringList{} << QByteArray("A20FD193D3A601");
    // The link starts at variant 1: the first data frame switches it, the port is reopened, and the
    // next one is read. Byte 6 is not exchanged: the image shows the factory's.
    QTest::newRow("read, variant 0 detected")
        << v0 << args("read --port %PORT%") << 0
        << QStringList{"Образ прибора: 11223344556601", "Вариант прошивки: 0 (обмен 6 байт)",
                       "Прибор с вариантом прошивки 0 не передаёт байт 6: в образе он заводской (01)."}
        << QStringList{"Вариант прошивки прибора: 0"} << QByteArray("112233445566FF");
    QTest::newRow("write confirmed") << v1 << args("write 112233445566FF --port %PORT%") << 0
                                     << QStringList{"Данные записаны в прибор"} << QStringList{}
                                     << QByteArray("112233445566FF");
    QTest::newRow("write from a file")
        << v1 << args("write %DIR%/other.vqd --port %PORT%") << 0 << QStringList{"Данные записаны в прибор"}
        << QStringList{} << QByteArray("112233445566FF");
    // Six bytes go to a variant-0 panel; its seventh stays its own, and the installer is told so.
    QTest::newRow("write, variant 0")
        << v0 << args("write %DIR%/factory.vqd --port %PORT%") << 0
        << QStringList{"Данные записаны в прибор\nПрибор с вариантом прошивки 0 не передаёт байт 6: он не "
                       "записан (в образе 01), в приборе остался прежний."}
        << QStringList{"Вариант прошивки прибора: 0"} << QByteArray("A20FD193D3A6FF");
    QTest::newRow("write refused by the panel")
        << refusing << args("write 112233445566FF --port %PORT%") << 1 << QStringList{}
        << QStringList{"Прибор не принял запись", "A20FD193D3A601"} << QByteArray("A20FD193D3A601");
    // The file is refused before the port is opened: a port that does not exist is never reached.
    QTest::newRow("write, bad file first")
        << v1 << args("write %DIR%/edited.vqd --port 9=%DIR%/no-tty") << 5 << QStringList{}
        << QStringList{"контрольная сумма не совпадает"} << QByteArray("A20FD193D3A601");
    QTest::newRow("verify, equal") << v1 << args("verify %DIR%/factory.vqd --port %PORT%") << 0
                                   << QStringList{"Прибор и файл совпадают."} << QStringList{}
                                   << QByteArray("A20FD193D3A601");
    QTest::newRow("verify, different")
        << v1 << args("verify %DIR%/other.vqd --port %PORT%") << 1
        << QStringList{"Прибор и файл различаются (файл → прибор):",
                       "Задержка на вход/выход: 30/60 с → 15/30 c",
                       "Параметры СПИ, нижнее поле (П5 установлена): 0000 → 1111"}
        << QStringList{} << QByteArray("A20FD193D3A601");
    PanelSetup v0factory = v0;
    v0factory.image = "A20FD193D3A601";
    // A variant-0 panel holds no byte 6: a file that differs only there matches it.
    QTest::newRow("verify, variant 0 ignores byte 6")
        << v0factory << args("verify %DIR%/byte6.vqd --port %PORT%") << 0
        << QStringList{"Прибор и файл совпадают.\nПрибор с вариантом прошивки 0 не передаёт байт 6: он не "
                       "сравнивался."}
        << QStringList{} << QByteArray("A20FD193D3A601");
    QTest::newRow("verify, variant 1 compares byte 6")
        << v1 << args("verify %DIR%/byte6.vqd --port %PORT%") << 1 << QStringList{"Параметры СПИ"}
        << QStringList{} << QByteArray("A20FD193D3A601");
    // One round of the window's wait: 100 ticks for a read, 10 attempts of 50 for a write.
    QTest::newRow("read, silent panel")
        << silent << args("read --port %PORT% -o %DIR%/silent.vqd") << 4 << QStringList{}
        << QStringList{"Нет связи с прибором"} << QByteArray("A20FD193D3A601");
    QTest::newRow("write, silent panel")
        << silent << args("write 112233445566FF --port %PORT%") << 4 << QStringList{}
        << QStringList{"Нет связи с прибором", "10 попыток"} << QByteArray("A20FD193D3A601");
    QTest::newRow("port cannot be opened")
        << v1 << args("read --port 9=%DIR%/no-tty") << 3 << QStringList{}
        << QStringList{"Невозможно открыть COM9", "no-tty", "нет устройства"} << QByteArray("A20FD193D3A601");
    QTest::newRow("monitor, port cannot be opened")
        << v1 << args("monitor --port 9=%DIR%/no-tty --seconds 30") << 3 << QStringList{}
        << QStringList{"Невозможно открыть COM9", "нет устройства"} << QByteArray("A20FD193D3A601");

    // Output that cannot be written is a failure, said on standard error, whatever became of the panel.
    // Closed, it stays closed: what is printed goes to no descriptor the program opened since.
    const QStringList outputLost{"ppkop-cli: Не удаётся записать в стандартный вывод: "};
    const QStringList outputClosed{outputLost.constFirst() + QStringLiteral("неверный дескриптор файла")};
    QTest::newRow("read --json, standard output full")
        << v1 << args("read --port %PORT% --json >/dev/full") << 5 << QStringList{} << outputLost
        << QByteArray("A20FD193D3A601");
    QTest::newRow("write, standard output closed")
        << v1 << args("write 112233445566FF --port %PORT% >&-") << 5 << QStringList{} << outputClosed
        << QByteArray("112233445566FF");
    QTest::newRow("verify, different, standard output full")
        << v1 << args("verify %DIR%/other.vqd --port %PORT% >/dev/full") << 5 << QStringList{} << outputLost
        << QByteArray("A20FD193D3A601");
    // Without --seconds the watch would go on until Ctrl+C: it ends once its output is lost.
    QTest::newRow("monitor, standard output full")
        << v1 << args("monitor --port %PORT% >/dev/full") << 5 << QStringList{} << outputLost
        << QByteArray("A20FD193D3A601");
}

void TestCli::withThePanel() {
    QFETCH(PanelSetup, panel);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(QByteArray, panelAfter);

    PanelSimOptions o;
    o.variant = panel.variant;
    o.image = image(panel.image.constData());
    o.silent = panel.silent;
    o.refuseWrites = panel.refuseWrites;
    o.periodMs = 40;
    o.answerTimeoutMs = 1000; // judged, not timed: the program runs under the sanitizers
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    sim.start();

    const CliRun run = runCli(expand(args, dir_.path(), sim.slavePath()));
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run)));
    verifyContains(run.out, out, run);
    verifyContains(run.err, err, run);
    if (panel.variant == 1) {
        QVERIFY2(!run.out.contains(QStringLiteral("не передаёт байт 6")), qPrintable(describeRun(run)));
    }
    QCOMPARE(sim.panel().image(), image(panelAfter.constData()));
    // The link starts at variant 1, as the window's does: a variant-0 panel's poll that comes before its
    // first data frame gets a variant-1 answer. Everything else is answered right.
    QVERIFY(sim.figures().invalidAnswers <= (panel.variant == 0 ? 1 : 0));
    QVERIFY(!QFile::exists(path("silent.vqd"))); // a failed read leaves no file
    if (exitCode == 4) {
        QVERIFY(sim.figures().framesSent == 0); // the wait ran its budget with nothing to answer
    }
}

// The same commands with the panel's line behind ser2net, reached raw and through RFC 2217; the image
// holds 0xFF bytes, the frames' start byte and Telnet's escape, so they go through in mid-frame both ways.
void TestCli::overTheNetwork_data() {
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<QByteArray>("panelAfter");

    const auto args = [](const char* text) { return QString::fromUtf8(text).split(QLatin1Char(' ')); };
    for (const bool rfc2217 : {false, true}) {
        const char* over = rfc2217 ? "rfc2217" : "raw";
        QTest::addRow("read, %s", over) << rfc2217 << args("read --port %PORT% -o %DIR%/net.vqd") << 0
                                        << QStringList{"Образ прибора: FF0FD1FFD3A6FF", "Сохранено в файл"}
                                        << QStringList{} << QByteArray("FF0FD1FFD3A6FF");
        QTest::addRow("write, %s", over)
            << rfc2217 << args("write FFFF00FF7EFFFF --port %PORT%") << 0
            << QStringList{"Данные записаны в прибор"} << QStringList{} << QByteArray("FFFF00FF7EFFFF");
        QTest::addRow("verify, equal, %s", over)
            << rfc2217 << args("verify %DIR%/net-panel.vqd --port %PORT%") << 0
            << QStringList{"Прибор и файл совпадают."} << QStringList{} << QByteArray("FF0FD1FFD3A6FF");
        QTest::addRow("verify, different, %s", over)
            << rfc2217 << args("verify %DIR%/factory.vqd --port %PORT%") << 1
            << QStringList{"Прибор и файл различаются (файл → прибор):"} << QStringList{}
            << QByteArray("FF0FD1FFD3A6FF");
        QTest::addRow("monitor, %s", over) << rfc2217 << args("monitor --port %PORT% --seconds 3") << 0
                                           << QStringList{"Итог, COM1 (%ADDRESS%)", "  ответ\n"}
                                           << QStringList{} << QByteArray("FF0FD1FFD3A6FF");
        QTest::addRow("read, nobody listens, %s", over)
            << rfc2217 << args("read --port 1=%NOBODY%") << 3 << QStringList{}
            << QStringList{"Невозможно открыть COM1", "в соединении отказано"}
            << QByteArray("FF0FD1FFD3A6FF");
    }
}

void TestCli::overTheNetwork() {
    QFETCH(bool, rfc2217);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(QByteArray, panelAfter);

    PanelSimOptions o;
    o.image = image("FF0FD1FFD3A6FF");
    o.periodMs = 40;
    o.answerTimeoutMs = 1000;
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    writeFile(path("net-panel.vqd"), encodeParameterFile(o.image).value());
    Ser2netFixture ser2net(sim.slavePath());
    QVERIFY2(ser2net.start(), qPrintable(ser2net.errorString()));
    sim.start();
    const QString address = rfc2217 ? ser2net.rfc2217Address() : ser2net.rawAddress();
    const QString nobody = QStringLiteral("%1://127.0.0.1:%2")
                               .arg(rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
                               .arg(Ser2netFixture::freePort());
    for (QString& a : args) {
        a.replace(QStringLiteral("%NOBODY%"), nobody);
    }
    for (QString& piece : out) {
        piece.replace(QStringLiteral("%ADDRESS%"), address);
    }

    const CliRun run = runCli(expand(args, dir_.path(), address));
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run)));
    verifyContains(run.out, out, run);
    verifyContains(run.err, err, run);
    QCOMPARE(sim.panel().image(), image(panelAfter.constData()));
    QCOMPARE(sim.figures().invalidAnswers, 0);
    if (exitCode == 0) {
        QVERIFY(sim.figures().validAnswers > 0);
    }
    if (args.contains(QStringLiteral("-o"))) {
        const ParameterFileLoad saved = loadParameterFile(path("net.vqd"));
        QVERIFY(saved.ok());
        QCOMPARE(saved.image, image("FF0FD1FFD3A6FF"));
    }
}

void TestCli::readSavesAFileTheWindowLoads() {
    PanelSimOptions o;
    o.periodMs = 40;
    o.answerTimeoutMs = 1000;
    o.image = image("0123456789ABCD");
    PanelSimulator sim(o);
    sim.start();
    const QString file = path("read.vqd");
    const CliRun run =
        runCli({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("1=") + sim.slavePath(),
                QStringLiteral("-o"), file, QStringLiteral("--title"), QStringLiteral("Объект №5, щит 2")});
    QVERIFY2(run.exitCode == 0, qPrintable(describeRun(run)));
    QVERIFY(run.out.contains(QStringLiteral("Сохранено в файл")));
    const ParameterFileLoad loaded = loadParameterFile(file);
    QVERIFY(loaded.ok());
    QCOMPARE(loaded.image, image("0123456789ABCD"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readLine(), QByteArray("\xCE\xE1\xFA\xE5\xEA\xF2 \xB9"
                                      "5, \xF9\xE8\xF2 2\r\n")); // Windows-1251

    // A title that would break the file is refused before the panel is asked.
    const CliRun bad =
        runCli({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("1=") + sim.slavePath(),
                QStringLiteral("-o"), path("bad-title.vqd"), QStringLiteral("--title"),
                QStringLiteral("line\nbreak")});
    QVERIFY2(bad.exitCode == 2, qPrintable(describeRun(bad)));
    QVERIFY(!QFile::exists(path("bad-title.vqd")));

    // Characters the file's code page lacks: refused and named, unless "?" is agreed to with --lossy.
    const QStringList foreign{QStringLiteral("read"),
                              QStringLiteral("--port"),
                              QStringLiteral("1=") + sim.slavePath(),
                              QStringLiteral("-o"),
                              path("foreign.vqd"),
                              QStringLiteral("--title"),
                              QStringLiteral("Объект Łódź 日本 €")};
    const CliRun refused = runCli(foreign);
    QVERIFY2(refused.exitCode == 2, qPrintable(describeRun(refused)));
    verifyContains(
        refused.err,
        {QStringLiteral("нет символов: Ł (U+0141), ó (U+00F3), ź (U+017A), 日 (U+65E5), 本 (U+672C);"),
         QStringLiteral("--lossy")},
        refused);
    QVERIFY(refused.out.isEmpty());
    QVERIFY(!QFile::exists(path("foreign.vqd")));
    const CliRun lossy = runCli(foreign + QStringList{QStringLiteral("--lossy")});
    QVERIFY2(lossy.exitCode == 0, qPrintable(describeRun(lossy)));
    QVERIFY(loadParameterFile(path("foreign.vqd")).ok());
    QFile saved(path("foreign.vqd"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readLine(), QByteArray("\xCE\xE1\xFA\xE5\xEA\xF2 ??d? ?? \x88\r\n")); // € is 0x88
}

void TestCli::readNeverReplacesWhatIsNoFile_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("named");
    QTest::newRow("a pipe") << QStringLiteral("fifo") << QStringLiteral("именованный канал");
    // mknod c 1 3: a node of the system's /dev/null. Only root may make one, and only
    // root's save could have replaced /dev/null itself.
    QTest::newRow("a character device") << QStringLiteral("null") << QStringLiteral("символьное устройство");
}

void TestCli::readNeverReplacesWhatIsNoFile() {
    QFETCH(QString, what);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QByteArray native = QFile::encodeName(target);
    if (what == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        QSKIP("making a device node needs root");
    }
    struct stat before {};
    QVERIFY(::lstat(native.constData(), &before) == 0);
    PanelSimOptions o;
    o.periodMs = 40;
    PanelSimulator sim(o);
    sim.start();
    const CliRun run = runCli({QStringLiteral("read"), QStringLiteral("--port"),
                               QStringLiteral("1=") + sim.slavePath(), QStringLiteral("-o"), target});
    QVERIFY2(run.exitCode == 5, qPrintable(describeRun(run)));
    QVERIFY2(run.err.contains(QStringLiteral("Файл %1 не записан: Это не обычный файл, а %2: он не заменён.")
                                  .arg(target, named)),
             qPrintable(describeRun(run)));
    QVERIFY(!run.out.contains(QStringLiteral("Сохранено")));
    struct stat after {};
    QVERIFY(::lstat(native.constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("target")});
}

// --- Ctrl+C and SIGTERM -----------------------------------------------------------------------------

void TestCli::interruptEndsTheWaitCleanly_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestCli::interruptEndsTheWaitCleanly() {
    QFETCH(int, signalNumber);
    PanelSimOptions o;
    o.silent = true;
    PanelSimulator sim(o);
    sim.start();
    const QString file = path("interrupted.vqd");
    bool sawOpen = false;
    bool sawClosed = false;
    const CliRun run =
        runCli({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("1=") + sim.slavePath(),
                QStringLiteral("--rounds"), QStringLiteral("100"), QStringLiteral("-o"), file},
               [&](QProcess& p) {
                   // Once the program waits on the open port, it is told to stop.
                   sawOpen = QTest::qWaitFor([&] { return sim.lineOpen(); }, 20000);
                   QTest::qWait(300);
                   ::kill(static_cast<pid_t>(p.processId()), signalNumber);
                   sawClosed = QTest::qWaitFor([&] { return !sim.lineOpen(); }, 20000);
               });
    QVERIFY(sawOpen);
    QVERIFY(sawClosed);
    QCOMPARE(run.status, QProcess::NormalExit); // ended by itself, not killed by the signal
    QVERIFY2(run.exitCode == 128 + signalNumber, qPrintable(describeRun(run)));
    QVERIFY(run.err.contains(QStringLiteral("Прервано; порт закрыт.")));
    QVERIFY(!QFile::exists(file));
}

// --- describe, diff, check and the command line ------------------------------------------------------

void TestCli::withFiles_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QString>("err");

    const auto args = [](const char* text) { return QString::fromUtf8(text).split(QLatin1Char(' ')); };
    // check: the verdict and its reason, every reason a file is refused for.
    QTest::newRow("check, saved file") << args("check %DIR%/factory.vqd") << 0
                                       << QStringList{"Файл в порядке: образ A20FD193D3A601"} << QString();
    QTest::newRow("check, 12 digits") << args("check %DIR%/short.vqd") << 0
                                      << QStringList{"Файл в порядке: образ A20FD193D3A600"} << QString();
    QTest::newRow("check, too large")
        << args("check %DIR%/big.vqd") << 5 << QStringList{"файл больше 10067 байт"} << QString();
    QTest::newRow("check, image line length")
        << args("check %DIR%/line13.vqd") << 5 << QStringList{"не 12 и не 14 символов"} << QString();
    QTest::newRow("check, digest line length")
        << args("check %DIR%/digest63.vqd") << 5 << QStringList{"длиной не 64 символа"} << QString();
    QTest::newRow("check, not hexadecimal")
        << args("check %DIR%/nothex.vqd") << 5 << QStringList{"не шестнадцатеричные цифры"} << QString();
    QTest::newRow("check, digest mismatch")
        << args("check %DIR%/edited.vqd") << 5 << QStringList{"контрольная сумма не совпадает"} << QString();
    QTest::newRow("check, missing file")
        << args("check %DIR%/missing.vqd") << 5 << QStringList{"Не удаётся прочитать файл", "missing.vqd"}
        << QString();
    QTest::newRow("check, a folder") << args("check %DIR%/folder.vqd") << 5
                                     << QStringList{"Не удаётся прочитать файл"} << QString();
    // A pipe without a writer: opened to read, it would keep the program waiting for good.
    QTest::newRow("check, a pipe") << args("check %DIR%/pipe.vqd") << 5
                                   << QStringList{"Не удаётся прочитать файл",
                                                  "pipe.vqd: Это не обычный файл, "
                                                  "а именованный канал."}
                                   << QString();
    // A hexadecimal argument is an image, never a file.
    QTest::newRow("check takes files only")
        << args("check A20FD193D3A601") << 5 << QStringList{"Не удаётся прочитать файл A20FD193D3A601"}
        << QString();

    // describe: every option as the options view names it, and the jumper fields.
    QTest::newRow("describe, factory file")
        << args("describe %DIR%/factory.vqd") << 0
        << QStringList{"Образ A20FD193D3A601, вариант прошивки 1",
                       "Задержка на вход/выход: 15/30 c",
                       "Параметры СПИ\n  Вариант СПИ: Без ВЧ уплотнения или ОРБИС-3",
                       "Параметры ШС 1 / Тип: Охранный",
                       "ШС1, верхнее поле (П5 снята): 0111",
                       "Параметры СПИ, нижнее поле (П5 установлена): 1111"}
        << QString();
    QTest::newRow("describe, hexadecimal, marks what is not factory")
        << QStringList{"describe", "11 22 33 44 55 66 FF"} << 0
        << QStringList{"Образ 112233445566FF", "Задержка на вход/выход: 30/60 с  *",
                       "Вариант СПИ: КАЛИПС-3  *"}
        << QString();
    QTest::newRow("describe, variant 0 hides the transmission page")
        << args("describe A20FD193D3A601 --variant 0") << 0
        << QStringList{"вариант прошивки 0", "Параметры СПИ\n  (страница скрыта"} << QString();
    QTest::newRow("describe, bad file")
        << args("describe %DIR%/edited.vqd") << 5 << QStringList{} << "Нарушен формат файла";
    QTest::newRow("describe, a pipe") << args("describe %DIR%/pipe.vqd") << 5 << QStringList{}
                                      << "pipe.vqd: Это не обычный файл, а именованный канал.";
    QTest::newRow("describe, 13 digits are a file name")
        << args("describe A20FD193D3A60") << 5 << QStringList{} << "Не удаётся прочитать файл A20FD193D3A60";

    // diff: A → B.
    QTest::newRow("diff, equal") << args("diff %DIR%/factory.vqd A20FD193D3A601") << 0
                                 << QStringList{"Конфигурации совпадают."} << QString();
    QTest::newRow("diff, different")
        << args("diff %DIR%/factory.vqd %DIR%/other.vqd") << 1
        << QStringList{"A20FD193D3A601 → 112233445566FF",
                       "Общие и дополнительные параметры / Задержка на вход/выход: 15/30 c → 30/60 с",
                       "Параметры СПИ / Вариант СПИ: Без ВЧ уплотнения или ОРБИС-3 → КАЛИПС-3",
                       "Перемычки / ШС4, нижнее поле (П5 установлена): 1010 → 1001"}
        << QString();
    QTest::newRow("diff, byte 6 only") << args("diff %DIR%/factory.vqd %DIR%/byte6.vqd") << 1
                                       << QStringList{"Параметры СПИ / Вариант СПИ"} << QString();
    QTest::newRow("diff, second file bad") << args("diff %DIR%/factory.vqd %DIR%/nothex.vqd") << 5
                                           << QStringList{} << "не шестнадцатеричные цифры";

    // Usage errors.
    QTest::newRow("no command") << QStringList{} << 2 << QStringList{} << "не указана команда";
    QTest::newRow("unknown command") << args("erase") << 2 << QStringList{} << "неизвестная команда: erase";
    QTest::newRow("unknown option") << args("describe A20FD193D3A601 --colour") << 2 << QStringList{}
                                    << "ppkop-cli describe --help";
    QTest::newRow("variant 2") << args("describe A20FD193D3A601 --variant 2") << 2 << QStringList{}
                               << "--variant: ожидается 0 или 1";
    QTest::newRow("diff, one argument")
        << args("diff A20FD193D3A601") << 2 << QStringList{} << "ожидается аргументов: 2, дано: 1";
    QTest::newRow("read without a port") << args("read") << 2 << QStringList{} << "не указан порт";
    QTest::newRow("read, port 257") << args("read --port 257") << 2 << QStringList{} << "от 1 до 256";
    QTest::newRow("read, two ports") << args("read --port 1 --port 2") << 2 << QStringList{}
                                     << "только один раз";
    QTest::newRow("read, rounds 0") << args("read --port 1 --rounds 0") << 2 << QStringList{} << "--rounds";
    QTest::newRow("title without a file") << args("read --port 1 --title x") << 2 << QStringList{} << "-o";
    QTest::newRow("monitor, no seconds")
        << args("monitor --port 1 --seconds 0") << 2 << QStringList{} << "--seconds";
    // Output that cannot be written: exit 5, over a success and over a verdict, said on standard error; a
    // failure told about already keeps its own exit. Closed, it fails as closed (EBADF).
    const QString outputLost = QStringLiteral("ppkop-cli: Не удаётся записать в стандартный вывод: ");
    const QString outputClosed = outputLost + QStringLiteral("неверный дескриптор файла");
    QTest::newRow("describe, standard output full")
        << args("describe A20FD193D3A601 >/dev/full") << 5 << QStringList{} << outputLost;
    QTest::newRow("describe, standard output closed")
        << args("describe A20FD193D3A601 >&-") << 5 << QStringList{} << outputClosed;
    QTest::newRow("diff, different, standard output full")
        << args("diff %DIR%/factory.vqd %DIR%/other.vqd >/dev/full") << 5 << QStringList{} << outputLost;
    QTest::newRow("help, standard output closed") << args("--help >&-") << 5 << QStringList{} << outputClosed;
    QTest::newRow("check --json, standard output full, bad file")
        << args("check %DIR%/edited.vqd --json >/dev/full") << 5 << QStringList{} << outputLost;
    QTest::newRow("help of a command") << args("write --help") << 0
                                       << QStringList{"ppkop-cli write ФАЙЛ.vqd|ОБРАЗ --port N",
                                                      "Коды завершения:", "10 попыток до 50 тактов"}
                                       << QString();
}

void TestCli::withFiles() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, err);
    const CliRun run = runCli(expand(args, dir_.path(), QString()));
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run)));
    verifyContains(run.out, out, run);
    verifyContains(run.err, err.isEmpty() ? QStringList{} : QStringList{err}, run);
    if (exitCode == 2) {
        QVERIFY(run.out.isEmpty());
    }
}

void TestCli::jsonForScripts() {
    const auto json = [&](const QStringList& args, int exitCode) {
        const CliRun run = runCli(expand(args, dir_.path(), QString()));
        [&] { QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run))); }();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        [&] { QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(run.out)); }();
        return doc.object();
    };
    const QJsonObject described = json({"describe", "%DIR%/other.vqd", "--json"}, 0);
    QCOMPARE(described.value("image").toString(), QStringLiteral("112233445566FF"));
    QCOMPARE(described.value("jumperFields").toArray().size(), 14);
    QCOMPARE(described.value("jumperFields").toArray().at(0).toObject().value("text").toString(),
             QStringLiteral("0111"));
    const QJsonArray options = described.value("options").toArray();
    QVERIFY(options.size() > 40);
    QCOMPARE(options.at(0).toObject().value("shown").toString(), QStringLiteral("30/60 с"));
    QCOMPARE(options.at(0).toObject().value("factory").toBool(), false);

    const QJsonObject diff = json({"diff", "%DIR%/factory.vqd", "%DIR%/byte6.vqd", "--json"}, 1);
    QCOMPARE(diff.value("equal").toBool(), false);
    QCOMPARE(diff.value("jumperFields").toArray().size(), 2); // the two fields of byte 6
    QCOMPARE(diff.value("options").toArray().at(0).toObject().value("page").toString(),
             QStringLiteral("Параметры СПИ"));

    const QJsonObject good = json({"check", "%DIR%/factory.vqd", "--json"}, 0);
    QCOMPARE(good.value("ok").toBool(), true);
    QCOMPARE(good.value("image").toString(), QStringLiteral("A20FD193D3A601"));
    const QJsonObject bad = json({"check", "%DIR%/digest63.vqd", "--json"}, 5);
    QCOMPARE(bad.value("fault").toString(), QStringLiteral("digest-line-length"));

    PanelSimOptions o;
    o.periodMs = 40;
    o.answerTimeoutMs = 1000;
    o.variant = 0;
    PanelSimulator sim(o);
    sim.start();
    const QJsonObject read = json({"read", "--port", "1=" + sim.slavePath(), "--json"}, 0);
    QCOMPARE(read.value("image").toString(), QStringLiteral("A20FD193D3A601"));
    QCOMPARE(read.value("variant").toInt(), 0);
    QCOMPARE(read.value("exchangedBytes").toInt(), 6);
    QCOMPARE(read.value("port").toString(), QStringLiteral("COM1"));
    QVERIFY(!read.contains("file"));

    // With -o the result comes after the save and says what became of the file.
    const QJsonObject saved =
        json({"read", "--port", "1=" + sim.slavePath(), "--json", "-o", "%DIR%/json.vqd"}, 0);
    QCOMPARE(saved.value("file").toString(), path("json.vqd"));
    QCOMPARE(saved.value("saved").toBool(), true);
    QVERIFY(!saved.contains("saveError"));
    QVERIFY(loadParameterFile(path("json.vqd")).ok());
    const QJsonObject unsaved =
        json({"read", "--port", "1=" + sim.slavePath(), "--json", "-o", "%DIR%/no-folder/json.vqd"}, 5);
    QCOMPARE(unsaved.value("file").toString(), path("no-folder/json.vqd"));
    QCOMPARE(unsaved.value("saved").toBool(true), false);
    QVERIFY(!unsaved.value("saveError").toString().isEmpty());
    QCOMPARE(unsaved.value("image").toString(), QStringLiteral("A20FD193D3A601"));
}

void TestCli::portsShowsTheMapping() {
    PanelSimulator sim;
    QString error;
    const QString folder = path("ports");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY2(sim.linkAsPort(folder, 3, &error), qPrintable(error));
    const QStringList args = {"ports", "--port-dir", folder, "--port", "7=" + path("no-tty"), "--json"};
    const CliRun run = runCli(args);
    QVERIFY2(run.exitCode == 0, qPrintable(describeRun(run)));
    const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(o.value("portFolder").toString(), folder);
    QMap<int, QJsonObject> byNumber;
    for (const QJsonValue& m : o.value("mappings").toArray()) {
        byNumber.insert(m.toObject().value("number").toInt(), m.toObject());
    }
    QCOMPARE(byNumber.value(3).value("source").toString(), QStringLiteral("port-folder"));
    QCOMPARE(byNumber.value(3).value("resolved").toString(), QFileInfo(sim.slavePath()).canonicalFilePath());
    QCOMPARE(byNumber.value(7).value("source").toString(), QStringLiteral("override"));
    QVERIFY(byNumber.value(7).value("resolved").isNull()); // nothing there
    QVERIFY(!byNumber.contains(4)); // a built-in number that reaches no port is not listed

    const CliRun text = runCli(args.mid(0, args.size() - 1));
    QVERIFY(text.out.contains(QStringLiteral("COM3 → %1/COM3 → ").arg(folder)));
    QVERIFY(text.out.contains(QStringLiteral("COM7 → %1 (--port) — нет устройства").arg(path("no-tty"))));
}

// The verdicts of the diagnostics window: a free pseudo-terminal, one another program holds, a device
// that is not there, and one that only an opening finds wanting (a pseudo-terminal whose slave side was
// never unlocked: it looks fine, and the kernel refuses to open it).
void TestCli::portsTellWhichCanBeOpened() {
    PanelSimulator free;
    PanelSimulator held;
    QString error;
    const QString folder = path("verdict-ports");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY2(free.linkAsPort(folder, 3, &error), qPrintable(error));
    QVERIFY2(held.linkAsPort(folder, 5, &error), qPrintable(error));
    Fd holder{::open(QFile::encodeName(held.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)};
    QVERIFY(holder.fd >= 0);
    QCOMPARE(::flock(holder.fd, LOCK_EX | LOCK_NB), 0); // as a serial program's opening locks it
    Fd locked{::posix_openpt(O_RDWR | O_NOCTTY)};
    QVERIFY(locked.fd >= 0);
    QCOMPARE(::grantpt(locked.fd), 0);
    const QString lockedSlave = QString::fromLocal8Bit(::ptsname(locked.fd));
    // Network ports: one that listens (in the port folder), one where nothing listens, a name that
    // does not resolve.
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost));
    QTcpServer gone;
    QVERIFY(gone.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(gone.serverPort());
    gone.close();
    const QString listeningAddress = QStringLiteral("tcp://127.0.0.1:%1").arg(listening.serverPort());
    QCOMPARE(::symlink(QFile::encodeName(listeningAddress).constData(),
                       QFile::encodeName(folder + QStringLiteral("/COM9")).constData()),
             0);
    const QStringList args = {"ports",
                              "--port-dir",
                              folder,
                              "--port",
                              "7=" + path("no-tty"),
                              "--port",
                              "8=" + lockedSlave,
                              "--port",
                              "10=" + refused,
                              "--port",
                              "11=" + QString(refused).replace("tcp://", "rfc2217://")};
    // (A name that is not found: tst_cli_network, where the look-up cannot leave the machine.)
    const QString pid = QString::number(QCoreApplication::applicationPid());

    struct Case {
        bool open;
        int number;
        const char* code;
        QString text; // what the human output says after the mapping
    };
    const QList<Case> cases = {
        {false, 3, "can-open", "можно открыть"},
        {false, 5, "in-use", "занят: процесс " + pid + " (tst_cli)"},
        {false, 7, "no-device", "нет устройства"},
        {false, 8, "can-open", "можно открыть"},
        {true, 3, "can-open", "можно открыть"},
        {true, 5, "in-use", "занят: процесс " + pid + " (tst_cli)"},
        {true, 7, "no-device", "нет устройства"},
        {true, 8, "other", "ошибка: "},
        {false, 9, "network-not-checked", "сетевой порт: проверяется только открытием"},
        {true, 9, "can-open", "можно открыть"},
        {false, 10, "network-not-checked", "сетевой порт: проверяется только открытием"},
        {true, 10, "connection-refused", "в соединении отказано"},
        {false, 11, "network-not-checked", "сетевой порт: проверяется только открытием"},
        {true, 11, "connection-refused", "в соединении отказано"},
    };
    for (const bool open : {false, true}) {
        const QStringList probeArgs = open ? args + QStringList{"--open"} : args;
        const CliRun text = runCli(probeArgs);
        QVERIFY2(text.exitCode == 0, qPrintable(describeRun(text)));
        const CliRun json = runCli(probeArgs + QStringList{"--json"});
        QVERIFY2(json.exitCode == 0, qPrintable(describeRun(json)));
        const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(o.value("check").toString(), QString::fromLatin1(open ? "open" : "look"));
        QMap<int, QJsonObject> byNumber;
        for (const QJsonValue& m : o.value("mappings").toArray()) {
            byNumber.insert(m.toObject().value("number").toInt(), m.toObject());
        }
        for (const Case& c : cases) {
            if (c.open != open) {
                continue;
            }
            const QString name = QStringLiteral("COM%1").arg(c.number);
            const QRegularExpression line(
                QStringLiteral("^  %1 → .* — %2").arg(name, QRegularExpression::escape(c.text)),
                QRegularExpression::MultilineOption);
            QVERIFY2(line.match(text.out).hasMatch(), qPrintable(name + QLatin1Char('\n') + text.out));
            const QJsonObject verdict = byNumber.value(c.number).value("verdict").toObject();
            QVERIFY2(verdict.value("code").toString() == QLatin1String(c.code),
                     qPrintable(name + QLatin1Char(' ') + QJsonDocument(verdict).toJson()));
            QVERIFY(verdict.value("detail").toString().startsWith(c.text));
            QVERIFY(!verdict.value("text").toString().isEmpty());
        }
        QCOMPARE(byNumber.value(5).value("verdict").toObject().value("pid").toInteger(),
                 QCoreApplication::applicationPid());
        QCOMPARE(byNumber.value(5).value("verdict").toObject().value("process").toString(),
                 QStringLiteral("tst_cli"));
        // The fields a script already reads stay as they were.
        QCOMPARE(byNumber.value(3).value("source").toString(), QStringLiteral("port-folder"));
        QVERIFY(byNumber.value(7).value("resolved").isNull());
        QVERIFY(!byNumber.value(3).contains("protocol"));
        // A network port is named by its address, with its protocol.
        QCOMPARE(byNumber.value(9).value("device").toString(), listeningAddress);
        QCOMPARE(byNumber.value(9).value("source").toString(), QStringLiteral("port-folder"));
        QVERIFY(byNumber.value(9).value("resolved").isNull());
        QCOMPARE(byNumber.value(9).value("protocol").toString(), QStringLiteral("tcp"));
        QCOMPARE(byNumber.value(11).value("protocol").toString(), QStringLiteral("rfc2217"));
        QCOMPARE(byNumber.value(11).value("description").toString(),
                 QStringLiteral("сетевой порт, RFC 2217 (линию настраивает программа)"));
        QVERIFY2(text.out.contains(QStringLiteral("  COM9 → %1 [сетевой порт, TCP (без управления линией)] "
                                                  "(папка портов) — ")
                                       .arg(listeningAddress)),
                 qPrintable(text.out));
    }
    // The opening check let go of the free port: the panel's line is closed again.
    QVERIFY(!free.lineOpen());
}

// --- monitor: the link's trace live, the figures at the end --------------------------------------------

void TestCli::monitorPrintsTheLinkAsItHappens_data() {
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("signalNumber"); // 0: the run ends by --seconds
    QTest::newRow("text, --seconds") << false << 0;
    QTest::newRow("text, Ctrl+C") << false << int(SIGINT);
    QTest::newRow("JSON, SIGTERM") << true << int(SIGTERM);
}

void TestCli::monitorPrintsTheLinkAsItHappens() {
    QFETCH(bool, json);
    QFETCH(int, signalNumber);
    PanelSimOptions o;
    o.periodMs = 0; // one frame at a time, each once the last one is answered
    o.answerTimeoutMs = 30000;
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    QStringList args = {"monitor", "--port", "1=" + sim.slavePath()};
    if (signalNumber == 0) {
        args << "--seconds"
             << "4";
    }
    if (json) {
        args << "--json";
    }
    const QString answerLine = json ? QStringLiteral("\"verdict\":\"answer\"") : QStringLiteral("  ответ\n");
    QString live; // what the program printed while it ran
    bool drove = false;
    bool seenLive = false;
    const CliRun run = runCli(args, [&](QProcess& p) {
        const auto answered = [&](const std::function<bool()>& send) {
            const int before = sim.figures().validAnswers;
            return QTest::qWaitFor([&] { return sim.lineOpen(); }, 20000) && send() &&
                   QTest::qWaitFor([&] { return sim.figures().validAnswers == before + 1; }, 20000);
        };
        drove = answered([&] { return sim.sendPoll(); }) &&
                // One run of garbage in two pieces, ticks apart: the line shows all five bytes.
                answered([&] {
                    const bool first = sim.sendGarbage(3);
                    QTest::qWait(60);
                    return first && sim.sendGarbage(2) && sim.sendData();
                }) &&
                answered([&] { return sim.sendCorrupted() && sim.sendPoll(); }) && answered([&] {
                    sim.setVariant(0);
                    return sim.sendData();
                }) &&
                answered([&] { return sim.sendData(); }) && answered([&] { return sim.sendPoll(); });
        if (signalNumber == 0) {
            return;
        }
        // Every answer is on the program's output while it still runs.
        seenLive = QTest::qWaitFor(
            [&] {
                live += QString::fromUtf8(p.readAllStandardOutput());
                return live.count(answerLine) == sim.figures().validAnswers;
            },
            20000);
        ::kill(static_cast<pid_t>(p.processId()), signalNumber);
    });
    QVERIFY(drove);
    QVERIFY(signalNumber == 0 || seenLive);
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == (signalNumber ? 128 + signalNumber : 0), qPrintable(describeRun(run)));
    const QString out = live + run.out;

    sim.finish();
    const LinkFigures& f = sim.figures();
    QCOMPARE(f.validAnswers, 6);
    QCOMPARE(f.invalidAnswers + f.missingAnswers, 0);
    QCOMPARE(f.garbageBytes, 5);
    // What each event became, as the lines say it, against what the panel sent.
    QMap<QString, int> verdicts;
    QStringList garbage;
    QJsonObject summary;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (json) {
            QJsonParseError error{};
            const QJsonObject e = QJsonDocument::fromJson(line.toUtf8(), &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
            if (e.value("type") == QLatin1String("summary")) {
                summary = e;
            } else if (e.value("type") == QLatin1String("event")) {
                ++verdicts[e.value("verdict").toString()];
                if (e.value("verdict") == QLatin1String("resynchronised")) {
                    garbage << e.value("bytes").toString();
                }
            }
            continue;
        }
        static const QRegularExpression event(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  (<-|->)  ([0-9a-f ]+)  (.+)$"));
        const QRegularExpressionMatch m = event.match(line);
        if (m.hasMatch()) {
            ++verdicts[m.captured(3)];
            if (m.captured(3) == QStringLiteral("пропущены (ресинхронизация)")) {
                garbage << m.captured(2);
            }
        }
    }
    const auto count = [&](const char* code, const char* text) { return verdicts.value(json ? code : text); };
    QCOMPARE(count("answered", "кадр, отвечен"), f.pollFrames + f.dataFrames - 1);
    QCOMPARE(count("variant-switch", "смена варианта прошивки, отвечен"), 1);
    QCOMPARE(count("answer", "ответ"), f.validAnswers);
    QCOMPARE(count("bad-check", "неверный контрольный байт"), f.badFrames);
    QCOMPARE(garbage.size(), 1);
    QCOMPARE(garbage.constFirst().split(QLatin1Char(' ')).size(), 5);

    const int dropped = f.garbageBytes + f.badFrameBytes;
    if (json) {
        QCOMPARE(summary.value("pollFrames").toInt(), f.pollFrames);
        QCOMPARE(summary.value("dataFrames").toArray().at(0).toInt(), f.dataFramesByVariant[0]);
        QCOMPARE(summary.value("dataFrames").toArray().at(1).toInt(), f.dataFramesByVariant[1]);
        QCOMPARE(summary.value("answersSent").toInt(), f.validAnswers);
        QCOMPARE(summary.value("resyncs").toInt(), f.badFrames);
        QCOMPARE(summary.value("bytesDropped").toInt(), dropped);
        QCOMPARE(summary.value("badFrames").toInt(), f.badFrames);
        QCOMPARE(summary.value("variant").toInt(), 0);
        QCOMPARE(summary.value("variantSwitches").toInt(), 1);
        QCOMPARE(summary.value("latency").toObject().value("frames").toInt(), f.validAnswers);
        QVERIFY(summary.value("latency").toObject().value("maxMs").toDouble() > 0);
    } else {
        verifyContains(out,
                       {QStringLiteral("Итог, COM1 (%1)").arg(sim.slavePath()),
                        QStringLiteral("  Вариант прошивки: 0\n"),
                        QStringLiteral("  Принято кадров: опрос %1, данные: вариант 0 — %2, вариант 1 — %3, ")
                            .arg(f.pollFrames)
                            .arg(f.dataFramesByVariant[0])
                            .arg(f.dataFramesByVariant[1]),
                        QStringLiteral("  Отправлено ответов: %1\n").arg(f.validAnswers),
                        QStringLiteral("  Ресинхронизации приёмника: %1, отброшено байтов %2 из ")
                            .arg(f.badFrames)
                            .arg(dropped),
                        QStringLiteral("  Ошибки контрольного байта: %1\n").arg(f.badFrames),
                        QStringLiteral("  Смены варианта прошивки: 1\n"),
                        QStringLiteral("(последние %1 кадров").arg(f.validAnswers)},
                       run);
    }
    if (signalNumber) {
        QVERIFY(run.err.contains(QStringLiteral("Прервано; порт закрыт.")));
    }
}

// --- The site book: --site on the panel's commands, and ppkop-cli site --------------------------------

namespace {

const QString SiteName = QStringLiteral("Школа");

// Runs statements on a book's file through a connection of the test's own, as someone editing the file
// by hand would.
void tamper(const QString& path, const QString& statement) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Every outcome of a panel command given --site leaves exactly one entry in the site's journal, with the
// images the operation concerned; a read and a confirmed write store the configuration too.
void TestCli::siteJournalsEveryPanelOutcome_data() {
    QTest::addColumn<PanelSetup>("panel");
    QTest::addColumn<bool>("readFirst"); // the site's panel read (and journalled) before
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("signalNumber"); // sent once the port is open, 0 for none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("snapshots");

    const PanelSetup v1;
    PanelSetup refusing;
    refusing.refuseWrites = true;
    PanelSetup silent;
    silent.silent = true;
    QTest::newRow("read") << v1 << false << "read --port %PORT%" << 0 << 0 << "read"
                          << "done"
                          << ""
                          << "A20FD193D3A601" << 1;
    // What the panel held before the write is the configuration last read from it.
    QTest::newRow("write confirmed, after a read")
        << v1 << true << "write 112233445566FF --port %PORT%" << 0 << 0 << "write"
        << "done"
        << "A20FD193D3A601"
        << "112233445566FF" << 2;
    // What the panel held before a write is what it reported before the write: unknown when it said
    // nothing.
    QTest::newRow("write refused") << refusing << false << "write %DIR%/other.vqd --port %PORT%" << 0 << 1
                                   << "write"
                                   << "refused"
                                   << "A20FD193D3A601"
                                   << "112233445566FF" << 0;
    QTest::newRow("read, no answer") << silent << false << "read --port %PORT%" << 0 << 4 << "read"
                                     << "no-answer"
                                     << ""
                                     << "" << 0;
    QTest::newRow("write, no answer")
        << silent << false << "write 112233445566FF --port %PORT%" << 0 << 4 << "write"
        << "no-answer"
        << ""
        << "112233445566FF" << 0;
    QTest::newRow("read interrupted")
        << silent << false << "read --port %PORT% --rounds 100" << int(SIGINT) << 130 << "read"
        << "cancelled"
        << ""
        << "" << 0;
    QTest::newRow("verify, different")
        << v1 << false << "verify %DIR%/other.vqd --port %PORT%" << 0 << 1 << "verify"
        << "done"
        << "112233445566FF"
        << "A20FD193D3A601" << 0;
    QTest::newRow("port cannot be opened") << v1 << false << "read --port 9=%DIR%/no-tty" << 0 << 3 << "read"
                                           << "error"
                                           << ""
                                           << "" << 0;
}

void TestCli::siteJournalsEveryPanelOutcome() {
    QFETCH(PanelSetup, panel);
    QFETCH(bool, readFirst);
    QFETCH(QString, args);
    QFETCH(int, signalNumber);
    QFETCH(int, exitCode);
    QFETCH(QString, operation);
    QFETCH(QString, result);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, snapshots);

    static int books = 0;
    const QString bookPath = dir_.filePath(QStringLiteral("outcome-%1.sqlite").arg(++books));
    const QStringList site{QStringLiteral("--site"), SiteName, QStringLiteral("--book"), bookPath};
    const CliRun added =
        runCli({QStringLiteral("site"), QStringLiteral("add"), SiteName, QStringLiteral("--book"), bookPath});
    QVERIFY2(added.exitCode == 0, qPrintable(describeRun(added)));

    PanelSimOptions o;
    o.image = image(panel.image.constData());
    o.silent = panel.silent;
    o.refuseWrites = panel.refuseWrites;
    o.periodMs = 40;
    o.answerTimeoutMs = 1000;
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    sim.start();
    if (readFirst) {
        const CliRun read = runCli(expand({"read", "--port", "%PORT%"}, dir_.path(), sim.slavePath()) + site);
        QVERIFY2(read.exitCode == 0, qPrintable(describeRun(read)));
    }
    const CliRun run =
        runCli(expand(args.split(QLatin1Char(' ')), dir_.path(), sim.slavePath()) + site, [&](QProcess& p) {
            if (signalNumber) {
                QVERIFY(QTest::qWaitFor([&] { return sim.lineOpen(); }, 20000));
                QTest::qWait(300);
                ::kill(static_cast<pid_t>(p.processId()), signalNumber);
            }
        });
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run)));
    QVERIFY2(!run.err.contains(QStringLiteral("не сохранена")), qPrintable(describeRun(run)));

    book::SiteBook b;
    QVERIFY(!b.open(bookPath));
    const std::optional<book::SiteCard> card = b.site(SiteName);
    QVERIFY(card);
    const qint64 entries = b.journalCount(card->id);
    QCOMPARE(entries, readFirst ? 3 : 2); // "site added", the read before, this operation
    const std::optional<book::JournalEntry> e = b.journalEntry(card->id, entries);
    QVERIFY(e);
    QCOMPARE(book::operationKey(e->operation), operation);
    QCOMPARE(book::resultKey(e->result), result);
    QCOMPARE(book::programKey(e->program), QStringLiteral("cli"));
    QCOMPARE(book::imageText(e->before), before);
    QCOMPARE(book::imageText(e->after), after);
    QCOMPARE(e->port, exitCode == 3 ? QStringLiteral("COM9") : QStringLiteral("COM1"));
    if (exitCode == 3) {
        QVERIFY2(e->reason.contains(QStringLiteral("no-tty")) ||
                     e->reason.contains(QStringLiteral("нет устройства")),
                 qPrintable(e->reason));
    } else {
        QCOMPARE(e->device, sim.slavePath());
    }
    if (operation == QLatin1String("verify")) {
        QVERIFY(!e->changes.empty()); // the file and the panel differ, option by option
    }
    const std::vector<book::Snapshot> stored = b.snapshots(card->id);
    QCOMPARE(int(stored.size()), snapshots);
    if (snapshots > 0) {
        QCOMPARE(stored.front().journalSeq, entries);
        QCOMPARE(book::imageText(stored.front().image), after);
    }
    QVERIFY(b.checkChain(card->id).intact);

    // The journal as the installer reads it: the entry's head line, its port, its images, its changes.
    const CliRun journal = runCli({"site", "journal", SiteName, "--limit", "1", "--book", bookPath});
    QVERIFY2(journal.exitCode == 0, qPrintable(describeRun(journal)));
    QStringList lines{
        QStringLiteral("№ %1  ").arg(entries),
        QStringLiteral("  %1 — %2").arg(book::operationName(e->operation), book::resultName(e->result)),
        QStringLiteral("\n    Порт: %1 (").arg(e->port)};
    if (!before.isEmpty() && !after.isEmpty()) {
        lines << QStringLiteral("\n    Образ: %1 → %2\n").arg(before, after);
    } else if (!after.isEmpty() && operation == QLatin1String("write")) {
        lines << QStringLiteral("\n    Образ: неизвестно → %1\n").arg(after);
    } else if (!after.isEmpty()) {
        lines << QStringLiteral("\n    Образ: %1\n").arg(after);
    }
    for (const book::OptionChange& c : e->changes) {
        lines << QStringLiteral("\n    %1 / %2: %3 → %4\n").arg(c.page, c.option, c.before, c.after);
    }
    verifyContains(journal.out, lines, journal);
}

// The site commands on a book with one site, "Школа", in it: each row runs its steps in order (all but
// the last must succeed) and checks the last one. %BOOK% is the row's book, given to every step that
// names no book of its own (but the bare group, which takes no options).
void TestCli::siteCommands_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<QStringList>("absent"); // from standard output

    QTest::newRow("add, then list")
        << QStringList{"site add Склад --address=пр.Мира,3 --customer=ООО-Ромашка", "site list"} << 0
        << QStringList{"Школа\n", "Склад\n    Адрес: пр.Мира,3\n    Заказчик: ООО-Ромашка\n"} << QStringList{}
        << QStringList{};
    QTest::newRow("list --json") << QStringList{"site list --json"} << 0
                                 << QStringList{"\"name\": \"Школа\"", "\"lastEntry\": \"20"} << QStringList{}
                                 << QStringList{};
    QTest::newRow("show") << QStringList{"site show Школа"} << 0
                          << QStringList{"Объект: Школа\n",
                                         "Журнал: записей 1, пломба 1:", "Сохранённые конфигурации: 0\n",
                                         "Ключи: список не сохранялся\n"}
                          << QStringList{} << QStringList{};
    QTest::newRow("edit, then show --json")
        << QStringList{"site edit Школа --name=Лицей --phone=+7-900", "site show Лицей --json"} << 0
        << QStringList{"\"name\": \"Лицей\"", "\"phone\": \"+7-900\"", "\"journalEntries\": 2"}
        << QStringList{} << QStringList{};
    QTest::newRow("journal, newest first")
        << QStringList{"site edit Школа --notes=ключ-у-вахтёра", "site journal Школа --limit 1"} << 0
        << QStringList{"№ 2  ", "@", "  командная строка  Карточка объекта изменена — выполнено\n"}
        << QStringList{} << QStringList{"№ 1  "};
    QTest::newRow("journal --before --json")
        << QStringList{"site edit Школа --notes=x", "site journal Школа --before 2 --json"} << 0
        << QStringList{"\"seq\": 1", "\"operation\": \"site-add\"", "\"program\": \"cli\""} << QStringList{}
        << QStringList{"\"seq\": 2"};
    QTest::newRow("backup, then list the copy")
        << QStringList{"site backup %BOOK%.copy", "site list --book=%BOOK%.copy"} << 0
        << QStringList{"Школа\n"} << QStringList{} << QStringList{};
    QTest::newRow("add, name taken") << QStringList{"site add Школа"} << 2 << QStringList{}
                                     << QStringList{"ppkop-cli: Объект «Школа» уже есть в книге."}
                                     << QStringList{};
    QTest::newRow("edit, name taken")
        << QStringList{"site add Склад", "site edit Школа --name=Склад"} << 2 << QStringList{}
        << QStringList{"Объект «Склад» уже есть в книге."} << QStringList{};
    QTest::newRow("edit, nothing to change")
        << QStringList{"site edit Школа"} << 2 << QStringList{}
        << QStringList{"site edit: не указано, что изменить", "(ppkop-cli site edit --help)"}
        << QStringList{};
    QTest::newRow("show, unknown site")
        << QStringList{"site show Гараж"} << 2 << QStringList{}
        << QStringList{"ppkop-cli: Объекта «Гараж» нет в книге."} << QStringList{};
    QTest::newRow("journal, unknown site") << QStringList{"site journal Гараж"} << 2 << QStringList{}
                                           << QStringList{"Объекта «Гараж» нет в книге."} << QStringList{};
    QTest::newRow("unknown subcommand")
        << QStringList{"site erase Школа"} << 2 << QStringList{}
        << QStringList{"неизвестная команда группы site: erase (ppkop-cli site --help"} << QStringList{};
    QTest::newRow("group help")
        << QStringList{"site"} << 0
        << QStringList{"Использование: ppkop-cli site КОМАНДА", "  site list ",    "  site check ",
                       "ppkop-cli site КОМАНДА --help",         "Коды завершения", "С книгой объектов"}
        << QStringList{} << QStringList{};
    QTest::newRow("subcommand help") << QStringList{"site check --help"} << 0
                                     << QStringList{"Использование: ppkop-cli site check НАЗВАНИЕ", "--seal",
                                                    "--book"}
                                     << QStringList{} << QStringList{};
    QTest::newRow("subcommand without its site")
        << QStringList{"site show"} << 2 << QStringList{}
        << QStringList{"site show: ожидается аргументов: 1, дано: 0"} << QStringList{};
    QTest::newRow("journal --limit 0") << QStringList{"site journal Школа --limit 0"} << 2 << QStringList{}
                                       << QStringList{"--limit"} << QStringList{};
    QTest::newRow("check, bad seal") << QStringList{"site check Школа --seal 12"} << 2 << QStringList{}
                                     << QStringList{"--seal"} << QStringList{};
    QTest::newRow("read --book without --site")
        << QStringList{"read --port 9=%DIR%/no-tty"} << 2 << QStringList{} << QStringList{"--book", "--site"}
        << QStringList{};
    // The site is looked up before the port: a port that does not exist is never reached.
    QTest::newRow("read, unknown site")
        << QStringList{"read --port 9=%DIR%/no-tty --site Гараж"} << 2 << QStringList{}
        << QStringList{"Объекта «Гараж» нет в книге", "прибор не опрашивался"} << QStringList{};
    QTest::newRow("read, no book")
        << QStringList{"read --port 9=%DIR%/no-tty --site Школа --book %BOOK%.none"} << 2 << QStringList{}
        << QStringList{"Объекта «Школа» нет в книге"} << QStringList{};
}

void TestCli::siteCommands() {
    QFETCH(QStringList, steps);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(QStringList, absent);

    static int books = 0;
    const QString bookPath = dir_.filePath(QStringLiteral("commands-%1.sqlite").arg(++books));
    steps.prepend(QStringLiteral("site add ") + SiteName);
    CliRun run;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QStringList args = expand(steps.at(i).split(QLatin1Char(' ')), dir_.path(), QString());
        for (QString& a : args) {
            a.replace(QStringLiteral("%BOOK%"), bookPath);
        }
        if (!steps.at(i).contains(QStringLiteral("--book")) && steps.at(i) != QLatin1String("site")) {
            args << QStringLiteral("--book") << bookPath;
        }
        run = runCli(args);
        QCOMPARE(run.status, QProcess::NormalExit);
        if (i + 1 < steps.size()) {
            QVERIFY2(run.exitCode == 0, qPrintable(steps.at(i) + QLatin1Char('\n') + describeRun(run)));
        }
    }
    QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run)));
    verifyContains(run.out, out, run);
    verifyContains(run.err, err, run);
    QVERIFY(!QFile::exists(bookPath + QStringLiteral(".none"))); // a panel command makes no book
    for (const QString& piece : absent) {
        QVERIFY2(!run.out.contains(piece), qPrintable(describeRun(run)));
    }
}

// The chain's check: an entry edited by hand is named; a seal written down earlier is confirmed only
// while the journal still leads to it, which the chain alone cannot tell once its last entries are gone.
void TestCli::siteCheckFindsTampering_data() {
    QTest::addColumn<QString>("statement"); // run on the book by hand, after three entries
    QTest::addColumn<QString>("seal");      // "2" or "3": the seal check printed when that entry was the last
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");

    QTest::newRow("intact") << ""
                            << "" << 0 << QStringList{"Журнал объекта «Школа» цел: записей 3, пломба 3:"};
    QTest::newRow("an entry edited") << "UPDATE journal SET subject = 'x' WHERE seq = 2"
                                     << "" << 1
                                     << QStringList{"нарушен начиная с записи № 2", "изменена",
                                                    "целых записей до неё: 1"};
    QTest::newRow("seal of the last entry") << ""
                                            << "3" << 0 << QStringList{"подтверждается: запись № 3"};
    QTest::newRow("seal of an earlier entry") << ""
                                              << "2" << 0 << QStringList{"подтверждается: запись № 2"};
    QTest::newRow("the sealed entry deleted at the end")
        << "DELETE FROM journal WHERE seq = 3"
        << "3" << 1
        << QStringList{"цел: записей 2", "Пломба 3:", "не подтверждается: записи № 3 в журнале нет"};
    QTest::newRow("an entry after the seal edited")
        << "UPDATE journal SET reason = 'x' WHERE seq = 3"
        << "2" << 1 << QStringList{"журнал нарушен после записи № 2 (нарушение в записи № 3)"};
    QTest::newRow("the sealed entry rewritten with its digest")
        << "UPDATE journal SET digest = '00' || substr(digest, 3) WHERE seq = 2"
        << "2" << 1 << QStringList{"не подтверждается: запись № 2 теперь другая (её пломба 2:00"};
}

void TestCli::siteCheckFindsTampering() {
    QFETCH(QString, statement);
    QFETCH(QString, seal);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);

    static int books = 0;
    const QString bookPath = dir_.filePath(QStringLiteral("check-%1.sqlite").arg(++books));
    const QStringList book{QStringLiteral("--book"), bookPath};
    QStringList seals{QString()};
    for (const QStringList& step :
         {QStringList{"site", "add", SiteName}, QStringList{"site", "edit", SiteName, "--notes=a"},
          QStringList{"site", "edit", SiteName, "--notes=b"}}) {
        QVERIFY(runCli(step + book).exitCode == 0);
        const CliRun check = runCli(QStringList{"site", "check", SiteName, "--json"} + book);
        QVERIFY2(check.exitCode == 0, qPrintable(describeRun(check)));
        seals
            << QJsonDocument::fromJson(check.out.toUtf8()).object().value(QStringLiteral("seal")).toString();
    }
    QVERIFY(seals.at(3).startsWith(QStringLiteral("3:")));
    if (!statement.isEmpty()) {
        tamper(bookPath, statement);
    }
    QStringList args{"site", "check", SiteName};
    if (!seal.isEmpty()) {
        args << QStringLiteral("--seal") << seals.at(seal.toInt());
    }
    const CliRun run = runCli(args + book);
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run)));
    verifyContains(run.out, out, run);
}

// The journal as CSV: a subject with quotes, commas and line breaks comes back whole, a row per entry,
// the option changes in one cell; to a file, the same as to standard output.
void TestCli::siteExportParsesBack() {
    const QString bookPath = path("export.sqlite");
    QVERIFY(runCli({"site", "add", SiteName, "--book", bookPath}).exitCode == 0);
    const QString subject = QStringLiteral("D:\\Объекты\\«Школа», \"корпус 2\"\nвторая строка.vqd");
    {
        book::SiteBook b;
        QVERIFY(!b.open(bookPath));
        book::BookRecord record;
        record.entry = book::newEntry(book::Program::Window, book::Operation::FileLoad);
        record.entry.siteId = b.site(SiteName)->id;
        record.entry.subject = subject;
        record.entry.before = FactoryImage;
        record.entry.after = image("112233445566FF");
        record.entry.variant = 1;
        record.entry.changes = {{"Страница, первая", "Опция \"А\"", "1", "2"},
                                {"Страница", "Опция Б", "3", "4"}};
        QVERIFY(!b.append(record));
    }
    const QString csvPath = path("journal.csv");
    const CliRun saved = runCli({"site", "export", SiteName, "-o", csvPath, "--book", bookPath});
    QVERIFY2(saved.exitCode == 0, qPrintable(describeRun(saved)));
    const QByteArray bytes = fileBytes(csvPath);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF")); // UTF-8 with its byte-order mark, for Excel
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
    QCOMPARE(rows.size(), 3); // the header, "site added", the file load
    for (const QStringList& row : rows) {
        QCOMPARE(row.size(), rows.front().size());
    }
    const QStringList& header = rows.front();
    const QStringList& row = rows.at(2);
    QCOMPARE(row.at(header.indexOf(QStringLiteral("№"))), QStringLiteral("2"));
    QCOMPARE(row.at(header.indexOf(QStringLiteral("Касается"))), subject);
    QCOMPARE(row.at(header.indexOf(QStringLiteral("Образ после"))), QStringLiteral("112233445566FF"));
    QCOMPARE(row.at(header.indexOf(QStringLiteral("Изменения"))),
             QStringLiteral("Страница, первая / Опция \"А\": 1 → 2\nСтраница / Опция Б: 3 → 4"));
    const CliRun out = runCli({"site", "export", SiteName, "--book", bookPath});
    QCOMPARE(out.exitCode, 0);
    QCOMPARE(out.out, QString::fromUtf8(bytes)); // both read past the byte-order mark
}

// A book that may only be read: the panel is read and reported as ever, and the installer is told the
// entry was not stored. A file that is no book: refused before the panel is touched, and left as it was.
void TestCli::siteBookThatCannotBeUsed() {
    QVERIFY(QDir().mkpath(path("ro")));
    const QString bookPath = path("ro/book.sqlite");
    QVERIFY(runCli({"site", "add", SiteName, "--book", bookPath}).exitCode == 0);
    PanelSimOptions o;
    o.periodMs = 40;
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    sim.start();
    {
        ReadOnlyFolder readOnly(path("ro"));
        if (!readOnly.isValid()) {
            QSKIP(qPrintable(readOnly.error()));
        }
        const QByteArray was = fileBytes(bookPath);
        const CliRun run = runCli(
            {"read", "--port", "1=" + sim.slavePath(), "--site", SiteName, "--book", bookPath, "--json"});
        QVERIFY2(run.exitCode == 0, qPrintable(describeRun(run)));
        const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(json.value(QStringLiteral("image")).toString(), QStringLiteral("A20FD193D3A601"));
        const QJsonObject journal = json.value(QStringLiteral("journal")).toObject();
        QCOMPARE(journal.value(QStringLiteral("stored")), QJsonValue(false));
        QVERIFY(!journal.value(QStringLiteral("error")).toString().isEmpty());
        verifyContains(run.err, {"ppkop-cli: Запись в журнал объекта «Школа» не сохранена: "}, run);
        QCOMPARE(fileBytes(bookPath), was);
    }
    // The port named does not exist: a command that reached it would end with code 3.
    const QString foreign = path("foreign.txt");
    const QByteArray notes = QByteArray("Список дел\n").repeated(200);
    writeFile(foreign, notes);
    for (const QStringList& args :
         {QStringList{"read", "--port", "9=" + path("no-tty"), "--site", SiteName, "--book", foreign},
          QStringList{"site", "list", "--book", foreign}}) {
        const CliRun run = runCli(args);
        QVERIFY2(run.exitCode == 5, qPrintable(describeRun(run)));
        verifyContains(run.err, {"не книга объектов", foreign}, run);
        QCOMPARE(fileBytes(foreign), notes);
    }
}

// --- A team's book on a PostgreSQL server ---------------------------------------------------------------

// What the team book's commands refuse before any server is asked: the command line's (2) and the
// address's (5). No such server runs: a command that tried one would end otherwise.
void TestCli::teamBookRefusals_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");

    const QStringList fileForServer{"site init-server: книгу на сервере создаёт владелец базы данных",
                                    "«%DIR%/team-file.sqlite» — файл книги"};
    QTest::newRow("init-server, a file book")
        << "site init-server --book %DIR%/team-file.sqlite" << 2 << QStringList{} << fileForServer;
    QTest::newRow("init-server, the file in PPKOP_BOOK")
        << "PPKOP_BOOK=%DIR%/team-file.sqlite site init-server" << 2 << QStringList{} << fileForServer;
    const QStringList password{"пароль", "~/.pgpass"};
    QTest::newRow("init-server, a password in the address")
        << "site init-server --book postgresql://owner:s3cret@127.0.0.1:1/team" << 5 << QStringList{}
        << password;
    QTest::newRow("list, a password in the address")
        << "site list --book postgresql://ivanov:s3cret@127.0.0.1:1/team" << 5 << QStringList{} << password;
    QTest::newRow("read --site, a password in PPKOP_BOOK")
        << "PPKOP_BOOK=postgresql://ivanov:s3cret@127.0.0.1:1/team read --port 9=%DIR%/no-tty --site Школа"
        << 5 << QStringList{} << QStringList{"пароль", "Прибор не опрашивался."};
    QTest::newRow("sync, a file book")
        << "site sync --book %DIR%/team-file.sqlite" << 0
        << QStringList{"файл на этом компьютере: отправлять на сервер нечего"} << QStringList{};
}

void TestCli::teamBookRefusals() {
    QFETCH(QString, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);

    QStringList list = expand(args.split(QLatin1Char(' ')), dir_.path(), QString());
    QByteArray bookVariable;
    if (list.constFirst().startsWith(QStringLiteral("PPKOP_BOOK="))) {
        bookVariable = list.takeFirst().mid(11).toUtf8();
    }
    qputenv("PPKOP_BOOK", bookVariable);
    const CliRun run = runCli(list);
    qunsetenv("PPKOP_BOOK");
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run)));
    verifyContains(run.out, out, run);
    verifyContains(run.err, expand(err, dir_.path(), QString()), run);
    QVERIFY(!QFile::exists(path("team-file.sqlite"))); // no file book made on the way
}

// The owner sets the book up; an installer adds a site and reads its panel while the server is down:
// the read is done, its entry waits, the lists show the copy and say so; the server back, site sync
// sends the entry and the journal shows it in its place.
void TestCli::teamBookOfflineAndBack() {
    if (PgServer::binDir().isEmpty()) {
        QSKIP("PostgreSQL is not installed");
    }
    if (!pg_) {
        pg_ = std::make_unique<PgServer>();
    }
    QVERIFY2(pg_->start(), qPrintable(pg_->errorString()));
    QVERIFY2(pg_->createDatabase(QStringLiteral("team")), qPrintable(pg_->errorString()));
    // The children's copy of the book and their passwords: the test's own.
    pg_->usePassFile();
    qputenv("XDG_DATA_HOME", path("xdg").toLocal8Bit());
    const QString installer = pg_->address(QStringLiteral("ivanov"), QStringLiteral("team"));
    const auto cli = [&](QStringList args) { return runCli(args << QStringLiteral("--book") << installer); };
    const auto verifyRun = [](const CliRun& run, int code) {
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == code, qPrintable(describeRun(run)));
    };

    CliRun run = runCli({"site", "init-server", "--book", pg_->ownerAddress(QStringLiteral("team"))});
    verifyRun(run, 0);
    verifyContains(run.out,
                   {"Книга объектов создана", "Роль монтажников «ppkop_installers» создана",
                    "Права роли «ppkop_installers»", "готова"},
                   run);
    QVERIFY2(pg_->createLogin(QStringLiteral("ivanov"), QStringLiteral("s3cret"),
                              {QStringLiteral("ppkop_installers")}),
             qPrintable(pg_->errorString()));
    verifyRun(cli({"site", "add", SiteName}), 0);
    run = cli({"site", "list"});
    verifyRun(run, 0);
    verifyContains(run.out, {SiteName}, run);
    QVERIFY2(run.err.isEmpty(), qPrintable(describeRun(run)));

    PanelSimOptions o;
    o.periodMs = 40;
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    sim.start();
    QVERIFY(pg_->stop());
    run = cli({"read", "--port", "1=" + sim.slavePath(), "--site", SiteName, "--json"});
    verifyRun(run, 0);
    verifyContains(run.err, {"Запись журнала ждёт отправки на сервер (в очереди: 1)."}, run);
    QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(json.value(QStringLiteral("image")).toString(), QStringLiteral("A20FD193D3A601"));
    const QJsonObject journal = json.value(QStringLiteral("journal")).toObject();
    QCOMPARE(journal.value(QStringLiteral("queued")), QJsonValue(true));
    QCOMPARE(journal.value(QStringLiteral("waiting")).toInteger(), 1);

    // The copy stands in: shown with the note (exit 0); what only the server can take is refused (6).
    const QStringList stale{"Сервер книги объектов", "недоступен", "Показана копия от "};
    run = cli({"site", "list"});
    verifyRun(run, 0);
    verifyContains(run.out, {SiteName}, run);
    verifyContains(run.err, stale, run);
    run = cli({"site", "list", "--json"});
    verifyRun(run, 0);
    json = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QJsonObject staleCopy = json.value(QStringLiteral("staleCopy")).toObject();
    QVERIFY2(staleCopy.value(QStringLiteral("reason")).toString().contains(QStringLiteral("недоступен")),
             qPrintable(run.out));
    QVERIFY(
        QDateTime::fromString(staleCopy.value(QStringLiteral("copiedAt")).toString(), Qt::ISODate).isValid());
    run = cli({"site", "journal", SiteName});
    verifyRun(run, 0);
    const QString waiting = QStringLiteral("(ждёт отправки)");
    verifyContains(run.out, {waiting, book::operationName(book::Operation::Read), "№ 1"}, run);
    QVERIFY2(run.out.indexOf(waiting) < run.out.indexOf(QStringLiteral("№ 1")), qPrintable(run.out));
    verifyContains(run.err, stale, run);
    verifyRun(cli({"site", "add", "Склад"}), 6);
    run = cli({"site", "sync"});
    verifyRun(run, 6);
    verifyContains(run.err, {"недоступен"}, run);
    verifyContains(run.out, {"Записей журнала ждут отправки: 1."}, run);

    QVERIFY2(pg_->start(), qPrintable(pg_->errorString()));
    run = cli({"site", "sync"});
    verifyRun(run, 0);
    verifyContains(run.out, {"отправлено записей журнала — 1, уже были на сервере — 0, ждут отправки — 0"},
                   run);
    run = cli({"site", "journal", SiteName, "--json"});
    verifyRun(run, 0);
    QVERIFY2(run.err.isEmpty(), qPrintable(describeRun(run)));
    json = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QVERIFY(!json.contains(QStringLiteral("waiting")) && !json.contains(QStringLiteral("staleCopy")));
    const QJsonArray entries = json.value(QStringLiteral("entries")).toArray();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("seq")).toInteger(), 2);
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("operation")).toString(),
             book::operationKey(book::Operation::Read));
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("after")).toString(),
             QStringLiteral("A20FD193D3A601"));
    pg_->stop();
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
