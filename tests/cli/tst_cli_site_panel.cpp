// ppkop-cli's journal of the panel itself: a write's "before" is what the panel reported, a panel changed
// outside the journal is journalled as such before the read or write that found it, and a variant-0
// panel's stored configuration holds only the bytes it reports and takes. ppkop-cli runs as a process of
// its own; the panel is the simulator on a pseudo-terminal in this process.
#include "book/journal_chain.h"
#include "book/site_book.h"
#include "csv_reader.h"
#include "pg_server.h"
#include "sim/panel_simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace ppkop;
using namespace ppkop::book;
using namespace ppkop::sim;

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    QString text() const {
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
    }
};

// Runs ppkop-cli to its end while this process's events (the simulated panel among them) go on.
CliRun runCli(const QStringList& args) {
    QProcess p;
    p.setProgram(QStringLiteral(PPKOP_CLI_PATH));
    p.setArguments(args);
    p.start();
    CliRun run;
    if (!p.waitForStarted(10000)) {
        return run;
    }
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

ImageBytes image(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    ImageBytes out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

QString changeLine(const OptionChange& c) {
    return QStringLiteral("%1 / %2: %3 → %4").arg(c.page, c.option, c.before, c.after);
}

bool anyChange(const std::vector<OptionChange>& changes, const QString& piece) {
    return std::any_of(changes.begin(), changes.end(),
                       [&](const OptionChange& c) { return changeLine(c).contains(piece); });
}

const QString SiteName = QStringLiteral("Тест");

} // namespace

class TestCliSitePanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void panelChangedOutsideTheJournal_data();
    void panelChangedOutsideTheJournal();
    void variant0StoresOnlyWhatThePanelHolds();
    void teamBookOffline();
    void writeAndVerifyJson();

private:
    // A new book with the site in it; its path.
    QString newBook();
    // The panel on a pseudo-terminal, paced as a real one.
    std::unique_ptr<PanelSimulator> panel(const ImageBytes& image, int variant);
    CliRun onPanel(const PanelSimulator& sim, QStringList args, const QString& book, bool withSite = true);

    QTemporaryDir dir_;
    int books_ = 0;
};

void TestCliSitePanel::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("PPKOP_PORT_DIR", dir_.filePath(QStringLiteral("no-ports")).toLocal8Bit());
}

QString TestCliSitePanel::newBook() {
    const QString path = dir_.filePath(QStringLiteral("book-%1.sqlite").arg(++books_));
    const CliRun added =
        runCli({QStringLiteral("site"), QStringLiteral("add"), SiteName, QStringLiteral("--book"), path});
    return added.exitCode == 0 ? path : QString();
}

std::unique_ptr<PanelSimulator> TestCliSitePanel::panel(const ImageBytes& image, int variant) {
    PanelSimOptions o;
    o.image = image;
    o.variant = variant;
    o.periodMs = 200;         // slow enough that a loaded machine answers each frame before the next
    o.answerTimeoutMs = 3000; // a loaded machine answers late: no write lost for it
    auto sim = std::make_unique<PanelSimulator>(o);
    if (sim->isValid()) {
        sim->start();
    }
    return sim;
}

CliRun TestCliSitePanel::onPanel(const PanelSimulator& sim, QStringList args, const QString& book,
                                 bool withSite) {
    args << QStringLiteral("--port") << QStringLiteral("1=") + sim.slavePath();
    if (withSite) {
        args << QStringLiteral("--site") << SiteName << QStringLiteral("--book") << book;
    }
    return runCli(args);
}

