// The site book's files from the command line: what `site backup` makes and refuses, a book read from a
// folder nobody may write to while entries wait in its log, the names a book is given (a link leading
// nowhere, an empty file, a full disk), and the texts that leave the book for terminals and spreadsheets
// (control characters, formula cells, names that look like placeholders).
#include "book/journal_chain.h"
#include "book/site_book.h"
#include "csv_reader.h"
#include "pty_pair.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ppkop;
using namespace ppkop::book;

namespace {

struct CliRun {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs ppkop-cli to its end; `modifier` runs in the child before the program starts.
CliRun runCli(const QStringList& args, const std::function<void()>& modifier = {}) {
    QProcess p;
    p.setProgram(QStringLiteral(PPKOP_CLI_PATH));
    p.setArguments(args);
    if (modifier) {
        p.setChildProcessModifier(modifier);
    }
    p.start();
    CliRun run;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.status = p.exitStatus();
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

QString describeRun(const CliRun& r) {
    return QStringLiteral("exit %1 (%2)\n--- stdout\n%3--- stderr\n%4")
        .arg(QString::number(r.exitCode),
             r.status == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crash"), r.out,
             r.err);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// What a folder holds, names only, hidden ones included.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

JournalEntry entry(qint64 siteId, Operation op) {
    JournalEntry e = newEntry(Program::CommandLine, op);
    e.siteId = siteId;
    e.port = QStringLiteral("COM3");
    e.variant = 1;
    return e;
}

// A book with one site and `entries` journal entries after its creation, each storing a configuration;
// `subjectBytes` makes each entry that much bigger.
qint64 makeBook(const QString& path, const QString& site, int entries, int subjectBytes = 0) {
    SiteBook book;
    if (const BookError e = book.open(path)) {
        qWarning("%s", qPrintable(e.text));
        return 0;
    }
    SiteCard card;
    card.name = site;
    if (const BookError e = book.addSite(card, entry(0, Operation::SiteAdded))) {
        qWarning("%s", qPrintable(e.text));
        return 0;
    }
    for (int i = 0; i < entries; ++i) {
        BookRecord r{entry(card.id, Operation::Read), SnapshotDraft{SnapshotSource::PanelRead, {}}, {}};
        r.entry.after = ImageBytes{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, static_cast<std::uint8_t>(i)};
        r.entry.subject = QString(subjectBytes, QLatin1Char('x'));
        if (const BookError e = book.append(r)) {
            qWarning("%s", qPrintable(e.text));
            return 0;
        }
    }
    return card.id;
}

// The entries of the site's journal in a book and whether its chain holds, read by the program itself.
struct Journal {
    qint64 entries = -1;
    bool intact = false;
};

Journal journalOf(const QString& path, const QString& site) {
    SiteBook book;
    if (const BookError e = book.open(path)) {
        qWarning("%s", qPrintable(e.text));
        return {};
    }
    const std::optional<SiteCard> card = book.site(site);
    if (!card) {
        return {};
    }
    const ChainCheck chain = book.checkChain(card->id);
    return {chain.entries, chain.intact};
}

// A tmpfs of its own mounted over `path` while it lives (root only).
class Tmpfs {
public:
    Tmpfs(const QString& path, const char* size) : path_(QFile::encodeName(path)) {
        const QByteArray options = QByteArray("size=") + size;
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", 0, options.constData()) == 0;
        if (!mounted_) {
            why_ = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    ~Tmpfs() {
        if (mounted_) {
            ::umount2(path_.constData(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    QString why() const { return why_; }
    bool remountReadOnly() {
        return ::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray path_;
    bool mounted_ = false;
    QString why_;
};

const QString Site = QStringLiteral("Склад");

} // namespace

class TestCliBookFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void backupIsWholeAndTheOwners();
    void backupRefusesWhatIsThere_data();
    void backupRefusesWhatIsThere();
    void backupCutShortLeavesNothing_data();
    void backupCutShortLeavesNothing();
    void readOnlyBookIsReadWithItsLog_data();
    void readOnlyBookIsReadWithItsLog();
    void bookNames_data();
    void bookNames();
    void fullDiskAtOpen();
    void cardTextsWithoutControlCharacters_data();
    void cardTextsWithoutControlCharacters();
    void formulaCellsStayText_data();
    void formulaCellsStayText();
    void namesThatLookLikePlaceholders();
    void panelJsonWhenNothingWasDone_data();
    void panelJsonWhenNothingWasDone();

private:
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }
    // A folder of its own for each case.
    QString freshFolder() {
        static int n = 0;
        const QString folder = path(QStringLiteral("case-%1").arg(++n));
        QDir().mkpath(folder);
        return folder;
    }
};

void TestCliBookFiles::initTestCase() {
    QVERIFY(dir_.isValid());
    // What the user's umask would give a new file: readable by all. What holds the book must not be.
    ::umask(022);
}

// --- site backup -----------------------------------------------------------------------------------

// The copy holds every entry, is the owner's alone, and nothing else is left beside it.
void TestCliBookFiles::backupIsWholeAndTheOwners() {
    const QString folder = freshFolder();
    const QString book = folder + QStringLiteral("/book.sqlite");
    QVERIFY(makeBook(book, Site, 40) > 0);
    const QString copy = folder + QStringLiteral("/copy.sqlite");
    const CliRun run = runCli({"site", "backup", copy, "--book", book});
    QVERIFY2(run.exitCode == 0, qPrintable(describeRun(run)));
    QVERIFY2(run.out.contains(QStringLiteral("Копия книги сохранена в файл")), qPrintable(describeRun(run)));
    QCOMPARE(modeOf(copy), 0600);
    QCOMPARE(entriesOf(folder), (QStringList{"book.sqlite", "copy.sqlite"}));
    const Journal j = journalOf(copy, Site);
    QCOMPARE(j.entries, qint64(41));
    QVERIFY(j.intact);
}

// Nothing at the target's name is replaced or written through: the copy is refused (exit 5) and what
// was there is exactly as it was; no temporary file stays.
void TestCliBookFiles::backupRefusesWhatIsThere_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("a link leading nowhere") << "dangling"
                                            << "символическая ссылка на несуществующий";
    QTest::newRow("a link to a file") << "link"
                                      << "символическая ссылка (на";
    QTest::newRow("a file") << "file"
                            << "такой файл уже есть";
    QTest::newRow("an empty file") << "empty"
                                   << "такой файл уже есть";
    QTest::newRow("a folder") << "folder"
                              << "там папка";
}

void TestCliBookFiles::backupRefusesWhatIsThere() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    const QString folder = freshFolder();
    const QString book = folder + QStringLiteral("/book.sqlite");
    QVERIFY(makeBook(book, Site, 3) > 0);
    const QString target = folder + QStringLiteral("/copy.sqlite");
    const QString elsewhere = folder + QStringLiteral("/elsewhere");
    const QByteArray kept("что было");
    if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(elsewhere, target));
    } else if (kind == QLatin1String("link")) {
        QFile f(elsewhere);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kept);
        f.close();
        QVERIFY(QFile::link(elsewhere, target));
    } else if (kind == QLatin1String("file") || kind == QLatin1String("empty")) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kind == QLatin1String("file") ? kept : QByteArray());
    } else {
        QVERIFY(QDir().mkpath(target));
    }
    const QStringList before = entriesOf(folder);
    const int modeBefore = modeOf(target);
    const QString linkBefore = QFileInfo(target).symLinkTarget();

