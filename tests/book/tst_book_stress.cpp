// The site book under stress, on real SQLite files: two programs writing one site's journal at once (also
// on a PostgreSQL server the test starts), a writer killed in the middle of a burst, a disk that fills up,
// and a book of the first schema version opened by this one.

#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/site_book.h"
#include "book_v1_fixture.h"
#include "pg_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <unistd.h>
#endif

using namespace ppkop;
using namespace ppkop::book;

namespace {

JournalEntry entry(qint64 siteId, Operation op) {
    JournalEntry e = newEntry(Program::CommandLine, op);
    e.siteId = siteId;
    e.port = QStringLiteral("COM3");
    e.device = QStringLiteral("/dev/ttyUSB0");
    e.variant = 1;
    return e;
}

qint64 addSite(const QString& path, const QString& name) {
    SiteBook book;
    if (const BookError e = book.open(path)) {
        qWarning("%s", qPrintable(e.text));
        return 0;
    }
    SiteCard card;
    card.name = name;
    if (const BookError e = book.addSite(card, entry(0, Operation::SiteAdded))) {
        qWarning("%s", qPrintable(e.text));
        return 0;
    }
    return card.id;
}

// SQLite's own check of every page and index, through a connection of its own.
QString integrityCheck(const QString& path) {
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("integrity"));
        db.setDatabaseName(path);
        if (!db.open()) {
            result = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
                result = q.lastError().text();
            }
            QStringList lines;
            while (q.next()) {
                lines << q.value(0).toString();
            }
            if (result.isEmpty()) {
                result = lines.join(QLatin1Char('\n'));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("integrity"));
    return result;
}

void startChild(QProcess& child, const QStringList& args) {
    child.setProgram(QStringLiteral(PPKOP_BOOK_CHILD));
    child.setArguments(args);
    child.start();
    QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
}

// The seqs a child printed as committed, one a line.
QList<qint64> printedSeqs(const QByteArray& out) {
    QList<qint64> seqs;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.isEmpty()) {
            seqs << line.toLongLong();
        }
    }
    return seqs;
}

// A small tmpfs mounted over `path` while it lives.
class SmallDisk {
public:
    SmallDisk(const QString& path, const char* size) : path_(path) {
#ifdef Q_OS_LINUX
        const QByteArray options = QByteArray("size=") + size;
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0) {
            mounted_ = true;
        } else {
            why_ = QString::fromLocal8Bit(std::strerror(errno));
        }
#else
        Q_UNUSED(size);
        why_ = QStringLiteral("not Linux");
#endif
    }
    ~SmallDisk() {
#ifdef Q_OS_LINUX
        if (mounted_) {
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
        }
#endif
    }
    bool mounted() const {
        return mounted_;
    }
    QString why() const {
        return why_;
    }

private:
    QString path_;
    bool mounted_ = false;
    QString why_;
};

} // namespace

class TestBookStress : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void twoWritersQueueOnOneSite_data();
    void twoWritersQueueOnOneSite();
    void killedWriterLeavesEveryCommittedEntry();
    void bookLeftInMidCheckpointOpens();
    void fullDiskRefusesAndKeepsWhatWasStored();
    void firstSchemaVersionOpens();

private:
    // A book on the test's PostgreSQL server (started at the first call), set up by its owner, at the
    // address of an installer whose password is in the test's password file; empty when it could not be.
    QString serverBook();

    std::unique_ptr<PgServer> server_;
    int databases_ = 0;
};

void TestBookStress::cleanupTestCase() {
    if (server_) {
        server_->stop();
    }
}

QString TestBookStress::serverBook() {
    if (!server_) {
        server_ = std::make_unique<PgServer>();
        if (!server_->start()) {
            qWarning("%s", qPrintable(server_->errorString()));
            return {};
        }
    }
    const QString database = QStringLiteral("book_%1").arg(++databases_);
    if (!server_->createDatabase(database)) {
        qWarning("%s", qPrintable(server_->errorString()));
        return {};
    }
    const QString installers = QStringLiteral("ppkop_installers");
    if (const BookError e = SiteBook::setUpServer(server_->ownerAddress(database), installers, nullptr)) {
        qWarning("%s", qPrintable(e.text));
        return {};
    }
    if (databases_ == 1) {
        if (!server_->createLogin(QStringLiteral("ivanov"), QStringLiteral("s3cret"), {installers})) {
            qWarning("%s", qPrintable(server_->errorString()));
            return {};
        }
        server_->usePassFile();
    }
    return server_->address(QStringLiteral("ivanov"), database);
}

void TestBookStress::twoWritersQueueOnOneSite_data() {
    QTest::addColumn<bool>("onServer");
    QTest::newRow("book file") << false;
    QTest::newRow("PostgreSQL server") << true;
}

