// The programs' command lines as a careless script or a hurried installer writes them: empty paths, a
// path that names a pipe or a device, arguments that are not UTF-8, an address with a space in front,
// options the program does not know. Each row runs the program as a process of its own and reads its
// exit status and what it said: always in Russian, never a toolkit's warning or English reason.
#include "book/journal_chain.h"
#include "book/site_book.h"
#include "sim/panel_simulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ppkop;

namespace {

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;

    QString text() const {
        return QStringLiteral("exit %1%2\n--- stdout\n%3--- stderr\n%4")
            .arg(exitCode)
            .arg(status == QProcess::CrashExit ? QStringLiteral(" (crash)") : QString(),
                 QString::fromUtf8(out), QString::fromUtf8(err));
    }
};

// An argument as the shell writes it: every byte but plain printable ASCII as an octal escape of printf,
// so that bytes that are not UTF-8 reach the program exactly (QProcess would pass text only).
QByteArray shellWord(const QByteArray& bytes) {
    QByteArray escaped;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\'' && c != '\\' && c != '%') {
            escaped += c;
        } else {
            escaped += '\\' + QByteArray::number(u, 8).rightJustified(3, '0');
        }
    }
    return "\"$(printf '_" + escaped + "_')\"";
}

// Runs `program` with these exact argument bytes in `folder`, the environment changed by `env`
// ("NAME=VALUE" sets, "NAME" alone removes).
Run runProgram(const QString& program, const QList<QByteArray>& args, const QStringList& env,
               const QString& folder) {
    // Each argument gets a "_" on either side inside the substitution (printf takes no format
    // beginning with "-"; a substitution drops trailing newlines), taken off again.
    QByteArray script = "set --";
    for (const QByteArray& a : args) {
        script += ' ' + shellWord(a);
    }
    script += "; for a; do shift; a=\"${a#_}\"; set -- \"$@\" \"${a%_}\"; done; exec \"$PROGRAM\" \"$@\"";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PROGRAM"), program);
    for (const QString& e : env) {
        const qsizetype eq = e.indexOf(QLatin1Char('='));
        if (eq < 0) {
            environment.remove(e);
        } else {
            environment.insert(e.left(eq), e.mid(eq + 1));
        }
    }
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(script)});
    Run run;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.status = p.exitStatus();
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

QList<QByteArray> words(std::initializer_list<const char*> list) {
    QList<QByteArray> out;
    for (const char* w : list) {
        out << QByteArray(w);
    }
    return out;
}

// What no row may print: the toolkit's and the system's English, and warnings meant for a developer.
const QStringList NeverSaid{
    QStringLiteral("Unknown option"),
    QStringLiteral("Missing value"),
    QStringLiteral("Unexpected value"),
    QStringLiteral("Usage:"),
    QStringLiteral("Options:"),
    QStringLiteral("Arguments:"),
    QStringLiteral("<executable_name>"),
    QStringLiteral("QFSFileEngine"),
    QStringLiteral("QSqlDatabase"),
    QStringLiteral("QFile::"),
    QStringLiteral("No such file"),
    QStringLiteral("File exists"),
    QStringLiteral("Permission denied"),
    QStringLiteral("not writable"),
    QStringLiteral("\uFFFD"),
};

} // namespace

class TestCliArgs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void oddArguments_data();
    void oddArguments();
    void nonUtf8LocaleIsTold_data();
    void nonUtf8LocaleIsTold();
    void systemReasonsInRussian();
    void verifyTakesAnImage();
    void manualPagesListTheOptions_data();
    void manualPagesListTheOptions();

private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
};

