// The site book on either engine: a SQLite file in a temporary folder, or (with --postgres, as ctest's
// tst_site_book_postgres runs it) a PostgreSQL server the test starts itself, a fresh database for each
// book, set up by its owner and used as an installer uses it. Sites and cards, the journal and its chain,
// stored configurations, key holders and the writer's thread on both; files and databases that are not
// books, and server addresses, on the engine they concern.

#include "book/book_texts.h"
#include "book/book_writer.h"
#include "book/journal_chain.h"
#include "book/server_address.h"
#include "book/site_book.h"
#include "pg_server.h"
#include "read_only_folder.h"

#include <QFile>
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

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

JournalEntry entry(Operation op, Result result = Result::Done, qint64 siteId = 0) {
    JournalEntry e = newEntry(Program::CommandLine, op);
    e.siteId = siteId;
    e.result = result;
    e.port = QStringLiteral("COM3");
    e.device = QStringLiteral("/dev/ttyUSB0");
    e.variant = 1;
    return e;
}

SiteCard named(const QString& name, const QString& address = {}) {
    SiteCard card;
    card.name = name;
    card.address = address;
    return card;
}

constexpr ImageBytes Factory{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

// What a database holds, as its owner sees it: its tables with their rights, and `probe`'s rows.
const QString TablesAndRights = QStringLiteral(
    "SELECT c.relname || ' ' || coalesce(c.relacl::text, '-') FROM pg_class c JOIN pg_namespace n ON "
    "n.oid = c.relnamespace WHERE n.nspname = 'public' ORDER BY c.relname");

} // namespace

class TestSiteBook : public QObject {
    Q_OBJECT
public:
    explicit TestSiteBook(Engine engine) : engine_(engine) {}

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Either engine.
    void sitesAndCards();
    void journalAppendsPagesAndStoresConfigurations();
    void chainFindsEveryKindOfTampering_data();
    void chainFindsEveryKindOfTampering();
    void keyHoldersComeBack();
    void writerStoresOffTheCallersThread();
    void sealsParseAndPrint();
    void serverAddresses_data();
    void serverAddresses();

    // Book files.
    void newBookIsCreatedPrivateAndVersioned();
    void filesThatAreNotBooksAreLeftAlone_data();
    void filesThatAreNotBooksAreLeftAlone();
    void readOnlyBookReadsButRefusesWrites();
    void backupIsAConsistentBook();

    // A book on a server.
    void serverWithoutTheBookTellsWhoMakesIt();
    void databasesThatAreNotBooksAreLeftAlone_data();
    void databasesThatAreNotBooksAreLeftAlone();
    void installerCannotSetUpTheServer_data();
    void installerCannotSetUpTheServer();
    void sslRequiredOfAServerWithoutIt();

private:
    bool onServer() const { return engine_ == Engine::Postgres; }
    // A new book, empty: a file in the test's folder, or a fresh database on the server, set up by its
    // owner, at the installer's address. Empty when it could not be made (why in the log).
    QString newBook();
    // A fresh database on the server, with nothing in it; empty when it could not be made.
    QString newDatabase();
    // A fresh database holding a book set up by its owner (empty when it could not be made).
    QString bookDatabase();
    // Runs statements on the book behind the program's back: on the file through a connection of its
    // own, as someone editing it by hand would; on the server as the database's owner, through psql.
    void tamper(const QString& location, const QString& statements);
    // The database's tables and rights, and `probe`'s rows, as its owner sees them.
    QString state(const QString& database, const QString& probe = {});

    Engine engine_;
    QTemporaryDir dir_;
    std::unique_ptr<PgServer> server_;
    int books_ = 0;
};

void TestSiteBook::initTestCase() {
    QVERIFY(dir_.isValid());
    if (!onServer()) {
        return;
    }
    // A writer keeps its local copy of a server's book in the data folder: the test's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("data"))));
    server_ = std::make_unique<PgServer>();
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    // The owner's first setting up of a book makes the installers' role; the DBA then gives an installer
    // a login in it, with a password libpq finds in the password file.
    QVERIFY(!newBook().isEmpty());
    QVERIFY2(server_->createLogin(Installer, QStringLiteral("s3cret"), {Installers}),
             qPrintable(server_->errorString()));
    server_->usePassFile();
}

