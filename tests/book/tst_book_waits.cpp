// A team book whose server takes the connection and then says nothing (a proxy in front of the test's
// PostgreSQL stops forwarding): every call to it ends after its bound, the entries go to the outbox, a
// wait can be cancelled, and the end of the program waits for nothing but the outbox. And the window
// closed while a write waits, with a site chosen: the application's event loop ends and the entry is
// stored.
#include "app/main_window.h"
#include "book/book_texts.h"
#include "book/book_writer.h"
#include "book/server_address.h"
#include "book/site_part.h"
#include "modal_answerer.h"
#include "pg_server.h"
#include "ping_pong_panel.h"
#include "tcp_proxy.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ppkop;
using namespace ppkop::book;

namespace {

const QString SiteName = QStringLiteral("Склад");

BookRecord record(qint64 siteId, const QString& subject) {
    BookRecord r{newEntry(Program::CommandLine, Operation::Read), std::nullopt, std::nullopt};
    r.entry.siteId = siteId;
    r.entry.subject = subject;
    r.entry.port = QStringLiteral("COM1");
    return r;
}

// The outbox of a team book's local copy, as it is on the disk.
qint64 queuedOnDisk(const QString& address) {
    QString why;
    const std::optional<ServerAddress> a = parseServerAddress(address, &why);
    SiteBook copy;
    if (!a || copy.open(teamCopyPath(*a))) {
        return -1;
    }
    return copy.queuedCount();
}

} // namespace

class TestBookWaits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void silentServerCallsEnd();
    void cancelledWaitEndsWithoutTheServer();
    void finishKeepsEveryEntry();
    void windowStaysUsableAndCloses();
    void closingDuringAWriteEndsTheLoop();

private:
    // The test's PostgreSQL with a team book and its site, for the installer "ivanov".
    bool makeServer();
    // The installer's address to the test's team book through `proxy` (the server started, the book and
    // the site made on first use); the site's id in *siteId.
    QString throughProxy(const TcpProxy& proxy, qint64* siteId = nullptr);

    QTemporaryDir home_;
    PgServer server_;
    bool made_ = false;
    qint64 siteId_ = 0;
};

void TestBookWaits::initTestCase() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       home_.filePath(QStringLiteral("settings")));
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("PPKOP_BOOK", home_.filePath(QStringLiteral("default-book.sqlite")).toUtf8());
    made_ = makeServer();
}

bool TestBookWaits::makeServer() {
    if (PgServer::binDir().isEmpty()) {
        return false;
    }
    if (!server_.start() || !server_.createDatabase(QStringLiteral("team")) ||
        SiteBook::setUpServer(server_.ownerAddress(QStringLiteral("team")),
                              QStringLiteral("ppkop_installers"), nullptr) ||
        !server_.createLogin(QStringLiteral("ivanov"), QStringLiteral("s3cret"),
                             {QStringLiteral("ppkop_installers")})) {
        qWarning("%s", qPrintable(server_.errorString()));
        return false;
    }
    server_.usePassFile();
    SiteBook book;
    SiteCard card;
    card.name = SiteName;
    if (book.open(server_.address(QStringLiteral("ivanov"), QStringLiteral("team"))) ||
        book.addSite(card, newEntry(Program::Window, Operation::SiteAdded))) {
        return false;
    }
    siteId_ = card.id;
    return true;
}

QString TestBookWaits::throughProxy(const TcpProxy& proxy, qint64* siteId) {
    QFile pass(server_.passFile());
    if (!made_ || !proxy.isListening() || !pass.open(QIODevice::Append)) {
        return {};
    }
    pass.write(QStringLiteral("127.0.0.1:%1:*:ivanov:s3cret\n").arg(proxy.port()).toUtf8());
    if (siteId) {
        *siteId = siteId_;
    }
    return QStringLiteral("postgresql://ivanov@127.0.0.1:%1/team").arg(proxy.port());
}

// The server goes silent in the middle of the session: a record handed over is kept in the outbox once
// the bound is over, and a question is answered from the copy; the reason says the server is silent.
void TestBookWaits::silentServerCallsEnd() {
    TcpProxy front(server_.port());
    qint64 site = 0;
    const QString address = throughProxy(front, &site);
    if (address.isEmpty()) {
        QSKIP("no PostgreSQL server");
    }
    BookWriter writer;
    QVERIFY(!writer.open(address));
    QVERIFY(writer.teamState().online);
    front.stopForwarding();
    QSignalSpy queued(&writer, &BookWriter::queued);
    writer.submit(record(site, QStringLiteral("silent")));
    QVERIFY(writer.waitForIdle(4 * ServerWatch::BoundMs));
    QCOMPARE(queued.size(), 1);
    QVERIFY(front.heldFromClients() > 0);
    const TeamState state = writer.teamState();
    QVERIFY(!state.online);
    QVERIFY2(state.reason.contains(texts::ServerSilent.arg(ServerWatch::BoundMs / 1000)),
             qPrintable(state.reason));
    QCOMPARE(state.waiting, 1);
    const std::optional<SiteCard> card = writer.call([](SiteBook& b) { return b.site(SiteName); });
    QVERIFY(card);
    QCOMPARE(queuedOnDisk(address), 1);
    QVERIFY(writer.finish(5000));
}