// The site's panel is read (A20FD193D3A601), then changed without the journal knowing: by another
// program (a write without --site) or by the panel itself (a jumper: the simulator's image). The next
// read or write with --site journals that change first, from the journal's last image to the panel's,
// with the options it changed; a write's own entry then starts from what the panel held. The change is
// journalled once: a later read finds nothing new.
void TestCliSitePanel::panelChangedOutsideTheJournal_data() {
    QTest::addColumn<bool>("byAnotherWrite"); // else the panel's own image changes
    QTest::addColumn<QString>("operation");   // read, or a write of A20FD193D3A6FF
    QTest::newRow("written without --site, then a write") << true << "write";
    QTest::newRow("written without --site, then a read") << true << "read";
    QTest::newRow("changed on the panel, then a write") << false << "write";
    QTest::newRow("changed on the panel, then a read") << false << "read";
}

void TestCliSitePanel::panelChangedOutsideTheJournal() {
    QFETCH(bool, byAnotherWrite);
    QFETCH(QString, operation);
    const ImageBytes journalled = image("A20FD193D3A601"); // ШС2 «Охранный»
    const ImageBytes outside = image("A20FD192D3A601");    // ШС2 «Пожарный дымовой»
    const ImageBytes written = image("A20FD193D3A6FF");    // ШС2 back, and another transmission system
    const bool write = operation == QLatin1String("write");

    const QString book = newBook();
    QVERIFY(!book.isEmpty());
    const std::unique_ptr<PanelSimulator> sim = panel(journalled, 1);
    QVERIFY2(sim->isValid(), qPrintable(sim->errorString()));
    const CliRun read = onPanel(*sim, {QStringLiteral("read")}, book);
    QVERIFY2(read.exitCode == 0, qPrintable(read.text()));
    if (byAnotherWrite) {
        const CliRun other =
            onPanel(*sim, {QStringLiteral("write"), QStringLiteral("A20FD192D3A601")}, book, false);
        QVERIFY2(other.exitCode == 0, qPrintable(other.text()));
    } else {
        sim->panel().setImage(outside);
    }
    const CliRun run = write
                           ? onPanel(*sim, {QStringLiteral("write"), QStringLiteral("A20FD193D3A6FF")}, book)
                           : onPanel(*sim, {QStringLiteral("read")}, book);
    QVERIFY2(run.exitCode == 0, qPrintable(run.text()));
    QVERIFY2(!run.err.contains(QStringLiteral("не сохранена")), qPrintable(run.text()));
    const CliRun again = onPanel(*sim, {QStringLiteral("read")}, book);
    QVERIFY2(again.exitCode == 0, qPrintable(again.text()));
    const ImageBytes now = write ? written : outside;

    SiteBook b;
    QVERIFY(!b.open(book));
    const std::optional<SiteCard> card = b.site(SiteName);
    QVERIFY(card);
    QCOMPARE(b.journalCount(card->id), 5); // added, read, outside change, the operation, the read again
    const std::optional<JournalEntry> change = b.journalEntry(card->id, 3);
    const std::optional<JournalEntry> op = b.journalEntry(card->id, 4);
    const std::optional<JournalEntry> last = b.journalEntry(card->id, 5);
    QVERIFY(change && op && last);

    QCOMPARE(change->operation, Operation::OutsideChange);
    QCOMPARE(change->result, Result::Done);
    QCOMPARE(change->before, std::optional(journalled));
    QCOMPARE(change->after, std::optional(outside));
    QCOMPARE(change->changes, optionChanges(journalled, outside, 1));
    QVERIFY(anyChange(change->changes, QStringLiteral("Охранный → Пожарный дымовой")));
    QCOMPARE(change->port, QStringLiteral("COM1"));
    QCOMPARE(change->device, sim->slavePath());

    QCOMPARE(op->operation, write ? Operation::Write : Operation::Read);
    if (write) {
        // From what the panel held, not from what the journal last recorded.
        QCOMPARE(op->before, std::optional(outside));
        QCOMPARE(op->after, std::optional(written));
        QVERIFY(anyChange(op->changes, QStringLiteral("Пожарный дымовой → Охранный")));
    } else {
        QCOMPARE(op->before, std::optional(journalled));
        QCOMPARE(op->after, std::optional(outside));
    }
    QCOMPARE(op->changes, optionChanges(*op->before, *op->after, 1));
    // Nothing new since: no second outside change, a read that changed nothing.
    QCOMPARE(last->operation, Operation::Read);
    QCOMPARE(last->before, std::optional(now));
    QCOMPARE(last->after, std::optional(now));
    QVERIFY(last->changes.empty());
    QVERIFY(b.checkChain(card->id).intact);

    // As the installer and a script read it.
    const CliRun journal = runCli({"site", "journal", SiteName, "--book", book});
    QVERIFY2(journal.exitCode == 0, qPrintable(journal.text()));
    const QString head = QStringLiteral("№ 3  ");
    const qsizetype at = journal.out.indexOf(head);
    QVERIFY2(at >= 0, qPrintable(journal.text()));
    const QString entry3 = journal.out.mid(at, journal.out.indexOf(QStringLiteral("№ 2  ")) - at);
    QVERIFY2(entry3.contains(QStringLiteral("Конфигурация прибора изменена вне журнала — выполнено")),
             qPrintable(entry3));
    QVERIFY2(entry3.contains(QStringLiteral("Образ: A20FD193D3A601 → A20FD192D3A601")), qPrintable(entry3));
    for (const OptionChange& c : change->changes) {
        QVERIFY2(entry3.contains(changeLine(c)), qPrintable(entry3));
    }
    const CliRun json = runCli({"site", "journal", SiteName, "--book", book, "--json"});
    QVERIFY2(json.exitCode == 0, qPrintable(json.text()));
    const QJsonArray entries = QJsonDocument::fromJson(json.out.toUtf8()).object().value("entries").toArray();
    bool found = false;
    for (const QJsonValue& v : entries) {
        const QJsonObject o = v.toObject();
        if (o.value("seq").toInteger() == 3) {
            found = true;
            QCOMPARE(o.value("operation").toString(), QStringLiteral("outside-change"));
            QCOMPARE(o.value("before").toString(), QStringLiteral("A20FD193D3A601"));
            QCOMPARE(o.value("after").toString(), QStringLiteral("A20FD192D3A601"));
            QCOMPARE(o.value("changes").toArray().size(), qsizetype(change->changes.size()));
        }
    }
    QVERIFY2(found, qPrintable(json.text()));
    const CliRun csv = runCli({"site", "export", SiteName, "--book", book});
    QVERIFY2(csv.exitCode == 0, qPrintable(csv.text()));
    bool wellFormed = false;
    const QList<QStringList> rows =
        parseCsv(csv.out.startsWith(QChar(0xFEFF)) ? csv.out.mid(1) : csv.out, &wellFormed);
    QVERIFY(wellFormed);
    bool inCsv = false;
    for (const QStringList& row : rows) {
        if (!row.isEmpty() && row.first() == QLatin1String("3")) {
            inCsv = row.contains(QStringLiteral("Конфигурация прибора изменена вне журнала")) &&
                    row.contains(QStringLiteral("A20FD192D3A601"));
        }
    }
    QVERIFY2(inCsv, qPrintable(csv.out));
}