void TestSiteBook::cleanupTestCase() {
    if (server_) {
        server_->stop();
    }
}

QString TestSiteBook::newDatabase() {
    const QString name = QStringLiteral("book_%1").arg(++books_);
    if (!server_->createDatabase(name)) {
        qWarning("%s", qPrintable(server_->errorString()));
        return {};
    }
    return name;
}

QString TestSiteBook::newBook() {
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

void TestSiteBook::tamper(const QString& location, const QString& statements) {
    if (onServer()) {
        const std::optional<ServerAddress> a = parseServerAddress(location, nullptr);
        QVERIFY(a);
        QVERIFY2(server_->psql(statements, a->database), qPrintable(server_->errorString()));
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
        db.setDatabaseName(location);
        QVERIFY(db.open());
        for (const QString& one : statements.split(QLatin1Char(';'))) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(one), qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
}

QString TestSiteBook::state(const QString& database, const QString& probe) {
    QString tables;
    QString rows;
    if (!server_->psql(TablesAndRights, database, &tables) ||
        (!probe.isEmpty() && !server_->psql(probe, database, &rows))) {
        return QStringLiteral("(unreadable: %1)").arg(server_->errorString());
    }
    return tables + QStringLiteral("--\n") + rows;
}

void TestSiteBook::sitesAndCards() {
    const QString location = newBook();
    QVERIFY(!location.isEmpty());
    SiteBook book;
    QVERIFY(!book.open(location));
    SiteCard school = named(QStringLiteral("  Школа № 5 "), QStringLiteral("ул. Ленина, 1"));
    {
        const BookError e = book.addSite(school, entry(Operation::SiteAdded));
        QVERIFY2(!e, qPrintable(e.text));
    }
    QCOMPARE(school.name, QStringLiteral("Школа № 5"));
    QVERIFY(school.id > 0);
    QVERIFY(!school.uid.isEmpty());

    SiteCard twin = named(QStringLiteral("Школа № 5"));
    QCOMPARE(book.addSite(twin, entry(Operation::SiteAdded)).kind, BookError::Conflict);
    SiteCard unnamed = named(QStringLiteral("   "));
    QCOMPARE(book.addSite(unnamed, entry(Operation::SiteAdded)).kind, BookError::Conflict);

    // Two people edit the same card, each through a connection of their own: the second save is refused,
    // with the card as it is stored now beside the one refused, and saved again over it both edits stay.
    SiteBook elsewhere;
    QVERIFY(!elsewhere.open(location));
    SiteCard mine = *book.site(QStringLiteral("Школа № 5"));
    SiteCard theirs = *elsewhere.site(QStringLiteral("Школа № 5"));
    theirs.phone = QStringLiteral("+7 900 000-00-00");
    QVERIFY(!elsewhere.saveCard(theirs, entry(Operation::CardEdited)));
    mine.customer = QStringLiteral("Гороно");
    SiteCard current;
    QCOMPARE(book.saveCard(mine, entry(Operation::CardEdited), &current).kind, BookError::Conflict);
    QCOMPARE(current.phone, theirs.phone);
    QCOMPARE(current.revision, theirs.revision);
    QCOMPARE(book.site(QStringLiteral("Школа № 5"))->customer, QString());
    current.customer = mine.customer;
    QVERIFY(!book.saveCard(current, entry(Operation::CardEdited)));
    const SiteCard both = *elsewhere.site(QStringLiteral("Школа № 5"));
    QCOMPARE(both.phone, theirs.phone);
    QCOMPARE(both.customer, QStringLiteral("Гороно"));

    SiteCard other = named(QStringLiteral("Аптека"));
    QVERIFY(!book.addSite(other, entry(Operation::SiteAdded)));
    other.name = QStringLiteral("Школа № 5");
    QCOMPARE(book.saveCard(other, entry(Operation::CardEdited)).kind, BookError::Conflict);

    std::vector<QDateTime> last;
    const std::vector<SiteCard> list = book.sites(nullptr, &last);
    QCOMPARE(list.size(), 2u);
    QCOMPARE(list[0].name, QStringLiteral("Аптека"));
    QVERIFY(last[0].isValid());
    // The edits are in the journal with what each changed.
    const std::vector<JournalEntry> j = book.journalPage(school.id, 0, 10);
    QCOMPARE(j.size(), 3u);
    QCOMPARE(j[0].operation, Operation::CardEdited);
    QVERIFY(j[0].subject.contains(QStringLiteral("Гороно")));
    QVERIFY(j[1].subject.contains(QStringLiteral("+7 900 000-00-00")));
    QVERIFY(book.checkChain(school.id).intact);
}

void TestSiteBook::journalAppendsPagesAndStoresConfigurations() {
    const QString location = newBook();
    QVERIFY(!location.isEmpty());
    SiteBook book;
    QVERIFY(!book.open(location));
    SiteCard site = named(QStringLiteral("Склад"));
    QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));

    ImageBytes changed = Factory;
    changed[2] ^= 0x0F;
    BookRecord read{entry(Operation::Read, Result::Done, site.id),
                    SnapshotDraft{SnapshotSource::PanelRead, QStringLiteral("из прибора")},
                    {}};
    read.entry.before = Factory;
    read.entry.after = changed;
    read.entry.changes = optionChanges(Factory, changed, 1);
    QVERIFY(!read.entry.changes.empty());
    qint64 shot = 0;
    QVERIFY(!book.append(read, &shot));
    QCOMPARE(read.entry.seq, 2);
    QVERIFY(shot > 0);

    for (int i = 0; i < 120; ++i) {
        BookRecord r{entry(Operation::Verify, i % 2 ? Result::NoAnswer : Result::Done, site.id), {}, {}};
        QVERIFY(!book.append(r));
    }
    QCOMPARE(book.journalCount(site.id), 122);
    const std::vector<JournalEntry> first = book.journalPage(site.id, 0, 50);
    QCOMPARE(first.size(), 50u);
    QCOMPARE(first.front().seq, 122);
    const std::vector<JournalEntry> second = book.journalPage(site.id, first.back().seq, 50);
    QCOMPARE(second.front().seq, 72);
    const std::vector<JournalEntry> tail = book.journalPage(site.id, 3, 50);
    QCOMPARE(tail.size(), 2u);

    // What was stored comes back as it was written, and the site remembers its port and variant.
    const JournalEntry back = *book.journalEntry(site.id, 2);
    QCOMPARE(back, read.entry);
    QCOMPARE(book.site(QStringLiteral("Склад"))->lastDevice, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(book.site(QStringLiteral("Склад"))->lastVariant, 1);

    std::vector<Snapshot> shots = book.snapshots(site.id);
    QCOMPARE(shots.size(), 1u);
    QCOMPARE(shots[0].image, changed);
    QCOMPARE(shots[0].journalSeq, 2);
    QVERIFY(!shots[0].installed);
    QVERIFY(!book.pin(site.id, shot, entry(Operation::Pinned)));
    QVERIFY(book.snapshot(shot)->installed);
    QCOMPARE(book.pin(site.id, shot + 100, entry(Operation::Pinned)).kind, BookError::NotFound);

    const ChainCheck check = book.checkChain(site.id);
    QVERIFY2(check.intact, qPrintable(check.why));
    QCOMPARE(check.entries, 123);
    QCOMPARE(check.latest.seq, 123);
    QCOMPARE(book.latestSeal(site.id).code, check.latest.code);
}

void TestSiteBook::chainFindsEveryKindOfTampering_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<qint64>("broken");
    QTest::addColumn<QString>("why");
    QTest::newRow("an entry's result edited")
        << "UPDATE journal SET result = 'done' WHERE seq = 2" << qint64(2) << "изменена";
    QTest::newRow("an image edited") << "UPDATE journal SET image_after = 'A20FD193D3A601' WHERE seq = 4"
                                     << qint64(4) << "изменена";
    QTest::newRow("an entry deleted") << "DELETE FROM journal WHERE seq = 3" << qint64(3) << "отсутствует";
    QTest::newRow("first entry deleted") << "DELETE FROM journal WHERE seq = 1" << qint64(1) << "отсутствует";
    QTest::newRow("two entries swapped")
        << "UPDATE journal SET seq = -1 WHERE seq = 3; UPDATE journal SET seq = 3 WHERE seq = 4; "
           "UPDATE journal SET seq = 4 WHERE seq = -1"
        << qint64(3) << "не ссылается";
    // Someone who edits an entry and writes its new digest breaks the link to it from the next one.
    QTest::newRow("edited with its digest recomputed")
        << "UPDATE journal SET digest = '0000000000000000000000000000000000000000000000000000000000000000' "
           "WHERE seq = 2"
        << qint64(2) << "изменена";
}