void TestCliArgs::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600) == 0);
    QFile plain(path("plain.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(path("nowhere"), path("dangling.sqlite")));
    // A port folder whose links loop: COM3 to itself, COM4 and COM5 to each other; COM6 leads nowhere.
    QVERIFY(QDir().mkpath(path("loops")));
    const char* const links[][2] = {{"COM3", "COM3"}, {"COM4", "COM5"}, {"COM5", "COM4"}, {"COM6", "nowhere"}};
    for (const auto& [from, to] : links) {
        QCOMPARE(::symlink(to, QFile::encodeName(path("loops/") + QLatin1String(from)).constData()), 0);
    }
}

void TestCliArgs::oddArguments_data() {
    QTest::addColumn<QString>("program"); // cli, config or sim
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<QString>("absent"); // a name that must not exist afterwards, in the folder of the run

    const QString cli = QStringLiteral("cli");
    const QStringList none;

    // An empty path is a mistake of the script, never "no file".
    QTest::newRow("read -o ''") << cli << words({"read", "--port", "9=%DIR%/no-tty", "-o", ""}) << none << 2
                                << none << QStringList{"read: -o: пустой путь", "read --help"} << QString();
    QTest::newRow("site backup ''") << cli << words({"site", "backup", "", "--book", "%DIR%/b1.sqlite"})
                                    << none << 2 << none << QStringList{"site backup: ФАЙЛ: пустой путь"}
                                    << "b1.sqlite";
    QTest::newRow("--book ''") << cli << words({"site", "list", "--book", ""}) << none << 2 << none
                               << QStringList{"site list: --book: пустой путь"} << QString();
    QTest::newRow("--port-dir ''") << cli << words({"ports", "--port-dir", ""}) << none << 2 << none
                                   << QStringList{"ports: --port-dir: пустой путь"} << QString();
    QTest::newRow("diff '' B") << cli << words({"diff", "", "A20FD193D3A601"}) << none << 2 << none
                               << QStringList{"diff: A: пустой путь"} << QString();
    QTest::newRow("check ''") << cli << words({"check", ""}) << none << 2 << none
                              << QStringList{"check: ФАЙЛ.vqd: пустой путь"} << QString();

    // A port folder that is no folder.
    QTest::newRow("--port-dir a pipe")
        << cli << words({"ports", "--port-dir", "%TOP%/fifo"}) << none << 2 << none
        << QStringList{"ports: --port-dir: ", "fifo — не папка, а именованный канал"} << QString();
    QTest::newRow("--port-dir /dev/zero")
        << cli << words({"read", "--port", "3", "--port-dir", "/dev/zero"}) << none << 2 << none
        << QStringList{"read: --port-dir: /dev/zero — не папка, а символьное устройство"} << QString();
    QTest::newRow("--port-dir a file") << cli << words({"ports", "--port-dir", "%TOP%/plain.txt"}) << none
                                       << 2 << none << QStringList{"не папка, а файл"} << QString();

    // The ports' verdicts: a link that loops says so; the system's reasons in Russian, text and --json.
    QTest::newRow("ports, links that loop")
        << cli << words({"ports", "--port-dir", "%TOP%/loops"}) << none << 0
        << QStringList{"/loops/COM3 (папка портов) — нет устройства: ссылка ведёт по кругу (COM3 → COM3)\n",
                       "/loops/COM4 (папка портов) — нет устройства: ссылка ведёт по кругу (COM4 → COM5 → COM4)\n",
                       "/loops/COM5 (папка портов) — нет устройства: ссылка ведёт по кругу (COM5 → COM4 → COM5)\n",
                       "/loops/COM6 (папка портов) — нет устройства: нет такого файла или папки\n"}
        << none << QString();
    QTest::newRow("ports --json, links that loop")
        << cli << words({"ports", "--port-dir", "%TOP%/loops", "--json"}) << none << 0
        << QStringList{"\"detail\": \"нет устройства: ссылка ведёт по кругу (COM4 → COM5 → COM4)\"",
                       "\"message\": \"нет такого файла или папки\""}
        << none << QString();

    // Qt's parser's refusals, in the program's words.
    QTest::newRow("unknown option")
        << cli << words({"read", "--bogus", "--port", "3"}) << none << 2 << none
        << QStringList{"read: Неизвестный параметр: --bogus (ppkop-cli read --help)"} << QString();
    QTest::newRow("two unknown options")
        << cli << words({"describe", "-x", "--yy", "A20FD193D3A601"}) << none << 2 << none
        << QStringList{"Неизвестные параметры: -x, --yy"} << QString();
    QTest::newRow("missing value") << cli << words({"read", "--port"}) << none << 2 << none
                                   << QStringList{"read: не указано значение параметра --port"} << QString();
    QTest::newRow("unexpected value")
        << cli << words({"check", "--json=yes", "%DIR%/x.vqd"}) << none << 2 << none
        << QStringList{"check: параметр --json не принимает значения"} << QString();

    // An image with a digit too few reads as a file that is not there: the hint says what an image is.
    QTest::newRow("13 digits") << cli << words({"describe", "A20FD193D3A60"}) << none << 5 << none
                               << QStringList{"Не удаётся прочитать файл A20FD193D3A60",
                                              "ожидается 14 шестнадцатеричных цифр, дано 13"}
                               << QString();
    QTest::newRow("help lists every exit code")
        << cli << words({"--help"}) << none << 0
        << QStringList{"  5    файл повреждён", "  6    сервер книги объектов недоступен", "verify"} << none
        << QString();
    QTest::newRow("verify's help: a file or an image")
        << cli << words({"verify", "--help"}) << none << 0 << QStringList{"ppkop-cli verify ФАЙЛ.vqd|ОБРАЗ"}
        << none << QString();

    // Arguments that are not UTF-8 are refused, named, shown byte for byte; nothing is done with them.
    QTest::newRow("site name not UTF-8")
        << cli << QList<QByteArray>{"site", "add", "bad\xff\xfename", "--book", "%DIR%/u1.sqlite"} << none
        << 2 << none << QStringList{"ppkop-cli: аргумент 3 не в кодировке UTF-8: «bad\\xFF\\xFEname»"}
        << "u1.sqlite";
    QTest::newRow("-o not UTF-8")
        << cli << QList<QByteArray>{"read", "--port", "9=%DIR%/no-tty", "-o", "x\xff.vqd"} << none << 2
        << none << QStringList{"аргумент 5 (значение -o) не в кодировке UTF-8: «x\\xFF.vqd»"} << QString();
    // "Пример.vqd" in Windows-1251.
    QTest::newRow("file name in Windows-1251")
        << cli << QList<QByteArray>{"check", "\xcf\xf0\xe8\xec\xe5\xf0.vqd"} << none << 2 << none
        << QStringList{"«\\xCF\\xF0\\xE8\\xEC\\xE5\\xF0.vqd»", "переименуйте"} << QString();
    QTest::newRow("Cyrillic in UTF-8 is text")
        << cli << words({"site", "add", "Школа № 7", "--book", "%DIR%/u2.sqlite"}) << none << 0
        << QStringList{"Объект «Школа № 7» добавлен"} << none << QString();

    // A team book's address with a space in front is still an address: no file book made here under
    // folders "postgresql:/…". The server (nothing listens on port 1 of loopback) is not reachable.
    QTest::newRow("team book with a leading space")
        << cli << words({"site", "add", "Школа 7"})
        << QStringList{"PPKOP_BOOK= postgresql://ivanov@127.0.0.1:1/book "} << 6 << none
        << QStringList{"127.0.0.1:1"} << " postgresql:";
    QTest::newRow("--book with a leading space")
        << cli << words({"site", "list", "--book", " postgresql://ivanov@127.0.0.1:0/book"}) << none << 5
        << none << QStringList{"порт «0» в адресе сервера: номер порта от 1 до 65535"} << " postgresql:";
    QTest::newRow("--book a dangling link")
        << cli << words({"site", "add", "Гараж", "--book", "%TOP%/dangling.sqlite"}) << none << 5 << none
        << QStringList{"символическая ссылка на несуществующий", "nowhere"} << "../nowhere";

    // The configurator reads its command line before it needs a display.
    const QString config = QStringLiteral("config");
    const QStringList noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    QTest::newRow("ppkop-config --bogus without a display")
        << config << words({"--bogus"}) << noDisplay << 2 << none
        << QStringList{"ppkop-config: Неизвестный параметр: --bogus"} << QString();
    QTest::newRow("ppkop-config --port without its value")
        << config << words({"--port"}) << noDisplay << 2 << none
        << QStringList{"не указано значение параметра --port"} << QString();
    QTest::newRow("ppkop-config --help") << config << words({"--help"}) << noDisplay << 0
                                         << QStringList{"Использование: ppkop-config [ПАРАМЕТРЫ] [ФАЙЛ]",
                                                        "Параметры:", "  --book ФАЙЛ", "Аргументы:\n  ФАЙЛ"}
                                         << none << QString();
    QTest::newRow("ppkop-config --book ''") << config << words({"--book", ""}) << noDisplay << 2 << none
                                            << QStringList{"--book: пустой путь"} << QString();
    QTest::newRow("ppkop-config '' as the file")
        << config << words({""}) << noDisplay << 2 << none << QStringList{"ФАЙЛ: пустой путь"} << QString();
    QTest::newRow("ppkop-config --port-dir a pipe")
        << config << words({"--port-dir", "%TOP%/fifo"}) << noDisplay << 2 << none
        << QStringList{"не папка, а именованный канал"} << QString();
    QTest::newRow("ppkop-config, a file name not UTF-8")
        << config << QList<QByteArray>{"\xcf\xf0.vqd"} << noDisplay << 2 << none
        << QStringList{"аргумент 1 не в кодировке UTF-8"} << QString();

    const QString sim = QStringLiteral("sim");
    QTest::newRow("simulator, a port folder not UTF-8")
        << sim << QList<QByteArray>{"--frames", "1", "--port", "3", "--port-dir", "%DIR%/\xcf\xf0"} << none << 2
        << none << QStringList{"ppkop-panel-sim: аргумент 6 (значение --port-dir) не в кодировке UTF-8: «",
                               "\\xCF\\xF0»"}
        << QStringLiteral("\uFFFD\uFFFD"); // the folder a changed argument would have made
    QTest::newRow("simulator --help")
        << sim << words({"--help"}) << none << 0
        << QStringList{"Использование: ppkop-panel-sim [ПАРАМЕТРЫ]", "Параметры:", "  --variant В"} << none
        << QString();
    QTest::newRow("simulator --bogus")
        << sim << words({"--bogus"}) << none << 2 << none
        << QStringList{"ppkop-panel-sim: Неизвестный параметр: --bogus"} << QString();
}

void TestCliArgs::oddArguments() {
    QFETCH(QString, program);
    QFETCH(QList<QByteArray>, args);
    QFETCH(QStringList, env);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(QString, absent);

    static int runs = 0;
    const QString folder = dir_.filePath(QStringLiteral("run-%1").arg(++runs));
    QVERIFY(QDir().mkpath(folder));
    for (QByteArray& a : args) {
        a.replace("%DIR%", QFile::encodeName(folder)).replace("%TOP%", QFile::encodeName(dir_.path()));
    }
    // The programs' data (a team book's local copy among it) stays inside the test's folder.
    env << QStringLiteral("XDG_DATA_HOME=%1/data").arg(dir_.path())
        << QStringLiteral("PPKOP_PORT_DIR=%1/ports").arg(folder);
    const QString executable = program == QLatin1String("cli")      ? QStringLiteral(PPKOP_CLI_PATH)
                               : program == QLatin1String("config") ? QStringLiteral(PPKOP_CONFIG_PATH)
                                                                    : QStringLiteral(PPKOP_SIM_PATH);
    const Run run = runProgram(executable, args, env, folder);
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == exitCode, qPrintable(run.text()));
    const QString said = QString::fromUtf8(run.out + run.err);
    for (const QString& piece : out) {
        QVERIFY2(QString::fromUtf8(run.out).contains(piece),
                 qPrintable(piece + QStringLiteral(" not in\n") + run.text()));
    }
    for (const QString& piece : err) {
        QVERIFY2(QString::fromUtf8(run.err).contains(piece),
                 qPrintable(piece + QStringLiteral(" not in\n") + run.text()));
    }
    for (const QString& never : NeverSaid) {
        QVERIFY2(!said.contains(never), qPrintable(never + QStringLiteral(" said in\n") + run.text()));
    }
    if (exitCode != 0) {
        QVERIFY2(run.out.isEmpty(), qPrintable(run.text()));
    }
    if (!absent.isEmpty()) {
        QVERIFY2(!QFileInfo::exists(folder + QLatin1Char('/') + absent) &&
                     !QFileInfo(folder + QLatin1Char('/') + absent).isSymLink(),
                 qPrintable(
                     absent + QStringLiteral(" made; folder holds ") +
                     QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' '))));
    }
}

