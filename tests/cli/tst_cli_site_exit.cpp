// How ppkop-cli ends with --site when something goes wrong around the journal entry: a reader that has
// gone away, Ctrl+C while the entry waits for a book another program holds, a team book's server that
// takes the connection and then says nothing. Whatever happens, the entry is stored or queued first.
#include "book/book_texts.h"
#include "book/server_address.h"
#include "book/site_book.h"
#include "book/server_watch.h"
#include "book/team_book.h"
#include "pg_server.h"
#include "sim/panel_simulator.h"
#include "tcp_proxy.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace ppkop;
using namespace ppkop::book;
using namespace ppkop::sim;

namespace {

const QString SiteName = QStringLiteral("Склад");
const LinkImage Written{0xA2, 0x0F, 0xD1, 0x92, 0xD3, 0xA6, 0x01};

struct Run {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
    QString describe() const {
        return QStringLiteral("exit %1 (%2)\n--- stdout\n%3--- stderr\n%4")
            .arg(exitCode)
            .arg(status == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crash"), out,
                 err);
    }
};

// Runs ppkop-cli to its end while this process's events (the simulated panel) go on; `during` runs once
// it has started. With `deadOutput`, its standard output is a pipe whose reading end is already closed.
Run runCli(const QStringList& args, const std::function<void(QProcess&)>& during = {},
           bool deadOutput = false) {
    QProcess p;
    p.setProgram(QStringLiteral(PPKOP_CLI_PATH));
    p.setArguments(args);
    int pipe[2] = {-1, -1};
    if (deadOutput) {
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            return {};
        }
        ::close(pipe[0]);
        const int end = pipe[1];
        p.setChildProcessModifier([end] { ::dup2(end, STDOUT_FILENO); });
    }
    p.start();
    Run run;
    const bool started = p.waitForStarted(10000);
    if (pipe[1] >= 0) {
        ::close(pipe[1]);
    }
    if (!started) {
        return run;
    }
    if (during) {
        during(p);
    }
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 90000)) {
        p.kill();
        p.waitForFinished();
        run.err = QStringLiteral("(did not end: killed)\n") + QString::fromUtf8(p.readAllStandardError());
        return run;
    }
    run.status = p.exitStatus();
    run.exitCode = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// The site's journal, newest first, read from the book as it is on the disk now.
std::vector<JournalEntry> journalOf(const QString& book, const QString& site) {
    SiteBook b;
    if (b.open(book)) {
        return {};
    }
    const std::optional<SiteCard> card = b.site(site);
    return card ? b.journalPage(card->id, 0, 100) : std::vector<JournalEntry>{};
}

} // namespace

class TestCliSiteExit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lostOutputKeepsTheEntry();
    void interruptWhileTheBookIsBusy();
    void silentServerQueuesTheEntry();
    void syncGivesUpOnce();
    void initServerGivesUpOnASilentServer_data();
    void initServerGivesUpOnASilentServer();

private:
    // The test's PostgreSQL with a team book, started on first use: the site and an installer in it.
    bool startServer();
    // The team book through `proxy`, the installer's password in the pass file.
    QString teamBookThrough(const TcpProxy& proxy);
    QString bookFile() const { return dir_.filePath(QStringLiteral("book.sqlite")); }
    QStringList site() const {
        return {QStringLiteral("--site"), SiteName, QStringLiteral("--book"), bookFile()};
    }

    QTemporaryDir dir_;
    std::unique_ptr<PgServer> pg_;
};

void TestCliSiteExit::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("PPKOP_PORT_DIR", dir_.filePath(QStringLiteral("no-ports")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("xdg")).toLocal8Bit());
    SiteBook b;
    QVERIFY(!b.open(bookFile()));
    SiteCard card;
    card.name = SiteName;
    QVERIFY(!b.addSite(card, newEntry(Program::CommandLine, Operation::SiteAdded)));
}

bool TestCliSiteExit::startServer() {
    if (!pg_) {
        pg_ = std::make_unique<PgServer>();
        if (!pg_->start() || !pg_->createDatabase(QStringLiteral("team")) ||
            SiteBook::setUpServer(pg_->ownerAddress(QStringLiteral("team")),
                                  QStringLiteral("ppkop_installers"), nullptr) ||
            !pg_->createLogin(QStringLiteral("ivanov"), QStringLiteral("s3cret"),
                              {QStringLiteral("ppkop_installers")})) {
            qWarning("%s", qPrintable(pg_->errorString()));
            return false;
        }
        pg_->usePassFile();
        SiteBook server;
        SiteCard card;
        card.name = SiteName;
        if (server.open(pg_->address(QStringLiteral("ivanov"), QStringLiteral("team"))) ||
            server.addSite(card, newEntry(Program::CommandLine, Operation::SiteAdded))) {
            return false;
        }
    }
    return true;
}