void TestSiteBook::chainFindsEveryKindOfTampering() {
    QFETCH(QString, statement);
    QFETCH(qint64, broken);
    QFETCH(QString, why);
    const QString location = newBook();
    QVERIFY(!location.isEmpty());
    qint64 siteId = 0;
    {
        SiteBook book;
        QVERIFY(!book.open(location));
        SiteCard site = named(QStringLiteral("Гараж"));
        QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));
        siteId = site.id;
        for (Result r : {Result::Refused, Result::Done, Result::Done, Result::Cancelled}) {
            BookRecord rec{entry(Operation::Write, r, siteId), {}, {}};
            rec.entry.after = Factory;
            rec.entry.after->at(0) = 0x00;
            QVERIFY(!book.append(rec));
        }
        QVERIFY(book.checkChain(siteId).intact);
    }
    tamper(location, statement);
    SiteBook book;
    QVERIFY(!book.open(location));
    const ChainCheck check = book.checkChain(siteId);
    QVERIFY(!check.intact);
    QCOMPARE(check.brokenSeq, broken);
    QVERIFY2(check.why.contains(why), qPrintable(check.why));
    QCOMPARE(check.latest.seq, broken - 1);
}

void TestSiteBook::keyHoldersComeBack() {
    const QString location = newBook();
    QVERIFY(!location.isEmpty());
    SiteBook book;
    QVERIFY(!book.open(location));
    SiteCard site = named(QStringLiteral("Офис"));
    QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));
    QVERIFY(!book.keyHolders(site.id));
    UserTable users;
    clearUserTable(users);
    users[0] = {1, 0, QStringLiteral("Мастер Иванов"), {}};
    users[3] = {1, 1, QStringLiteral("кв. 12"), QStringLiteral("Петрова, кв. 12")};
    users[24] = {0, 1, {}, QStringLiteral("охрана")};
    BookRecord rec{entry(Operation::KeyEnrol, Result::Done, site.id), {}, users};
    QVERIFY(!book.append(rec));
    QCOMPARE(*book.keyHolders(site.id), users);
    users[3] = {};
    BookRecord erase{entry(Operation::KeyErase, Result::Done, site.id), {}, users};
    QVERIFY(!book.append(erase));
    QCOMPARE(*book.keyHolders(site.id), users);
}