// Under a locale of another encoding the arguments and the output would be garbled: each program says
// it needs UTF-8, in the locale's own encoding, and does nothing (no book made, no terminal's path on
// standard output, no window: the configurator's row runs without a display).
void TestCliArgs::nonUtf8LocaleIsTold_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QList<QByteArray>>("args");
    // "Школа" in KOI8-R.
    const QByteArray school("\xfb\xcb\xcf\xcc\xc1");
    QTest::newRow("ppkop-cli") << QStringLiteral(PPKOP_CLI_PATH) << QStringLiteral("ppkop-cli")
                               << QList<QByteArray>{"site", "add", school, "--book",
                                                    QFile::encodeName(path("koi.sqlite"))};
    QTest::newRow("ppkop-config") << QStringLiteral(PPKOP_CONFIG_PATH) << QStringLiteral("ppkop-config")
                                  << QList<QByteArray>{"--book", QFile::encodeName(path("koi.sqlite"))};
    QTest::newRow("ppkop-config --help")
        << QStringLiteral(PPKOP_CONFIG_PATH) << QStringLiteral("ppkop-config") << QList<QByteArray>{"--help"};
    QTest::newRow("simulator") << QStringLiteral(PPKOP_SIM_PATH) << QStringLiteral("ppkop-panel-sim")
                               << QList<QByteArray>{"--frames", "1", "--port-dir", school};
}

