// The journal's chain against someone who edits the book behind the program's back: with sqlite3 on a
// file book, as the database's owner with psql on a server's book (with --postgres, as ctest's
// tst_journal_chain_postgres runs it). What an entry stored with it (configurations, pins, key lists) is
// in the chain; a row stored otherwise than the program stores it is found; a book of the previous
// schema keeps its entries and chains, and its upgrade is journalled in every site; a team's local copy
// takes entries with what they stored, and checks as the server does.

#include "book/book_schema.h"
#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/server_address.h"
#include "book/site_book.h"
#include "book/team_book.h"
#include "book_v1_fixture.h"
#include "pg_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace ppkop;
using namespace ppkop::book;

namespace {

const QString Installers = QStringLiteral("ppkop_installers");
const QString Installer = QStringLiteral("ivanov");
const QString SiteName = QStringLiteral("Склад № 2");

JournalEntry entry(Operation op, qint64 siteId = 0) {
    JournalEntry e = newEntry(Program::CommandLine, op);
    e.siteId = siteId;
    e.port = QStringLiteral("COM3");
    e.device = QStringLiteral("/dev/ttyUSB0");
    e.variant = 1;
    return e;
}

struct CliRun {
    int exitCode = -1;
    QString out;
};

CliRun siteCheck(const QString& book, const QString& site) {
    QProcess p;
    p.start(QStringLiteral(PPKOP_CLI_PATH),
            {QStringLiteral("site"), QStringLiteral("check"), site, QStringLiteral("--book"), book});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// The layout each entry of a site was digested by, oldest first.
std::vector<int> layouts(SiteBook& book, qint64 siteId) {
    std::vector<int> out;
    for (const StoredEntry& e : book.storedAfter(siteId, 0, 100000).entries) {
        out.push_back(e.layout);
    }
    return out;
}

} // namespace

class TestJournalChain : public QObject {
    Q_OBJECT
public:
    explicit TestJournalChain(Engine engine) : engine_(engine) {}

private slots:
    void initTestCase();
    void cleanupTestCase();

    void storedThingsAndSpellingsAreInTheChain_data();
    void storedThingsAndSpellingsAreInTheChain();
    void rowPlantedForTheNextEntryIsFound();
    void digestLayoutIsTheStoredText();
    void previousVersionIsUpgradedInPlaceAndJournalled();
    void earlierVersionIsUpgradedInPlaceAndJournalled_data();
    void earlierVersionIsUpgradedInPlaceAndJournalled();
    void teamCopyTakesWhatEntriesStored();

private:
    bool onServer() const { return engine_ == Engine::Postgres; }
    QString newDatabase();
    // A new, empty book at the installer's address (on the server) or a new file.
    QString newBook();
    // Runs statements behind the program's back: sqlite on the file, psql as the owner on the server.
    bool tamper(const QString& location, const QString& statements);
    // A site whose journal holds one of each thing an entry may store: 1 created, 2 read (configuration),
    // 3 written (configuration), 4 key enrolled (key list), 5 pinned (the written configuration),
    // 6 compared (nothing stored).
    qint64 fillSite(SiteBook& book);

    Engine engine_;
    QTemporaryDir dir_;
    std::unique_ptr<PgServer> server_;
    int books_ = 0;
};

void TestJournalChain::initTestCase() {
    QVERIFY(dir_.isValid());
    if (!onServer()) {
        return;
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("data"))));
    server_ = std::make_unique<PgServer>();
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    QVERIFY(!newBook().isEmpty());
    QVERIFY2(server_->createLogin(Installer, QStringLiteral("s3cret"), {Installers}),
             qPrintable(server_->errorString()));
    server_->usePassFile();
}

void TestJournalChain::cleanupTestCase() {
    if (server_) {
        server_->stop();
    }
}

