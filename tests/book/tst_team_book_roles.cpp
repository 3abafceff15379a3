// A team book's installers against the server, with plain SQL as psql would send it: they write no table,
// they append through the owner's functions, and what those store is what the server itself vouches for
// (who stored an entry, when it arrived, its place in the chain, its digest by the program's layout).
#include "book/book_schema.h"
#include "book/book_texts.h"
#include "book_v1_fixture.h"
#include "book/journal_chain.h"
#include "book/site_book.h"
#include "pg_server.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace ppkop::book;

namespace {

// The role that setUpServer() is given for the book's users. Both logins, ivanov and petrov, are
// made its members, so a test can store as one and check as the other under the same rights.
const QString Installers = QStringLiteral("ppkop_installers");

// The entry's fields in the order book_append() takes them after the site; the test changes some.
struct RawEntry {
    // The server takes the time in this spelling, with milliseconds and a closing Z; the row "time
    // spelt otherwise" has it refuse a time with a space and neither of them.
    QString at = QStringLiteral("2026-12-16T22:40:01.123Z");
    QString osUser = QStringLiteral("petrov");
    QString host = QStringLiteral("petrov-laptop");
    QString program = QStringLiteral("cli");
    QString operation = QStringLiteral("write");
    // Fields without a value here are null strings; appendRaw() sends them as '' and not as SQL
    // NULL.
    QString subject;
    QString port = QStringLiteral("COM3");
    QString device;
    QString result = QStringLiteral("done");
    QString reason;
    // An image travels as text, two upper-case hex digits a byte: 14 digits for 7 bytes. The same
    // digits in lower case are refused, see forgedDigestsRefused_data().
    QString before = QStringLiteral("A20FD193D3A601");
    QString after = QStringLiteral("FFFFFFFFFFFFFF");
    int variant = 1;
    QString changes;
    QString uid;
    // Null values of the string type, sent as SQL NULL: the sender then claims nothing about the
    // chain and the server accepts the entry. A value that is set, even an empty string, is a
    // claim which the server checks.
    QVariant prevDigest = QVariant(QMetaType::fromType<QString>());
    QVariant digest = QVariant(QMetaType::fromType<QString>());
};

} // namespace

// The tests share one server and, apart from the upgrade, one database. What keeps them apart is
// the site: each of them that works in "book" adds its own, and as the chain is counted per site,
// the numbers a test expects do not depend on what ran before it.
class TestTeamBookRoles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void directWritesRefused_data();
    void directWritesRefused();
    void entryRecordedUnderServerRole();
    void forgedDigestsRefused_data();
    void forgedDigestsRefused();
    void sameDigestInProgramAndOnServer();
    void serverLayoutOtherThanProgramsRefused();
    void cardEditJournalled();
    void previousVersionUpgradedInPlace();

private:
    QSqlDatabase raw(const QString& name, const QString& role, const QString& database);
    SiteCard addSite(const QString& name);
    bool appendRaw(QSqlDatabase& db, qint64 site, const RawEntry& e, QString* error = nullptr);
    QStringList column(const QString& sql, const QString& database = QStringLiteral("book"));

    PgServer server_;
    // A directory that goes away with the test object, so that what the program keeps locally for
    // a server's book does not outlive the run.
    QTemporaryDir home_;
    QString installer_;
};

// The order matters: the database must exist before the owner's set-up, and the logins come after
// it because they are made members of the role that the set-up was given.
void TestTeamBookRoles::initTestCase() {
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    QVERIFY2(server_.createDatabase(QStringLiteral("book")), qPrintable(server_.errorString()));
    QStringList done;
    const BookError e = SiteBook::setUpServer(server_.ownerAddress(QStringLiteral("book")), Installers, &done);
    QVERIFY2(!e, qPrintable(e.text));
    for (const char* login : {"ivanov", "petrov"}) {
        QVERIFY2(server_.createLogin(QString::fromLatin1(login), QStringLiteral("s3cret"), {Installers}),
                 qPrintable(server_.errorString()));
    }
    // raw() sets no password, so the client library has to find it outside the connection's
    // settings; this is therefore done before the first connection as an installer.
    server_.usePassFile();
    installer_ = server_.address(QStringLiteral("ivanov"), QStringLiteral("book"));
    // Set in the environment, so that the command-line program started by
    // entryRecordedUnderServerRole() inherits it too. It has to come before the first SiteBook is
    // opened.
    qputenv("XDG_DATA_HOME", home_.path().toLocal8Bit()); // the team's local copies
}

