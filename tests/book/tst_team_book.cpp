// The team's book on a real PostgreSQL server started by the test: the installers' rights as the server
// enforces them, and the outbox while the server cannot be reached.
#include "book/book_writer.h"
#include "book/server_address.h"
#include "book/site_book.h"
#include "book/team_book.h"
#include "pg_server.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace ppkop::book;

class TestTeamBook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void setUpAndRights();
    void outboxWhileServerDown();

private:
    JournalEntry entry(Operation op = Operation::Read) const;
    PgServer server_;
    QTemporaryDir home_;
    QString installer_;
};

void TestTeamBook::initTestCase() {
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    QVERIFY2(server_.createDatabase(QStringLiteral("book")), qPrintable(server_.errorString()));
    QStringList done;
    const BookError e = SiteBook::setUpServer(server_.ownerAddress(QStringLiteral("book")),
                                              QStringLiteral("ppkop_installers"), &done);
    QVERIFY2(!e, qPrintable(e.text));
    QCOMPARE(done.size(), 3);
    QVERIFY2(server_.createLogin(QStringLiteral("ivanov"), QStringLiteral("s3cret"), {QStringLiteral("ppkop_installers")}),
             qPrintable(server_.errorString()));
    server_.usePassFile();
    installer_ = server_.address(QStringLiteral("ivanov"), QStringLiteral("book"));
    qputenv("XDG_DATA_HOME", home_.path().toLocal8Bit());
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
    QCOMPARE(r.entry.seq, 2);
    QVERIFY(book.checkChain(card.id).intact);
    card.notes = QStringLiteral("ключ у охраны");
    e = book.saveCard(card, entry(Operation::CardEdited));
    QVERIFY2(!e, qPrintable(e.text));
    // The server, not the program, refuses to change history.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("raw"));
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(server_.port());
    db.setUserName(QStringLiteral("ivanov"));
    db.setDatabaseName(QStringLiteral("book"));
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    for (const char* statement : {"UPDATE journal SET subject = 'x'", "DELETE FROM journal", "DELETE FROM sites",
                                  "UPDATE sites SET uid = 'x'", "DELETE FROM snapshots", "UPDATE snapshots SET image = 'x'",
                                  "TRUNCATE journal"}) {
        QSqlQuery q(db);
        QVERIFY2(!q.exec(QString::fromLatin1(statement)), statement);
        QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("42501"));
    }
    db.close();
}

void TestTeamBook::outboxWhileServerDown() {
    BookWriter writer;
    BookError e = writer.open(installer_);
    QVERIFY2(!e, qPrintable(e.text));
    QVERIFY(writer.teamState().online || writer.syncNow().state.online);
    const std::optional<SiteCard> site = writer.call([](SiteBook& b) { return b.site(QStringLiteral("Склад")); });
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
    QCOMPARE(check.entries, 8);
}

QTEST_GUILESS_MAIN(TestTeamBook)
#include "tst_team_book.moc"