void TestBookStress::twoWritersQueueOnOneSite() {
    QFETCH(bool, onServer);
    QTemporaryDir dir;
    QString location = dir.filePath(QStringLiteral("book.sqlite"));
    if (onServer) {
        location = serverBook();
        QVERIFY(!location.isEmpty());
    }
    const qint64 siteId = addSite(location, QStringLiteral("Склад"));
    QVERIFY(siteId > 0);

    // Two installers' programs, each with a local copy of its own of a server's book.
    QProcess a, b;
    for (QProcess* child : {&a, &b}) {
        const QString data = dir.filePath(child == &a ? QStringLiteral("a") : QStringLiteral("b"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        child->setProcessEnvironment(env);
        startChild(*child, {location, QStringLiteral("Склад"), QStringLiteral("500")});
    }
    QList<qint64> seqs;
    for (QProcess* child : {&a, &b}) {
        QVERIFY(child->waitForFinished(-1)); // ctest's TIMEOUT ends a hang
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QVERIFY2(child->exitCode() == 0, child->readAllStandardError().constData());
        const QList<qint64> own = printedSeqs(child->readAllStandardOutput());
        QCOMPARE(own.size(), 500);
        seqs += own;
    }
    // Every entry got a seq of its own: none twice, none skipped, after the site's creation entry.
    std::sort(seqs.begin(), seqs.end());
    for (int i = 0; i < seqs.size(); ++i) {
        QCOMPARE(seqs[i], qint64(i + 2));
    }

    SiteBook book;
    QVERIFY(!book.open(location));
    QCOMPARE(book.journalCount(siteId), qint64(1001));
    const ChainCheck chain = book.checkChain(siteId);
    QVERIFY2(chain.intact, qPrintable(chain.why));
    QCOMPARE(chain.entries, qint64(1001));
    QCOMPARE(chain.latest.seq, qint64(1001));
}

void TestBookStress::killedWriterLeavesEveryCommittedEntry() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.sqlite"));
    const qint64 siteId = addSite(path, QStringLiteral("Склад"));
    QVERIFY(siteId > 0);

    QProcess child;
    startChild(child, {path, QStringLiteral("Склад"), QStringLiteral("1000000")});
    // Killed after an odd count: a writer that committed in groups of a round number would otherwise
    // tend to be killed just after one of its commits, and its lost entries would go unseen.
    QByteArray out;
    while (printedSeqs(out).size() < 211 && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        out += child.readAllStandardOutput();
    }
    QVERIFY2(child.state() == QProcess::Running, child.readAllStandardError().constData());
    child.kill(); // SIGKILL: no destructor, no rollback, no checkpoint
    QVERIFY(child.waitForFinished(-1));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    out += child.readAllStandardOutput();
    const QList<qint64> committed = printedSeqs(out);
    QVERIFY(committed.size() >= 211);

    SiteBook book;
    {
        const BookError e = book.open(path);
        QVERIFY2(!e, qPrintable(e.text));
    }
    QCOMPARE(integrityCheck(path), QStringLiteral("ok"));
    for (const qint64 seq : committed) {
        QVERIFY2(book.journalEntry(siteId, seq), qPrintable(QString::number(seq)));
    }
    const ChainCheck chain = book.checkChain(siteId);
    QVERIFY2(chain.intact, qPrintable(chain.why));
    QVERIFY(chain.entries >= committed.last());
    QCOMPARE(book.journalCount(siteId), chain.entries);
    // The book takes the next entry where the killed writer stopped.
    BookRecord next{entry(siteId, Operation::Read), {}, {}};
    QVERIFY(!book.append(next));
    QCOMPARE(next.entry.seq, chain.entries + 1);
    QVERIFY(book.checkChain(siteId).intact);
}

// A checkpoint copies the log's pages into the book in page order, the header's page first: a writer
// killed (or a machine cut off) in the middle leaves a book whose header counts pages that are still only
// in the log. SQLite reads it whole from the log; it is not a book cut short.
void TestBookStress::bookLeftInMidCheckpointOpens() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.sqlite"));
    const QString crashed = dir.filePath(QStringLiteral("crashed.sqlite"));
    const qint64 siteId = addSite(path, QStringLiteral("Склад")); // closed: everything is in the book
    QVERIFY(siteId > 0);
    {
        SiteBook book;
        QVERIFY(!book.open(path));
        for (int i = 0; i < 100; ++i) { // well below the log's automatic checkpoint
            BookRecord r{entry(siteId, Operation::Read), SnapshotDraft{SnapshotSource::PanelRead, {}}, {}};
            r.entry.after = fixture::Factory;
            QVERIFY(!book.append(r));
        }
        // The files as a crash would leave them, the book still open.
        QVERIFY(QFile::copy(path, crashed));
        QVERIFY(QFile::copy(path + QStringLiteral("-wal"), crashed + QStringLiteral("-wal")));
    }
    // The checkpoint's first write: the log's latest header page over the book's.
    QFile log(crashed + QStringLiteral("-wal"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray wal = log.readAll();
    QVERIFY(wal.size() > 32);
    const auto be32 = [&](qsizetype at) { return qFromBigEndian<quint32>(wal.constData() + at); };
    const qsizetype pageSize = be32(8);
    QByteArray headerPage;
    for (qsizetype at = 32; at + 24 + pageSize <= wal.size(); at += 24 + pageSize) {
        if (wal.mid(at + 8, 8) != wal.mid(16, 8)) {
            break; // a frame of an earlier log
        }
        if (be32(at) == 1) {
            headerPage = wal.mid(at + 24, pageSize);
        }
    }
    QVERIFY(!headerPage.isEmpty());
    {
        QFile book(crashed);
        QVERIFY(book.open(QIODevice::ReadWrite));
        QVERIFY(qFromBigEndian<quint32>(headerPage.constData() + 28) * pageSize > book.size());
        QCOMPARE(book.write(headerPage), headerPage.size());
    }

    SiteBook book;
    {
        const BookError e = book.open(crashed);
        QVERIFY2(!e, qPrintable(e.text));
    }
    QCOMPARE(book.journalCount(siteId), qint64(101));
    QVERIFY(book.checkChain(siteId).intact);
    book.close();
    QCOMPARE(integrityCheck(crashed), QStringLiteral("ok"));
}

void TestBookStress::fullDiskRefusesAndKeepsWhatWasStored() {
#ifndef Q_OS_LINUX
    QSKIP("a small disk is made with a tmpfs mount, on Linux only");
#else
    if (::geteuid() != 0) {
        QSKIP("mounting a small tmpfs needs root");
    }
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(mountPoint));
    SmallDisk disk(mountPoint, "2m");
    if (!disk.mounted()) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk.why()));
    }
    const QString path = mountPoint + QStringLiteral("/book.sqlite");
    const QString filler = mountPoint + QStringLiteral("/filler");

    SiteBook book;
    QVERIFY(!book.open(path));
    SiteCard card;
    card.name = QStringLiteral("Склад");
    QVERIFY(!book.addSite(card, entry(0, Operation::SiteAdded)));
    // Every record stores a configuration too: a refused one must leave neither half behind.
    auto record = [&](int i) {
        BookRecord r{entry(card.id, Operation::Read), SnapshotDraft{SnapshotSource::PanelRead, {}}, {}};
        r.entry.after = fixture::Factory;
        (*r.entry.after)[6] = static_cast<std::uint8_t>(i);
        r.snapshot->title = QStringLiteral("чтение %1").arg(i);
        return r;
    };
    std::vector<JournalEntry> stored = book.journalPage(card.id, 0, 1);
    for (int i = 0; i < 10; ++i) {
        BookRecord r = record(i);
        QVERIFY(!book.append(r));
        stored.push_back(r.entry);
    }

    // The rest of the disk taken by another file.
    {
        QFile f(filler);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray chunk(4096, 'x');
        while (f.write(chunk) == chunk.size() && f.flush()) {
        }
    }
    // The book may still have room of its own (pages freed, a write-ahead log to reuse): appends go on
    // until the disk is needed.
    BookError refused;
    for (int i = 10; i < 5000 && !refused; ++i) {
        BookRecord r = record(i);
        refused = book.append(r);
        if (!refused) {
            stored.push_back(r.entry);
        }
    }
    QCOMPARE(refused.kind, BookError::DiskFull);
    QCOMPARE(refused.text, texts::BookDiskFull);
    // A second attempt is refused the same way, and the book still reads.
    {
        BookRecord r = record(9999);
        QCOMPARE(book.append(r).kind, BookError::DiskFull);
    }
    auto everythingStoredIsThere = [&] {
        std::vector<JournalEntry> all;
        QVERIFY(!book.forEachEntry(card.id, [&](const JournalEntry& e) {
            all.push_back(e);
            return true;
        }));
        QCOMPARE(all.size(), stored.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i].seq, stored[i].seq);
            QCOMPARE(all[i].digest, stored[i].digest);
        }
        QCOMPARE(book.snapshots(card.id).size(), stored.size() - 1);
        const ChainCheck chain = book.checkChain(card.id);
        QVERIFY2(chain.intact, qPrintable(chain.why));
    };
    everythingStoredIsThere();

    // With room again the book goes on from where it was refused.
    QVERIFY(QFile::remove(filler));
    BookRecord r = record(10000);
    {
        const BookError e = book.append(r);
        QVERIFY2(!e, qPrintable(e.text));
    }
    QCOMPARE(r.entry.seq, stored.back().seq + 1);
    stored.push_back(r.entry);
    everythingStoredIsThere();
    book.close();
    QCOMPARE(integrityCheck(path), QStringLiteral("ok"));