void TestTeamBookRoles::cleanupTestCase() {
    // Connections made by raw() stay open under their names between tests, so they are closed
    // before the server is stopped. The false keeps database() from opening a closed one again.
    for (const QString& name : QSqlDatabase::connectionNames()) {
        QSqlDatabase::database(name, false).close();
    }
    server_.stop();
}

// Gives the connection of that name, opened at its first use and reused later. The role and the
// database count only when it is not open yet: asking for "ivanov" with another database would
// return the connection to the first one, which is why the upgrade test uses the name "v2".
QSqlDatabase TestTeamBookRoles::raw(const QString& name, const QString& role, const QString& database) {
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                    : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    if (!db.isOpen()) {
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(server_.port());
        db.setUserName(role);
        db.setDatabaseName(database);
        // The result is not looked at here: a caller asks isOpen() itself, or sees its first
        // statement fail with the error's text.
        db.open();
    }
    return db;
}

// Adds the site through the program as ivanov. This writes the site's first journal entry, so what
// a test appends next is number 2. No error is passed on: callers take an id above 0 as the sign
// of success.
SiteCard TestTeamBookRoles::addSite(const QString& name) {
    SiteBook book;
    SiteCard card;
    card.name = name;
    // A BookError is true when something went wrong, so the negation means that the book did open.
    // The tests below use the same form.
    if (!book.open(installer_)) {
        book.addSite(card, newEntry(Program::CommandLine, Operation::SiteAdded));
    }
    return card;
}

// Calls the owner's function as an installer could from psql, without the program's own checks. It
// succeeds when the statement runs and returns a row with the new entry's number.
bool TestTeamBookRoles::appendRaw(QSqlDatabase& db, qint64 site, const RawEntry& e, QString* error) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT out_seq FROM book_append(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "'write', '', 0, NULL, ?, ?)"));
    // Values are bound by position, 18 in all: the site, twelve texts, the variant, the changes
    // and the uid, then, after the four fixed arguments, the previous digest and the digest. A new
    // argument must be put at the same place in both the text and the calls.
    q.addBindValue(site);
    for (const QString& text : {e.at, e.osUser, e.host, e.program, e.operation, e.subject, e.port, e.device,
                                e.result, e.reason, e.before, e.after}) {
        // Qt would bind a null string as SQL NULL, so it is replaced by an empty one.
        q.addBindValue(text.isNull() ? QStringLiteral("") : text);
    }
    q.addBindValue(e.variant);
    q.addBindValue(e.changes.isNull() ? QStringLiteral("") : e.changes);
    q.addBindValue(e.uid.isNull() ? QStringLiteral("") : e.uid);
    // The two digests are bound as they are, since here NULL and '' mean different things to the
    // server.
    q.addBindValue(e.prevDigest);
    q.addBindValue(e.digest);
    const bool ok = q.exec() && q.next();
    if (error) {
        *error = q.lastError().text();
    }
    return ok;
}

