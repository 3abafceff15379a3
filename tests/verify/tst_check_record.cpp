// A run's checks as the site's journal keeps them, in a book file and in a team's book on a PostgreSQL
// server of the test's own (--postgres, as ctest's tst_check_record_postgres runs it): one entry a site
// whatever came of it, read back as stored, the run found again by its id, and the chain intact.
#include "book/site_book.h"
#include "pg_server.h"
#include "verify/check_record.h"
#include "verify/verify_texts.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace ppkop;
using namespace ppkop::book;
using namespace ppkop::verify;

namespace {

// The two images differ in the lowest bit of the first byte alone (0xA2 against 0xA3), which is
// enough for optionChanges() to have something to list.
constexpr ImageBytes Factory{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};
constexpr ImageBytes Changed{0xA3, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

} // namespace

// Runs the same checks against either kind of book. The engine is fixed at construction,
// initTestCase() turns it into location_, and the first test opens whatever that names; the second
// needs a server and makes a database of its own on it.
class TestCheckRecord : public QObject {
    Q_OBJECT
public:
    explicit TestCheckRecord(Engine engine) : engine_(engine) {}

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        if (engine_ != Engine::Postgres) {
            location_ = dir_.filePath(QStringLiteral("book.sqlite"));
            return;
        }
        // Set before the server starts and before a book is opened, so that whatever finds the
        // user's data folder through this variable stays inside the temporary folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("data"))));
        server_ = std::make_unique<PgServer>();
        QVERIFY2(server_->start(), qPrintable(server_->errorString()));
        QVERIFY2(server_->createDatabase(QStringLiteral("book")), qPrintable(server_->errorString()));
        QStringList done;
        // The owner sets the book up, but the tests open it as ivanov, a login in the installers'
        // role. What they append therefore goes through with an installer's rights, not the
        // owner's.
        const BookError e = SiteBook::setUpServer(server_->ownerAddress(QStringLiteral("book")),
                                                  QStringLiteral("ppkop_installers"), &done);
        QVERIFY2(!e, qPrintable(e.text));
        QVERIFY2(server_->createLogin(QStringLiteral("ivanov"), QStringLiteral("s3cret"),
                                      {QStringLiteral("ppkop_installers")}),
                 qPrintable(server_->errorString()));
        server_->usePassFile();
        location_ = server_->address(QStringLiteral("ivanov"), QStringLiteral("book"));
    }
    void cleanupTestCase() {
        // Null when the book is a file.
        if (server_) {
            server_->stop();
        }
    }