    const CliRun run = runCli({"site", "backup", target, "--book", book});
    QVERIFY2(run.exitCode == 5, qPrintable(describeRun(run)));
    QVERIFY2(run.err.contains(QStringLiteral("Копия книги в «%1» не сохранена: ").arg(target)) &&
                 run.err.contains(said),
             qPrintable(describeRun(run)));
    QCOMPARE(entriesOf(folder), before);
    QCOMPARE(modeOf(target), modeBefore);
    QCOMPARE(QFileInfo(target).symLinkTarget(), linkBefore);
    if (kind == QLatin1String("dangling")) {
        QVERIFY(!QFileInfo::exists(elsewhere));
    } else if (kind == QLatin1String("link")) {
        QCOMPARE(fileBytes(elsewhere), kept);
    } else if (kind == QLatin1String("file")) {
        QCOMPARE(fileBytes(target), kept);
    }
}

// A backup that stops half-way, killed (the file-size limit's signal, which no handler sees, like
// SIGKILL) or refused by the disk (the same limit with the signal ignored: the write fails): the target
// is not made, a failed one leaves nothing, and what a killed one left is cleared by the next backup to
// that name, which is whole.
void TestCliBookFiles::backupCutShortLeavesNothing_data() {
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed half-way") << true;
    QTest::newRow("a write refused half-way") << false;
}

void TestCliBookFiles::backupCutShortLeavesNothing() {
    QFETCH(bool, killed);
    const QString folder = freshFolder();
    const QString book = folder + QStringLiteral("/book.sqlite");
    QVERIFY(makeBook(book, Site, 200, 4000) > 0); // about a megabyte
    QVERIFY(QFileInfo(book).size() > 600 * 1024);
    const QString target = folder + QStringLiteral("/copy.sqlite");
    const QStringList before = entriesOf(folder);

    const CliRun cut = runCli({"site", "backup", target, "--book", book}, [killed] {
        const rlimit limit{256 * 1024, 256 * 1024}; // the book is read, never written, by a backup
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
    });
    QVERIFY(!QFileInfo::exists(target) && !QFileInfo(target).isSymLink());
    if (killed) {
        QVERIFY2(cut.status == QProcess::CrashExit, qPrintable(describeRun(cut)));
        // The copy was under way: its temporary file is there, as a killed process leaves it.
        QVERIFY2(entriesOf(folder).size() > before.size(), qPrintable(entriesOf(folder).join(' ')));
    } else {
        QVERIFY2(cut.exitCode == 5, qPrintable(describeRun(cut)));
        QVERIFY2(cut.err.contains(QStringLiteral("не сохранена")), qPrintable(describeRun(cut)));
        QCOMPARE(entriesOf(folder), before);
    }

    const CliRun again = runCli({"site", "backup", target, "--book", book});
    QVERIFY2(again.exitCode == 0, qPrintable(describeRun(again)));
    QCOMPARE(entriesOf(folder), before + QStringList{"copy.sqlite"});
    QCOMPARE(modeOf(target), 0600);
    const Journal j = journalOf(target, Site);
    QCOMPARE(j.entries, qint64(201));
    QVERIFY(j.intact);
}

// --- A book in a folder nobody may write to ----------------------------------------------------------

// A writer stopped with entries still in the book's log (-wal) beside it, the folder then made read-only
// (its file system remounted): the check counts every entry and the backup holds them all, or, where the
// log cannot be read (its index -shm missing), the book is refused with the reason, never read in part.
void TestCliBookFiles::readOnlyBookIsReadWithItsLog_data() {
    QTest::addColumn<bool>("withIndex");
    QTest::newRow("the log and its index") << true;
    QTest::newRow("the log without its index") << false;
}

void TestCliBookFiles::readOnlyBookIsReadWithItsLog() {
    QFETCH(bool, withIndex);
    if (::geteuid() != 0) {
        QSKIP("a read-only file system is made with a tmpfs mount, which needs root");
    }
    const QString folder = freshFolder();
    const QString mountPoint = folder + QStringLiteral("/disk");
    QVERIFY(QDir().mkpath(mountPoint));
    Tmpfs disk(mountPoint, "16m");
    if (!disk.mounted()) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk.why()));
    }
    const QString made = mountPoint + QStringLiteral("/made.sqlite");
    const qint64 siteId = makeBook(made, Site, 2); // closed: these are in the book itself
    QVERIFY(siteId > 0);
    QVERIFY(QDir().mkpath(mountPoint + QStringLiteral("/ro")));
    const QString book = mountPoint + QStringLiteral("/ro/book.sqlite");
    {
        SiteBook writer;
        QVERIFY(!writer.open(made));
        for (int i = 0; i < 5; ++i) {
            BookRecord r{entry(siteId, Operation::Read), {}, {}};
            QVERIFY(!writer.append(r));
        }
        QVERIFY(QFileInfo(made + QStringLiteral("-wal")).size() > 32);
        // The files as a writer killed now would leave them.
        QStringList sides{QString(), QStringLiteral("-wal")};
        if (withIndex) {
            sides << QStringLiteral("-shm");
        }
        for (const QString& side : sides) {
            QVERIFY(QFile::copy(made + side, book + side));
        }
    }
    QVERIFY(QFile::remove(made));
    QVERIFY2(disk.remountReadOnly(), std::strerror(errno));

    const QString copy = folder + QStringLiteral("/copy.sqlite");
    const CliRun check = runCli({"site", "check", Site, "--book", book});
    const CliRun backup = runCli({"site", "backup", copy, "--book", book});
    if (withIndex) {
        QVERIFY2(check.exitCode == 0, qPrintable(describeRun(check)));
        QVERIFY2(check.out.contains(QStringLiteral("цел: записей 8,")), qPrintable(describeRun(check)));
        QVERIFY2(backup.exitCode == 0, qPrintable(describeRun(backup)));
        const Journal j = journalOf(copy, Site);
        QCOMPARE(j.entries, qint64(8));
        QVERIFY(j.intact);
        QCOMPARE(modeOf(copy), 0600);
    } else {
        for (const CliRun& run : {check, backup}) {
            QVERIFY2(run.exitCode == 5, qPrintable(describeRun(run)));
            QVERIFY2(run.err.contains(QStringLiteral("журнал её последних записей «%1-wal»").arg(book)),
                     qPrintable(describeRun(run)));
            QVERIFY2(!run.out.contains(QStringLiteral("записей")), qPrintable(describeRun(run)));
        }
        QVERIFY(!QFileInfo::exists(copy));
    }
}