// Runs a query through PgServer's psql, not as an installer: it may replace the owner's functions
// and call book_entry_digest(), which installers are refused. Each output line becomes one string
// and empty lines are dropped, so a failed query, no rows and a single empty value all give an
// empty list.
QStringList TestTeamBookRoles::column(const QString& sql, const QString& database) {
    QString out;
    if (!server_.psql(sql, database, &out)) {
        qWarning("%s", qPrintable(server_.errorString()));
        return {};
    }
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Every write an installer could make with psql behind the program's back is refused by the server.
void TestTeamBookRoles::directWritesRefused_data() {
    QTest::addColumn<QString>("statement");
    // The %1 stands for the site's id, which is known only when the test runs;
    // directWritesRefused() puts it in.
    const QString entry =
        QStringLiteral("(site_id, seq, at_utc, os_user, host, program, operation, subject, port, device, result, "
                       "reason, image_before, image_after, variant, changes, prev_digest, digest) VALUES (%1, 99, "
                       "'2026-12-16T22:40:01.123Z', 'x', 'x', 'cli', 'read', '', '', '', 'done', '', '', '', 1, "
                       "'', '', '')");
    QTest::newRow("journal insert") << QStringLiteral("INSERT INTO journal ") + entry;
    QTest::newRow("journal update") << QStringLiteral("UPDATE journal SET subject = 'x'");
    QTest::newRow("journal delete") << QStringLiteral("DELETE FROM journal");
    QTest::newRow("snapshots insert")
        << QStringLiteral("INSERT INTO snapshots (site_id, taken_at, source, image, variant, title, journal_seq) "
                          "VALUES (%1, '2026-12-16T22:40:01.123Z', 'read', '000000000000FF', 1, '', 1)");
    QTest::newRow("snapshots update") << QStringLiteral("UPDATE snapshots SET image = '000000000000FF'");
    QTest::newRow("snapshots delete") << QStringLiteral("DELETE FROM snapshots");
    QTest::newRow("pins insert") << QStringLiteral(
        "INSERT INTO pins (site_id, snapshot_id, pinned_at, journal_seq) SELECT %1, id, pinned_at, 1 FROM pins");
    QTest::newRow("pins update") << QStringLiteral("UPDATE pins SET pinned_at = 'x'");
    QTest::newRow("pins delete") << QStringLiteral("DELETE FROM pins");
    QTest::newRow("key_lists insert")
        << QStringLiteral("INSERT INTO key_lists (site_id, saved_at, journal_seq) VALUES (%1, 'x', 1)");
    QTest::newRow("key_lists update") << QStringLiteral("UPDATE key_lists SET saved_at = 'x'");
    QTest::newRow("key_lists delete") << QStringLiteral("DELETE FROM key_lists");
    QTest::newRow("key_holders insert")
        << QStringLiteral("INSERT INTO key_holders (list_id, user_number, arm_key, disarm_key, arm_name, "
                          "disarm_name) SELECT id, 9, 1, 0, 'x', '' FROM key_lists");
    QTest::newRow("key_holders update") << QStringLiteral("UPDATE key_holders SET arm_name = 'x'");
    QTest::newRow("key_holders delete") << QStringLiteral("DELETE FROM key_holders");
    QTest::newRow("sites insert")
        << QStringLiteral("INSERT INTO sites (uid, name, address, customer, phone, notes, last_port, last_device, "
                          "last_variant, created_at, changed_at, revision) VALUES ('u', 'n', '', '', '', '', '', "
                          "'', 1, '', '', 1)");
    // PostgreSQL can grant UPDATE on single columns, so the card's fields and the last port are
    // tried apart: a right to one would not show in the other's refusal.
    QTest::newRow("sites card") << QStringLiteral("UPDATE sites SET revision = revision + 100, notes = 'x'");
    QTest::newRow("sites last port") << QStringLiteral("UPDATE sites SET last_port = 'COM9'");
    QTest::newRow("sites delete") << QStringLiteral("DELETE FROM sites");
    QTest::newRow("book_meta update") << QStringLiteral("UPDATE book_meta SET value = '9'");
    // Not a write, but refused with the same error: an installer has no right to ask the server
    // for a digest directly.
    QTest::newRow("the digest function")
        << QStringLiteral("SELECT book_entry_digest(%1, 1)");
}

void TestTeamBookRoles::directWritesRefused() {
    QFETCH(QString, statement);
    // The slot runs once for each data row; being static, the site is added at the first row and
    // shared by the rest.
    static const SiteCard site = addSite(QStringLiteral("Склад"));
    QVERIFY(site.id > 0);
    // Set only after the last step has succeeded. A failed QVERIFY2 leaves the function, so the
    // next row would try the preparation again.
    static bool stored = false;
    if (!stored) {
        // Something in every table, so that an UPDATE or DELETE has rows to refuse.
        SiteBook book;
        QVERIFY(!book.open(installer_));
        BookRecord r;
        r.entry = newEntry(Program::CommandLine, Operation::Write);
        r.entry.siteId = site.id;
        r.entry.after = ppkop::ImageBytes{1, 2, 3, 4, 5, 6, 7};
        r.entry.variant = 1;
        r.snapshot = SnapshotDraft{SnapshotSource::PanelWrite, QStringLiteral("t")};
        r.keyHolders = ppkop::UserTable{};
        qint64 snapshot = 0;
        // The append gives back the id of the snapshot it stored, which the pin needs.
        BookError e = book.append(r, &snapshot);
        QVERIFY2(!e, qPrintable(e.text));
        e = book.pin(site.id, snapshot, newEntry(Program::CommandLine, Operation::Pinned));
        QVERIFY2(!e, qPrintable(e.text));
        stored = true;
    }
    // A fingerprint of both tables, one line each: whole rows as text, joined in the order of
    // their ids. Without the fixed order, equal contents could give different sums.
    const QStringList before = column(QStringLiteral("SELECT md5(string_agg(j::text, ',' ORDER BY j.id)) FROM journal j "
                                                     "UNION ALL SELECT md5(string_agg(s::text, ',' ORDER BY s.id)) "
                                                     "FROM sites s"));
    QSqlDatabase db = raw(QStringLiteral("ivanov"), QStringLiteral("ivanov"), QStringLiteral("book"));
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    // replace() suits statements with one %1, several or none, where arg() would warn about a
    // missing marker. It works on a copy, so the message shows the statement as written in the
    // table.
    QVERIFY2(!q.exec(QString(statement).replace(QStringLiteral("%1"), QString::number(site.id))),
             qPrintable(statement));
    // 42501 is PostgreSQL's code for insufficient privilege. Checking it tells a refusal by rights
    // from a statement that failed for another reason, such as a misspelt column or a broken
    // constraint.
    QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("42501"));
    QCOMPARE(column(QStringLiteral("SELECT md5(string_agg(j::text, ',' ORDER BY j.id)) FROM journal j UNION ALL "
                                   "SELECT md5(string_agg(s::text, ',' ORDER BY s.id)) FROM sites s")),
             before);
}

