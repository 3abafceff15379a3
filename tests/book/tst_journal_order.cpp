// Two installers of a team book work offline; their entries wait in their outboxes and reach the server in
// the order they are sent, not the order they were made. The journal goes by number everywhere (the
// library, ppkop-cli's text, JSON and CSV, the window); an entry made before the one ahead of it shows both
// its times and says why. The server's role and time of receipt stay in each installer's local copy.
#include "book/book_texts.h"
#include "book/book_writer.h"
#include "book/journal_export.h"
#include "book/journal_window.h"
#include "book/server_address.h"
#include "book/site_book.h"
#include "book/team_book.h"
#include "csv_reader.h"
#include "pg_server.h"

#include <QLabel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace ppkop;
using namespace ppkop::book;

namespace {

const QString SiteName = QStringLiteral("Склад");

QString local(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun runCli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(PPKOP_CLI_PATH), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The block `site journal` prints for entry № seq: its first line up to the next entry's.
QString entryBlock(const QString& text, qint64 seq) {
    const qsizetype from = text.indexOf(QStringLiteral("№ %1  ").arg(seq));
    if (from < 0) {
        return {};
    }
    const qsizetype next = text.indexOf(QStringLiteral("\n№ "), from);
    return text.mid(from, next < 0 ? -1 : next - from);
}

} // namespace

class TestJournalOrder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sentLaterFromTwoOutboxes();

private:
    QString address(const QString& role) const { return server_.address(role, QStringLiteral("book")); }
    QString copyOf(const QString& role) const {
        return teamCopyPath(*parseServerAddress(address(role), nullptr));
    }
    // An entry of the installer's, made `secondsAgo` before now.
    static BookRecord record(qint64 siteId, const QString& subject, int secondsAgo);

    PgServer server_;
    QTemporaryDir home_;
};

void TestJournalOrder::initTestCase() {
    QVERIFY(home_.isValid());
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    QVERIFY2(server_.createDatabase(QStringLiteral("book")), qPrintable(server_.errorString()));
    const BookError e = SiteBook::setUpServer(server_.ownerAddress(QStringLiteral("book")),
                                              QStringLiteral("ppkop_installers"), nullptr);
    QVERIFY2(!e, qPrintable(e.text));
    for (const QString& role : {QStringLiteral("ivanov"), QStringLiteral("petrov")}) {
        QVERIFY2(server_.createLogin(role, QStringLiteral("s3cret"), {QStringLiteral("ppkop_installers")}),
                 qPrintable(server_.errorString()));
    }
    server_.usePassFile();
    qputenv("XDG_DATA_HOME", home_.path().toLocal8Bit());
}

void TestJournalOrder::cleanupTestCase() {
    server_.stop();
}

BookRecord TestJournalOrder::record(qint64 siteId, const QString& subject, int secondsAgo) {
    BookRecord r{newEntry(Program::Window, Operation::Read), std::nullopt, std::nullopt};
    r.entry.siteId = siteId;
    r.entry.subject = subject;
    r.entry.port = QStringLiteral("COM1");
    r.entry.after = ImageBytes{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};
    r.entry.variant = 1;
    r.entry.at = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - secondsAgo, Qt::UTC);
    return r;
}