void TestCliArgs::nonUtf8LocaleIsTold() {
    QFETCH(QString, executable);
    QFETCH(QString, program);
    QFETCH(QList<QByteArray>, args);
    const QString locales = path("locales");
    if (!QFileInfo::exists(locales + QStringLiteral("/ru_RU.KOI8-R"))) {
        QVERIFY(QDir().mkpath(locales));
        QProcess def;
        def.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"),
                                                 QStringLiteral("KOI8-R"), locales + QStringLiteral("/ru_RU.KOI8-R")});
        if (!def.waitForFinished(120000) || def.exitStatus() != QProcess::NormalExit ||
            !QFileInfo::exists(locales + QStringLiteral("/ru_RU.KOI8-R"))) {
            QSKIP("localedef cannot make a KOI8-R locale here");
        }
    }
    const QStringList env{QStringLiteral("LOCPATH=") + locales, QStringLiteral("LC_ALL=ru_RU.KOI8-R"),
                          QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                          QStringLiteral("QT_QPA_PLATFORM")};
    const Run run = runProgram(executable, args, env, dir_.path());
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 2, qPrintable(run.text()));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.text()));
    QVERIFY(!QFileInfo::exists(path("koi.sqlite")));
    QStringDecoder koi8("KOI8-R");
    if (!koi8.isValid()) {
        QSKIP("this Qt has no KOI8-R converter");
    }
    const QString said = koi8.decode(run.err);
    QVERIFY2(said.startsWith(program + QStringLiteral(": ")) &&
                 said.contains(QStringLiteral("работает только в кодировке UTF-8, а в системе выбрана KOI8-R")),
             qPrintable(QString::fromUtf8(run.err)));
}