// --- The names a book is given ---------------------------------------------------------------------

// A link that leads nowhere is refused in words (no book made where it points); an empty file becomes a
// book that is the owner's alone, like one the program makes.
void TestCliBookFiles::bookNames_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("a link leading nowhere")
        << "dangling" << 5
        << "Не удаётся открыть книгу объектов «%1»: там символическая ссылка на несуществующий";
    QTest::newRow("an empty file") << "empty" << 0 << "Объект «Склад» добавлен в книгу %1";
    QTest::newRow("no file") << "none" << 0 << "Объект «Склад» добавлен в книгу %1";
}

void TestCliBookFiles::bookNames() {
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QString folder = freshFolder();
    const QString book = folder + QStringLiteral("/book.sqlite");
    const QString elsewhere = folder + QStringLiteral("/elsewhere.sqlite");
    if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(elsewhere, book));
    } else if (kind == QLatin1String("empty")) {
        QFile f(book);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(modeOf(book), 0644);
    }
    const CliRun run = runCli({"site", "add", Site, "--book", book});
    QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run)));
    QVERIFY2((run.out + run.err).contains(said.arg(book)), qPrintable(describeRun(run)));
    QVERIFY2(!run.err.contains(QStringLiteral("File exists")), qPrintable(describeRun(run)));
    if (exitCode == 0) {
        QCOMPARE(modeOf(book), 0600);
        QCOMPARE(journalOf(book, Site).entries, qint64(1));
    } else {
        QVERIFY(QFileInfo(book).isSymLink());
        QVERIFY(!QFileInfo::exists(elsewhere));
    }
}