QString TestJournalChain::newDatabase() {
    const QString name = QStringLiteral("chain_%1").arg(++books_);
    if (!server_->createDatabase(name)) {
        qWarning("%s", qPrintable(server_->errorString()));
        return {};
    }
    return name;
}

QString TestJournalChain::newBook() {
    if (!onServer()) {
        return dir_.filePath(QStringLiteral("book_%1.sqlite").arg(++books_));
    }
    const QString database = newDatabase();
    if (database.isEmpty()) {
        return {};
    }
    QStringList done;
    if (const BookError e = SiteBook::setUpServer(server_->ownerAddress(database), Installers, &done)) {
        qWarning("%s", qPrintable(e.text));
        return {};
    }
    return server_->address(Installer, database);
}

bool TestJournalChain::tamper(const QString& location, const QString& statements) {
    if (onServer()) {
        const std::optional<ServerAddress> a = parseServerAddress(location, nullptr);
        if (!a || !server_->psql(statements, a->database)) {
            qWarning("%s", qPrintable(server_->errorString()));
            return false;
        }
        return true;
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
        db.setDatabaseName(location);
        ok = db.open();
        for (const QString& one : statements.split(QLatin1Char(';'))) {
            QSqlQuery q(db);
            if (ok && !q.exec(one)) {
                qWarning("%s: %s", qPrintable(one), qPrintable(q.lastError().text()));
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
    return ok;
}

qint64 TestJournalChain::fillSite(SiteBook& book) {
    SiteCard site;
    site.name = SiteName;
    if (book.addSite(site, entry(Operation::SiteAdded))) {
        return 0;
    }
    using fixture::Factory;
    using fixture::Installed;
    BookRecord read{entry(Operation::Read, site.id), SnapshotDraft{SnapshotSource::PanelRead, QStringLiteral("при приёмке")},
                    {}};
    read.entry.after = Factory;
    BookRecord write{entry(Operation::Write, site.id),
                     SnapshotDraft{SnapshotSource::PanelWrite, QStringLiteral("при наладке")}, {}};
    write.entry.before = Factory;
    write.entry.after = Installed;
    write.entry.changes = optionChanges(Factory, Installed, 1);
    UserTable users;
    clearUserTable(users);
    users[0] = {1, 0, QStringLiteral("Мастер"), {}};
    users[3] = {1, 1, QStringLiteral("кв. 12"), QStringLiteral("Петрова")};
    BookRecord enrol{entry(Operation::KeyEnrol, site.id), {}, users};
    enrol.entry.subject = QStringLiteral("Пользователь 3, ключ снятия");
    qint64 written = 0;
    for (BookRecord* r : {&read, &write, &enrol}) {
        qint64 shot = 0;
        if (book.append(*r, &shot)) {
            return 0;
        }
        if (r == &write) {
            written = shot;
        }
    }
    if (book.pin(site.id, written, entry(Operation::Pinned))) {
        return 0;
    }
    BookRecord verify{entry(Operation::Verify, site.id), {}, {}};
    verify.entry.before = Installed;
    verify.entry.after = Installed;
    if (book.append(verify)) {
        return 0;
    }
    return site.id;
}

void TestJournalChain::storedThingsAndSpellingsAreInTheChain_data() {
    QTest::addColumn<QString>("statements");
    QTest::addColumn<qint64>("broken");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("fileOnly"); // a server's typed column does not take it at all

    // What an entry stored: edited, deleted, added to an entry, added without one.
    QTest::newRow("latest configuration edited")
        << "UPDATE snapshots SET image = '000000000000FF' WHERE id = (SELECT MAX(id) FROM snapshots)"
        << qint64(3) << "сохранённого с ней" << false;
    QTest::newRow("configuration's title edited")
        << "UPDATE snapshots SET title = 'подменена' WHERE journal_seq = 2" << qint64(2) << "сохранённого с ней"
        << false;
    QTest::newRow("configuration deleted") << "DELETE FROM snapshots WHERE journal_seq = 2" << qint64(2)
                                           << "сохранённого с ней" << false;
    QTest::newRow("configuration added to an entry")
        << "INSERT INTO snapshots (site_id, taken_at, source, image, variant, title, journal_seq) SELECT "
           "site_id, taken_at, source, 'FFFFFFFFFFFFFF', variant, title, 6 FROM snapshots WHERE journal_seq = 2"
        << qint64(6) << "сохранённого с ней" << false;
    QTest::newRow("configuration added without an entry")
        << "INSERT INTO snapshots (site_id, taken_at, source, image, variant, title, journal_seq) SELECT "
           "site_id, taken_at, source, 'FFFFFFFFFFFFFF', variant, title, 7 FROM snapshots WHERE journal_seq = 2"
        << qint64(7) << "которой в журнале нет" << false;
    QTest::newRow("pin deleted") << "DELETE FROM pins" << qint64(5) << "сохранённого с ней" << false;
    QTest::newRow("pin moved to another configuration")
        << "UPDATE pins SET snapshot_id = (SELECT MIN(id) FROM snapshots)" << qint64(5) << "сохранённого с ней"
        << false;
    // The list the key page takes is the latest: one added with no holders empties it ("Ключи: 0").
    QTest::newRow("empty key list added, as before")
        << "INSERT INTO key_lists (site_id, saved_at) SELECT site_id, saved_at FROM key_lists" << qint64(1)
        << "сохранённого с ней" << false;
    QTest::newRow("empty key list added to the entry")
        << "INSERT INTO key_lists (site_id, saved_at, journal_seq) SELECT site_id, saved_at, journal_seq FROM "
           "key_lists"
        << qint64(4) << "сохранённого с ней" << false;
    QTest::newRow("key holder renamed") << "UPDATE key_holders SET arm_name = 'Чужой' WHERE user_number = 0"
                                        << qint64(4) << "сохранённого с ней" << false;
    QTest::newRow("key holder deleted") << "DELETE FROM key_holders WHERE user_number = 3" << qint64(4)
                                        << "сохранённого с ней" << false;

    // A row that reads back as the same values, stored otherwise.
    // A key the program does not know read back as the first one ("read"), so on a read nothing differed.
    QTest::newRow("unknown operation") << "UPDATE journal SET operation = 'frobnicate' WHERE seq = 2"
                                       << qint64(2) << "операция «frobnicate»" << false;
    QTest::newRow("lower-case image") << "UPDATE journal SET image_after = lower(image_after) WHERE seq = 3"
                                      << qint64(3) << "образ после «a30fd193d3a605»" << false;
    QTest::newRow("time spelled otherwise")
        << "UPDATE journal SET at_utc = replace(at_utc, 'Z', '+00:00') WHERE seq = 2" << qint64(2) << "время"
        << false;
    // Bytes read back as the number, or the text, they spell; SQLite keeps them as bytes.
    QTest::newRow("variant stored as bytes")
        << "UPDATE journal SET variant = CAST('1' AS BLOB) WHERE seq = 2" << qint64(2) << "вариант «1» не число"
        << true;
    QTest::newRow("user stored as bytes") << "UPDATE journal SET os_user = CAST(os_user AS BLOB) WHERE seq = 2"
                                          << qint64(2) << "пользователь не текст" << true;
    QTest::newRow("changes reformatted")
        << "UPDATE journal SET changes = replace(changes, '\",\"', '\", \"') WHERE seq = 3" << qint64(3)
        << "изменения" << false;
    QTest::newRow("configuration in lower case")
        << "UPDATE snapshots SET image = lower(image) WHERE journal_seq = 2" << qint64(2) << "сохранённого с ней"
        << false;
    QTest::newRow("layout set back")
        << "UPDATE journal SET layout = 1 WHERE seq = 6" << qint64(6) << "в прежнем виде" << false;
}

void TestJournalChain::storedThingsAndSpellingsAreInTheChain() {
    QFETCH(QString, statements);
    QFETCH(qint64, broken);
    QFETCH(QString, why);
    QFETCH(bool, fileOnly);
    if (fileOnly && onServer()) {
        QSKIP("the server's column refuses it");
    }
    const QString location = newBook();
    QVERIFY(!location.isEmpty());
    qint64 siteId = 0;
    {
        SiteBook book;
        QVERIFY(!book.open(location));
        siteId = fillSite(book);
        QVERIFY(siteId > 0);
        const ChainCheck before = book.checkChain(siteId);
        QVERIFY2(before.intact, qPrintable(before.why));
        QCOMPARE(before.entries, 6);
    }
    QVERIFY(tamper(location, statements));
    SiteBook book;
    QVERIFY(!book.open(location));
    const ChainCheck check = book.checkChain(siteId);
    QVERIFY(!check.intact);
    QCOMPARE(check.brokenSeq, broken);
    QVERIFY2(check.why.contains(why), qPrintable(check.why));
    QCOMPARE(check.entries, std::min<qint64>(broken - 1, 6));
    if (onServer()) {
        return;
    }
    // What the installer runs: `site check` names the entry, exit 1.
    const CliRun run = siteCheck(location, SiteName);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("начиная с записи № %1:").arg(broken)), qPrintable(run.out));
    QVERIFY2(run.out.contains(why), qPrintable(run.out));
}

// A configuration put in ahead, under the number the next entry will take: the entry does not take it
// into its digest, so it is found there once the entry is made.
void TestJournalChain::rowPlantedForTheNextEntryIsFound() {
    const QString location = newBook();
    QVERIFY(!location.isEmpty());
    SiteBook book;
    QVERIFY(!book.open(location));
    const qint64 siteId = fillSite(book);
    QVERIFY(siteId > 0);
    QVERIFY(tamper(location, QStringLiteral("INSERT INTO snapshots (site_id, taken_at, source, image, variant, "
                                            "title, journal_seq) SELECT site_id, taken_at, source, image, variant, "
                                            "'подложена', 7 FROM snapshots WHERE journal_seq = 2")));
    QCOMPARE(book.checkChain(siteId).brokenSeq, qint64(7));
    BookRecord next{entry(Operation::Verify, siteId), {}, {}};
    QVERIFY(!book.append(next));
    QCOMPARE(next.entry.seq, qint64(7));
    const ChainCheck check = book.checkChain(siteId);
    QVERIFY(!check.intact);
    QCOMPARE(check.brokenSeq, qint64(7));
    QVERIFY2(check.why.contains(QStringLiteral("сохранённого с ней")), qPrintable(check.why));
}

void TestJournalChain::digestLayoutIsTheStoredText() {
    // The layout a server-side function will have to reproduce byte for byte: a known entry, by hand.
    StoredEntry e;
    e.seq = 2;
    e.at = QStringLiteral("2026-12-16T22:40:01.123Z");
    e.osUser = QStringLiteral("root");
    e.host = QStringLiteral("vm");
    e.program = QStringLiteral("cli");
    e.operation = QStringLiteral("read");
    e.port = QStringLiteral("COM3");
    e.result = QStringLiteral("done");
    e.after = QStringLiteral("A20FD193D3A601");
    e.variant = 1;
    e.uid = QStringLiteral("u");
    e.prevDigest = QStringLiteral("ab");
    StoredRows rows;
    rows.snapshots.push_back({7, e.at, QStringLiteral("read"), e.after, 1, QStringLiteral("Щ"), 2});
    rows.keyLists.push_back({3, e.at, 2, {{0, 1, 0, QStringLiteral("Я"), {}}}});
    const QByteArray expected =
        "ppkop-journal-2;4:site1:224:2026-12-16T22:40:01.123Z4:root2:vm3:cli4:read0:4:COM30:4:done0:0:"
        "14:A20FD193D3A6011:10:1:u2:ab"
        "snapshots;1:11:724:2026-12-16T22:40:01.123Z4:read14:A20FD193D3A6011:12:\xd0\xa9"
        "pins;1:0"
        "key_lists;1:11:324:2026-12-16T22:40:01.123Z1:11:01:11:02:\xd0\xaf"
        "0:";
    QCOMPARE(chainContent2(QStringLiteral("site"), e, rows), expected);
    QCOMPARE(storedDigest(QStringLiteral("site"), e, rows),
             QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()));
    // What the program stores for an entry reads back to itself; the same entry spelt otherwise does not.
    QVERIFY(storedEntryFault(e).contains(QStringLiteral("контрольная сумма")));
    e.prevDigest = QString(64, QLatin1Char('a'));
    e.digest = QString(64, QLatin1Char('b'));
    QCOMPARE(storedEntryFault(e), QString());
    e.after = e.after.toLower();
    QVERIFY(!storedEntryFault(e).isEmpty());
}

