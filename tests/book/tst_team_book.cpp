// The team's book on a real PostgreSQL server started by the test: the installers' rights as the server
// enforces them, and the outbox while the server cannot be reached.
#include "book/book_texts.h"
#include "book/book_writer.h"
#include "book/server_address.h"
#include "book/site_book.h"
#include "book/team_book.h"
#include "pg_server.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace ppkop::book;

// Runs a real PostgreSQL server and checks what BookWriter and SiteBook do as it comes and goes:
// the server stops, refuses the login, refuses a record or has its book replaced. The usual path
// is to make a site directly on the server, stop it, submit records that wait in the local outbox,
// start it again, and compare the site's journal on the server with what was submitted. The tests
// share one server and one installer login, and init() restores both before each test. Declaration
// order matters, because outboxWhileServerDown uses the site and entries that setUpAndRights
// leaves behind.
class TestTeamBook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void setUpAndRights();
    void outboxWhileServerDown();
    void serverStopsMidSession();
    void lostAnswerNotStoredTwice();
    void killedWithRecordsWaiting();
    void periodicSending();
    void serverUnreachableAtOpen_data();
    void serverUnreachableAtOpen();
    void recordRefusedByServer();
    void serverBookMadeAnew();

private:
    JournalEntry entry(Operation op = Operation::Read) const;
    // Builds on entry(), adding the site and a subject that tells records apart. The uid is not
    // set here, so a test that needs to know it beforehand sets it itself.
    BookRecord record(qint64 siteId, const QString& subject) const;
    // A site made on the server, with `entries` records after its creation.
    SiteCard addSite(const QString& address, const QString& name, int entries = 0);
    // The site's journal as the server holds it, oldest first.
    std::vector<JournalEntry> serverJournal(const QString& address, qint64 siteId);
    // False also stands for a server book that could not be opened, not just for a broken chain.
    bool serverChainIntact(const QString& address, qint64 siteId);
    PgServer server_;
    // Temporary data folder for the whole run, removed with the test object. It outlives the
    // individual writers, so what one writer leaves waiting on disk can be found by the next.
    QTemporaryDir home_;
    // Address of the installer login on the database "book", filled in by initTestCase. It goes
    // through the restricted role, not the owner, so the tests meet the same rights as an
    // installer.
    QString installer_;
};

// The steps depend on each other: the database must exist before the book is set up in it, and the
// setup comes before createLogin because the new login is made a member of the installers' role. A
// failure here makes Qt Test skip the test functions.
void TestTeamBook::initTestCase() {
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    QVERIFY2(server_.createDatabase(QStringLiteral("book")), qPrintable(server_.errorString()));
    QStringList done;
    const BookError e = SiteBook::setUpServer(server_.ownerAddress(QStringLiteral("book")),
                                              QStringLiteral("ppkop_installers"), &done);
    QVERIFY2(!e, qPrintable(e.text));
    QCOMPARE(done.size(), 3);
    QVERIFY2(server_.createLogin(QStringLiteral("ivanov"), QStringLiteral("s3cret"),
                                 {QStringLiteral("ppkop_installers")}),
             qPrintable(server_.errorString()));
    server_.usePassFile();
    installer_ = server_.address(QStringLiteral("ivanov"), QStringLiteral("book"));
    // On Linux QStandardPaths takes the user's data folder from this variable, so it is set before
    // the first BookWriter opens. Child processes inherit it too, which lets
    // killedWithRecordsWaiting share its local data with the child.
    qputenv("XDG_DATA_HOME", home_.path().toLocal8Bit());
}

// Whatever a test left broken, the next one starts with the server up and the installers' rights whole.
void TestTeamBook::init() {
    // Comes first because the psql statements below need a running server. It also runs when the
    // server is already up, as before the first test, so start() has to succeed then as well.
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    // Roles belong to the whole server, so this statement names no database, while the function in
    // the GRANT below exists per database and needs "book". Both are needed because a failed
    // QVERIFY leaves a test at once, before that test's own restoring lines.
    QVERIFY2(server_.psql(QStringLiteral("ALTER ROLE ivanov PASSWORD 's3cret'")),
             qPrintable(server_.errorString()));
    QVERIFY2(
        server_.psql(QStringLiteral("GRANT EXECUTE ON FUNCTION book_append TO ppkop_installers"), QStringLiteral("book")),
        qPrintable(server_.errorString()));
}