// A book on a disk with no room left: SQLite cannot make the index the book is read through, and says
// "disk I/O error"; the installer is told the disk is full.
void TestCliBookFiles::fullDiskAtOpen() {
    if (::geteuid() != 0) {
        QSKIP("a small disk is made with a tmpfs mount, which needs root");
    }
    const QString folder = freshFolder();
    const QString mountPoint = folder + QStringLiteral("/disk");
    QVERIFY(QDir().mkpath(mountPoint));
    Tmpfs disk(mountPoint, "1m");
    if (!disk.mounted()) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk.why()));
    }
    const QString book = mountPoint + QStringLiteral("/book.sqlite");
    QVERIFY(makeBook(book, Site, 1) > 0);
    {
        QFile filler(mountPoint + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray chunk(4096, 'x');
        while (filler.write(chunk) == chunk.size() && filler.flush()) {
        }
    }
    for (const QStringList& args : {QStringList{"site", "list"}, QStringList{"site", "check", Site}}) {
        const CliRun run = runCli(args + QStringList{"--book", book});
        QVERIFY2(run.exitCode == 5, qPrintable(describeRun(run)));
        QVERIFY2(run.err.contains(
                     QStringLiteral("Не удаётся открыть книгу объектов «%1»: на диске нет места").arg(book)),
                 qPrintable(describeRun(run)));
    }
}