// Ivanov reads the panel offline two minutes ago, Petrov one minute ago; Petrov's outbox reaches the server
// first (№ 2), Ivanov's after it (№ 3, made before № 2), then Petrov stores one online (№ 4).
void TestJournalOrder::sentLaterFromTwoOutboxes() {
    qint64 siteId = 0;
    {
        SiteBook book;
        QVERIFY(!book.open(address(QStringLiteral("ivanov"))));
        SiteCard card;
        card.name = SiteName;
        JournalEntry created = newEntry(Program::CommandLine, Operation::SiteAdded);
        created.at = created.at.addSecs(-300); // before anything the installers do offline
        QVERIFY(!book.addSite(card, created));
        siteId = card.id;
    }
    {
        TeamBook ivanov;
        TeamBook petrov;
        QVERIFY(!ivanov.open(address(QStringLiteral("ivanov")), copyOf(QStringLiteral("ivanov"))));
        QVERIFY(!petrov.open(address(QStringLiteral("petrov")), copyOf(QStringLiteral("petrov"))));
        QVERIFY(server_.stop());
        BookRecord early = record(siteId, QStringLiteral("Иванов без связи"), 120);
        BookRecord later = record(siteId, QStringLiteral("Петров без связи"), 60);
        bool queued = false;
        QVERIFY(!ivanov.append(early, nullptr, &queued));
        QVERIFY(queued);
        queued = false;
        QVERIFY(!petrov.append(later, nullptr, &queued));
        QVERIFY(queued);
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        for (TeamBook* team : {&petrov, &ivanov}) {
            const SyncReport sent = team->sync();
            QVERIFY2(!sent.error, qPrintable(sent.error.text));
            QCOMPARE(sent.sent, 1);
        }
        BookRecord online = record(siteId, QStringLiteral("Петров на связи"), 0);
        QVERIFY(!petrov.append(online, nullptr, &queued));
        QVERIFY(!queued);
        QVERIFY(!ivanov.sync().error); // Ivanov's copy takes Petrov's entries
    }

    // The server's journal by number; № 3 was made before № 2.
    std::vector<JournalEntry> page;
    {
        SiteBook book;
        QVERIFY(!book.open(address(QStringLiteral("ivanov"))));
        page = book.journalPage(siteId, 0, 10);
    }
    QCOMPARE(page.size(), 4u);
    QStringList order;
    for (const JournalEntry& e : page) {
        order << QStringLiteral("%1 %2 %3").arg(e.seq).arg(e.serverRole, e.seq > 1 ? e.subject : QString());
    }
    QCOMPARE(order, QStringList({QStringLiteral("4 petrov Петров на связи"), QStringLiteral("3 ivanov Иванов без связи"),
                                 QStringLiteral("2 petrov Петров без связи"), QStringLiteral("1 ivanov ")}));
    const JournalEntry& sentLater = page[1];
    QVERIFY(sentLater.at < page[2].at);
    QVERIFY(sentLater.receivedAt.isValid() && sentLater.receivedAt > page[2].at);
    const QString note =
        texts::JournalSentLater.arg(QStringLiteral("2"), local(sentLater.at), local(sentLater.receivedAt));
    QCOMPARE(outOfOrderNote(sentLater, page[2]), note);
    for (const auto& [entry, previous] : {std::pair{0, 1}, std::pair{2, 3}}) {
        QCOMPARE(outOfOrderNote(page[std::size_t(entry)], page[std::size_t(previous)]), QString());
    }

    // Each installer's local copy keeps who stored the entries on the server and when: offline they stay.
    {
        SiteBook copy;
        QVERIFY(!copy.open(copyOf(QStringLiteral("ivanov"))));
        const std::vector<JournalEntry> kept = copy.journalPage(siteId, 0, 10);
        QCOMPARE(kept.size(), page.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            QCOMPARE(kept[i].serverRole, page[i].serverRole);
            QCOMPARE(kept[i].receivedAt, page[i].receivedAt);
        }
    }

    // ppkop-cli: the note under № 3 only, also when № 2 is beyond the page shown; in JSON and in the CSV.
    const QStringList inBook{QStringLiteral("--book"), address(QStringLiteral("ivanov"))};
    for (const QStringList& limit : {QStringList(), QStringList{QStringLiteral("--limit"), QStringLiteral("2")}}) {
        const CliRun run = runCli(QStringList{QStringLiteral("site"), QStringLiteral("journal"), SiteName} + limit +
                                  inBook);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(entryBlock(run.out, 3).contains(QStringLiteral("    ") + note + QLatin1Char('\n')),
                 qPrintable(run.out));
        QVERIFY2(!entryBlock(run.out, 4).contains(QStringLiteral("Сделана раньше")), qPrintable(run.out));
        QVERIFY(run.out.indexOf(QStringLiteral("№ 4  ")) < run.out.indexOf(QStringLiteral("№ 3  ")));
    }
    const CliRun json = runCli(
        QStringList{QStringLiteral("site"), QStringLiteral("journal"), SiteName, QStringLiteral("--json")} + inBook);
    const QJsonArray entries = QJsonDocument::fromJson(json.out.toUtf8()).object().value("entries").toArray();
    QCOMPARE(entries.size(), 4);
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject e = entries[i].toObject();
        QCOMPARE(e.value("seq").toInt(), 4 - i);
        QCOMPARE(e.value("madeBeforePrevious").toBool(), i == 1);
        QCOMPARE(e.value("note").toString(), i == 1 ? note : QString());
    }
    const QString csvPath = home_.filePath(QStringLiteral("journal.csv"));
    const CliRun exported = runCli(QStringList{QStringLiteral("site"), QStringLiteral("export"), SiteName,
                                               QStringLiteral("-o"), csvPath} +
                                   inBook);
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.out + exported.err));
    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    bool wellFormed = false;
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(csvFile.readAll().mid(3)), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(rows.size(), 5);
    const qsizetype role = rows[0].indexOf(QStringLiteral("Роль на сервере"));
    const qsizetype received = rows[0].indexOf(QStringLiteral("Получена сервером (UTC)"));
    const qsizetype noteColumn = rows[0].indexOf(QStringLiteral("Примечание"));
    QVERIFY(role > 0 && received > 0 && noteColumn > 0);
    for (int i = 1; i < rows.size(); ++i) {
        const JournalEntry& e = page[std::size_t(4 - i)];
        QCOMPARE(rows[i][0], QString::number(e.seq));
        QCOMPARE(rows[i][role], e.serverRole);
        QCOMPARE(rows[i][received], e.receivedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(rows[i][noteColumn], e.seq == 3 ? note : QString());
    }

    // The window: № 3's time shows when it was made and when it was received, its details say why; every
    // entry's details name the server's role and time.
    BookWriter writer;
    QVERIFY(!writer.open(address(QStringLiteral("ivanov"))));
    JournalWindow window(writer, siteId);
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("Entries"));
    auto* details = window.findChild<QLabel*>(QStringLiteral("Details"));
    QVERIFY(table && details);
    QCOMPARE(table->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        const JournalEntry& e = page[std::size_t(row)];
        QCOMPARE(table->item(row, 0)->text(), QString::number(e.seq));
        const QTableWidgetItem* time = table->item(row, 1);
        QCOMPARE(time->text(), row == 1 ? texts::JournalMadeReceived.arg(local(e.at), local(e.receivedAt))
                                        : local(e.at));
        QCOMPARE(time->toolTip(), row == 1 ? note : QString());
        table->setCurrentCell(row, 0);
        QVERIFY2(details->text().contains(texts::JournalServerReceipt.arg(e.serverRole, local(e.receivedAt))),
                 qPrintable(details->text()));
        QCOMPARE(details->text().contains(note), row == 1);
    }
}

QTEST_MAIN(TestJournalOrder)
#include "tst_journal_order.moc"