// An entry that claims another installer's name, host and time is stored with them as claimed, but under
// the role that stored it and at the server's time of receipt, which the installer cannot choose; its
// place in the chain and its digest are the server's.
void TestTeamBookRoles::entryRecordedUnderServerRole() {
    const SiteCard site = addSite(QStringLiteral("Школа"));
    QVERIFY(site.id > 0);
    QSqlDatabase db = raw(QStringLiteral("ivanov"), QStringLiteral("ivanov"), QStringLiteral("book"));
    // Taken just before the append, to compare with the server's time of receipt.
    const QDateTime sent = QDateTime::currentDateTimeUtc();
    RawEntry forged;
    // Years away from the present, so a server that stored the claimed time as its time of receipt
    // would fail the 120-second comparison below.
    forged.at = QStringLiteral("2020-01-01T00:00:00.000Z");
    QString why;
    QVERIFY2(appendRaw(db, site.id, forged, &why), qPrintable(why));
    // The fields are joined into one line because column() splits by lines only. In SQL one NULL
    // among them makes the whole result NULL, which would come out as no line at all and fail the
    // size check.
    const QStringList row = column(QStringLiteral("SELECT os_user || '|' || host || '|' || at_utc || '|' || "
                                                  "server_role || '|' || received_at || '|' || seq FROM journal "
                                                  "WHERE site_id = %1 ORDER BY seq DESC LIMIT 1")
                                       .arg(site.id));
    QCOMPARE(row.size(), 1);
    const QStringList fields = row[0].split(QLatin1Char('|'));
    QCOMPARE(fields.mid(0, 4), QStringList({QStringLiteral("petrov"), QStringLiteral("petrov-laptop"),
                                            forged.at, QStringLiteral("ivanov")}));
    const QDateTime received = timeFromText(fields[4]);
    // Two minutes leave room for a slow run, while the claimed time of 2020 is far outside them.
    QVERIFY2(received.isValid() && qAbs(received.secsTo(sent)) < 120, qPrintable(fields[4]));
    // Number 1 is the site's creation by addSite().
    QCOMPARE(fields[5], QStringLiteral("2"));
    // The program, as the other installer, finds the chain whole: the entry is the server's to place.
    SiteBook book;
    // Opened as petrov, the very name the entry claims, so that the check is made by someone other
    // than the role that stored it.
    QVERIFY(!book.open(server_.address(QStringLiteral("petrov"), QStringLiteral("book"))));
    const ChainCheck check = book.checkChain(site.id);
    QVERIFY2(check.intact, qPrintable(check.why));
    // The site's creation, through the program, is the program's role's too.
    QCOMPARE(column(QStringLiteral("SELECT server_role FROM journal WHERE site_id = %1 AND seq = 1").arg(site.id)),
             QStringList({QStringLiteral("ivanov")}));
    // `site journal` shows both, as text and as JSON, for the other installer too.
    for (const bool json : {true, false}) {
        QProcess cli;
        QStringList args{QStringLiteral("site"), QStringLiteral("journal"), site.name, QStringLiteral("--book"),
                         server_.address(QStringLiteral("petrov"), QStringLiteral("book"))};
        if (json) {
            args << QStringLiteral("--json");
        }
        cli.start(QStringLiteral(PPKOP_CLI_PATH), args);
        QVERIFY(cli.waitForFinished(60000));
        const QByteArray out = cli.readAllStandardOutput();
        QVERIFY2(cli.exitCode() == 0, out.constData());
        if (json) {
            // The newest entry comes first in the JSON, so element 0 is the forged one: petrov as
            // claimed, ivanov as the role.
            const QJsonObject newest = QJsonDocument::fromJson(out).object()[QStringLiteral("entries")][0].toObject();
            QCOMPARE(newest[QStringLiteral("user")].toString(), QStringLiteral("petrov"));
            QCOMPARE(newest[QStringLiteral("serverRole")].toString(), QStringLiteral("ivanov"));
            QCOMPARE(newest[QStringLiteral("receivedAt")].toString(), fields[4]);
        } else {
            QVERIFY2(QString::fromUtf8(out).contains(QStringLiteral("На сервере: ivanov, получена ")), out.constData());
        }
    }
}