void TestSiteBook::writerStoresOffTheCallersThread() {
    const QString location = newBook();
    QVERIFY(!location.isEmpty());
    BookWriter writer;
    QVERIFY(!writer.open(location));
    SiteCard site = named(QStringLiteral("Почта"));
    QVERIFY(!writer.call([&](SiteBook& b) { return b.addSite(site, entry(Operation::SiteAdded)); }));
    QSignalSpy stored(&writer, &BookWriter::stored);
    QSignalSpy failed(&writer, &BookWriter::notStored);
    ImageBytes after = Factory;
    after[0] ^= 0x01;
    BookRecord r{
        entry(Operation::Write), SnapshotDraft{SnapshotSource::PanelWrite, QStringLiteral("в прибор")}, {}};
    r.entry.siteId = site.id;
    r.entry.before = Factory;
    r.entry.after = after;
    writer.submit(r);
    r.entry.siteId = site.id + 1000; // no such site
    writer.submit(r);
    QVERIFY(writer.waitForIdle(10000));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(failed.size(), 1);
    // The changed options were worked out on the book's thread.
    const JournalEntry back = writer.call([&](SiteBook& b) { return *b.journalEntry(site.id, 2); });
    QCOMPARE(back.changes, optionChanges(Factory, after, 1));
    QVERIFY(!back.changes.empty());
}