void TestTeamBook::cleanupTestCase() {
    server_.stop();
}

JournalEntry TestTeamBook::entry(Operation op) const {
    JournalEntry e = newEntry(Program::CommandLine, op);
    e.port = QStringLiteral("COM1");
    e.after = ppkop::ImageBytes{1, 2, 3, 4, 5, 6, 7};
    e.variant = 1;
    return e;
}

// Leaves three entries in the journal of its site: the creation, the appended read and the card
// edit. outboxWhileServerDown finds the site by name and counts on these three.
void TestTeamBook::setUpAndRights() {
    SiteBook book;
    BookError e = book.open(installer_);
    QVERIFY2(!e, qPrintable(e.text));
    SiteCard card;
    card.name = QStringLiteral("Склад");
    e = book.addSite(card, entry(Operation::SiteAdded));
    QVERIFY2(!e, qPrintable(e.text));
    BookRecord r{entry(), SnapshotDraft{SnapshotSource::PanelRead, QStringLiteral("t")}, std::nullopt};
    r.entry.siteId = card.id;
    e = book.append(r);
    QVERIFY2(!e, qPrintable(e.text));
    // append() writes the number it gave back into the record. The site's creation took 1, so the
    // first record after it gets 2.
    QCOMPARE(r.entry.seq, 2);
    QVERIFY(book.checkChain(card.id).intact);
    card.notes = QStringLiteral("ключ у охраны");
    e = book.saveCard(card, entry(Operation::CardEdited));
    QVERIFY2(!e, qPrintable(e.text));
    // The server, not the program, refuses to change history.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("raw"));
    // No password is set on this connection: libpq looks it up in the password file that
    // usePassFile() prepared. Going through plain Qt SQL keeps SiteBook out of the way, so a
    // refusal can come only from the server.
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(server_.port());
    db.setUserName(QStringLiteral("ivanov"));
    db.setDatabaseName(QStringLiteral("book"));
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    for (const char* statement : {"UPDATE journal SET subject = 'x'", "DELETE FROM journal",
                                  "DELETE FROM sites", "UPDATE sites SET uid = 'x'", "DELETE FROM snapshots",
                                  "UPDATE snapshots SET image = 'x'", "TRUNCATE journal"}) {
        QSqlQuery q(db);
        QVERIFY2(!q.exec(QString::fromLatin1(statement)), statement);
        // 42501 is PostgreSQL's code for insufficient privilege. Checking the code matters because
        // a misspelt table or column would also make exec() fail, and the loop would then pass
        // without proving anything about rights.
        QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("42501"));
    }
    db.close();
}

void TestTeamBook::outboxWhileServerDown() {
    BookWriter writer;
    BookError e = writer.open(installer_);
    QVERIFY2(!e, qPrintable(e.text));
    QVERIFY(writer.teamState().online || writer.syncNow().state.online);
    // Looked up while the server still answers, since the records below need the site's id. The
    // lookup finds nothing when this test is run without setUpAndRights before it.
    const std::optional<SiteCard> site =
        writer.call([](SiteBook& b) { return b.site(QStringLiteral("Склад")); });
    QVERIFY(site);
    QVERIFY(server_.stop());
    QSignalSpy queued(&writer, &BookWriter::queued);
    for (int i = 0; i < 5; ++i) {
        BookRecord r{entry(), std::nullopt, std::nullopt};
        r.entry.siteId = site->id;
        r.entry.subject = QString::number(i);
        writer.submit(r);
    }
    QVERIFY(writer.waitForIdle(20000));
    QCOMPARE(queued.size(), 5);
    QCOMPARE(writer.teamState().waiting, 5);
    QVERIFY(!writer.teamState().online);
    QVERIFY(server_.start());
    const SyncReport report = writer.syncNow();
    QVERIFY2(!report.error, qPrintable(report.error.text));
    QCOMPARE(report.sent, 5);
    QCOMPARE(report.state.waiting, 0);
    const ChainCheck check = writer.call([&](SiteBook& b) { return b.checkChain(site->id); });
    QVERIFY(check.intact);
    // Three entries from setUpAndRights plus the five sent here make 8. A change in the number of
    // entries made there changes this figure.
    QCOMPARE(check.entries, 8);
}