QString TestCliSiteExit::teamBookThrough(const TcpProxy& proxy) {
    if (!startServer()) {
        return {};
    }
    QFile pass(pg_->passFile());
    if (!pass.open(QIODevice::Append)) {
        return {};
    }
    pass.write(QStringLiteral("127.0.0.1:%1:*:ivanov:s3cret\n").arg(proxy.port()).toUtf8());
    return QStringLiteral("postgresql://ivanov@127.0.0.1:%1/team").arg(proxy.port());
}

// ( ppkop-cli write … --site X ) | true: the panel takes the image, the entry is stored, and the output
// nobody reads is a failure like any other (exit 5), not a death by SIGPIPE.
void TestCliSiteExit::lostOutputKeepsTheEntry() {
    PanelSimOptions o;
    o.periodMs = 40;
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    sim.start();
    const std::size_t before = journalOf(bookFile(), SiteName).size();
    const Run run = runCli(QStringList{QStringLiteral("write"), QStringLiteral("A20FD192D3A601"),
                                       QStringLiteral("--port"), QStringLiteral("1=") + sim.slavePath()} +
                               site(),
                           {}, true);
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 5, qPrintable(run.describe()));
    QCOMPARE(sim.panel().image(), Written);
    const std::vector<JournalEntry> journal = journalOf(bookFile(), SiteName);
    QCOMPARE(journal.size(), before + 1);
    QCOMPARE(journal.front().operation, Operation::Write);
    QCOMPARE(journal.front().result, Result::Done);
    QCOMPARE(journal.front().after, std::optional<ImageBytes>(Written));
}

// Ctrl+C while the entry waits for a book another program holds: the entry is stored once the book is
// free, then the program ends as interrupted (130), not as if nothing had been asked.
void TestCliSiteExit::interruptWhileTheBookIsBusy() {
    PanelSimOptions o;
    o.periodMs = 40;
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    sim.start();
    const std::size_t before = journalOf(bookFile(), SiteName).size();
    // Another program writes to the book for a while.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(bookFile());
    QVERIFY2(other.open(), qPrintable(other.lastError().text()));
    QSqlQuery hold(other);
    QVERIFY2(hold.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(hold.lastError().text()));
    bool written = false;
    const Run run = runCli(QStringList{QStringLiteral("write"), QStringLiteral("A20FD192D3A601"),
                                       QStringLiteral("--port"), QStringLiteral("1=") + sim.slavePath()} +
                               site(),
                           [&](QProcess& p) {
                               // The write is confirmed; the entry waits for the book.
                               written =
                                   QTest::qWaitFor([&] { return sim.panel().image() == Written; }, 20000);
                               QTest::qWait(500);
                               ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                               QTest::qWait(1000);
                               QSqlQuery end(other);
                               end.exec(QStringLiteral("ROLLBACK"));
                           });
    other.close();
    QVERIFY(written);
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 130, qPrintable(run.describe()));
    const std::vector<JournalEntry> journal = journalOf(bookFile(), SiteName);
    // This simulator's panel starts with another image than the one the last write left in the journal:
    // that is journalled too, as a change made outside the journal, just before the write's entry.
    const bool outside = journal.size() > 1 && journal.at(1).operation == Operation::OutsideChange;
    QCOMPARE(journal.size(), before + 1 + (outside ? 1 : 0));
    QCOMPARE(journal.front().operation, Operation::Write);
    QCOMPARE(journal.front().result, Result::Done);
}