void TestJournalChain::previousVersionIsUpgradedInPlaceAndJournalled() {
    using namespace fixture;
    QString location;
    QString database;
    if (onServer()) {
        database = newDatabase();
        QVERIFY(!database.isEmpty());
        QFile dump(QStringLiteral(PPKOP_BOOK_FIXTURES "/book_v2.postgres.sql"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        QVERIFY2(server_->psql(QString::fromUtf8(dump.readAll()), database), qPrintable(server_->errorString()));
        // The installers cannot open an older book; its owner upgrades it.
        QStringList done;
        const BookError e = SiteBook::setUpServer(server_->ownerAddress(database), Installers, &done);
        QVERIFY2(!e, qPrintable(e.text));
        QVERIFY2(done.join(QLatin1Char('\n')).contains(texts::ServerSchemaUpgraded.arg(2).arg(ServerSchemaVersion)),
                 qPrintable(done.join(QLatin1Char('\n'))));
        location = server_->address(Installer, database);
    } else {
        location = dir_.filePath(QStringLiteral("v2.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(PPKOP_BOOK_FIXTURES "/book_v2.sqlite"), location));
        QVERIFY(QFile::setPermissions(location, QFile::ReadOwner | QFile::WriteOwner));
    }
    // The digests the second version stored, to compare after.
    std::vector<QString> digestsBefore;
    if (!onServer()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("before"));
        db.setDatabaseName(location);
        QVERIFY(db.open());
        QSqlQuery q(QStringLiteral("SELECT digest FROM journal ORDER BY site_id, seq"), db);
        while (q.next()) {
            digestsBefore.push_back(q.value(0).toString());
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("before"));

    qint64 schoolId = 0;
    {
        SiteBook book;
        const BookError e = book.open(location);
        QVERIFY2(!e, qPrintable(e.text));
        QCOMPARE(book.schemaVersion(), onServer() ? ServerSchemaVersion : CurrentSchemaVersion);
        const std::optional<SiteCard> school = book.site(SchoolName);
        const std::optional<SiteCard> pharmacy = book.site(PharmacyName);
        QVERIFY(school && pharmacy);
        schoolId = school->id;
        // Every entry is kept, with its digest and layout; one more says the book was upgraded.
        std::vector<QString> digestsAfter;
        for (const auto& [site, journal] :
             {std::pair{school->id, std::vector<Operation>(SchoolJournal.begin(), SchoolJournal.end())},
              std::pair{pharmacy->id, std::vector<Operation>(PharmacyJournal.begin(), PharmacyJournal.end())}}) {
            std::vector<Operation> ops;
            book.forEachEntry(site, [&](const JournalEntry& entry) {
                ops.push_back(entry.operation);
                digestsAfter.push_back(entry.digest);
                return true;
            });
            std::vector<Operation> expected = journal;
            expected.push_back(Operation::BookUpgraded);
            QVERIFY(ops == expected);
            std::vector<int> expectedLayouts(journal.size(), 1);
            expectedLayouts.push_back(2);
            QVERIFY(layouts(book, site) == expectedLayouts);
            const ChainCheck chain = book.checkChain(site);
            QVERIFY2(chain.intact, qPrintable(chain.why));
            const JournalEntry upgrade = *book.journalEntry(site, qint64(journal.size() + 1));
            // The version the book was brought to, the server's one included.
            QCOMPARE(upgrade.subject, texts::BookUpgradedSubject.arg(QStringLiteral("2"),
                                                                     QString::number(CurrentSchemaVersion)));
            QCOMPARE(upgrade.program, Program::CommandLine);
        }
        if (!onServer()) {
            digestsAfter.erase(digestsAfter.begin() + qsizetype(SchoolJournal.size())); // the school's upgrade
            digestsAfter.pop_back();                                                     // the pharmacy's
            QVERIFY(digestsAfter == digestsBefore);
        }
        // What was stored before is kept, and the key list knows its entry now.
        QCOMPARE(book.snapshots(school->id).size(), 2u);
        QCOMPARE((*book.keyHolders(school->id))[0].ArmName, MasterKeyName);
        // New entries take the new layout.
        BookRecord next{entry(Operation::Read, pharmacy->id), SnapshotDraft{SnapshotSource::PanelRead, {}}, {}};
        next.entry.after = Factory;
        QVERIFY(!book.append(next));
        QCOMPARE(next.entry.seq, qint64(PharmacyJournal.size() + 2));
        QVERIFY(book.checkChain(pharmacy->id).intact);
    }
    // The configuration the second version stored is in the chain now: at the upgrade's entry.
    QVERIFY(tamper(location, QStringLiteral("UPDATE snapshots SET image = '000000000000FF' WHERE journal_seq = 2 "
                                            "AND site_id = %1")
                                 .arg(schoolId)));
    SiteBook book;
    QVERIFY(!book.open(location));
    const ChainCheck check = book.checkChain(schoolId);
    QVERIFY(!check.intact);
    QCOMPARE(check.brokenSeq, qint64(SchoolJournal.size() + 1));
    QVERIFY2(check.why.contains(QStringLiteral("сохранённого с ней")), qPrintable(check.why));
    if (!onServer()) {
        QCOMPARE(siteCheck(location, SchoolName).exitCode, 1);
    }
}

void TestJournalChain::teamCopyTakesWhatEntriesStored() {
    if (!onServer()) {
        QSKIP("a team's book is on a server");
    }
    const QString location = newBook();
    QVERIFY(!location.isEmpty());
    qint64 siteId = 0;
    {
        SiteBook book;
        QVERIFY(!book.open(location));
        siteId = fillSite(book);
        QVERIFY(siteId > 0);
    }
    const QString copyPath = dir_.filePath(QStringLiteral("copy-%1.sqlite").arg(books_));
    {
    TeamBook team;
    {
        const BookError e = team.open(location, copyPath);
        QVERIFY2(!e, qPrintable(e.text));
    }
    QVERIFY(team.state().online);
    SiteBook& copy = team.copy();
    const ChainCheck chain = copy.checkChain(siteId);
    QVERIFY2(chain.intact, qPrintable(chain.why));
    QCOMPARE(chain.entries, 6);
    // What the window shows offline: the configurations, the one pinned and the key holders.
    const std::vector<Snapshot> shots = copy.snapshots(siteId);
    QCOMPARE(shots.size(), 2u);
    QVERIFY(shots.front().installed);
    QCOMPARE(shots.front().image, fixture::Installed);
    QCOMPARE((*copy.keyHolders(siteId))[3].DisarmName, QStringLiteral("Петрова"));
    // An entry stored on the server later, with its configuration, follows.
    BookRecord read{entry(Operation::Read, siteId), SnapshotDraft{SnapshotSource::PanelRead, {}}, {}};
    read.entry.after = fixture::Factory;
    bool queued = true;
    QVERIFY(!team.append(read, nullptr, &queued));
    QVERIFY(!queued);
    QVERIFY(!team.sync().error);
    QCOMPARE(copy.snapshots(siteId).size(), 3u);
    QVERIFY(copy.checkChain(siteId).intact);
    }
    {
        SiteBook server;
        QVERIFY(!server.open(location));
        SiteCard card = *server.siteById(siteId);
        card.panelAddress = QStringLiteral("rfc2217://10.0.0.7:4001");
        const BookError e = server.saveCard(card, entry(Operation::CardEdited));
        QVERIFY2(!e, qPrintable(e.text));
    }

    // A copy the second version kept: its schema, its entries without what they stored. Upgraded, it does
    // not journal the upgrade (the server's journal is the one) but takes the journal anew.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old-copy"));
        db.setDatabaseName(copyPath);
        QVERIFY(db.open());
        for (const char* statement :
             {"DELETE FROM key_holders", "DELETE FROM key_lists", "DELETE FROM pins", "DELETE FROM snapshots",
              "DROP INDEX snapshots_by_entry", "DROP INDEX pins_by_entry", "DROP INDEX key_lists_by_entry",
              "ALTER TABLE journal DROP COLUMN server_role", "ALTER TABLE journal DROP COLUMN received_at",
              "ALTER TABLE journal DROP COLUMN layout", "ALTER TABLE key_lists DROP COLUMN journal_seq",
              "ALTER TABLE sites DROP COLUMN panel_address",
              "UPDATE book_meta SET value = '2' WHERE name = 'schema_version'"}) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(QString::fromLatin1(statement)), qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old-copy"));
    TeamBook again;
    {
        const BookError e = again.open(location, copyPath);
        QVERIFY2(!e, qPrintable(e.text));
    }
    QCOMPARE(again.copy().schemaVersion(), CurrentSchemaVersion);
    const ChainCheck copied = again.copy().checkChain(siteId);
    QVERIFY2(copied.intact, qPrintable(copied.why));
    QCOMPARE(copied.entries, 8);
    // The card's panel address, as the server has it, in the upgraded copy.
    QCOMPARE(again.copy().siteById(siteId)->panelAddress, QStringLiteral("rfc2217://10.0.0.7:4001"));
    QCOMPARE(again.copy().snapshots(siteId).size(), 3u);
    QCOMPARE(again.copy().journalPage(siteId, 0, 1).front().operation, Operation::CardEdited);
}

// A book of an earlier version, made from the current one as that version had it: upgraded in place by its
// first writer (on a server: the owner's init-server), every entry kept with its digest, the upgrade
// journalled in every site with the versions it went between; the card's panel address there, empty, and
// its change journalled like any other of the card's fields.
void TestJournalChain::earlierVersionIsUpgradedInPlaceAndJournalled_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("subject");
    // The third: without the server's receipts (on a server also without the owner's functions).
    QTest::newRow("3") << 3
                       << (onServer() ? texts::BookUpgradedServerSubject
                                      : texts::BookUpgradedReceiptsSubject);
    // The fourth: without the panel's address (on a server its functions take no address).
    QTest::newRow("4") << 4 << texts::BookUpgradedPanelSubject;
}

void TestJournalChain::earlierVersionIsUpgradedInPlaceAndJournalled() {
    QFETCH(int, from);
    QFETCH(QString, subject);
    const QString location = newBook();
    QVERIFY(!location.isEmpty());
    qint64 siteId = 0;
    std::vector<QString> digestsBefore;
    {
        SiteBook book;
        QVERIFY(!book.open(location));
        siteId = fillSite(book);
        QVERIFY(siteId > 0);
        for (const StoredEntry& e : book.storedAfter(siteId, 0, 100).entries) {
            digestsBefore.push_back(e.digest);
        }
    }
    QString toEarlier;
    if (onServer()) {
        for (const QString& f : InstallersFunctions + OwnersFunctions) {
            toEarlier += QStringLiteral("DROP FUNCTION %1;").arg(f);
        }
        if (from == 4) {
            // The fourth version's functions took the card without the address: stand-ins with their
            // arguments, which the upgrade must replace, not keep beside the new ones.
            toEarlier += QStringLiteral(
                "CREATE FUNCTION book_add_site(p_name text, p_address text, p_customer text, p_phone text, "
                "p_notes text, p_last_port text) RETURNS integer LANGUAGE sql AS 'SELECT 1';"
                "CREATE FUNCTION book_save_card(p_id bigint, p_revision bigint, p_name text, p_address text, "
                "p_customer text, p_phone text, p_notes text) RETURNS integer LANGUAGE sql AS 'SELECT 1';");
        }
    }
    toEarlier += QStringLiteral("ALTER TABLE sites DROP COLUMN panel_address;");
    if (from == 3) {
        toEarlier +=
            QStringLiteral("ALTER TABLE journal DROP COLUMN server_role;ALTER TABLE journal DROP COLUMN "
                           "received_at;");
    }
    toEarlier += QStringLiteral("UPDATE book_meta SET value = '%1' WHERE name = 'schema_version'").arg(from);
    QVERIFY(tamper(location, toEarlier));
    if (onServer()) {
        SiteBook old;
        QVERIFY(old.open(location)); // the installers wait for the owner
        QStringList done;
        const std::optional<ServerAddress> a = parseServerAddress(location, nullptr);
        const BookError e = SiteBook::setUpServer(server_->ownerAddress(a->database), Installers, &done);
        QVERIFY2(!e, qPrintable(e.text));
        QVERIFY2(done.contains(texts::ServerSchemaUpgraded.arg(from).arg(ServerSchemaVersion)),
                 qPrintable(done.join(QLatin1Char('\n'))));
    }
    SiteBook book;
    const BookError e = book.open(location);
    QVERIFY2(!e, qPrintable(e.text));
    QCOMPARE(book.schemaVersion(), onServer() ? ServerSchemaVersion : CurrentSchemaVersion);
    const std::vector<StoredEntry> after = book.storedAfter(siteId, 0, 100).entries;
    QCOMPARE(after.size(), digestsBefore.size() + 1);
    for (std::size_t i = 0; i < digestsBefore.size(); ++i) {
        QCOMPARE(after[i].digest, digestsBefore[i]);
    }
    const JournalEntry upgrade = *book.journalEntry(siteId, after.back().seq);
    QCOMPARE(upgrade.operation, Operation::BookUpgraded);
    QCOMPARE(upgrade.subject, subject.arg(QString::number(from), QString::number(CurrentSchemaVersion)));
    ChainCheck chain = book.checkChain(siteId);
    QVERIFY2(chain.intact, qPrintable(chain.why));

    // The new field: empty, then set (on a server through the owner's new function) and journalled.
    SiteCard card = *book.siteById(siteId);
    QCOMPARE(card.panelAddress, QString());
    card.panelAddress = QStringLiteral("com3");
    const BookError saved = book.saveCard(card, entry(Operation::CardEdited));
    QVERIFY2(!saved, qPrintable(saved.text));
    QCOMPARE(book.siteById(siteId)->panelAddress, QStringLiteral("COM3"));
    const JournalEntry edited = book.journalPage(siteId, 0, 1).front();
    QCOMPARE(edited.operation, Operation::CardEdited);
    QCOMPARE(edited.subject, QStringLiteral("Адрес прибора: «» → «COM3»"));
    chain = book.checkChain(siteId);
    QVERIFY2(chain.intact, qPrintable(chain.why));
    QCOMPARE(chain.entries, qint64(digestsBefore.size() + 2));
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool postgres = args.removeAll(QStringLiteral("--postgres")) > 0;
    TestJournalChain test(postgres ? Engine::Postgres : Engine::Sqlite);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, args);
}

#include "tst_journal_chain.moc"