void TestSiteBook::sealsParseAndPrint() {
    const Seal seal{17, QStringLiteral("3F9AC27B11D0"), {}};
    QCOMPARE(seal.text(), QStringLiteral("17:3F9A-C27B-11D0"));
    for (const QString& text : {QStringLiteral("17:3F9A-C27B-11D0"), QStringLiteral(" 17 : 3f9a c27b 11d0"),
                                QStringLiteral("17:3F9AC27B11D0")}) {
        const std::optional<Seal> parsed = parseSeal(text);
        QVERIFY2(parsed, qPrintable(text));
        QCOMPARE(parsed->seq, 17);
        QCOMPARE(parsed->code, seal.code);
    }
    for (const QString& bad : {QStringLiteral("3F9A-C27B-11D0"), QStringLiteral("17:3F9A-C27B-11D"),
                               QStringLiteral("0:3F9AC27B11D0"), QStringLiteral("17:3F9AC27B11DG")}) {
        QVERIFY2(!parseSeal(bad), qPrintable(bad));
    }
}

void TestSiteBook::serverAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("refusedFor"); // a word of the reason; empty: accepted
    QTest::addColumn<QString>("where");      // user@host:port/database
    QTest::addColumn<QStringList>("options");
    const QString password = QStringLiteral("пароля");
    QTest::newRow("password in the user part")
        << "postgresql://ivanov:s3cret@db.example/book" << password << QString() << QStringList();
    QTest::newRow("password as a parameter")
        << "postgresql://ivanov@db.example/book?password=s3cret" << password << QString() << QStringList();
    QTest::newRow("a parameter libpq is not given from us")
        << "postgresql://ivanov@db.example/book?options=-c%20log_statement%3Dall"
        << "«options»" << QString() << QStringList();
    QTest::newRow("unknown sslmode") << "postgresql://ivanov@db.example/book?sslmode=maybe"
                                     << "sslmode=maybe" << QString() << QStringList();
    QTest::newRow("a value that would add a setting")
        << "postgresql://ivanov@db.example/book?application_name=x%3Bpassword%3Dy"
        << "«;»" << QString() << QStringList();
    QTest::newRow("no database") << "postgresql://ivanov@db.example"
                                 << "базы данных" << QString() << QStringList();
    QTest::newRow("no database after the slash") << "postgresql://ivanov@db.example:5432/"
                                                 << "базы данных" << QString() << QStringList();
    QTest::newRow("a file") << "/home/ivanov/book.sqlite"
                            << "postgresql://" << QString() << QStringList();
    QTest::newRow("plain") << "postgresql://ivanov@db.example:5433/book" << QString()
                           << "ivanov@db.example:5433/book"
                           << QStringList{QStringLiteral("connect_timeout=5"),
                                          QStringLiteral("keepalives=1")};
    // A longer wait than a call's bound is cut to it.
    QTest::newRow("own timeout and SSL")
        << "postgres://ivanov@db.example/book?sslmode=verify-full&connect_timeout=12" << QString()
        << "ivanov@db.example/book"
        << QStringList{QStringLiteral("sslmode='verify-full'"), QStringLiteral("connect_timeout=10")};
    QTest::newRow("a shorter timeout kept")
        << "postgres://ivanov@db.example/book?connect_timeout=3" << QString() << "ivanov@db.example/book"
        << QStringList{QStringLiteral("connect_timeout=3")};
    QTest::newRow("no timeout is refused")
        << "postgres://ivanov@db.example/book?connect_timeout=0" << "connect_timeout" << QString()
        << QStringList();
    QTest::newRow("a timeout that is no number") << "postgres://ivanov@db.example/book?connect_timeout=soon"
                                                 << "connect_timeout" << QString() << QStringList();
    QTest::newRow("socket folder") << "postgresql://owner@/book?host=/run/pg&port=5433" << QString()
                                   << "owner@/run/pg:5433/book"
                                   << QStringList{QStringLiteral("connect_timeout=5")};
}