#endif
}

void TestBookStress::firstSchemaVersionOpens() {
    using namespace fixture;
    // A copy: the fixture itself stays as the first version wrote it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.sqlite"));
    QVERIFY(QFile::copy(QStringLiteral(PPKOP_BOOK_FIXTURES "/book_v1.sqlite"), path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));

    SiteBook book;
    {
        const BookError e = book.open(path);
        QVERIFY2(!e, qPrintable(e.text));
    }
    QCOMPARE(book.schemaVersion(), CurrentSchemaVersion);
    QVERIFY(book.readOnlyReason().isEmpty());

    const std::vector<SiteCard> sites = book.sites();
    QCOMPARE(sites.size(), 2u);
    const std::optional<SiteCard> school = book.site(SchoolName);
    const std::optional<SiteCard> pharmacy = book.site(PharmacyName);
    QVERIFY(school && pharmacy);
    QCOMPARE(school->address, SchoolAddress);
    QCOMPARE(school->customer, SchoolCustomer);
    QCOMPARE(school->lastPort, QStringLiteral("COM3"));
    QCOMPARE(school->lastVariant, 1);
    QCOMPARE(pharmacy->phone, PharmacyPhone);
    QCOMPARE(pharmacy->lastPort, QStringLiteral("COM4"));

    auto operations = [&](qint64 siteId) {
        std::vector<Operation> ops;
        book.forEachEntry(siteId, [&](const JournalEntry& e) {
            ops.push_back(e.operation);
            return true;
        });
        return ops;
    };
    // Each journal as the first version left it, and the upgrade journalled after it.
    auto upgraded = [](auto journal) {
        std::vector<Operation> ops(journal.begin(), journal.end());
        ops.push_back(Operation::BookUpgraded);
        return ops;
    };
    QVERIFY(operations(school->id) == upgraded(SchoolJournal));
    QVERIFY(operations(pharmacy->id) == upgraded(PharmacyJournal));
    const JournalEntry write = *book.journalEntry(school->id, 3);
    QCOMPARE(write.before, std::optional<ImageBytes>(Factory));
    QCOMPARE(write.after, std::optional<ImageBytes>(Installed));
    QVERIFY(!write.changes.empty());
    // The words are the ones the first version stored (captions may be worded otherwise since); the
    // values shown before and after are the same.
    const std::vector<OptionChange> now = optionChanges(Factory, Installed, 1);
    QCOMPARE(write.changes.size(), now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        QCOMPARE(write.changes[i].before, now[i].before);
        QCOMPARE(write.changes[i].after, now[i].after);
    }
    QCOMPARE(book.journalEntry(school->id, 5)->subject, SavedPath);
    const JournalEntry silent = *book.journalEntry(pharmacy->id, 2);
    QCOMPARE(silent.result, Result::NoAnswer);
    QCOMPARE(silent.reason, QStringLiteral("прибор не отвечает"));

    const std::vector<Snapshot> shots = book.snapshots(school->id);
    QCOMPARE(shots.size(), 2u);
    QCOMPARE(shots[0].source, SnapshotSource::PanelWrite);
    QCOMPARE(shots[0].title, WriteTitle);
    QCOMPARE(shots[0].image, Installed);
    QCOMPARE(shots[0].journalSeq, qint64(3));
    QVERIFY(shots[0].installed);
    QCOMPARE(shots[1].source, SnapshotSource::PanelRead);
    QCOMPARE(shots[1].image, Factory);
    QVERIFY(!shots[1].installed);
    QVERIFY(book.snapshots(pharmacy->id).empty());

    const std::optional<UserTable> users = book.keyHolders(school->id);
    QVERIFY(users);
    QCOMPARE((*users)[0].ArmName, MasterKeyName);
    QCOMPARE((*users)[3].ArmName, User3ArmName);
    QCOMPARE((*users)[3].DisarmKey, std::uint8_t(0));
    QCOMPARE((*users)[5].ArmKey, std::uint8_t(0));
    QVERIFY(!book.keyHolders(pharmacy->id));

    for (const SiteCard& site : sites) {
        const ChainCheck chain = book.checkChain(site.id);
        QVERIFY2(chain.intact, qPrintable(chain.why));
    }
    // And the old book takes new entries.
    BookRecord next{entry(pharmacy->id, Operation::Read), {}, {}};
    QVERIFY(!book.append(next));
    QCOMPARE(next.entry.seq, qint64(4));
    QVERIFY(book.checkChain(pharmacy->id).intact);
}

QTEST_GUILESS_MAIN(TestBookStress)
#include "tst_book_stress.moc"