// A panel of variant 0 reports and takes six bytes: what is stored as its configuration has the factory
// byte 6 (the variant saying it is not the panel's), never the panel's hidden one nor the one written.
void TestCliSitePanel::variant0StoresOnlyWhatThePanelHolds() {
    const QString book = newBook();
    QVERIFY(!book.isEmpty());
    const std::unique_ptr<PanelSimulator> sim = panel(image("7777D193D3A655"), 0);
    QVERIFY2(sim->isValid(), qPrintable(sim->errorString()));
    const CliRun read = onPanel(*sim, {QStringLiteral("read")}, book);
    QVERIFY2(read.exitCode == 0, qPrintable(read.text()));
    const CliRun write = onPanel(*sim, {QStringLiteral("write"), QStringLiteral("7777D192D3A600")}, book);
    QVERIFY2(write.exitCode == 0, qPrintable(write.text()));
    // The panel took six bytes and kept its own byte 6.
    QCOMPARE(sim->panel().image(), image("7777D192D3A655"));

    SiteBook b;
    QVERIFY(!b.open(book));
    const std::optional<SiteCard> card = b.site(SiteName);
    QVERIFY(card);
    QCOMPARE(b.journalCount(card->id), 3); // added, read, write: the panel unchanged between them
    const std::optional<JournalEntry> r = b.journalEntry(card->id, 2);
    const std::optional<JournalEntry> w = b.journalEntry(card->id, 3);
    QVERIFY(r && w);
    QCOMPARE(r->variant, 0);
    QCOMPARE(r->after, std::optional(image("7777D193D3A601")));
    QCOMPARE(w->variant, 0);
    QCOMPARE(w->before, std::optional(image("7777D193D3A601")));
    QCOMPARE(w->after, std::optional(image("7777D192D3A601")));
    const std::vector<Snapshot> stored = b.snapshots(card->id); // newest first
    QCOMPARE(stored.size(), std::size_t(2));
    QCOMPARE(stored[1].source, SnapshotSource::PanelRead);
    QCOMPARE(stored[1].image, image("7777D193D3A601"));
    QCOMPARE(stored[1].variant, 0);
    QCOMPARE(stored[0].source, SnapshotSource::PanelWrite);
    QCOMPARE(stored[0].image, image("7777D192D3A601"));
    QCOMPARE(stored[0].variant, 0);
}