// A team book whose server stops answering in the middle of the session (a proxy in between stops
// forwarding, the connection stays up): the panel is read, the entry goes to the outbox once the
// server's bound is over, and the program ends (before: it never did).
void TestCliSiteExit::silentServerQueuesTheEntry() {
    if (PgServer::binDir().isEmpty()) {
        QSKIP("PostgreSQL is not installed");
    }
    QVERIFY(startServer());
    TcpProxy front(pg_->port());
    QVERIFY(front.isListening());
    const QString book = teamBookThrough(front);
    QVERIFY(!book.isEmpty());
    PanelSimOptions o;
    o.periodMs = 40;
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    sim.start();
    bool silenced = false;
    const Run run =
        runCli({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("1=") + sim.slavePath(),
                QStringLiteral("--site"), SiteName, QStringLiteral("--book"), book, QStringLiteral("--json")},
               [&](QProcess&) {
                   // The book is open and the site found: now the server goes silent.
                   silenced = QTest::qWaitFor([&] { return sim.lineOpen(); }, 30000);
                   front.stopForwarding();
               });
    QVERIFY(silenced);
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.describe()));
    QVERIFY2(front.heldFromClients() > 0, "the program never asked the silent server");
    const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(json.value(QStringLiteral("image")).toString(), QStringLiteral("A20FD193D3A601"));
    const QJsonObject journal = json.value(QStringLiteral("journal")).toObject();
    QVERIFY2(journal.value(QStringLiteral("queued")).toBool(), qPrintable(run.describe()));
    QVERIFY2(!run.err.contains(texts::BookLocked.arg(15)), qPrintable(run.describe()));
    // The entry is in the outbox of the local copy, on the disk.
    QString why;
    const std::optional<ServerAddress> a = parseServerAddress(book, &why);
    QVERIFY(a);
    SiteBook copy;
    QVERIFY(!copy.open(teamCopyPath(*a)));
    const std::vector<SiteBook::Queued> waiting = copy.queued(10);
    QCOMPARE(waiting.size(), std::size_t(1));
    QCOMPARE(waiting.front().record.entry.operation, Operation::Read);
}

// site sync against a server that takes the connection and says nothing: given up once, after the
// connection's timeout, not once at opening and again for the sending.
void TestCliSiteExit::syncGivesUpOnce() {
    if (PgServer::binDir().isEmpty()) {
        QSKIP("PostgreSQL is not installed");
    }
    QVERIFY(startServer());
    TcpProxy front(pg_->port());
    QVERIFY(front.isListening());
    const QString book = teamBookThrough(front);
    front.stopForwarding();
    const Run run = runCli({QStringLiteral("site"), QStringLiteral("sync"), QStringLiteral("--book"), book});
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 6, qPrintable(run.describe()));
    QCOMPARE(front.connections(), 1);
    QVERIFY2(run.err.contains(texts::ServerNoAnswer), qPrintable(run.describe()));
}

void TestCliSiteExit::initServerGivesUpOnASilentServer_data() {
    QTest::addColumn<QByteArray>("silentAt");
    // The look at what the server holds comes first after the login; the grants come last.
    QTest::newRow("looking at the book") << QByteArray("pg_catalog.pg_class");
    QTest::newRow("granting the installers") << QByteArray("GRANT SELECT ON");
}

// site init-server against a server that goes silent once logged in: given up after the bound every
// call to the server has, in the same words, with the server's exit code, not waited for for ever.
void TestCliSiteExit::initServerGivesUpOnASilentServer() {
    QFETCH(QByteArray, silentAt);
    if (PgServer::binDir().isEmpty()) {
        QSKIP("PostgreSQL is not installed");
    }
    QVERIFY(startServer());
    TcpProxy front(pg_->port());
    QVERIFY(front.isListening());
    // The owner over TCP, through the proxy.
    QVERIFY(pg_->psql(QStringLiteral("ALTER ROLE %1 PASSWORD 'owner-pw'").arg(pg_->ownerRole())));
    QFile pass(pg_->passFile());
    QVERIFY(pass.open(QIODevice::Append));
    pass.write(QStringLiteral("127.0.0.1:%1:*:%2:owner-pw\n").arg(front.port()).arg(pg_->ownerRole()).toUtf8());
    pass.close();
    front.stopForwardingOn(silentAt);
    const Run run = runCli({QStringLiteral("site"), QStringLiteral("init-server"), QStringLiteral("--book"),
                            QStringLiteral("postgresql://%1@127.0.0.1:%2/team")
                                .arg(pg_->ownerRole())
                                .arg(front.port())});
    QVERIFY2(front.heldFromClients() > 0, qPrintable(QStringLiteral("the server was never silenced\n") +
                                                     run.describe()));
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 6, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(texts::ServerLost.arg(texts::ServerSilent.arg(ServerWatch::BoundMs / 1000))),
             qPrintable(run.describe()));
}

QTEST_GUILESS_MAIN(TestCliSiteExit)
#include "tst_cli_site_exit.moc"