    // Every verdict of a run journalled at its site; then a second run over the same sites.
    void everyVerdictJournalled() {
        SiteBook book;
        {
            const BookError e = book.open(location_);
            QVERIFY2(!e, qPrintable(e.text));
        }
        SiteCard site;
        site.name = QStringLiteral("Склад № 2");
        {
            const BookError e = book.addSite(site, newEntry(Program::CommandLine, Operation::SiteAdded));
            QVERIFY2(!e, qPrintable(e.text));
        }

        // What one check found and what its journal entry must say. `panel` is empty and
        // `panelVariant` is -1 where no image was read; `reason` is the text expected in the
        // journal, which is not in each case handed in with the result.
        struct Case {
            Verdict verdict;
            QString address;
            Expectation from;
            std::optional<ImageBytes> panel;
            int panelVariant;
            Result result;
            QString reason;
        };
        const QString noAnswer = QStringLiteral("прибор молчит: за 15 с ни одного байта");
        const QString busy = texts::VerifyPortBusy.arg(QStringLiteral("COM3"));
        // All six go to the one site, so they follow each other in one chain. The order matters to
        // the card checked at the end: the fifth is the last to report a variant, the sixth the
        // last to use a COM port.
        const std::vector<Case> cases = {
            {Verdict::Matches, QStringLiteral("tcp://10.0.0.7:4001"), Expectation::Installed, Factory, 1,
             Result::Done, {}},
            {Verdict::Differs, QStringLiteral("COM3"), Expectation::LastPanelImage, Changed, 1, Result::Done, {}},
            {Verdict::Unreachable, QStringLiteral("rfc2217://[::1]:2000"), Expectation::Installed, std::nullopt,
             -1, Result::NoAnswer, noAnswer},
            {Verdict::NoAddress, QString(), Expectation::Installed, std::nullopt, -1, Result::Error,
             texts::VerifyNoAddressReason},
            {Verdict::NothingToCompare, QStringLiteral("tcp://10.0.0.7:4001"), Expectation::None, Changed, 0,
             Result::Done, {}},
            {Verdict::Skipped, QStringLiteral("COM3"), Expectation::Installed, std::nullopt, -1, Result::Error, busy},
        };

        const QString run = newRunId();
        QVERIFY(!QUuid::fromString(run).isNull());
        QVERIFY(run != newRunId());
        std::vector<qint64> seqs;
        for (const Case& c : cases) {
            VerifyTarget t;
            t.siteId = site.id;
            t.name = site.name;
            t.panelAddress = c.address;
            t.expectation = c.from;
            // Filled in even where the expectation is None; the entry's `before` must come out
            // empty all the same.
            t.expected = Factory;
            VerifyResult r;
            r.verdict = c.verdict;
            r.panelAddress = c.address;
            // A COM number stands for a device path, so port and device differ; a network address
            // is its own device.
            r.device = c.address == QStringLiteral("COM3") ? QStringLiteral("/dev/ttyUSB0") : c.address;
            r.panelImage = c.panel;
            r.panelVariant = c.panelVariant;
            // With NoAddress the result carries no reason, yet the entry is expected to hold
            // VerifyNoAddressReason: that text has to come from the recording side, not from the
            // check.
            r.reason = c.verdict == Verdict::Unreachable || c.verdict == Verdict::Skipped ? c.reason : QString();
            if (c.verdict == Verdict::Differs) {
                r.changes = optionChanges(Factory, Changed, 1);
            }
            BookRecord record = checkRecord(t, r, run, Program::CommandLine);
            const BookError e = book.append(record);
            QVERIFY2(!e, qPrintable(e.text));
            // The entry's number is taken from the record after append() has succeeded; the loop
            // below finds the entry by it.
            seqs.push_back(record.entry.seq);
        }

        // Read back only after all six are stored, so an entry damaged by a later append would
        // show.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const std::optional<JournalEntry> e = book.journalEntry(site.id, seqs[i]);
            QVERIFY(e);
            const QString what = QString::number(i);
            QCOMPARE(e->operation, Operation::PanelCheck);
            QCOMPARE(e->program, Program::CommandLine);
            QCOMPARE(runIdOf(*e), run);
            QCOMPARE(e->subject, texts::VerifySubject.arg(verdictName(c.verdict), expectationName(c.from), run));
            QCOMPARE(e->result, c.result);
            QCOMPARE(e->reason, c.reason);
            QCOMPARE(e->before, c.from == Expectation::None ? std::nullopt : std::optional<ImageBytes>(Factory));
            QCOMPARE(e->after, c.panel);
            // The fifth case reports variant 0, a real variant, which must stay distinct from the
            // -1 of an entry without an image.
            QCOMPARE(e->variant, c.panel ? c.panelVariant : -1);
            QCOMPARE(e->changes.empty(), c.verdict != Verdict::Differs);
            if (c.verdict == Verdict::Differs) {
                QCOMPARE(e->changes, optionChanges(Factory, Changed, 1));
            }
            // Only a COM number is stored as the entry's port. For a network address the port is
            // empty and the device holds the address; with no address at all both are empty.
            if (c.address == QStringLiteral("COM3")) {
                QCOMPARE(e->port, QStringLiteral("COM3"));
                QCOMPARE(e->device, QStringLiteral("/dev/ttyUSB0"));
            } else {
                QVERIFY2(e->port.isEmpty(), qPrintable(what));
                QCOMPARE(e->device, c.address);
            }
        }
        // A check leaves the card's last port as the checks' COM number, and the panel's variant as seen.
        const std::optional<SiteCard> card = book.siteById(site.id);
        QVERIFY(card);
        // The second and sixth checks were on COM3, and the network checks between them, whose
        // port is empty, have not wiped it. The variant went from 1 to 0 with the fifth check, and
        // the sixth, which read no panel, left it at 0.
        QCOMPARE(card->lastPort, QStringLiteral("COM3"));
        QCOMPARE(card->lastVariant, 0);

        // Another run: its entries have their own id.
        const QString second = newRunId();
        VerifyTarget t;
        t.siteId = site.id;
        t.panelAddress = QStringLiteral("tcp://10.0.0.7:4001");
        t.expectation = Expectation::Installed;
        t.expected = Factory;
        VerifyResult r;
        r.verdict = Verdict::Matches;
        r.panelImage = Factory;
        r.panelVariant = 1;
        BookRecord record = checkRecord(t, r, second, Program::Window);
        // A BookError tests true when something failed, so the negation means the entry was
        // stored.
        QVERIFY(!book.append(record));
        QCOMPARE(runIdOf(*book.journalEntry(site.id, record.entry.seq)), second);
        QCOMPARE(runIdOf(*book.journalEntry(site.id, 1)), QString()); // the site's creation