// What Qt and the system say in English about a file that cannot be replaced: here a file on a read-only
// file system (as root sees it too: a tmpfs mounted read-only).
void TestCliArgs::systemReasonsInRussian() {
    const QString book = path("ro-book.sqlite");
    const QString data = QStringLiteral("XDG_DATA_HOME=%1/data").arg(dir_.path());
    const Run added =
        runProgram(QStringLiteral(PPKOP_CLI_PATH),
                   {"site", "add", "Склад", "--book", QFile::encodeName(book)}, {data}, dir_.path());
    QVERIFY2(added.exitCode == 0, qPrintable(added.text()));
    const QString folder = path("ro");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray mountPoint = QFile::encodeName(folder);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + qt_error_string(errno)));
    }
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    QFile old(folder + QStringLiteral("/journal.csv"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0);
    for (const char* target : {"ro/journal.csv", "ro/new.csv"}) {
        const Run run =
            runProgram(QStringLiteral(PPKOP_CLI_PATH),
                       {"site", "export", "Склад", "-o", target, "--book", QFile::encodeName(book)}, {data},
                       dir_.path());
        QVERIFY2(run.exitCode == 5, qPrintable(run.text()));
        const QString err = QString::fromUtf8(run.err);
        QVERIFY2(err.contains(QStringLiteral("не записан: ")), qPrintable(run.text()));
        QVERIFY2(!err.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,} [a-z]{3,}"))),
                 qPrintable(run.text()));
    }
}

