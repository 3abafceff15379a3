// Figures of the site book, not a test: on a book of 100 sites and 100,000 journal entries, the time to
// open it and list the sites, to read a journal's first page (a site of 1,000 entries and one of 50,000:
// the page must not depend on the journal's length), to append one entry with its configuration; and
// the link's answer latency with the book idle beside it and while a BookWriter appends an entry every
// 10 ms, as the simulator measures it over the direct pseudo-terminal. The same book figures on a
// PostgreSQL server the benchmark starts itself, side by side, and a team book's outbox: the local copy
// made at the first start, and 1,000 records made while the server was stopped, sent when it is back.
//
//   ppkop-book-bench [--book PATH] [--runs N] [--frames N] [--period MS] [--rounds N] [--append-ms MS]
//                    [--no-server]
//
// The generated book is kept (PATH, in the build folder unless given) and reused while it has the
// expected size; every run works on a copy of it, so appends never grow the cached one.
#include "book/book_writer.h"
#include "book/journal_chain.h"
#include "book/site_book.h"
#include "link/link_session.h"
#include "pg_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace ppkop;
using namespace ppkop::book;

namespace {

// Builds a synthetic site book once, then times the same operations on a copy of it as a file and,
// unless told not to, on a PostgreSQL server. main() makes or reuses the cached book, runs
// figures() on each storage, lets outboxFigures() stop and restart the server, and last runs the
// link with the book idle and being written. These sizes shape the generated data and are also
// what usable() and figures() check against, so changing one makes a cached book of the old size
// be generated again.
constexpr int SiteCount = 100;
constexpr qint64 EntryCount = 100000;
constexpr qint64 BigSite = 50000;  // entries of "Объект 001", its creation included
constexpr qint64 SmallSite = 1000; // of "Объект 002"
constexpr int PageSize = 100;

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "ppkop-book-bench: %s\n", qPrintable(why));
    std::exit(1);
}

// Waits in a nested event loop, so timers, the port and queued signals of this thread keep being
// served. A plain sleep would stop the link from answering while runLatency() waits.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Turns a zero-based index into a one-based name padded to three digits: 0 gives "Объект 001" and
// 99 gives "Объект 100". The name is also the key by which usable(), the figures and the latency
// runs look a site up again.
QString siteName(int i) {
    return QStringLiteral("Объект %1").arg(i + 1, 3, 10, QLatin1Char('0'));
}

qint64 entriesOf(int site) {
    if (site == 0) {
        return BigSite;
    }
    if (site == 1) {
        return SmallSite;
    }
    // The other 98 sites share what is left evenly: (100000 - 50000 - 1000) / 98 = 500 exactly.
    // New constants must also divide without a remainder, because usable() compares the total with
    // EntryCount and would otherwise reject every generated book.
    return (EntryCount - BigSite - SmallSite) / (SiteCount - 2);
}