BookRecord TestTeamBook::record(qint64 siteId, const QString& subject) const {
    BookRecord r{entry(), std::nullopt, std::nullopt};
    r.entry.siteId = siteId;
    r.entry.subject = subject;
    return r;
}

// Works on the server directly through SiteBook, so no outbox or local copy takes part. QVERIFY
// cannot be used in a function that returns a value, so failures are only logged: a failed open
// returns the card without name or id, and a failed append does not stop the loop. The caller's
// own checks then fail.
SiteCard TestTeamBook::addSite(const QString& address, const QString& name, int entries) {
    SiteBook book;
    SiteCard card;
    if (const BookError e = book.open(address)) {
        qWarning("%s", qPrintable(e.text));
        return card;
    }
    card.name = name;
    if (const BookError e = book.addSite(card, entry(Operation::SiteAdded))) {
        qWarning("%s", qPrintable(e.text));
        return card;
    }
    for (int i = 0; i < entries; ++i) {
        BookRecord r = record(card.id, QStringLiteral("before %1").arg(i));
        if (const BookError e = book.append(r)) {
            qWarning("%s", qPrintable(e.text));
        }
    }
    return card;
}

// Opens a connection of its own, so the result shows what reached the server, whatever the writer
// under test believes. The first element is the site's creation, which is why callers compare from
// index 1 or later. A failed open gives an empty list.
std::vector<JournalEntry> TestTeamBook::serverJournal(const QString& address, qint64 siteId) {
    std::vector<JournalEntry> out;
    SiteBook book;
    if (const BookError e = book.open(address)) {
        qWarning("%s", qPrintable(e.text));
        return out;
    }
    book.forEachEntry(siteId, [&](const JournalEntry& e) {
        out.push_back(e);
        return true;
    });
    return out;
}

bool TestTeamBook::serverChainIntact(const QString& address, qint64 siteId) {
    SiteBook book;
    // BookError converts to true when there is an error, so a failed open ends the expression
    // before checkChain() is called on a book that is not open.
    return !book.open(address) && book.checkChain(siteId).intact;
}

namespace {

// Starts at index `from` to leave out entries a test did not submit: 1 skips the site's creation,
// 2 also skips one record stored before the server stopped. A `from` beyond the end gives an empty
// list.
QStringList subjects(const std::vector<JournalEntry>& entries, std::size_t from = 0) {
    QStringList out;
    for (std::size_t i = from; i < entries.size(); ++i) {
        out << entries[i].subject;
    }
    return out;
}

QStringList uids(const std::vector<JournalEntry>& entries, std::size_t from = 0) {
    QStringList out;
    for (std::size_t i = from; i < entries.size(); ++i) {
        out << entries[i].uid;
    }
    return out;
}

// Argument 1 of the queued signal is the journal entry as it was put in the outbox. Comparing
// these uids with the server's shows that a record keeps its identity while it waits, which equal
// subjects alone would not show.
QStringList queuedUids(const QSignalSpy& spy) {
    QStringList out;
    for (const QList<QVariant>& args : spy) {
        out << args.at(1).value<JournalEntry>().uid;
    }
    return out;
}

} // namespace