// --- Texts that leave the book ---------------------------------------------------------------------

// A control character in a card's field would act on the terminal that prints it, or fake a line of a
// list: refused as a file's title is (exit 2), the book unchanged. Line breaks are the notes' own.
void TestCliBookFiles::cardTextsWithoutControlCharacters_data() {
    QTest::addColumn<QStringList>("args"); // after "site add|edit"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    const QString name =
        QStringLiteral("Название объекта: без управляющих символов (перевод строки, Ctrl+Z и т. п.)");
    QTest::newRow("add, escape and bell in the name")
        << QStringList{"add", QStringLiteral("esc\x1b[31mred\x07")} << 2 << name;
    QTest::newRow("add, a line break inside the name")
        << QStringList{"add", QStringLiteral("Склад\n    Адрес: подделка")} << 2 << name;
    QTest::newRow("add, DEL in the name") << QStringList{"add", QStringLiteral("Склад\x7f")} << 2 << name;
    QTest::newRow("add, a C1 control in the name")
        << QStringList{"add", QStringLiteral("Склад") + QChar(0x9B) + QStringLiteral("2J")} << 2 << name;
    QTest::newRow("add, CR in the address")
        << QStringList{"add", "Гараж", "--address", QStringLiteral("ул. Мира\rподделка")} << 2
        << QStringLiteral("Адрес: без управляющих символов");
    QTest::newRow("add, tab in the phone")
        << QStringList{"add", "Гараж", "--phone", QStringLiteral("+7\t900")} << 2
        << QStringLiteral("Телефон: без управляющих символов");
    QTest::newRow("add, escape in the customer")
        << QStringList{"add", "Гараж", "--customer", QStringLiteral("\x1b]0;title\x07")} << 2
        << QStringLiteral("Заказчик: без управляющих символов");
    QTest::newRow("add, escape in the notes")
        << QStringList{"add", "Гараж", "--notes", QStringLiteral("a\x1b[2Jb")} << 2
        << QStringLiteral("Примечания: без управляющих символов (Esc, Ctrl+Z и т. п.; перевод строки можно)");
    QTest::newRow("add, lines in the notes")
        << QStringList{"add", "Гараж", "--notes", QStringLiteral("ключ у вахтёра\nкод 1234")} << 0
        << QStringLiteral("Объект «Гараж» добавлен");
    QTest::newRow("edit, escape in the new name")
        << QStringList{"edit", Site, "--name", QStringLiteral("a\x1b[8mb")} << 2 << name;
    QTest::newRow("edit, a line break in the address")
        << QStringList{"edit", Site, "--address", QStringLiteral("a\nb")} << 2
        << QStringLiteral("Адрес: без управляющих символов");
}