void TestSiteBook::serverAddresses() {
    QFETCH(QString, address);
    QFETCH(QString, refusedFor);
    QFETCH(QString, where);
    QFETCH(QStringList, options);
    QString why;
    const std::optional<ServerAddress> a = parseServerAddress(address, &why);
    if (!refusedFor.isEmpty()) {
        QVERIFY(!a);
        QVERIFY2(why.contains(refusedFor), qPrintable(why));
        if (isServerAddress(address)) {
            // Nothing is tried with it.
            SiteBook book;
            const BookError e = book.open(address);
            QCOMPARE(e.kind, BookError::CannotOpen);
            QVERIFY2(e.text.contains(why), qPrintable(e.text));
            // A password written into the address is never repeated back.
            QVERIFY2(!e.text.contains(QLatin1String("s3cret")), qPrintable(e.text));
        }
        return;
    }
    QVERIFY2(a, qPrintable(why));
    QCOMPARE(a->shortName(), where);
    for (const QString& option : options) {
        QVERIFY2(a->options.contains(option), qPrintable(a->options.join(QLatin1Char(' '))));
    }
    // One timeout, the one given or a few seconds: never the system's TCP timeout of minutes.
    QCOMPARE(a->options.filter(QRegularExpression(QStringLiteral("^connect_timeout="))).size(), 1);
}

void TestSiteBook::newBookIsCreatedPrivateAndVersioned() {
    if (onServer()) {
        QSKIP("a book file's own case");
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/folder/book.sqlite"));
    {
        SiteBook book;
        const BookError e = book.open(path);
        QVERIFY2(!e, qPrintable(e.text));
        QCOMPARE(book.schemaVersion(), CurrentSchemaVersion);
        QVERIFY(book.readOnlyReason().isEmpty());
    }
    QCOMPARE(QFile::permissions(path) &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions{});
    // Opened again, the book is not set up a second time.
    SiteBook again;
    QVERIFY(!again.open(path));
    QCOMPARE(again.schemaVersion(), CurrentSchemaVersion);
}

void TestSiteBook::filesThatAreNotBooksAreLeftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");
    QTest::newRow("text file") << "text" << int(BookError::NotABook);
    QTest::newRow("another program's database") << "foreign" << int(BookError::NotABook);
    QTest::newRow("truncated book") << "truncated" << int(BookError::Damaged);
    QTest::newRow("book with a page overwritten") << "scribbled" << int(BookError::Damaged);
    QTest::newRow("a folder") << "folder" << int(BookError::NotABook);
}

void TestSiteBook::filesThatAreNotBooksAreLeftAlone() {
    if (onServer()) {
        QSKIP("a book file's own case");
    }
    QFETCH(QString, kind);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.sqlite"));
    auto makeBook = [&] {
        SiteBook book;
        QVERIFY(!book.open(path));
        SiteCard site = named(QStringLiteral("Объект"));
        QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));
        for (int i = 0; i < 300; ++i) {
            BookRecord r{entry(Operation::Read, Result::Done, site.id), {}, {}};
            r.entry.subject = QString(200, QLatin1Char('x'));
            QVERIFY(!book.append(r));
        }
        book.close();
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
    };
    if (kind == QLatin1String("text")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Параметры программирования\r\nA20FD193D3A601\r\n");
    } else if (kind == QLatin1String("foreign")) {
        tamper(path, QStringLiteral("CREATE TABLE contacts (name TEXT)"));
    } else if (kind == QLatin1String("truncated")) {
        makeBook();
        QFile f(path);
        QVERIFY(f.resize(f.size() / 2));
    } else if (kind == QLatin1String("scribbled")) {
        makeBook();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(4096 * 2 + 10)); // inside the tables' pages, past the header page
        f.write(QByteArray(3000, '\x5A'));
    } else {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.sqlite")));
    }
    const QByteArray before = QFileInfo(path).isDir() ? QByteArray() : fileBytes(path);
    SiteBook book;
    const BookError e = book.open(path);
    QVERIFY2(int(e.kind) == expected, qPrintable(e.text));
    QVERIFY(e.text.contains(path));
    QVERIFY(!book.isOpen());
    if (!QFileInfo(path).isDir()) {
        QCOMPARE(fileBytes(path), before);
    }
    // Reading a book through SQLite may leave an empty side file; nothing is ever written into one.
    QCOMPARE(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
}