// The server stopped by its administrator while the program works: the copy answers the reads (the
// very first one after the server went among them), refuses changes to sites and cards, and the
// journal's records wait in order; once the server is back, each arrives once, in the order made.
void TestTeamBook::serverStopsMidSession() {
    BookWriter writer;
    BookError e = writer.open(installer_);
    QVERIFY2(!e, qPrintable(e.text));
    QVERIFY(writer.teamState().online);
    SiteCard site;
    site.name = QStringLiteral("Котельная");
    // The lambda captures `site` by reference and call() returns its result, so the id that
    // addSite() fills in is ready for the record submitted next.
    e = writer.call([&](SiteBook& b) { return b.addSite(site, entry(Operation::SiteAdded)); });
    QVERIFY2(!e, qPrintable(e.text));
    writer.submit(record(site.id, QStringLiteral("online")));
    QVERIFY(writer.waitForIdle(20000));
    QVERIFY(writer.syncNow().state.online);
    // Made through the writer after the copy was last brought up to date: the copy must know it all
    // the same once the server is gone.
    SiteCard later;
    later.name = QStringLiteral("Котельная 2");
    e = writer.call([&](SiteBook& b) { return b.addSite(later, entry(Operation::SiteAdded)); });
    QVERIFY2(!e, qPrintable(e.text));

    // The spies are created before the server stops, so they also catch the state change caused by
    // the first failed read.
    QSignalSpy states(&writer, &BookWriter::teamStateChanged);
    QSignalSpy queued(&writer, &BookWriter::queued);
    QSignalSpy notStored(&writer, &BookWriter::notStored);
    QVERIFY(server_.stop());

    const std::vector<JournalEntry> page =
        writer.call([&](SiteBook& b) { return b.journalPage(site.id, 0, 10); });
    // The site's creation and the record "online" make two, and journalPage() gives the newest
    // first, so "online" is at index 0.
    QCOMPARE(page.size(), std::size_t(2));
    QCOMPARE(page[0].subject, QStringLiteral("online"));
    QVERIFY(!writer.teamState().online);
    const std::vector<SiteCard> sites = writer.call([](SiteBook& b) { return b.sites(); });
    QVERIFY(std::any_of(sites.begin(), sites.end(), [&](const SiteCard& c) { return c.name == site.name; }));
    QVERIFY(std::any_of(sites.begin(), sites.end(), [&](const SiteCard& c) { return c.uid == later.uid; }));

    e = writer.call([&](SiteBook& b) {
        SiteCard card;
        card.name = QStringLiteral("Новый");
        return b.addSite(card, entry(Operation::SiteAdded));
    });
    QCOMPARE(e.kind, BookError::Unreachable);
    e = writer.call([&](SiteBook& b) {
        SiteCard card = site;
        card.notes = QStringLiteral("ключ у сторожа");
        return b.saveCard(card, entry(Operation::CardEdited));
    });
    QCOMPARE(e.kind, BookError::Unreachable);

    const QStringList made = {QStringLiteral("a0"), QStringLiteral("a1"), QStringLiteral("a2"),
                              QStringLiteral("a3")};
    for (const QString& subject : made) {
        writer.submit(record(site.id, subject));
    }
    // A record for a second site goes into the same outbox. The waiting count covers both sites, 4
    // + 1 = 5, and the sending must put each record into its own site's journal.
    writer.submit(record(later.id, QStringLiteral("b0")));
    QVERIFY(writer.waitForIdle(20000));
    QCOMPARE(notStored.size(), 0);
    QCOMPARE(queued.size(), 5);
    // Argument 2 of the signal is the number of records waiting once this one was added, so the
    // fifth signal carries 5.
    QCOMPARE(queued.last().at(2).toLongLong(), 5);
    QCOMPARE(writer.teamState().waiting, 5);
    QVERIFY(!writer.teamState().online);
    QVERIFY(!writer.teamState().reason.isEmpty());
    QVERIFY(!states.isEmpty());
    QCOMPARE(states.last().at(0).value<TeamState>(), writer.teamState());

    // A site the copy does not know cannot be checked on arrival: refused now, not sent blind.
    writer.submit(record(site.id + 1000, QStringLiteral("nowhere")));
    QVERIFY(writer.waitForIdle(20000));
    QCOMPARE(notStored.size(), 1);
    QCOMPARE(notStored.last().at(2).value<BookError>().kind, BookError::NotFound);
    // The refused record is reported through notStored and does not join the outbox, so the count
    // stays at 5.
    QCOMPARE(writer.teamState().waiting, 5);

    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    SyncReport report = writer.syncNow();
    QVERIFY2(!report.error, qPrintable(report.error.text));
    QVERIFY2(report.stuck.isEmpty(), qPrintable(report.stuck));
    QCOMPARE(report.sent, 5);
    QCOMPARE(report.alreadyThere, 0);
    QVERIFY(report.state.online);
    QCOMPARE(report.state.waiting, 0);
    const std::vector<JournalEntry> journal = serverJournal(installer_, site.id);
    // Creation, "online" and a0 to a3 make 6. The comparisons below start at index 2 to leave out
    // the first two, which never waited in the outbox.
    QCOMPARE(journal.size(), std::size_t(6));
    QCOMPARE(subjects(journal, 2), made);
    QCOMPARE(uids(journal, 2), queuedUids(queued).mid(0, 4));
    QVERIFY(serverChainIntact(installer_, site.id));
    const std::vector<JournalEntry> other = serverJournal(installer_, later.id);
    // The first four queued signals belong to the first site, so mid(4) leaves just the uid of
    // "b0", the one entry after the second site's creation.
    QCOMPARE(uids(other, 1), queuedUids(queued).mid(4));
    QVERIFY(serverChainIntact(installer_, later.id));

    // A second sending finds nothing left: what the server took has left the outbox, and the
    // journal keeps its 6 entries.
    report = writer.syncNow();
    QCOMPARE(report.sent + report.alreadyThere, 0);
    QCOMPARE(serverJournal(installer_, site.id).size(), std::size_t(6));
}