void TestCliBookFiles::cardTextsWithoutControlCharacters() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QString book = freshFolder() + QStringLiteral("/book.sqlite");
    QVERIFY(makeBook(book, Site, 0) > 0);
    const QByteArray before = fileBytes(book);
    const CliRun run = runCli(QStringList{"site"} + args + QStringList{"--book", book});
    QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run)));
    QVERIFY2((run.out + run.err).contains(said), qPrintable(describeRun(run)));
    if (exitCode != 0) {
        QCOMPARE(fileBytes(book), before);
    }
}

// A cell that begins like a formula reaches the spreadsheet as text: an apostrophe before it, read back
// by a strict reader. The file is the owner's alone, also over one that was readable by all.
void TestCliBookFiles::formulaCellsStayText_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("cell");
    QTest::newRow("=") << "=HYPERLINK(\"http://127.0.0.1/x\",\"Открыть\")"
                       << "'=HYPERLINK(\"http://127.0.0.1/x\",\"Открыть\")";
    QTest::newRow("+") << "+7 (900) 123-45-67"
                       << "'+7 (900) 123-45-67";
    QTest::newRow("-") << "-2+3+cmd|' /C calc'!A0"
                       << "'-2+3+cmd|' /C calc'!A0";
    QTest::newRow("@") << "@SUM(1,2)"
                       << "'@SUM(1,2)";
    QTest::newRow("tab, then =") << "\t=1+1"
                                 << "'\t=1+1";
    QTest::newRow("CR, then =") << "\r=1+1"
                                << "'\r=1+1";
    QTest::newRow("= later on") << "файл a=b.vqd"
                                << "файл a=b.vqd";
    QTest::newRow("plain") << "C:\\Объекты\\склад.vqd"
                           << "C:\\Объекты\\склад.vqd";
}

void TestCliBookFiles::formulaCellsStayText() {
    QFETCH(QString, subject);
    QFETCH(QString, cell);
    const QString folder = freshFolder();
    const QString book = folder + QStringLiteral("/book.sqlite");
    const qint64 siteId = makeBook(book, Site, 0);
    QVERIFY(siteId > 0);
    {
        SiteBook b;
        QVERIFY(!b.open(book));
        BookRecord r{entry(siteId, Operation::FileLoad), {}, {}};
        r.entry.subject = subject;
        r.entry.reason = subject;
        QVERIFY(!b.append(r));
    }
    const QString csv = folder + QStringLiteral("/journal.csv");
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QCOMPARE(modeOf(csv), 0644);
    const CliRun run = runCli({"site", "export", Site, "-o", csv, "--book", book});
    QVERIFY2(run.exitCode == 0, qPrintable(describeRun(run)));
    QCOMPARE(modeOf(csv), 0600);
    const QByteArray bytes = fileBytes(csv);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    bool wellFormed = false;
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(rows.size(), 3);
    const QStringList& header = rows.front();
    QCOMPARE(rows[2].at(header.indexOf(QStringLiteral("Касается"))), cell);
    QCOMPARE(rows[2].at(header.indexOf(QStringLiteral("Причина"))), cell);
    QCOMPARE(rows[2].at(header.indexOf(QStringLiteral("№"))), QStringLiteral("2"));
}