void TestSiteBook::readOnlyBookReadsButRefusesWrites() {
    if (onServer()) {
        QSKIP("a book file's own case");
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/b.sqlite");
    qint64 siteId = 0;
    {
        SiteBook book;
        QVERIFY(!book.open(path));
        SiteCard site = named(QStringLiteral("Банк"));
        QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));
        siteId = site.id;
    }
    const QByteArray before = fileBytes(path);
    ReadOnlyFolder readOnly(folder);
    QVERIFY2(readOnly.isValid(), qPrintable(readOnly.error()));
    SiteBook book;
    const BookError e = book.open(path);
    QVERIFY2(!e, qPrintable(e.text));
    QVERIFY(!book.readOnlyReason().isEmpty());
    QCOMPARE(book.sites().size(), 1u);
    BookRecord r{entry(Operation::Read, Result::Done, siteId), {}, {}};
    QCOMPARE(book.append(r).kind, BookError::ReadOnly);
    QCOMPARE(fileBytes(path), before);
}

void TestSiteBook::backupIsAConsistentBook() {
    if (onServer()) {
        QSKIP("a book file's own case");
    }
    QTemporaryDir dir;
    SiteBook book;
    QVERIFY(!book.open(dir.filePath(QStringLiteral("b.sqlite"))));
    SiteCard site = named(QStringLiteral("Кафе"));
    QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));
    const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
    QVERIFY(!book.backup(copy));
    QCOMPARE(book.backup(copy).kind, BookError::Conflict); // an existing file is never replaced
    QCOMPARE(QFile::permissions(copy) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{});
    SiteBook restored;
    QVERIFY(!restored.open(copy));
    QVERIFY(restored.checkChain(restored.site(QStringLiteral("Кафе"))->id).intact);
}

void TestSiteBook::serverWithoutTheBookTellsWhoMakesIt() {
    if (!onServer()) {
        QSKIP("a server's own case: tst_site_book_postgres runs it");
    }
    const QString database = newDatabase();
    QVERIFY(!database.isEmpty());
    SiteBook book;
    const BookError e = book.open(server_->address(Installer, database));
    QCOMPARE(e.kind, BookError::CannotOpen);
    QVERIFY2(e.text.contains(QStringLiteral("ppkop-cli site init-server")), qPrintable(e.text));
    QVERIFY(!book.isOpen());
    QCOMPARE(state(database), QStringLiteral("--\n"));
}

void TestSiteBook::databasesThatAreNotBooksAreLeftAlone_data() {
    QTest::addColumn<bool>("book");          // set up by its owner first
    QTest::addColumn<QString>("statements"); // then, as the owner
    QTest::addColumn<QString>("probe");      // what must stay as it is
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("why");
    QTest::newRow("another program's tables")
        << false << "CREATE TABLE contacts (name TEXT); INSERT INTO contacts VALUES ('Петров')"
        << "SELECT name FROM contacts" << int(BookError::NotABook) << "другой программы";
    // Its own table of settings, by the name the book's has, readable by everyone.
    QTest::newRow("another program's book_meta")
        << false
        << "CREATE TABLE book_meta (name TEXT PRIMARY KEY, value TEXT); INSERT INTO book_meta VALUES "
           "('format', 'crm'), ('schema_version', '7'); GRANT SELECT ON book_meta TO PUBLIC"
        << "SELECT name || '=' || value FROM book_meta ORDER BY name" << int(BookError::NotABook)
        << "другой программы";
    QTest::newRow("a book of a newer version")
        << true
        << QStringLiteral("UPDATE book_meta SET value = '%1' WHERE name = 'schema_version'").arg(ServerSchemaVersion + 1)
        << "SELECT name || '=' || value FROM book_meta ORDER BY name" << int(BookError::NewerVersion)
        << "более новой версией";
}