// The first sending arrived but its answer was lost: the record is on the server already and is not
// stored there a second time.
void TestTeamBook::lostAnswerNotStoredTwice() {
    const SiteCard site = addSite(installer_, QStringLiteral("Аптека"));
    BookWriter writer;
    QVERIFY(!writer.open(installer_));
    QVERIFY(server_.stop());
    BookRecord first = record(site.id, QStringLiteral("first"));
    // The uid is fixed here so that the queued record and the one appended directly below carry
    // the same one. That is the identity by which the two can be seen as one record.
    first.entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    writer.submit(first);
    writer.submit(record(site.id, QStringLiteral("second")));
    QVERIFY(writer.waitForIdle(20000));
    QCOMPARE(writer.teamState().waiting, 2);
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    {
        SiteBook book;
        QVERIFY(!book.open(installer_));
        // A copy is appended because append() changes the record it is given, as the number
        // checked in setUpAndRights shows. This second connection plays the sending that arrived
        // without its answer reaching the writer.
        BookRecord arrived = first;
        const BookError e = book.append(arrived);
        QVERIFY2(!e, qPrintable(e.text));
    }
    QCOMPARE(serverJournal(installer_, site.id).size(), std::size_t(2));

    const SyncReport report = writer.syncNow();
    QVERIFY2(!report.error, qPrintable(report.error.text));
    // `sent` counts only what this run stored: "first" was found on the server and counts as
    // already there, "second" was new. Both leave the outbox, so nothing waits.
    QCOMPARE(report.alreadyThere, 1);
    QCOMPARE(report.sent, 1);
    QCOMPARE(report.state.waiting, 0);
    const std::vector<JournalEntry> journal = serverJournal(installer_, site.id);
    QCOMPARE(subjects(journal, 1), QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(journal[1].uid, first.entry.uid);
    QVERIFY(serverChainIntact(installer_, site.id));
}

// The program killed with records in its outbox: the next start sends them, each once, in order.
void TestTeamBook::killedWithRecordsWaiting() {
    const SiteCard site = addSite(installer_, QStringLiteral("Гараж"));
    {
        BookWriter writer; // the copy learns of the site
        QVERIFY(!writer.open(installer_));
        // This writer is closed again before the server stops. The child starts with the server
        // down and can accept records only for a site the copy knows; for an unknown one submit()
        // ends in NotFound, as serverStopsMidSession shows.
        QVERIFY(writer.teamState().online);
    }
    QVERIFY(server_.stop());
    QProcess child;
    child.start(QStringLiteral(PPKOP_BOOK_CHILD),
                {QStringLiteral("--team-queue"), installer_, QString::number(site.id), QStringLiteral("5")});
    QVERIFY(child.waitForStarted());
    QStringList printed;
    while (!printed.contains(QStringLiteral("ready"))) {
        // Lines already buffered are checked first, because waitForReadyRead() reports only new
        // data and would otherwise wait for output that has already come. One arrival may bring
        // several lines, so the inner loop takes them all.
        if (!child.canReadLine() && !child.waitForReadyRead(60000)) {
            QFAIL(qPrintable(QStringLiteral("the child said no more: ") +
                             QString::fromLocal8Bit(child.readAllStandardError())));
        }
        while (child.canReadLine()) {
            printed << QString::fromLatin1(child.readLine()).trimmed();
        }
    }
    // On Unix this is SIGKILL, which Qt reports as CrashExit. The child gets no chance to save
    // anything on the way out, so its records must have been stored before it printed "ready".
    child.kill();
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // What remains is one uid per queued record, in the order the child made them, compared below
    // with the server's journal.
    printed.removeAll(QStringLiteral("ready"));
    QCOMPARE(printed.size(), 5);

    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    BookWriter writer;
    const BookError e = writer.open(installer_);
    QVERIFY2(!e, qPrintable(e.text));
    QVERIFY(writer.teamState().online);
    // No syncNow() was called: open() itself sent what the killed process had left.
    QCOMPARE(writer.teamState().waiting, 0);
    const std::vector<JournalEntry> journal = serverJournal(installer_, site.id);
    QCOMPARE(uids(journal, 1), printed);
    QCOMPARE(subjects(journal, 1),
             QStringList({QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2"),
                          QStringLiteral("k3"), QStringLiteral("k4")}));
    QVERIFY(serverChainIntact(installer_, site.id));
}

// Nobody asks for sending: the writer tries the server by itself.
void TestTeamBook::periodicSending() {
    const SiteCard site = addSite(installer_, QStringLiteral("Школа"));
    BookWriter writer;
    QVERIFY(!writer.open(installer_));
    QVERIFY(server_.stop());
    for (int i = 0; i < 3; ++i) {
        writer.submit(record(site.id, QString::number(i)));
    }
    QVERIFY(writer.waitForIdle(20000));
    QCOMPARE(writer.teamState().waiting, 3);
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    // Created after the server is back, so the last signal it holds describes the recovery and not
    // the earlier loss of the connection.
    QSignalSpy states(&writer, &BookWriter::teamStateChanged);
    writer.setSyncInterval(100);
    QTRY_VERIFY_WITH_TIMEOUT(writer.teamState().online && writer.teamState().waiting == 0, 20000);
    // The interval goes back to 0 before the last signal is examined.
    writer.setSyncInterval(0);
    QVERIFY(!states.isEmpty());
    const TeamState last = states.last().at(0).value<TeamState>();
    QVERIFY(last.online);
    QCOMPARE(last.waiting, 0);
    QCOMPARE(subjects(serverJournal(installer_, site.id), 1),
             QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
}

void TestTeamBook::serverUnreachableAtOpen_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("reason");
    // The expected reason includes the login name, filled into the text's placeholder. In this row
    // the server is up and answers, while in the second one nothing is ever said on the
    // connection.
    QTest::newRow("password refused")
        << false << ppkop::texts::ServerPasswordRefused.arg(QStringLiteral("ivanov"));
    QTest::newRow("no answer") << true << ppkop::texts::ServerNoAnswer;
}

// A server that refuses the password, or takes the connection and never says a word: the program
// still opens its book (the copy stands in), says why in words, and keeps the records.
void TestTeamBook::serverUnreachableAtOpen() {
    QFETCH(bool, silent);
    QFETCH(QString, reason);
    // The row's name becomes part of the site's name, so each row has a site and a journal of its
    // own and index 1 is the first record after the creation in both.
    const SiteCard site = addSite(installer_, QStringLiteral("Склад %1").arg(QTest::currentDataTag()));
    {
        // Opened and closed while the server is well, so that the local copy exists and knows the
        // new site. The record submitted later could not be queued without it.
        BookWriter writer;
        QVERIFY(!writer.open(installer_));
    }
    std::unique_ptr<QTcpServer> mute;
    if (silent) {
        QVERIFY(server_.stop());
        // Takes over the port the stopped server has just released. The system completes the TCP
        // connection for a listening socket, so the client connects and then waits for an answer
        // that does not come.
        mute = std::make_unique<QTcpServer>();
        QVERIFY2(mute->listen(QHostAddress::LocalHost, server_.port()), qPrintable(mute->errorString()));
    } else {
        QVERIFY2(server_.psql(QStringLiteral("ALTER ROLE ivanov PASSWORD 'not-the-one'")),
                 qPrintable(server_.errorString()));
    }
    {
        // The writer is closed at the end of this block, before the server is restored. The record
        // therefore has to survive in the outbox until another writer opens the book.
        BookWriter writer;
        const BookError e = writer.open(installer_);
        QVERIFY2(!e, qPrintable(e.text));
        QVERIFY(writer.teamState().team);
        QVERIFY(!writer.teamState().online);
        QVERIFY2(writer.teamState().reason.contains(reason), qPrintable(writer.teamState().reason));
        QSignalSpy queued(&writer, &BookWriter::queued);
        writer.submit(record(site.id, QStringLiteral("kept")));
        QVERIFY(writer.waitForIdle(20000));
        QCOMPARE(queued.size(), 1);
        QCOMPARE(writer.teamState().waiting, 1);
    }
    if (silent) {
        // The port must be released first, or PostgreSQL could not listen on it again.
        mute.reset();
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    } else {
        QVERIFY2(server_.psql(QStringLiteral("ALTER ROLE ivanov PASSWORD 's3cret'")),
                 qPrintable(server_.errorString()));
    }
    BookWriter writer;
    QVERIFY(!writer.open(installer_));
    QVERIFY(writer.teamState().online);
    QCOMPARE(writer.teamState().waiting, 0);
    QCOMPARE(subjects(serverJournal(installer_, site.id), 1), QStringList({QStringLiteral("kept")}));
}

// A record the server refuses for a reason of its own (here: the owner took the installers' right to
// add to the journal) stops the sending; it and everything made after it wait, in order, until the
// server takes them.
void TestTeamBook::recordRefusedByServer() {
    const SiteCard site = addSite(installer_, QStringLiteral("Банк"));
    BookWriter writer;
    QVERIFY(!writer.open(installer_));
    QVERIFY(server_.stop());
    for (const char* subject : {"r0", "r1", "r2"}) {
        writer.submit(record(site.id, QString::fromLatin1(subject)));
    }
    QVERIFY(writer.waitForIdle(20000));
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    QVERIFY2(server_.psql(QStringLiteral("REVOKE EXECUTE ON FUNCTION book_append FROM ppkop_installers"),
                          QStringLiteral("book")),
             qPrintable(server_.errorString()));
    SyncReport report = writer.syncNow();
    // A refused record is not an error of the sending as a whole: `error` stays empty and the
    // state stays online, while `stuck` names the operation and the reason.
    QVERIFY2(!report.error, qPrintable(report.error.text));
    QCOMPARE(report.sent, 0);
    QVERIFY(report.state.online);
    QCOMPARE(report.state.waiting, 3);
    QVERIFY2(report.stuck.contains(operationName(Operation::Read)), qPrintable(report.stuck));
    // Takes the text up to its first placeholder, since the filled-in part is not known here. For
    // a text without '%', indexOf() gives -1 and left(-1) returns the whole text, so the
    // comparison still holds.
    const QString noRight =
        ppkop::texts::ServerNoRight.left(ppkop::texts::ServerNoRight.indexOf(QLatin1Char('%')));
    QVERIFY2(report.stuck.contains(noRight), qPrintable(report.stuck));
    // Made while the server answers but older records wait: it waits behind them.
    QSignalSpy queued(&writer, &BookWriter::queued);
    writer.submit(record(site.id, QStringLiteral("r3")));
    QVERIFY(writer.waitForIdle(20000));
    QCOMPARE(queued.size(), 1);
    QCOMPARE(writer.teamState().waiting, 4);
    // Only the site's creation is on the server: "r3" did not overtake the three records before
    // it, although the connection works.
    QCOMPARE(serverJournal(installer_, site.id).size(), std::size_t(1));

    QVERIFY2(
        server_.psql(QStringLiteral("GRANT EXECUTE ON FUNCTION book_append TO ppkop_installers"), QStringLiteral("book")),
        qPrintable(server_.errorString()));
    report = writer.syncNow();
    QVERIFY2(report.stuck.isEmpty(), qPrintable(report.stuck));
    QCOMPARE(report.sent, 4);
    QCOMPARE(report.state.waiting, 0);
    QCOMPARE(subjects(serverJournal(installer_, site.id), 1),
             QStringList(
                 {QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")}));
    QVERIFY(serverChainIntact(installer_, site.id));
}

// The owner made the server's book anew: its first site has the id the old book's had, but it is
// another site. The copy kept for the old book must neither show it as the new one's nor send the
// old book's waiting records into the new site's journal.
void TestTeamBook::serverBookMadeAnew() {
    // A database of its own, because it is dropped midway and "book" must stay whole for the other
    // tests.
    const QString db = QStringLiteral("book_anew");
    QVERIFY2(server_.createDatabase(db), qPrintable(server_.errorString()));
    QStringList done;
    BookError e = SiteBook::setUpServer(server_.ownerAddress(db), QStringLiteral("ppkop_installers"), &done);
    QVERIFY2(!e, qPrintable(e.text));
    const QString address = server_.address(QStringLiteral("ivanov"), db);
    const SiteCard old = addSite(address, QStringLiteral("Альфа"), 1);
    {
        // The block closes the writer before the database is dropped, since PostgreSQL refuses to
        // drop one that still has sessions. Its outbox keeps one record addressed to the old
        // site's id.
        BookWriter writer;
        QVERIFY(!writer.open(address));
        QVERIFY(writer.teamState().online);
        QVERIFY(server_.stop());
        writer.submit(record(old.id, QStringLiteral("for the old book")));
        QVERIFY(writer.waitForIdle(20000));
        QCOMPARE(writer.teamState().waiting, 1);
    }
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    QVERIFY2(server_.psql(QStringLiteral("DROP DATABASE %1").arg(db)), qPrintable(server_.errorString()));
    QVERIFY2(server_.createDatabase(db), qPrintable(server_.errorString()));
    e = SiteBook::setUpServer(server_.ownerAddress(db), QStringLiteral("ppkop_installers"), &done);
    QVERIFY2(!e, qPrintable(e.text));
    const SiteCard fresh = addSite(address, QStringLiteral("Бета"));
    // Makes sure the trap is really set: equal ids with different uids. If the new site had
    // another id, the checks below would pass without showing that the two books are told apart.
    QCOMPARE(fresh.id, old.id);
    QVERIFY(fresh.uid != old.uid);

    BookWriter writer;
    e = writer.open(address);
    QVERIFY2(!e, qPrintable(e.text));
    const SyncReport report = writer.syncNow();
    QCOMPARE(report.sent, 0);
    QVERIFY(!report.stuck.isEmpty());
    // The record for the old book is neither sent nor thrown away: it stays in the outbox and
    // `stuck` says why.
    QCOMPARE(report.state.waiting, 1);
    const std::vector<JournalEntry> journal = serverJournal(address, fresh.id);
    QCOMPARE(journal.size(), std::size_t(1));

    // Read from the copy: the new book only.
    QVERIFY(server_.stop());
    const std::vector<SiteCard> sites = writer.call([](SiteBook& b) { return b.sites(); });
    QCOMPARE(sites.size(), std::size_t(1));
    QCOMPARE(sites[0].uid, fresh.uid);
    QVERIFY(!writer.teamState().online);
    const std::vector<JournalEntry> copied =
        writer.call([&](SiteBook& b) { return b.journalPage(fresh.id, 0, 10); });
    // journalPage() lists the newest first and serverJournal() the oldest first. The two can be
    // compared directly only because this journal has a single entry.
    QCOMPARE(uids(copied), uids(journal));
    QVERIFY(writer.call([&](SiteBook& b) { return b.checkChain(fresh.id).intact; }));
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

// Gives the tests a QCoreApplication and no GUI, so they run without a display while signals,
// timers and child processes still work.
QTEST_GUILESS_MAIN(TestTeamBook)
#include "tst_team_book.moc"