// The wait is shown after a moment, and «Отменить» ends it: the server counts as unreachable now, the
// question is answered from the copy.
void TestBookWaits::cancelledWaitEndsWithoutTheServer() {
    TcpProxy front(server_.port());
    const QString address = throughProxy(front);
    if (address.isEmpty()) {
        QSKIP("no PostgreSQL server");
    }
    BookWriter writer;
    QVERIFY(!writer.open(address));
    QVERIFY(writer.teamState().online);
    int shown = 0;
    bool onServer = false;
    writer.setLongWaitShown([&](BookWait& wait) {
        ++shown;
        onServer = wait.onServer();
        wait.cancel();
        QTest::qWaitFor([&] { return wait.isFinished(); }, 4 * ServerWatch::BoundMs);
    });
    front.stopForwarding();
    const std::optional<SiteCard> card = writer.call([](SiteBook& b) { return b.site(SiteName); });
    QVERIFY(card);
    QCOMPARE(shown, 1);
    QVERIFY(onServer);
    const TeamState state = writer.teamState();
    QVERIFY(!state.online);
    QVERIFY2(state.reason.contains(texts::ServerWaitCancelled), qPrintable(state.reason));
    QVERIFY(writer.finish(5000));
}

// The program ends while the server is silent: what was handed over is in the outbox when finish()
// returns, and nothing after it waits for the server.
void TestBookWaits::finishKeepsEveryEntry() {
    TcpProxy front(server_.port());
    qint64 site = 0;
    const QString address = throughProxy(front, &site);
    if (address.isEmpty()) {
        QSKIP("no PostgreSQL server");
    }
    const qint64 before = queuedOnDisk(address);
    {
        BookWriter writer;
        QVERIFY(!writer.open(address));
        QVERIFY(writer.teamState().online);
        front.stopForwarding();
        writer.submit(record(site, QStringLiteral("first")));
        writer.submit(record(site, QStringLiteral("second")));
        QVERIFY(writer.finish(5000));
        QCOMPARE(writer.unanswered(), 0);
        QCOMPARE(queuedOnDisk(address), before + 2);
    }
    QCOMPARE(queuedOnDisk(address), before + 2);
}

// The window on a team book whose server goes silent after a read: «Журнал объекта…» shows a wait that
// takes input, with «Отменить», and the journal comes from the copy; the window then closes with the
// read's entry in the outbox.
void TestBookWaits::windowStaysUsableAndCloses() {
    TcpProxy front(server_.port());
    const QString address = throughProxy(front);
    if (address.isEmpty()) {
        QSKIP("no PostgreSQL server");
    }
    const qint64 before = queuedOnDisk(address);
    {
        PingPongPanel rig(PingPongPanel::options(1, 1, 0));
        rig.form->Sites->setBookPath(address);
        rig.form->show();
        QVERIFY(rig.form->Sites->selectSite(SiteName));
        QVERIFY(rig.form->Sites->teamState().online);
        ModalAnswerer answerer;
        QVERIFY(rig.start());
        front.stopForwarding();
        rig.form->mReadClick();
        QTRY_COMPARE(answerer.texts(), QStringList{QStringLiteral("Данные прочитаны из прибора")});
        // The read's entry waits for the silent server on the book's thread; the journal asks behind it.
        answerer.queueText(texts::BookWaitCancel);
        rig.form->Sites->mSiteJournal->trigger();
        QCOMPARE(answerer.texts().value(1), QStringLiteral("BookWaitDialog"));
        QVERIFY2(rig.form->Sites->teamState().reason.contains(texts::ServerWaitCancelled),
                 qPrintable(rig.form->Sites->teamState().reason));
        rig.form->close();
        QCOMPARE(rig.form->Sites->writer()->unanswered(), 0);
        QCOMPARE(queuedOnDisk(address), before + 1);
    }
    QCOMPARE(queuedOnDisk(address), before + 1);
}

// Closing the window while a write waits for a silent panel, with a site chosen: the application's
// event loop ends (nothing of the book takes its quit away in a loop of its own) and the write's entry
// is stored.
void TestBookWaits::closingDuringAWriteEndsTheLoop() {
    const QString book = home_.filePath(QStringLiteral("school.sqlite"));
    bool ended = false;
    {
        PingPongPanel rig(PingPongPanel::options(1, 1, 0));
        rig.form->Sites->setBookPath(book);
        QVERIFY(rig.form->Sites->openBook());
        SiteCard card;
        card.name = SiteName;
        QVERIFY(!rig.form->Sites->writer()->call(
            [&](SiteBook& b) { return b.addSite(card, newEntry(Program::Window, Operation::SiteAdded)); }));
        QVERIFY(rig.form->Sites->selectSite(SiteName));
        rig.form->show();
        ModalAnswerer answerer;
        QVERIFY(rig.start());
        QTRY_VERIFY(rig.framesSent > 2);
        rig.silent = true;
        rig.sim.setSilent(true);
        QTimer::singleShot(0, rig.form.get(), [&] { rig.form->mWriteClick(); });
        QTimer::singleShot(1000, rig.form.get(), [&] { rig.form->close(); });
        // Only a hang reaches this: the loop did not end.
        QTimer hang;
        hang.setSingleShot(true);
        connect(&hang, &QTimer::timeout, &hang, [] { QCoreApplication::exit(1); });
        hang.start(60000);
        ended = QApplication::exec() == 0;
    }
    QVERIFY(ended);
    SiteBook b;
    QVERIFY(!b.open(book));
    const std::optional<SiteCard> card = b.site(SiteName);
    QVERIFY(card);
    const std::vector<JournalEntry> journal = b.journalPage(card->id, 0, 10);
    QCOMPARE(journal.size(), std::size_t(2));
    QCOMPARE(journal.front().operation, Operation::Write);
    QCOMPARE(journal.front().result, Result::Cancelled);
}

QTEST_MAIN(TestBookWaits)
#include "tst_book_waits.moc"