// Neither the installer's program nor the owner's setting up changes a database that is not a book of
// this version: each is refused with what it is.
void TestSiteBook::databasesThatAreNotBooksAreLeftAlone() {
    if (!onServer()) {
        QSKIP("a server's own case: tst_site_book_postgres runs it");
    }
    QFETCH(bool, book);
    QFETCH(QString, statements);
    QFETCH(QString, probe);
    QFETCH(int, expected);
    QFETCH(QString, why);
    const QString database = book ? bookDatabase() : newDatabase();
    QVERIFY(!database.isEmpty());
    QVERIFY2(server_->psql(statements, database), qPrintable(server_->errorString()));
    const QString before = state(database, probe);

    SiteBook installer;
    BookError e = installer.open(server_->address(Installer, database));
    QVERIFY2(int(e.kind) == expected, qPrintable(e.text));
    QVERIFY2(e.text.contains(why), qPrintable(e.text));
    QVERIFY(!installer.isOpen());
    QStringList done;
    e = SiteBook::setUpServer(server_->ownerAddress(database), Installers, &done);
    QVERIFY2(int(e.kind) == expected, qPrintable(e.text));
    QVERIFY(done.isEmpty());
    QCOMPARE(state(database, probe), before);
}

QString TestSiteBook::bookDatabase() {
    const std::optional<ServerAddress> a = parseServerAddress(newBook(), nullptr);
    return a ? a->database : QString();
}

void TestSiteBook::installerCannotSetUpTheServer_data() {
    QTest::addColumn<bool>("book");
    QTest::newRow("a book set up") << true;
    QTest::newRow("an empty database") << false;
}

// The installers add to the book and nothing more: one of them asking to set it up (to give the
// installers' role its rights, to make the book's tables) is refused, and nothing is changed.
void TestSiteBook::installerCannotSetUpTheServer() {
    if (!onServer()) {
        QSKIP("a server's own case: tst_site_book_postgres runs it");
    }
    QFETCH(bool, book);
    const QString database = book ? bookDatabase() : newDatabase();
    QVERIFY(!database.isEmpty());
    const QString probe =
        book ? QStringLiteral("SELECT name || '=' || value FROM book_meta ORDER BY name") : QString();
    const QString before = state(database, probe);
    QStringList done;
    const BookError e = SiteBook::setUpServer(server_->address(Installer, database), Installers, &done);
    QCOMPARE(e.kind, BookError::ReadOnly);
    QVERIFY(!done.contains(texts::ServerRightsGiven.arg(Installers)));
    QCOMPARE(state(database, probe), before);
}

void TestSiteBook::sslRequiredOfAServerWithoutIt() {
    if (!onServer()) {
        QSKIP("a server's own case: tst_site_book_postgres runs it");
    }
    const QString location = newBook();
    QVERIFY(!location.isEmpty());
    SiteBook book;
    const BookError e = book.open(location + QStringLiteral("?sslmode=require"));
    QCOMPARE(e.kind, BookError::Unreachable);
    QVERIFY2(e.text.contains(QStringLiteral("SSL")), qPrintable(e.text));
    QVERIFY(!book.isOpen());
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool postgres = args.removeAll(QStringLiteral("--postgres")) > 0;
    TestSiteBook test(postgres ? Engine::Postgres : Engine::Sqlite);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, args);
}

#include "tst_site_book.moc"