// verify takes an image as write does; the journal's entry names no file for it.
void TestCliArgs::verifyTakesAnImage() {
    const QString book = path("verify.sqlite");
    const QString data = QStringLiteral("XDG_DATA_HOME=%1/data").arg(dir_.path());
    const Run added =
        runProgram(QStringLiteral(PPKOP_CLI_PATH),
                   {"site", "add", "Котельная", "--book", QFile::encodeName(book)}, {data}, dir_.path());
    QVERIFY2(added.exitCode == 0, qPrintable(added.text()));

    sim::PanelSimOptions o;
    o.periodMs = 40;
    sim::PanelSimulator panel(o);
    QVERIFY2(panel.isValid(), qPrintable(panel.errorString()));
    panel.start();
    const QByteArray port = "1=" + QFile::encodeName(panel.slavePath());
    // The simulator answers only while this process runs its events: the program runs meanwhile.
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    p.start(QStringLiteral(PPKOP_CLI_PATH),
            {QStringLiteral("verify"), QStringLiteral("A20FD193D3A601"), QStringLiteral("--port"),
             QString::fromUtf8(port), QStringLiteral("--site"), QStringLiteral("Котельная"),
             QStringLiteral("--book"), book});
    QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 0, qPrintable(out + err));
    QVERIFY2(out.contains(QStringLiteral("Прибор и образ совпадают.")), qPrintable(out + err));

    book::SiteBook b;
    QVERIFY(!b.open(book));
    const std::optional<book::SiteCard> card = b.site(QStringLiteral("Котельная"));
    QVERIFY(card);
    const std::optional<book::JournalEntry> e = b.journalEntry(card->id, b.journalCount(card->id));
    QVERIFY(e);
    QCOMPARE(book::operationKey(e->operation), QStringLiteral("verify"));
    QCOMPARE(book::imageText(e->before), QStringLiteral("A20FD193D3A601"));
    QVERIFY2(e->subject.isEmpty(), qPrintable(e->subject)); // no made-up file in the current folder
}

// Every option a program's --help lists is in its manual pages, the English and the Russian one.
void TestCliArgs::manualPagesListTheOptions_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("helpArgs"); // each a run of --help: "" for the program's own
    QTest::addColumn<QString>("page");
    const QStringList cliHelps{
        "",          "ports",        "monitor",     "read",       "write",       "verify",
        "describe",  "diff",         "check",       "site list",  "site add",    "site show",
        "site edit", "site journal", "site export", "site check", "site backup", "site init-server",
        "site sync", "site verify"};
    QTest::newRow("ppkop-cli") << QStringLiteral(PPKOP_CLI_PATH) << cliHelps << "ppkop-cli.1.in";
    QTest::newRow("ppkop-config") << QStringLiteral(PPKOP_CONFIG_PATH) << QStringList{""}
                                  << "ppkop-config.1.in";
    QTest::newRow("ppkop-panel-sim") << QStringLiteral(PPKOP_SIM_PATH) << QStringList{""}
                                     << "ppkop-panel-sim.1.in";
}

void TestCliArgs::manualPagesListTheOptions() {
    QFETCH(QString, program);
    QFETCH(QStringList, helpArgs);
    QFETCH(QString, page);
    QStringList options;
    for (const QString& command : helpArgs) {
        QProcess p;
        QStringList args = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        args << QStringLiteral("--help");
        p.start(program, args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        // The option lines of the help: "  -o, --output ФАЙЛ.vqd".
        static const QRegularExpression line(QStringLiteral("^  (-[-\\w, ]+)"),
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(help); it.hasNext();) {
            for (const QString& name : it.next().captured(1).split(QStringLiteral(", "))) {
                const QString option = name.section(QLatin1Char(' '), 0, 0);
                if (option.startsWith(QLatin1String("--")) && !options.contains(option)) {
                    options << option;
                }
            }
        }
    }
    QVERIFY(options.size() >= 3);
    for (const QString& folder : {QStringLiteral("/"), QStringLiteral("/ru/")}) {
        QFile man(QStringLiteral(PPKOP_SOURCE_DIR "/packaging/man") + folder + page);
        QVERIFY2(man.open(QIODevice::ReadOnly), qPrintable(man.fileName()));
        const QString text = QString::fromUtf8(man.readAll());
        QStringList missing;
        for (const QString& option : options) {
            QString roff = option;
            roff.replace(QLatin1String("-"), QLatin1String("\\-"));
            if (!text.contains(roff)) {
                missing << option;
            }
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(man.fileName() + QStringLiteral(" lacks ") + missing.join(QLatin1Char(' '))));
    }
}

QTEST_GUILESS_MAIN(TestCliArgs)
#include "tst_cli_args.moc"