// A digest or a previous digest the server did not make, or an entry in a form the program never stores,
// is refused; nothing is stored, and the next genuine entry follows the chain as if nothing happened.
void TestTeamBookRoles::forgedDigestsRefused_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("wrong digest") << "digest" << QString(64, QLatin1Char('a'));
    QTest::newRow("wrong previous digest") << "prev" << QString(64, QLatin1Char('b'));
    // Unlike the NULL that RawEntry sends by default, an empty string claims that nothing precedes
    // the entry, which is false: the site's creation is already number 1.
    QTest::newRow("no previous digest") << "prev" << QStringLiteral("");
    // The same bytes as RawEntry's default image, so the spelling alone is what gets refused.
    QTest::newRow("lower-case image") << "after" << QStringLiteral("ffffffffffffff");
    QTest::newRow("unknown operation") << "operation" << QStringLiteral("wipe");
    QTest::newRow("time spelt otherwise") << "at" << QStringLiteral("2026-12-16 22:40:01");
}

void TestTeamBookRoles::forgedDigestsRefused() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    // The row's tag is part of the name, so each row has a site of its own and the counts below
    // start afresh.
    const SiteCard site = addSite(QStringLiteral("Аптека %1").arg(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(site.id > 0);
    QSqlDatabase db = raw(QStringLiteral("ivanov"), QStringLiteral("ivanov"), QStringLiteral("book"));
    RawEntry e;
    if (field == QLatin1String("digest")) {
        e.digest = value;
    } else if (field == QLatin1String("prev")) {
        e.prevDigest = value;
    } else if (field == QLatin1String("after")) {
        e.after = value;
    } else if (field == QLatin1String("operation")) {
        e.operation = value;
    } else {
        e.at = value;
    }
    QString why;
    QVERIFY(!appendRaw(db, site.id, e, &why));
    QVERIFY(!why.isEmpty());
    // One journal entry, the site's creation, and no snapshot. UNION ALL keeps both lines even
    // when the counts are equal, where UNION would merge them.
    QCOMPARE(column(QStringLiteral("SELECT count(*) FROM journal WHERE site_id = %1 UNION ALL SELECT count(*) "
                                   "FROM snapshots WHERE site_id = %1")
                        .arg(site.id)),
             QStringList({QStringLiteral("1"), QStringLiteral("0")}));
    // The right previous digest is taken.
    RawEntry genuine;
    genuine.prevDigest =
        column(QStringLiteral("SELECT digest FROM journal WHERE site_id = %1 AND seq = 1").arg(site.id)).value(0);
    QVERIFY2(appendRaw(db, site.id, genuine, &why), qPrintable(why));
    SiteBook book;
    QVERIFY(!book.open(installer_));
    BookRecord r;
    r.entry = newEntry(Program::CommandLine, Operation::Read);
    r.entry.siteId = site.id;
    QVERIFY(!book.append(r));
    // Creation is 1, the genuine raw entry 2 and the program's own 3: the refused attempt used up
    // no number.
    QCOMPARE(r.entry.seq, 3);
    const ChainCheck check = book.checkChain(site.id);
    QVERIFY2(check.intact, qPrintable(check.why));
    QCOMPARE(check.entries, 3);
}

// The server lays an entry out as the program does: for the same stored entry (non-ASCII text, empty
// fields, a configuration, a key list, a pin) the digest the server makes is the one the program makes.
void TestTeamBookRoles::sameDigestInProgramAndOnServer() {
    const SiteCard site = addSite(QStringLiteral("Банк «Ёлка» №\u00a07 — 𝄞"));
    QVERIFY(site.id > 0);
    SiteBook book;
    QVERIFY(!book.open(installer_));
    BookRecord r;
    r.entry = newEntry(Program::Window, Operation::KeyEnrol);
    r.entry.siteId = site.id;
    r.entry.osUser = QStringLiteral("Пётр");
    r.entry.host.clear();
    // The last character lies outside the basic plane: one code point, two UTF-16 units in a
    // QString, four bytes in UTF-8. A program and a server that measured or encoded text
    // differently would differ here, and would agree on plain ASCII.
    r.entry.subject = QStringLiteral("Пользователь 3, ключ постановки «Сторож»\t𝄞");
    r.entry.before = ppkop::ImageBytes{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};
    // Differs from the image before in the first byte (A2 to A3) and the last (01 to 05), so that
    // the list of option changes is not empty and takes part in the digest.
    r.entry.after = ppkop::ImageBytes{0xA3, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x05};
    r.entry.variant = 1;
    r.entry.changes = optionChanges(*r.entry.before, *r.entry.after, 1);
    QVERIFY(!r.entry.changes.empty());
    r.snapshot = SnapshotDraft{SnapshotSource::PanelRead, QStringLiteral("прочитана при приёмке")};
    ppkop::UserTable users{};
    // One user with an arm key only and one with both keys, with empty places between and after
    // them: the list is stored at the table's full size, which is checked at the end.
    users[0].ArmKey = 1;
    users[0].ArmName = QStringLiteral("Иванов И. И.");
    users[3].ArmKey = 1;
    users[3].DisarmKey = 1;
    users[3].ArmName = QStringLiteral("Сторож");
    r.keyHolders = users;
    qint64 snapshot = 0;
    BookError e = book.append(r, &snapshot);
    QVERIFY2(!e, qPrintable(e.text));
    e = book.pin(site.id, snapshot, newEntry(Program::Window, Operation::Pinned));
    QVERIFY2(!e, qPrintable(e.text));

    const StoredJournal journal = book.storedAfter(site.id, 0, 100, &e);
    QVERIFY2(!e, qPrintable(e.text));
    // The creation, the key enrolment and the pin; starting after number 0 includes the first.
    QCOMPARE(journal.entries.size(), std::size_t(3));
    for (const StoredEntry& entry : journal.entries) {
        // The journal returns the snapshots, pins and key lists of all its entries together, while
        // a digest covers those of one entry. They are picked out by the entry's number; a row too
        // many or too few would change the digest.
        StoredRows rows;
        for (const StoredSnapshot& n : journal.rows.snapshots) {
            if (n.journalSeq == entry.seq) {
                rows.snapshots.push_back(n);
            }
        }
        for (const StoredPin& p : journal.rows.pins) {
            if (p.journalSeq == entry.seq) {
                rows.pins.push_back(p);
            }
        }
        for (const StoredKeyList& k : journal.rows.keyLists) {
            if (k.journalSeq == entry.seq) {
                rows.keyLists.push_back(k);
            }
        }
        QCOMPARE(entry.layout, 2);
        const QString program = storedDigest(site.uid, entry, rows);
        const QStringList server =
            column(QStringLiteral("SELECT book_entry_digest(%1, %2)").arg(site.id).arg(entry.seq));
        // Three values have to agree: what the program works out now from the stored rows, what
        // the server works out now, and what was stored at the append.
        QCOMPARE(server, QStringList({program}));
        QCOMPARE(entry.digest, program);
    }
    QCOMPARE(journal.rows.keyLists.size(), std::size_t(1));
    QCOMPARE(journal.rows.keyLists[0].holders.size(), users.size());
    QVERIFY(book.checkChain(site.id).intact);
}

// A server whose functions lay entries out otherwise than the program (here the owner changed one) is
// found at the first append: the program stores nothing rather than a chain it could not check.
void TestTeamBookRoles::serverLayoutOtherThanProgramsRefused() {
    const SiteCard site = addSite(QStringLiteral("Гараж"));
    QVERIFY(site.id > 0);
    // Kept so that the function can be put back. The text spans several lines, which column()
    // splits and the join below puts together again.
    const QStringList definition =
        column(QStringLiteral("SELECT pg_get_functiondef('book_field'::regproc)"));
    QVERIFY(!definition.isEmpty());
    // This version writes the length in characters. The subject below, "кириллица", has 9
    // characters but 18 bytes in UTF-8; with ASCII text the two counts would be equal and would
    // hide a difference between them.
    QVERIFY2(server_.psql(QStringLiteral("CREATE OR REPLACE FUNCTION book_field(t text) RETURNS text LANGUAGE sql "
                                         "IMMUTABLE STRICT SET search_path = pg_catalog, public, pg_temp AS "
                                         "$$ SELECT length(t)::text || ':' || t $$"),
                          QStringLiteral("book")),
             qPrintable(server_.errorString()));
    SiteBook book;
    QVERIFY(!book.open(installer_));
    BookRecord r;
    r.entry = newEntry(Program::CommandLine, Operation::Read);
    r.entry.siteId = site.id;
    r.entry.subject = QStringLiteral("кириллица");
    const BookError e = book.append(r);
    QVERIFY(e);
    QCOMPARE(e.text, ppkop::texts::ServerDigestDiffers.arg(2));
    // Restored before the remaining checks, since they and the tests that follow append to the
    // same database.
    QVERIFY2(server_.psql(definition.join(QLatin1Char('\n')), QStringLiteral("book")),
             qPrintable(server_.errorString()));
    QCOMPARE(book.journalCount(site.id), 1);
    // append() fills in the entry's number, so it is cleared before the same record is sent again.
    // That the same subject is now accepted shows that the layout was refused and not the text.
    r.entry.seq = 0;
    QVERIFY(!book.append(r));
    QVERIFY(book.checkChain(site.id).intact);
}

// A card changed with psql goes through the owner's function, and is journalled like the program's.
void TestTeamBookRoles::cardEditJournalled() {
    const SiteCard site = addSite(QStringLiteral("Почта"));
    QVERIFY(site.id > 0);
    QSqlDatabase db = raw(QStringLiteral("petrov"), QStringLiteral("petrov"), QStringLiteral("book"));
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    // The call claims ivanov, a read and the subject "nothing". What is journalled must be a card
    // edit, with a subject made from the real change and the role petrov.
    q.prepare(QStringLiteral("SELECT out_revision, out_seq FROM book_save_card(?, ?, ?, '', '', '', ?, '', "
                             "'2026-12-16T22:40:01.123Z', 'ivanov', 'h', 'cli', 'read', 'nothing', '', '', "
                             "'done', '', '', '', -1, '', '')"));
    q.addBindValue(site.id);
    // The revision the edit is based on; the save goes through only while the card still has it,
    // and raises it by one.
    q.addBindValue(site.revision);
    q.addBindValue(site.name);
    q.addBindValue(QStringLiteral("ключ у охраны"));
    QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
    QCOMPARE(q.value(0).toLongLong(), site.revision + 1);
    QCOMPARE(q.value(1).toLongLong(), 2);
    // A second save over the old revision changes nothing.
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QVERIFY(!q.next());

    SiteBook book;
    QVERIFY(!book.open(installer_));
    const std::optional<JournalEntry> entry = book.journalEntry(site.id, 2);
    QVERIFY(entry);
    QCOMPARE(entry->operation, Operation::CardEdited);
    QCOMPARE(entry->subject, QStringLiteral("Примечания: «» → «ключ у охраны»"));
    QCOMPARE(column(QStringLiteral("SELECT server_role FROM journal WHERE site_id = %1 AND seq = 2").arg(site.id)),
             QStringList({QStringLiteral("petrov")}));
    QCOMPARE(book.siteById(site.id)->notes, QStringLiteral("ключ у охраны"));
    QVERIFY(book.checkChain(site.id).intact);
    // The program's own edit goes the same way.
    SiteCard card = *book.siteById(site.id);
    card.phone = QStringLiteral("+7 900");
    const BookError e = book.saveCard(card, newEntry(Program::CommandLine, Operation::CardEdited));
    QVERIFY2(!e, qPrintable(e.text));
    QCOMPARE(book.journalEntry(site.id, 3)->subject, QStringLiteral("Телефон: «» → «+7 900»"));
    // Raised twice, once by psql and once by the program, which also updates the caller's card.
    QCOMPARE(card.revision, site.revision + 2);
    QVERIFY(book.checkChain(site.id).intact);
}

// A server's book of the second version (made by that version's program, dumped): the owner's
// `site init-server` brings it to the current one in place; every entry stays with its digest, the chain
// checks, the installers' rights are the new ones.
void TestTeamBookRoles::previousVersionUpgradedInPlace() {
    using namespace fixture;
    const QString database = QStringLiteral("book_v2");
    QVERIFY2(server_.createDatabase(database), qPrintable(server_.errorString()));
    QFile dump(QStringLiteral(PPKOP_BOOK_FIXTURES "/book_v2.postgres.sql"));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QVERIFY2(server_.psql(QString::fromUtf8(dump.readAll()), database), qPrintable(server_.errorString()));
    // One line per entry with its site, number and digest, so a changed, renumbered or lost entry
    // shows as a missing line.
    const QString entries = QStringLiteral("SELECT site_id || ':' || seq || ':' || digest FROM journal ORDER BY "
                                           "site_id, seq");
    const QStringList before = column(entries, database);
    QCOMPARE(before.size(), int(SchoolJournal.size() + PharmacyJournal.size()));

    const QString address = server_.address(QStringLiteral("ivanov"), database);
    {
        SiteBook book;
        QVERIFY(book.open(address)); // the installers wait for the owner
    }
    QStringList done;
    BookError e = SiteBook::setUpServer(server_.ownerAddress(database), Installers, &done);
    QVERIFY2(!e, qPrintable(e.text));
    QVERIFY2(done.contains(ppkop::texts::ServerSchemaUpgraded.arg(2).arg(ServerSchemaVersion)),
             qPrintable(done.join(QLatin1Char('\n'))));
    // Every entry kept as it was; one more per site journals the upgrade.
    const QStringList after = column(entries, database);
    // Looked up by content and not by position: the lines are sorted by site, so the first site's
    // upgrade entry shifts the lines of the second.
    for (const QString& entry : before) {
        QVERIFY2(after.contains(entry), qPrintable(entry));
    }
    QCOMPARE(after.size(), before.size() + 2);

    SiteBook book;
    e = book.open(address);
    QVERIFY2(!e, qPrintable(e.text));
    QCOMPARE(book.schemaVersion(), ServerSchemaVersion);
    const std::optional<SiteCard> school = book.site(SchoolName);
    QVERIFY(school);
    BookRecord r;
    r.entry = newEntry(Program::CommandLine, Operation::Read);
    r.entry.siteId = school->id;
    r.entry.after = Installed;
    r.entry.variant = 1;
    r.snapshot = SnapshotDraft{SnapshotSource::PanelRead, QStringLiteral("после обновления")};
    e = book.append(r);
    QVERIFY2(!e, qPrintable(e.text));
    // The entries from the dump, then the upgrade's own, then this one.
    QCOMPARE(r.entry.seq, qint64(SchoolJournal.size() + 2));
    for (const SiteCard& site : book.sites()) {
        const ChainCheck check = book.checkChain(site.id);
        QVERIFY2(check.intact, qPrintable(site.name + QStringLiteral(": ") + check.why));
    }
    // The rights are the new ones: an INSERT of the old kind is refused.
    QSqlDatabase db = raw(QStringLiteral("v2"), QStringLiteral("ivanov"), database);
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    QVERIFY(!q.exec(QStringLiteral("UPDATE sites SET notes = 'x'")));
    QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("42501"));
    // Set up again: nothing changes but the rights, done anew.
    e = SiteBook::setUpServer(server_.ownerAddress(database), Installers, &done);
    QVERIFY2(!e, qPrintable(e.text));
    // One more than after the upgrade, and that is the read appended above: a second set-up
    // journals no upgrade.
    QCOMPARE(column(entries, database).size(), after.size() + 1);
}

// The GUI-less main still creates the application object that Qt's SQL drivers need, but requires
// no display.
QTEST_GUILESS_MAIN(TestTeamBookRoles)
#include "tst_team_book_roles.moc"