// A text column never holds NULL (as in the book): an empty text is stored as one.
QString text(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

// The configuration each generated journal starts from, and the `before` image of each record that
// record() makes.
constexpr ImageBytes Factory{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

// A configuration a few jumpers away from `from`.
ImageBytes nudged(const ImageBytes& from, std::mt19937& random) {
    // Flips one to three randomly chosen bits. Two flips may hit the same bit and cancel out, so
    // the result can equal `from`. The generator is reduced with plain remainders, not a library
    // distribution, so a given seed yields the same draws with any standard library.
    ImageBytes out = from;
    const int flips = 1 + int(random() % 3);
    for (int i = 0; i < flips; ++i) {
        out[random() % ImageSize] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    }
    return out;
}

// The book the figures are taken on. Sites are added through SiteBook; their journals are then written
// with the book's own statements and chain in one transaction, without a sync per entry: 100,000 commits
// would take minutes and measure nothing we report.
void generate(const QString& location, QSqlDatabase db) {
    // The cards are kept after addSite(), because the second stage needs the id and uid of each
    // stored site to write its entries and compute their digests.
    std::vector<SiteCard> cards;
    {
        // The book lives in a block of its own: opening it gives the second stage its tables, and
        // it is gone before the raw connection below starts its long transaction.
        SiteBook book;
        if (const BookError e = book.open(location)) {
            fail(e.text);
        }
        for (int i = 0; i < SiteCount; ++i) {
            SiteCard card;
            card.name = siteName(i);
            card.address = QStringLiteral("ул. Заводская, %1").arg(i + 1);
            card.customer = QStringLiteral("ООО «Заказчик %1»").arg(i % 7);
            // This entry becomes number 1 of the site's journal. The bulk loop below continues
            // from it, both in numbering and in the digest chain.
            JournalEntry e = newEntry(Program::Window, Operation::SiteAdded);
            if (const BookError err = book.addSite(card, e)) {
                fail(err.text);
            }
            cards.push_back(card);
        }
    }
    {
        if (!db.open()) {
            fail(db.lastError().text());
        }
        auto exec = [&](const QString& statement) {
            QSqlQuery q(db);
            if (!q.exec(statement)) {
                fail(statement + QStringLiteral(": ") + q.lastError().text());
            }
        };
        const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
        if (sqlite) {
            // SQLite keeps this setting per connection and refuses to change it inside a
            // transaction, so it has to come before BEGIN.
            exec(QStringLiteral("PRAGMA synchronous = OFF"));
        }
        // IMMEDIATE takes SQLite's write lock at once instead of at the first insert. PostgreSQL
        // has no such keyword, hence the plain form.
        exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
        // Both statements are prepared once and only rebound in the loops, so the roughly 100,000
        // inserts do not each pay for parsing.
        QSqlQuery insert(db);
        insert.prepare(sql::JournalInsert);
        QSqlQuery shot(db);
        shot.prepare(sql::SnapshotInsert);
        // A fixed seed makes each generation produce the same sequence of configurations.
        std::mt19937 random(20261216);
        // Picked by seq % 6, so out of six consecutive entries two are reads, two writes, one a
        // verification and one a saved file. Entry 2 is a verification, entry 3 a file save, entry
        // 4 a read.
        const Operation ops[] = {Operation::Read,     Operation::Write, Operation::Verify,
                                 Operation::FileSave, Operation::Read,  Operation::Write};
        // Declared outside the site loop: the clock moves on 37 seconds per generated entry and is
        // not reset between sites, so a later site's entries follow those of the site before it.
        QDateTime at = QDateTime(QDate(2024, 1, 9), QTime(9, 0), Qt::UTC);
        for (const SiteCard& card : cards) {
            QSqlQuery last(db);
            last.prepare(sql::JournalLast);
            last.bindValue(QStringLiteral(":site"), card.id);
            if (!last.exec() || !last.next()) {
                fail(QStringLiteral("no creation entry"));
            }
            // Column 1 of the query's row holds the digest of the creation entry, which the first
            // generated entry must name as its predecessor.
            QString prev = last.value(1).toString();
            ImageBytes image = Factory;
            // The index comes from the element's address, so the loop has to iterate by reference.
            // With a copied card the subtraction would be meaningless.
            const int site = int(&card - cards.data());
            for (qint64 seq = 2; seq <= entriesOf(site); ++seq) {
                JournalEntry e;
                e.siteId = card.id;
                e.seq = seq;
                at = at.addSecs(37);
                e.at = at;
                e.osUser = QStringLiteral("installer");
                e.host = QStringLiteral("ws-%1").arg(site % 5);
                e.program = seq % 4 == 0 ? Program::CommandLine : Program::Window;
                e.operation = ops[seq % 6];
                e.port = QStringLiteral("COM%1").arg(3 + site % 4);
                e.device = QStringLiteral("/dev/ttyUSB%1").arg(site % 2);
                e.variant = 1;
                // The image is carried from entry to entry: the `after` of one is the `before` of
                // the next, so a site's journal reads as one continuous history starting at
                // Factory.
                e.before = image;
                image = nudged(image, random);
                e.after = image;
                if (e.operation == Operation::FileSave) {
                    e.subject = QStringLiteral("/home/installer/объекты/%1-%2.ppk").arg(site).arg(seq);
                    // Saving a file involves no device. clear() leaves null strings, which text()
                    // turns into empty ones when they are bound.
                    e.port.clear();
                    e.device.clear();
                }
                e.changes = optionChanges(*e.before, *e.after, e.variant);
                e.prevDigest = prev;
                // Computed once the other fields are set, prevDigest included, because the
                // function takes the whole entry. The result is then carried in `prev` to the next
                // entry. Changing a field after this point risks a chain that checkChain()
                // rejects.
                e.digest = chainDigest(card.uid, e);
                prev = e.digest;
                // Bound by position, so the order must match the placeholders of
                // sql::JournalInsert. The last value is a fresh identifier per entry, so two
                // generated books differ even with the same random seed.
                const QVariantList values = {e.siteId,
                                             e.seq,
                                             timeText(e.at),
                                             e.osUser,
                                             e.host,
                                             programKey(e.program),
                                             operationKey(e.operation),
                                             text(e.subject),
                                             text(e.port),
                                             text(e.device),
                                             resultKey(e.result),
                                             QStringLiteral(""),
                                             text(imageText(e.before)),
                                             imageText(e.after),
                                             e.variant,
                                             text(changesText(e.changes)),
                                             e.prevDigest,
                                             e.digest,
                                             QUuid::createUuid().toString(QUuid::WithoutBraces)};
                for (int i = 0; i < values.size(); ++i) {
                    insert.bindValue(i, values[i]);
                }
                if (!insert.exec()) {
                    fail(insert.lastError().text());
                }
                // Reads and writes also leave a configuration snapshot, which is four of every six
                // entries. It carries the entry's time, image and number, which ties it to the
                // journal line it came from.
                if (e.operation == Operation::Read || e.operation == Operation::Write) {
                    const QVariantList s = {e.siteId,
                                            timeText(e.at),
                                            sourceKey(e.operation == Operation::Read
                                                          ? SnapshotSource::PanelRead
                                                          : SnapshotSource::PanelWrite),
                                            imageText(e.after),
                                            1,
                                            QStringLiteral(""),
                                            e.seq};
                    for (int i = 0; i < s.size(); ++i) {
                        shot.bindValue(i, s[i]);
                    }
                    if (!shot.exec()) {
                        fail(shot.lastError().text());
                    }
                    shot.finish();
                }
            }
        }
        // Nothing is committed before this point. A failure in the loop ends the program with the
        // sites in place but none of the bulk entries, and usable() rejects such a book by its
        // count.
        exec(QStringLiteral("COMMIT"));
        if (!sqlite) {
            // What the server's autovacuum does soon after a load like this one: the planner's statistics.
            exec(QStringLiteral("ANALYZE"));
        }
    }
    // The queries went away with the block above, so the connection can be closed here. The handle
    // is a copy that shares the caller's connection, which the caller then removes by name.
    db.close();
}

void generateFile(const QString& path) {
    // Clears away what an interrupted run may have left, so that generation starts from an empty
    // book.
    QFile::remove(path);
    const QString name = QStringLiteral("generate");
    {
        // The handle needs a scope of its own: Qt expects no QSqlDatabase copy to be alive when
        // removeDatabase() is called, and warns that the connection is still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        generate(path, db);
    }
    QSqlDatabase::removeDatabase(name);
}

// The cached book when it is whole: 100 sites, 100,000 entries, its chains intact where we look.
bool usable(const QString& path) {
    // Checked before opening, because open() creates a book where there is none, as generate()
    // relies on.
    if (!QFile::exists(path)) {
        return false;
    }
    SiteBook book;
    if (book.open(path)) {
        return false;
    }
    const std::vector<SiteCard> sites = book.sites();
    if (int(sites.size()) != SiteCount) {
        return false;
    }
    qint64 entries = 0;
    for (const SiteCard& s : sites) {
        entries += book.journalCount(s.id);
    }
    // The entry total covers all sites, but the digests are recomputed only for the 1,000-entry
    // site, which keeps this check short at each start.
    return entries == EntryCount && book.checkChain(book.site(siteName(1))->id).intact;
}

// Takes its argument by value because it sorts it. For an even count it returns the upper of the
// two middle values: with 30 runs that is v[15], the 16th smallest. The list must not be empty,
// which main() ensures by making at least one run.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Makes a panel read with its snapshot, as the configurator would submit it. Each record starts
// from Factory rather than from the site's last image, so neighbouring records need not continue
// one another.
BookRecord record(qint64 siteId, std::mt19937& random) {
    BookRecord r{
        newEntry(Program::Window, Operation::Read), SnapshotDraft{SnapshotSource::PanelRead, {}}, {}};
    r.entry.siteId = siteId;
    r.entry.port = QStringLiteral("COM3");
    r.entry.device = QStringLiteral("/dev/ttyUSB0");
    r.entry.variant = 1;
    r.entry.before = Factory;
    r.entry.after = nudged(Factory, random);
    r.entry.changes = optionChanges(*r.entry.before, *r.entry.after, 1);
    return r;
}

// Kept as the text captured from the simulator's summary, since the values are only printed and
// never calculated with.
struct Latency {
    QString median, p99, answered;
};

QString startSimulator(QProcess& sim, const QStringList& args) {
    sim.setProgram(QStringLiteral(PPKOP_SIM_PATH));
    sim.setArguments(args);
    sim.start();
    if (!sim.waitForStarted(5000)) {
        fail(QStringLiteral("the simulator did not start: ") + QStringLiteral(PPKOP_SIM_PATH));
    }
    // Polls for at most 500 × 10 ms, about five seconds, for the first line, which names the
    // pseudo-terminal. If none comes, the returned string is empty.
    for (int i = 0; i < 500 && !sim.canReadLine(); ++i) {
        sim.waitForReadyRead(10);
    }
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

// Runs the link against one simulator until the simulator has sent its frames and exited. The
// latency is measured in that process, so the 100 ms polling step here does not enter the figure.
Latency runLatency(const QStringList& simArgs) {
    QProcess sim;
    const QString device = startSimulator(sim, simArgs);
    PortMap ports;
    ports.setOverride(1, device);
    LinkSession link(ports);
    if (!link.OpenPort(2400)) {
        fail(QStringLiteral("cannot open ") + device + QStringLiteral(": ") +
             describeVerdict(link.lastOpenFailure()));
    }
    link.Timer1->start();
    // The wait does the work: its event loop serves the link's timer and port, notices the
    // simulator's exit, and in the busy run also fires the timer that submits records.
    while (sim.state() != QProcess::NotRunning) {
        wait(100);
    }
    link.Timer1->stop();
    link.ClosePort();
    // Follows the wording of the simulator's summary, so the two must change together. It captures
    // the median, the 99th percentile and the number of answers; the maximum is matched but not
    // kept.
    static const QRegularExpression re(
        QStringLiteral("медиана ([0-9.]+), p99 ([0-9.]+), наибольшая [0-9.]+ \\(ответов: ([0-9]+)\\)"));
    // startSimulator() has already taken the line with the device name, so what remains is the
    // summary.
    const QString summary = QString::fromLocal8Bit(sim.readAllStandardOutput());
    const QRegularExpressionMatch m = re.match(summary);
    if (!m.hasMatch()) {
        fail(QStringLiteral("no latency in the simulator's summary:\n") + summary);
    }
    return {m.captured(1), m.captured(2), m.captured(3)};
}

struct Figure {
    QString what;
    std::vector<double> ms;
};

// The book's figures at `location`, a file or a server's address.
std::vector<Figure> figures(const QString& location, int runCount) {
    // The figures are added in a fixed order, the same for each location, because main() pairs the
    // file's and the server's results by index.
    std::vector<Figure> out;
    std::vector<double> openList;
    // Each run opens a new SiteBook, so the time covers the opening itself and not only a query on
    // an open book.
    for (int i = 0; i < runCount; ++i) {
        QElapsedTimer t;
        t.start();
        SiteBook book;
        if (const BookError e = book.open(location)) {
            fail(e.text);
        }
        if (book.sites().size() != SiteCount) {
            fail(QStringLiteral("the sites did not list"));
        }
        openList.push_back(msSince(t));
    }
    out.push_back({QStringLiteral("open the book and list the sites:"), openList});

    SiteBook book;
    if (const BookError e = book.open(location)) {
        fail(e.text);
    }
    // The short journal comes first, then the long one, so the two printed lines show side by side
    // whether the page time depends on the journal's length.
    for (const int site : {1, 0}) {
        std::vector<double> page;
        for (int i = 0; i < runCount; ++i) {
            QElapsedTimer t;
            t.start();
            const std::optional<SiteCard> card = book.site(siteName(site));
            const std::vector<JournalEntry> entries = book.journalPage(card ? card->id : 0, 0, PageSize);
            page.push_back(msSince(t));
            // Pages run from the newest entry down, so the first one must carry the journal's last
            // number: 1000 or 50000. This holds only on a fresh copy and before the appends below,
            // which lengthen the journal of site 1.
            if (entries.size() != std::size_t(PageSize) || entries.front().seq != entriesOf(site)) {
                fail(QStringLiteral("the first page of %1 did not read").arg(siteName(site)));
            }
        }
        out.push_back(
            {QStringLiteral("first page (%1 entries), journal of %2:").arg(PageSize).arg(entriesOf(site)),
             page});
    }
    std::mt19937 random(7);
    const qint64 siteId = book.site(siteName(1))->id;
    std::vector<double> append;
    for (int i = 0; i < runCount; ++i) {
        // The record is built before the clock starts, so only the append is timed.
        BookRecord r = record(siteId, random);
        QElapsedTimer t;
        t.start();
        if (const BookError e = book.append(r)) {
            fail(e.text);
        }
        append.push_back(msSince(t));
    }
    out.push_back({QStringLiteral("append one entry with its configuration (synced):"), append});
    // Shows that the appended entries continue the generated chain: after 30 runs it covers 1,030
    // entries.
    const ChainCheck chain = book.checkChain(siteId);
    if (!chain.intact) {
        fail(chain.why);
    }
    return out;
}

// A PostgreSQL server of our own, committing to the disk as a real one does, with the same book: set up
// by its owner, filled, and read and written by an installer's role over TCP on 127.0.0.1.
QString startServer(PgServer& pg, const QTemporaryDir& copyHome) {
    // Set before the start, so that the server commits to disk from the beginning and its append
    // times compare with the synced file's.
    pg.setDurable(true);
    if (!pg.start() || !pg.createDatabase(QStringLiteral("book"))) {
        fail(QStringLiteral("no PostgreSQL server: ") + pg.errorString());
    }
    QStringList done;
    // The owner sets the book up first, naming the installers' role, and the login created next is
    // made a member of that role.
    if (const BookError e = SiteBook::setUpServer(pg.ownerAddress(QStringLiteral("book")),
                                                  QStringLiteral("ppkop_installers"), &done)) {
        fail(e.text);
    }
    if (!pg.createLogin(QStringLiteral("installer"), QUuid::createUuid().toString(QUuid::Id128),
                        {QStringLiteral("ppkop_installers")})) {
        fail(pg.errorString());
    }
    pg.usePassFile();
    // Moves the user data folder into a temporary one for this process, so the local copy that
    // outboxFigures() makes does not land among the user's own data. It has to be set before a
    // BookWriter opens the server's book.
    qputenv("XDG_DATA_HOME", QFile::encodeName(copyHome.path()));
    const QString address = pg.address(QStringLiteral("installer"), QStringLiteral("book"));
    std::printf("Filling the server's book (PostgreSQL in a temporary folder, port %u)…\n", pg.port());
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    const QString name = QStringLiteral("generate-server");
    {
        // The bulk load connects as the owner through the server's socket folder, while generate()
        // adds the sites through `address`, as the installer.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(pg.socketDir());
        db.setPort(pg.port());
        db.setUserName(pg.ownerRole());
        db.setDatabaseName(QStringLiteral("book"));
        generate(address, db);
    }
    QSqlDatabase::removeDatabase(name);
    std::printf("  filled in %.1f s\n", msSince(t) / 1000.0);
    return address;
}

// The team book's outbox: the local copy made at the first start, and 1,000 records made while the server
// was stopped, sent when it is back.
void outboxFigures(PgServer& pg, const QString& address) {
    constexpr int Waiting = 1000;
    BookWriter writer;
    QElapsedTimer first;
    first.start();
    if (const BookError e = writer.open(address)) {
        fail(e.text);
    }
    const double openMs = msSince(first);
    // Checked apart from the error of open(), because a team book can be open without its server,
    // and the times below would then mean something else.
    if (!writer.teamState().online) {
        fail(QStringLiteral("the server did not answer: ") + writer.teamState().reason);
    }
    // The rest of the journal is copied in steps on the book's thread; the copy has its time once whole.
    while (!writer.teamState().copiedAt.isValid()) {
        // Keeps the event loop running between looks at the state, and gives up after ten minutes.
        // The same clock has run since before open(), so the copy's time includes the opening time
        // printed above it.
        wait(20);
        if (first.elapsed() > 600000) {
            fail(QStringLiteral("the local copy was not made in 10 minutes"));
        }
    }
    const double copyMs = msSince(first);
    // Looked up while the server is still running, through the writer, which hands the function
    // its own SiteBook.
    const qint64 siteId = writer.call([](SiteBook& b) { return b.site(siteName(1))->id; });
    // Leaves the sending to the single syncNow() call below: the check there expects that one call
    // to report all 1,000 records as sent.
    writer.setSyncInterval(0);
    if (!pg.stop()) {
        fail(pg.errorString());
    }
    std::mt19937 random(3);
    int queued = 0;
    // Counts the records reported as put in the outbox. Anything but 1,000 means that some took
    // another way, and the sending time would not cover the intended load.
    QObject::connect(&writer, &BookWriter::queued, &writer, [&] { ++queued; });
    for (int i = 0; i < Waiting; ++i) {
        writer.submit(record(siteId, random));
    }
    writer.waitForIdle(120000);
    if (queued != Waiting) {
        fail(QStringLiteral("%1 of %2 records went to the outbox").arg(queued).arg(Waiting));
    }
    if (!pg.start()) {
        fail(pg.errorString());
    }
    // Started only once the server is up again, so its start-up is not counted as sending time.
    QElapsedTimer send;
    send.start();
    const SyncReport report = writer.syncNow();
    const double sendMs = msSince(send);
    // All three must hold: no error, exactly the queued number sent, and an outbox left empty.
    if (report.error || report.sent != Waiting || report.state.waiting != 0) {
        fail(QStringLiteral("sent %1 of %2: %3").arg(report.sent).arg(Waiting).arg(report.error.text));
    }
    std::printf("Team book (PostgreSQL, an installer's local copy and outbox):\n");
    std::printf("  %-52s %9.0f ms\n", "first start: the book open (its first 2,000 entries copied):", openMs);
    std::printf("  %-52s %9.0f ms\n", "first start: the local copy of all 100,000 entries made:", copyMs);
    std::printf("  %-52s %9.0f ms\n", "1,000 waiting records sent, the copy brought up to date:", sendMs);
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption bookOption(QStringLiteral("book"),
                                        QStringLiteral("The generated book, kept between runs."),
                                        QStringLiteral("PATH"), QStringLiteral(PPKOP_BENCH_BOOK));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs of each book figure (30)."),
                                  QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption frames(QStringLiteral("frames"),
                                    QStringLiteral("Frames per latency run (600); 0 for no latency runs."),
                                    QStringLiteral("N"), QStringLiteral("600"));
    const QCommandLineOption period(QStringLiteral("period"),
                                    QStringLiteral("The panel's frame period, ms (47)."),
                                    QStringLiteral("MS"), QStringLiteral("47"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Latency rounds (2)."),
                                    QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption appendMs(QStringLiteral("append-ms"),
                                      QStringLiteral("An entry appended every MS while the link runs (10)."),
                                      QStringLiteral("MS"), QStringLiteral("10"));
    const QCommandLineOption noServer(QStringLiteral("no-server"),
                                      QStringLiteral("Only the file book: no PostgreSQL server of our own."));
    p.addHelpOption();
    p.addOptions({bookOption, runs, frames, period, rounds, appendMs, noServer});
    p.process(app);
    // Text that is not a number reads as 0 and becomes 1, so the medians and extremes below always
    // have a value to work on.
    const int runCount = std::max(1, p.value(runs).toInt());

    const QString cached = p.value(bookOption);
    if (!usable(cached)) {
        std::printf("Generating %s: %d sites, %lld journal entries…\n", qPrintable(cached), SiteCount,
                    static_cast<long long>(EntryCount));
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        // Written under another name and renamed when whole, so an interrupted run leaves no
        // half-filled book under the cached name. The old file is removed first because
        // QFile::rename() does not overwrite.
        generateFile(cached + QStringLiteral(".part"));
        QFile::remove(cached);
        if (!QFile::rename(cached + QStringLiteral(".part"), cached)) {
            fail(QStringLiteral("cannot rename the generated book to ") + cached);
        }
        std::printf("  generated in %.1f s\n", msSince(t) / 1000.0);
    }
    // A copy beside the cached book (the same disk): the appends sync to it as they would to a real book.
    QTemporaryDir dir(QFileInfo(cached).absolutePath() + QStringLiteral("/book-bench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("book.sqlite"));
    if (!QFile::copy(cached, path)) {
        fail(QStringLiteral("cannot copy ") + cached);
    }
    // A copy takes over the permissions of its source, so a read-only cached book would otherwise
    // give a copy that cannot be appended to.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    std::printf("Site book, %d sites, %lld journal entries (a file of %lld MB), medians over %d runs:\n",
                SiteCount, static_cast<long long>(EntryCount),
                static_cast<long long>(QFileInfo(path).size() >> 20), runCount);
    const std::vector<Figure> file = figures(path, runCount);
    std::vector<Figure> server;
    PgServer pg;
    QTemporaryDir copyHome;
    QString address;
    // Without a server both `address` and `server` stay empty, which is what later leaves out its
    // column, its extremes and the outbox figures.
    if (!p.isSet(noServer)) {
        address = startServer(pg, copyHome);
        server = figures(address, runCount);
    }
    std::printf("  %-52s %10s %12s\n", "", "SQLite file", server.empty() ? "" : "PostgreSQL");
    for (std::size_t i = 0; i < file.size(); ++i) {
        std::printf("  %-52s %7.2f ms", qPrintable(file[i].what), median(file[i].ms));
        if (i < server.size()) {
            std::printf(" %9.2f ms", median(server[i].ms));
        }
        std::printf("\n");
    }
    // The cast gives both pointers one type, which the braced list needs: `file` is const and
    // `server` is not.
    for (const std::vector<Figure>* set : {&file, static_cast<const std::vector<Figure>*>(&server)}) {
        for (const Figure& f : *set) {
            std::printf("    %s %s: min %.2f, max %.2f ms\n", set == &file ? "SQLite" : "PostgreSQL",
                        qPrintable(f.what), *std::min_element(f.ms.begin(), f.ms.end()),
                        *std::max_element(f.ms.begin(), f.ms.end()));
        }
    }
    // Comes after the server's book figures, because it stops and restarts the server and adds
    // 1,000 entries to the site those figures use.
    if (!address.isEmpty()) {
        outboxFigures(pg, address);
    }

    // Zero frames, or text that is not a number, ends the program here with only the book figures
    // printed.
    if (p.value(frames).toInt() <= 0) {
        return 0;
    }
    const QStringList simArgs = {QStringLiteral("--period"),         p.value(period),
                                 QStringLiteral("--frames"),         p.value(frames),
                                 QStringLiteral("--answer-timeout"), QStringLiteral("1000")};
    std::printf("Answer latency, the panel's last byte to the answer's first byte, as the simulator measures "
                "it (%s frames every %s ms, direct pseudo-terminal):\n",
                qPrintable(p.value(frames)), qPrintable(p.value(period)));
    for (int round = 0; round < p.value(rounds).toInt(); ++round) { // interleaved: a busy moment hits both
        const Latency idle = runLatency(simArgs);
        std::printf("  %-40s median %5s ms, p99 %5s ms (%s answers)\n", "book idle:", qPrintable(idle.median),
                    qPrintable(idle.p99), qPrintable(idle.answered));

        // Created after the idle run and destroyed at the end of the round, so no writer exists
        // while the idle latency is taken.
        BookWriter writer;
        if (const BookError e = writer.open(path)) {
            fail(e.text);
        }
        // Appends go to the site with 50,000 entries in the file copy, not on the server.
        const qint64 siteId = writer.call([](SiteBook& b) { return b.site(siteName(0))->id; });
        // A different seed per round, so the rounds do not append the same sequence of
        // configurations.
        std::mt19937 random(11 + round);
        int stored = 0, refused = 0;
        QObject::connect(&writer, &BookWriter::stored, &app, [&] { ++stored; });
        QObject::connect(&writer, &BookWriter::notStored, &app, [&] { ++refused; });
        QTimer appender;
        QObject::connect(&appender, &QTimer::timeout, &app, [&] { writer.submit(record(siteId, random)); });
        // Fires in this thread's event loop, the one that also answers the panel. Building and
        // submitting a record therefore competes with the link, which is the effect the busy run
        // is there to show.
        appender.start(p.value(appendMs).toInt());
        const Latency busy = runLatency(simArgs);
        appender.stop();
        // The timer is stopped first so that the queue can drain. The counts are read only after
        // this wait of up to ten seconds, when records still under way have had time to be
        // reported.
        writer.waitForIdle(10000);
        const QByteArray what = QStringLiteral("book written every %1 ms (%2 stored, %3 not):")
                                    .arg(p.value(appendMs))
                                    .arg(stored)
                                    .arg(refused)
                                    .toUtf8();
        std::printf("  %-40s median %5s ms, p99 %5s ms (%s answers)\n", what.constData(),
                    qPrintable(busy.median), qPrintable(busy.p99), qPrintable(busy.answered));
    }
    return 0;
}