// A site's name is printed as typed wherever it appears, also one that reads like the program's own
// placeholders.
void TestCliBookFiles::namesThatLookLikePlaceholders() {
    const QString folder = freshFolder();
    const QString book = folder + QStringLiteral("/book.sqlite");
    const QString name = QStringLiteral("A%1B%2C");
    const QStringList inBook{"--book", book};
    QVERIFY(runCli(QStringList{"site", "add", name} + inBook).exitCode == 0);
    QVERIFY(runCli(QStringList{"site", "edit", name, "--notes", "%3"} + inBook).exitCode == 0);

    const CliRun json = runCli(QStringList{"site", "check", name, "--json"} + inBook);
    const QString seal = QJsonDocument::fromJson(json.out.toUtf8()).object().value("seal").toString();
    QVERIFY2(seal.startsWith(QStringLiteral("2:")), qPrintable(describeRun(json)));
    const QString csv = folder + QStringLiteral("/j.csv");
    const struct {
        QStringList args;
        QString said;
    } cases[] = {
        {{"site", "check", name},
         QStringLiteral("Журнал объекта «A%1B%2C» цел: записей 2, пломба ") + seal + '\n'},
        {{"site", "check", name, "--seal", seal},
         QStringLiteral("Пломба ") + seal + QStringLiteral(" подтверждается: запись № 2 на месте")},
        {{"site", "check", name, "--seal", "3:0000-0000-0000"},
         QStringLiteral(
             "Пломба 3:0000-0000-0000 не подтверждается: записи № 3 в журнале нет (в журнале записей: 2)")},
        {{"site", "export", name, "-o", csv},
         QStringLiteral("Журнал объекта «A%1B%2C» (2 записей) сохранён в файл ") + csv},
        {{"site", "show", name}, QStringLiteral("Объект: A%1B%2C\n")},
        {{"site", "list"}, QStringLiteral("A%1B%2C\n")},
        {{"site", "journal", name}, QStringLiteral("Примечания: «» → «%3»")},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(c.args + inBook);
        QVERIFY2(run.out.contains(c.said), qPrintable(c.said + QLatin1Char('\n') + describeRun(run)));
    }
}

void TestCliBookFiles::panelJsonWhenNothingWasDone_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("portBusy");
    QTest::addColumn<QString>("notDone"); // the key that says what was not done
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    const QString image = QStringLiteral("A20FD192D3A601");
    QTest::newRow("read, busy port") << QStringList{"read"} << true << "read" << 3 << "порт не открылся: ";
    QTest::newRow("write, busy port") << QStringList{"write", image} << true << "written" << 3
                                      << "порт не открылся: ";
    QTest::newRow("verify, busy port") << QStringList{"verify", image} << true << "read" << 3
                                       << "порт не открылся: ";
    QTest::newRow("write, no panel") << QStringList{"write", image} << false << "written" << 4
                                     << "прибор не ответил";
    QTest::newRow("verify, no panel") << QStringList{"verify", image} << false << "read" << 4
                                      << "прибор не ответил";
}

// A port another program holds, or a port where no panel answers: read, write and verify with --json
// still print one object, saying why and what became of the journal entry (stored, with the reason).
void TestCliBookFiles::panelJsonWhenNothingWasDone() {
    QFETCH(QStringList, command);
    QFETCH(bool, portBusy);
    QFETCH(QString, notDone);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    const QString book = freshFolder() + QStringLiteral("/book.sqlite");
    QVERIFY(makeBook(book, Site, 0) > 0);
    PtyPair pty;
    QVERIFY(pty.isValid());
    int holder = -1;
    if (portBusy) {
        holder = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0); // as a serial program's opening locks it
    }
    const CliRun run =
        runCli(command + QStringList{"--port", "1=" + pty.slavePath(), "--site", Site, "--book", book, "--json"});
    if (holder >= 0) {
        ::close(holder);
    }
    QVERIFY2(run.exitCode == exitCode, qPrintable(describeRun(run)));
    QJsonParseError parse{};
    const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8(), &parse).object();
    QVERIFY2(parse.error == QJsonParseError::NoError, qPrintable(describeRun(run)));
    QCOMPARE(json.value("port").toString(), QStringLiteral("COM1"));
    QCOMPARE(json.value(notDone).toBool(true), false);
    QCOMPARE(json.value("exitCode").toInt(), exitCode);
    QVERIFY2(json.value("error").toString().startsWith(error), qPrintable(run.out));
    const QJsonObject journal = json.value("journal").toObject();
    QCOMPARE(journal.value("stored").toBool(), true);
    QCOMPARE(journal.value("seq").toInt(), 2);
}

QTEST_GUILESS_MAIN(TestCliBookFiles)
#include "tst_cli_book_files.moc"