// A team book whose server cannot be reached: the copy holds the journal as last seen but no
// configurations. A write's entry still has the panel's "before" and its changes, the change made outside
// the journal is found against the copy's journal, and both arrive on the server in order.
void TestCliSitePanel::teamBookOffline() {
    if (PgServer::binDir().isEmpty()) {
        QSKIP("PostgreSQL is not installed");
    }
    PgServer pg;
    QVERIFY2(pg.start(), qPrintable(pg.errorString()));
    QVERIFY2(pg.createDatabase(QStringLiteral("team")), qPrintable(pg.errorString()));
    pg.usePassFile();
    qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("xdg")).toLocal8Bit());
    CliRun run = runCli({"site", "init-server", "--book", pg.ownerAddress(QStringLiteral("team"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.text()));
    QVERIFY2(pg.createLogin(QStringLiteral("ivanov"), QStringLiteral("s3cret"),
                            {QStringLiteral("ppkop_installers")}),
             qPrintable(pg.errorString()));
    const QString book = pg.address(QStringLiteral("ivanov"), QStringLiteral("team"));
    run = runCli({"site", "add", SiteName, "--book", book});
    QVERIFY2(run.exitCode == 0, qPrintable(run.text()));

    const ImageBytes journalled = image("A20FD193D3A601");
    const ImageBytes outside = image("A20FD192D3A601");
    const std::unique_ptr<PanelSimulator> sim = panel(journalled, 1);
    QVERIFY2(sim->isValid(), qPrintable(sim->errorString()));
    run = onPanel(*sim, {QStringLiteral("read")}, book);
    QVERIFY2(run.exitCode == 0, qPrintable(run.text()));
    run = runCli({"site", "sync", "--book", book}); // the copy learns the read
    QVERIFY2(run.exitCode == 0, qPrintable(run.text()));

    QVERIFY(pg.stop());
    sim->panel().setImage(outside);
    run = onPanel(*sim, {QStringLiteral("write"), QStringLiteral("A20FD193D3A6FF")}, book);
    QVERIFY2(run.exitCode == 0, qPrintable(run.text()));
    QVERIFY2(run.err.contains(QStringLiteral("в очереди: 2")), qPrintable(run.text()));
    run = runCli({"site", "journal", SiteName, "--book", book});
    QVERIFY2(run.exitCode == 0, qPrintable(run.text()));
    QVERIFY2(run.out.contains(QStringLiteral("Конфигурация прибора изменена вне журнала")),
             qPrintable(run.text()));
    QVERIFY2(run.out.contains(QStringLiteral("Образ: A20FD192D3A601 → A20FD193D3A6FF")),
             qPrintable(run.text()));

    QVERIFY2(pg.start(), qPrintable(pg.errorString()));
    run = runCli({"site", "sync", "--book", book});
    QVERIFY2(run.exitCode == 0, qPrintable(run.text()));
    SiteBook server;
    QVERIFY(!server.open(book));
    const std::optional<SiteCard> card = server.site(SiteName);
    QVERIFY(card);
    const std::vector<JournalEntry> entries = server.journalPage(card->id, 0, 10); // newest first
    QCOMPARE(entries.size(), std::size_t(4));
    QCOMPARE(entries[1].operation, Operation::OutsideChange);
    QCOMPARE(entries[1].before, std::optional(journalled));
    QCOMPARE(entries[1].after, std::optional(outside));
    QVERIFY(!entries[1].changes.empty());
    QCOMPARE(entries[0].operation, Operation::Write);
    QCOMPARE(entries[0].before, std::optional(outside));
    QCOMPARE(entries[0].changes, optionChanges(outside, image("A20FD193D3A6FF"), 1));
    QVERIFY(server.checkChain(card->id).intact);
    server.close();
    pg.stop();
}

// write and verify with --json: what was written (and the panel's variant), the comparison of file and
// panel in image diff's shape, and the journal entry each stored.
void TestCliSitePanel::writeAndVerifyJson() {
    const QString book = newBook();
    QVERIFY(!book.isEmpty());
    const std::unique_ptr<PanelSimulator> sim = panel(image("A20FD193D3A601"), 1);
    QVERIFY2(sim->isValid(), qPrintable(sim->errorString()));
    const auto json = [](const CliRun& run) { return QJsonDocument::fromJson(run.out.toUtf8()).object(); };

    const CliRun written = onPanel(*sim, {"write", "A20FD192D3A601", "--json"}, book);
    QVERIFY2(written.exitCode == 0, qPrintable(written.text()));
    QJsonObject o = json(written);
    QCOMPARE(o.value("written").toBool(), true);
    QCOMPARE(o.value("image").toString(), QStringLiteral("A20FD192D3A601"));
    QCOMPARE(o.value("variant").toInt(-1), 1);
    QCOMPARE(o.value("journal").toObject().value("stored").toBool(), true);
    const int writeSeq = o.value("journal").toObject().value("seq").toInt();
    QVERIFY(writeSeq >= 2);

    const struct {
        const char* file;
        int exitCode;
        bool equal;
    } cases[] = {{"A20FD192D3A601", 0, true}, {"A20FD193D3A601", 1, false}};
    int seq = writeSeq;
    for (const auto& c : cases) {
        const CliRun verified = onPanel(*sim, {"verify", c.file, "--json"}, book);
        QVERIFY2(verified.exitCode == c.exitCode, qPrintable(verified.text()));
        o = json(verified);
        QCOMPARE(o.value("equal").toBool(!c.equal), c.equal);
        QCOMPARE(o.value("a").toString(), QString::fromLatin1(c.file));
        QCOMPARE(o.value("b").toString(), QStringLiteral("A20FD192D3A601"));
        QCOMPARE(o.value("options").toArray().isEmpty(), c.equal);
        QCOMPARE(o.value("journal").toObject().value("seq").toInt(), ++seq);
        QVERIFY2(!verified.out.contains(QStringLiteral("совпадают")), qPrintable(verified.out));
    }
}

QTEST_GUILESS_MAIN(TestCliSitePanel)
#include "tst_cli_site_panel.moc"