        BookError error;
        const ChainCheck chain = book.checkChain(site.id, &error);
        QVERIFY2(!error, qPrintable(error.text));
        QVERIFY2(chain.intact, qPrintable(chain.why));
        // Eight entries: the site's creation, the six cases and the one check of the second run.
        QCOMPARE(chain.entries, qint64(cases.size() + 2));
    }

    // A team book's server at the schema before the card's panel address: its append function, made then,
    // knows no check entries. Brought to the next schema by its owner, it takes them, and the chain checks.
    void serverBeforePanelAddressTakesChecksOnceUpgraded() {
        if (engine_ != Engine::Postgres) {
            QSKIP("a team book's server only");
        }
        // A database of its own, because the schema is taken apart below and the other test's book
        // must not be touched. The server and the login ivanov are shared.
        const QString database = QStringLiteral("book_at_four");
        QVERIFY2(server_->createDatabase(database), qPrintable(server_->errorString()));
        QStringList done;
        BookError e =
            SiteBook::setUpServer(server_->ownerAddress(database), QStringLiteral("ppkop_installers"), &done);
        QVERIFY2(!e, qPrintable(e.text));
        const QString address = server_->address(QStringLiteral("ivanov"), database);
        SiteCard site;
        site.name = QStringLiteral("Аптека");
        {
            // The scope closes this book before its schema is changed underneath it.
            SiteBook book;
            e = book.open(address);
            QVERIFY2(!e, qPrintable(e.text));
            e = book.addSite(site, newEntry(Program::CommandLine, Operation::SiteAdded));
            QVERIFY2(!e, qPrintable(e.text));
        }
        // The book as the schema before left it: no panel address, an append function without the check.
        QString out;
        // pg_get_functiondef() gives the function as a CREATE OR REPLACE statement, so executing
        // the edited text overwrites it in place. The edit cuts 'panel-check' out of the list of
        // operations; then the column goes and the version is set back to 4. The schema's name is
        // looked up from the function itself. The closing SELECT counts the functions that still
        // mention the check.
        QVERIFY2(server_->psql(QStringLiteral(R"sql(
DO $$ DECLARE d text; s text; BEGIN
    SELECT n.nspname, pg_get_functiondef(p.oid) INTO s, d FROM pg_proc p
        JOIN pg_namespace n ON n.oid = p.pronamespace WHERE p.proname = 'book_append';
    EXECUTE replace(d, ', ''panel-check''', '');
    EXECUTE format('ALTER TABLE %I.sites DROP COLUMN panel_address', s);
    EXECUTE format('UPDATE %I.book_meta SET value = ''4'' WHERE name = ''schema_version''', s);
END $$;
SELECT count(*) FROM pg_proc WHERE proname = 'book_append' AND prosrc LIKE '%panel-check%';
)sql"),
                               database, &out),
                 qPrintable(server_->errorString()));
        // replace() changes nothing, and reports nothing, when the text is not found. Without this
        // count of 0 the test could pass on a function that had known the check all along.
        QVERIFY2(out.trimmed().endsWith(QLatin1Char('0')), qPrintable(out));

        done.clear();
        // The same call that set the database up now finds version 4 and has to bring it to 5. It
        // runs at the owner's address; ivanov opens the book only afterwards.
        e = SiteBook::setUpServer(server_->ownerAddress(database), QStringLiteral("ppkop_installers"), &done);
        QVERIFY2(!e, qPrintable(e.text));
        SiteBook book;
        e = book.open(address);
        QVERIFY2(!e, qPrintable(e.text));
        QCOMPARE(book.schemaVersion(), 5);
        VerifyTarget t;
        t.siteId = site.id;
        t.name = site.name;
        t.panelAddress = QStringLiteral("tcp://127.0.0.1:4001");
        t.expectation = Expectation::Installed;
        t.expected = Factory;
        VerifyResult r;
        r.verdict = Verdict::Differs;
        r.panelImage = Changed;
        r.panelVariant = 1;
        r.changes = optionChanges(Factory, Changed, 1);
        const QString run = newRunId();
        BookRecord record = checkRecord(t, r, run, Program::CommandLine);
        e = book.append(record);
        QVERIFY2(!e, qPrintable(e.text));
        QCOMPARE(runIdOf(*book.journalEntry(site.id, record.entry.seq)), run);
        // The chain spans the upgrade: the site's creation was written before the schema was set
        // back, the check after it was brought forward.
        const ChainCheck chain = book.checkChain(site.id, &e);
        QVERIFY2(!e, qPrintable(e.text));
        QVERIFY2(chain.intact, qPrintable(chain.why));
    }

private:
    Engine engine_;
    QTemporaryDir dir_;
    // Made only for the Postgres engine. Declared after dir_, so it is destroyed before the folder
    // is removed.
    std::unique_ptr<PgServer> server_;
    // A file path or a server address, whichever SiteBook::open() is to be given.
    QString location_;
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Taken out of the list as well as noticed, since QTest::qExec() would refuse an option it
    // does not know. The program's name stays first, where qExec() expects it.
    const bool postgres = args.removeAll(QStringLiteral("--postgres")) > 0;
    TestCheckRecord test(postgres ? Engine::Postgres : Engine::Sqlite);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, args);
}

#include "tst_check_record.moc"
