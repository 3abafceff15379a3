// The panel's address in a site's card from the command line: site add and edit --panel (read by the link's
// own parsers, a bad one refused with their words and nothing stored), site show and list with it, the
// change journalled; and read, write and verify with --site and no --port reaching the panel at the card's
// address: a COM number through the port folder, the simulator's line behind ser2net raw and through
// RFC 2217. A site without an address, and one whose stored address the link would not open, touch no port.
#include "book/site_book.h"
#include "ser2net_fixture.h"
#include "sim/panel_simulator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace ppkop;
using namespace ppkop::book;
using namespace ppkop::sim;

namespace {

// What one run of the tool left behind. exitCode stays -1 when the process did not start, was
// killed on timeout or crashed, so a check for 0, 1 or 2 fails in those cases too.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    QString text() const {
        // The two texts go in through one arg(out, err) call, which fills %2 and %3 in a single
        // pass: a "%3" inside the tool's own output is left as it is.
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
    }
};

// Runs ppkop-cli to its end while this process's events (the simulated panel among them) go on.
CliRun runCli(const QStringList& args) {
    // No environment is set on the process, so it inherits this one's, PPKOP_PORT_DIR from
    // initTestCase included.
    QProcess p;
    p.setProgram(QStringLiteral(PPKOP_CLI_PATH));
    p.setArguments(args);
    p.start();
    CliRun run;
    if (!p.waitForStarted(10000)) {
        return run;
    }
    // qWaitFor keeps the event loop turning. A plain waitForFinished would stop it, and a
    // simulated panel living in this process could not answer the tool it is being read by.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
        // A run past 60 seconds is killed and reaped before QProcess goes out of scope. The result
        // keeps -1 and empty texts, since the output is read only after a normal wait.
        p.kill();
        p.waitForFinished();
        return run;
    }
    // After a crash exitCode() means nothing, so -1 stands in for it.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Output that is not a JSON object gives an empty object instead of an error. Its missing keys
// then read as empty text, false or an empty array, so a check for a non-empty value fails at the
// comparison.
QJsonObject jsonOf(const CliRun& run) {
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

// The spaces and Cyrillic letters are deliberate to keep: the name travels as one process
// argument, and the helpers below find the site by exactly this text.
const QString SiteName = QStringLiteral("Склад № 2");
// Seven bytes, the last 01. The write and verify rows hand over the same bytes with FF at the end,
// so the two differ in byte 6 alone, counting from 0.
const ImageBytes PanelImage{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

} // namespace

// One object serves all the data rows, so the folder, the environment and the counter carry over
// from row to row, while the rows make their own book files and simulators.
class TestCliSitePanelAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cardField_data();
    void cardField();
    void badAddressRefused_data();
    void badAddressRefused();
    void panelAtTheCardsAddress_data();
    void panelAtTheCardsAddress();
    void noAddressNoPort();
    void storedAddressTheLinkWouldNotOpen();

private:
    QString newBook(const QStringList& addArgs = {});
    std::optional<SiteCard> card(const QString& book);
    std::vector<JournalEntry> journal(const QString& book);

    QTemporaryDir dir_;
    QString portDir_;
    // Raised before each use and shared by the "book-" and "refused-" names, so no file name comes
    // back in a later row: after refused-5 the next book is book-6.
    int books_ = 0;
};

// Qt Test runs this before the other slots, so the port folder exists and is in the environment
// before the first run of the tool.
void TestCliSitePanelAddress::initTestCase() {
    QVERIFY(dir_.isValid());
    portDir_ = dir_.filePath(QStringLiteral("ports"));
    QVERIFY(QDir().mkpath(portDir_));
    qputenv("PPKOP_PORT_DIR", portDir_.toLocal8Bit());
}

// Makes the book by running site add itself, so a fresh book already holds one journal entry, and
// the counts below start from 1. A failure is printed and returned as an empty path, because
// QVERIFY cannot be used in a function that returns a value; callers check for it.
QString TestCliSitePanelAddress::newBook(const QStringList& addArgs) {
    const QString path = dir_.filePath(QStringLiteral("book-%1.sqlite").arg(++books_));
    const CliRun added = runCli(
        QStringList{QStringLiteral("site"), QStringLiteral("add"), SiteName, QStringLiteral("--book"), path} +
        addArgs);
    if (added.exitCode != 0) {
        qWarning("%s", qPrintable(added.text()));
        return {};
    }
    return path;
}

// Opens the file anew on every call, so it sees what the tool stored and not something kept in
// memory. No value means either that the book did not open or that the site is not in it; callers
// that use -> must know the site exists.
std::optional<SiteCard> TestCliSitePanelAddress::card(const QString& book) {
    SiteBook b;
    // open returns an error that tests true on failure, so the branch is taken when the book could
    // not be opened.
    if (b.open(book)) {
        return std::nullopt;
    }
    return b.site(SiteName);
}

// Copies the site's entries in the order the book hands them over; the tests take back() as the
// latest. A book that does not open and an unknown site both give an empty list, which the
// expected sizes of 1 or 2 tell apart from a real journal.
std::vector<JournalEntry> TestCliSitePanelAddress::journal(const QString& book) {
    SiteBook b;
    std::vector<JournalEntry> out;
    if (b.open(book)) {
        return out;
    }
    const std::optional<SiteCard> site = b.site(SiteName);
    if (site) {
        b.forEachEntry(site->id, [&](const JournalEntry& e) {
            out.push_back(e);
            // true asks for the next entry, so the whole journal is walked.
            return true;
        });
    }
    return out;
}

// Given to add, then to edit: stored in the form the link names it, shown by show (text and --json) and
// list, the edit journalled with «Адрес прибора» and both addresses; --panel "" clears it.
void TestCliSitePanelAddress::cardField_data() {
    QTest::addColumn<QString>("added");  // --panel of site add
    QTest::addColumn<QString>("stored"); // as the card keeps it
    QTest::addColumn<QString>("edited"); // --panel of site edit
    QTest::addColumn<QString>("after");
    QTest::newRow("COM number, then a raw TCP converter") << "com7"
                                                          << "COM7"
                                                          << "tcp://10.0.0.7:4001"
                                                          << "tcp://10.0.0.7:4001";
    // Only the scheme changes to small letters. The brackets stay, as they part the colons of ::1
    // from the one before port 2000.
    QTest::newRow("number alone, then RFC 2217 in capitals") << "12"
                                                             << "COM12"
                                                             << "RFC2217://[::1]:2000"
                                                             << "rfc2217://[::1]:2000";
    // An empty --panel is a valid value on edit, meaning no address, and not a parse error.
    QTest::newRow("network address, then cleared") << "tcp://converter.local:4001"
                                                   << "tcp://converter.local:4001"
                                                   << ""
                                                   << "";
}

void TestCliSitePanelAddress::cardField() {
    QFETCH(QString, added);
    QFETCH(QString, stored);
    QFETCH(QString, edited);
    QFETCH(QString, after);
    const QString book = newBook({QStringLiteral("--panel"), added});
    QVERIFY(!book.isEmpty());
    QCOMPARE(card(book)->panelAddress, stored);

    const CliRun show = runCli({QStringLiteral("site"), QStringLiteral("show"), SiteName,
                                QStringLiteral("--book"), book, QStringLiteral("--json")});
    QVERIFY2(show.exitCode == 0, qPrintable(show.text()));
    QCOMPARE(jsonOf(show).value(QStringLiteral("panelAddress")).toString(), stored);
    const CliRun shown =
        runCli({QStringLiteral("site"), QStringLiteral("show"), SiteName, QStringLiteral("--book"), book});
    // The newline closes the match: without it, an expected COM7 would also be found in a line
    // showing COM70.
    QVERIFY2(shown.out.contains(QStringLiteral("Адрес прибора: ") + stored + QLatin1Char('\n')),
             qPrintable(shown.text()));

    const CliRun edit = runCli({QStringLiteral("site"), QStringLiteral("edit"), SiteName,
                                QStringLiteral("--panel"), edited, QStringLiteral("--book"), book});
    QVERIFY2(edit.exitCode == 0, qPrintable(edit.text()));
    QCOMPARE(card(book)->panelAddress, after);
    const std::vector<JournalEntry> entries = journal(book);
    // One entry from add and one from edit. The two show runs in between must leave none.
    QCOMPARE(entries.size(), std::size_t(2));
    QCOMPARE(entries.back().operation, Operation::CardEdited);
    QCOMPARE(entries.back().subject, QStringLiteral("Адрес прибора: «%1» → «%2»").arg(stored, after));

    const CliRun list = runCli({QStringLiteral("site"), QStringLiteral("list"), QStringLiteral("--book"),
                                book, QStringLiteral("--json")});
    QVERIFY2(list.exitCode == 0, qPrintable(list.text()));
    const QJsonArray sites = jsonOf(list).value(QStringLiteral("sites")).toArray();
    QCOMPARE(sites.size(), 1);
    QCOMPARE(sites.at(0).toObject().value(QStringLiteral("panelAddress")).toString(), after);
    const CliRun listed =
        runCli({QStringLiteral("site"), QStringLiteral("list"), QStringLiteral("--book"), book});
    // The text list shows a dash where there is no address, while the JSON above gives an empty
    // string.
    QVERIFY2(listed.out.contains(
                 QStringLiteral("Адрес прибора: %1\n").arg(after.isEmpty() ? QStringLiteral("—") : after)),
             qPrintable(listed.text()));
}

// An address neither parser takes: exit 2 with the parser's words, and neither a new site nor a changed card.
void TestCliSitePanelAddress::badAddressRefused_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("why");
    // The first number past the allowed range of 1 to 256.
    QTest::newRow("COM number out of range") << "COM257"
                                             << "ожидается номер порта COM от 1 до 256";
    QTest::newRow("COM without a number") << "COMX"
                                          << "ожидается номер порта COM от 1 до 256";
    // A bare host and port is not taken for raw TCP; the scheme has to be written.
    QTest::newRow("host and port without a scheme") << "10.0.0.7:4001"
                                                    << "неизвестный протокол";
    QTest::newRow("another scheme") << "http://10.0.0.7:4001"
                                    << "протокол http:// не поддерживается";
    QTest::newRow("no port") << "tcp://10.0.0.7"
                             << "ожидается УЗЕЛ:ПОРТ";
    QTest::newRow("port 0") << "tcp://10.0.0.7:0"
                            << "номер порта должен быть от 1 до 65535";
    QTest::newRow("an old short IPv4 form") << "tcp://1.1.1:4001"
                                            << "адрес IPv4 пишется четырьмя числами";
    QTest::newRow("a host that reads as an option") << "tcp://-oconverter:4001"
                                                    << "неверное имя узла";
}

// Tries the same address three ways: a new site, an edit of an existing one, and a direct save
// through SiteBook. The first two must fail in the command line with exit 2, the last in the book
// itself.
void TestCliSitePanelAddress::badAddressRefused() {
    QFETCH(QString, address);
    QFETCH(QString, why);
    const QString book = dir_.filePath(QStringLiteral("refused-%1.sqlite").arg(++books_));
    const CliRun add = runCli({QStringLiteral("site"), QStringLiteral("add"), SiteName,
                               QStringLiteral("--panel"), address, QStringLiteral("--book"), book});
    QVERIFY2(add.exitCode == 2, qPrintable(add.text()));
    QVERIFY2(add.err.contains(QStringLiteral("--panel: ")) && add.err.contains(why), qPrintable(add.text()));
    QVERIFY(!card(book));

    // A second book with a good address, so that a refused edit has a value to leave untouched.
    const QString existing = newBook({QStringLiteral("--panel"), QStringLiteral("COM3")});
    QVERIFY(!existing.isEmpty());
    const CliRun edit = runCli({QStringLiteral("site"), QStringLiteral("edit"), SiteName,
                                QStringLiteral("--panel"), address, QStringLiteral("--book"), existing});
    QVERIFY2(edit.exitCode == 2, qPrintable(edit.text()));
    QVERIFY2(edit.err.contains(why), qPrintable(edit.text()));
    QCOMPARE(card(existing)->panelAddress, QStringLiteral("COM3"));
    // Still just the entry from add: a refused edit is not journalled.
    QCOMPARE(journal(existing).size(), std::size_t(1));

    // The book's own face refuses it too, whoever calls it.
    SiteBook b;
    QVERIFY(!b.open(existing));
    // A copy of the stored card with only the address changed, so nothing else in it can be the
    // cause of the refusal.
    SiteCard c = *b.site(SiteName);
    c.panelAddress = address;
    const BookError e = b.saveCard(c, newEntry(Program::Window, Operation::CardEdited));
    QCOMPARE(e.kind, BookError::Conflict);
    // Here the prefix is the card field's name and not --panel, as no command line is involved;
    // the parser's words after it are the same.
    QVERIFY2(e.text.startsWith(QStringLiteral("Адрес прибора: ")) && e.text.contains(why),
             qPrintable(e.text));
}

// read, write and verify with --site and no --port go to the card's address; the journal names it.
void TestCliSitePanelAddress::panelAtTheCardsAddress_data() {
    QTest::addColumn<QString>("how"); // com, tcp, rfc2217
    QTest::addColumn<QString>("command");
    QTest::newRow("COM number through the port folder, read") << "com"
                                                              << "read";
    QTest::newRow("raw TCP through ser2net, read") << "tcp"
                                                   << "read";
    QTest::newRow("RFC 2217 through ser2net, read") << "rfc2217"
                                                    << "read";
    QTest::newRow("raw TCP through ser2net, verify") << "tcp"
                                                     << "verify";
    QTest::newRow("RFC 2217 through ser2net, write") << "rfc2217"
                                                     << "write";
}

// Sets up a panel and a route to it, stores the route's address in a new site, runs the command
// with no --port, then compares the JSON, the panel's image and the last journal entry with that
// same address and device.
void TestCliSitePanelAddress::panelAtTheCardsAddress() {
    QFETCH(QString, how);
    QFETCH(QString, command);
    PanelSimOptions o;
    o.image = PanelImage;
    o.periodMs = 40;
    o.answerTimeoutMs = 1000;
    // A new simulator for each row, so the image a write row leaves does not reach the next one.
    PanelSimulator sim(o);
    QVERIFY2(sim.isValid(), qPrintable(sim.errorString()));
    // Declared after the simulator and so destroyed before it: the converter lets go of the line
    // while the simulator still exists. Stays null in the COM row.
    std::unique_ptr<Ser2netFixture> ser2net;
    QString address;
    QString device;
    if (how == QLatin1String("com")) {
        const QString entry = QDir(portDir_).filePath(QStringLiteral("COM9"));
        // QFile::link does not replace an existing entry, and the simulator's path may differ from
        // one run to another, so an old link has to go first.
        QFile::remove(entry);
        QVERIFY(QFile::link(sim.slavePath(), entry));
        address = QStringLiteral("COM9");
        // The device expected is the link in the port folder, not the simulator's path it leads
        // to: port COM9, device <port folder>/COM9. On the network routes, port and device are the
        // same address.
        device = entry;
    } else {
        ser2net = std::make_unique<Ser2netFixture>(sim.slavePath());
        QVERIFY2(ser2net->start(), qPrintable(ser2net->errorString()));
        address = how == QLatin1String("tcp") ? ser2net->rawAddress() : ser2net->rfc2217Address();
        device = address;
    }
    sim.start();
    const QString book = newBook({QStringLiteral("--panel"), address});
    QVERIFY(!book.isEmpty());

    QStringList args{command};
    // read takes no configuration; write and verify need one right after the command.
    if (command != QLatin1String("read")) {
        args << QStringLiteral("A20FD193D3A6FF");
    }
    args << QStringLiteral("--site") << SiteName << QStringLiteral("--book") << book
         << QStringLiteral("--json");
    const CliRun run = runCli(args);
    // A difference is exit 1 but not a failed operation: the journal entry checked at the end has
    // the result Done in the verify row too.
    const int expected = command == QLatin1String("verify") ? 1 : 0; // the panel's byte 6 differs
    QVERIFY2(run.exitCode == expected, qPrintable(run.text()));
    const QJsonObject json = jsonOf(run);
    QCOMPARE(json.value(QStringLiteral("port")).toString(), address);
    QCOMPARE(json.value(QStringLiteral("device")).toString(), device);
    QVERIFY2(json.value(QStringLiteral("journal")).toObject().value(QStringLiteral("stored")).toBool(),
             qPrintable(run.text()));
    if (command == QLatin1String("write")) {
        QCOMPARE(sim.panel().image(), (ImageBytes{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0xFF}));
    } else {
        QCOMPARE(sim.panel().image(), PanelImage);
    }
    const std::vector<JournalEntry> entries = journal(book);
    // The entry from add comes first, so at least one more must be there for back() to be about
    // this run.
    QVERIFY(entries.size() >= 2);
    QCOMPARE(entries.back().port, address);
    QCOMPARE(entries.back().device, device);
    QCOMPARE(entries.back().result, Result::Done);
}

// --site whose card has no address, and no --port: the present error, saying so; no port is opened, nothing
// journalled.
void TestCliSitePanelAddress::noAddressNoPort() {
    const QString book = newBook();
    QVERIFY(!book.isEmpty());
    // write and verify get a full seven-byte configuration, so the missing port is the thing left
    // to complain about.
    for (const QStringList& args :
         {QStringList{QStringLiteral("read")},
          QStringList{QStringLiteral("write"), QStringLiteral("A20FD193D3A601")},
          QStringList{QStringLiteral("verify"), QStringLiteral("A20FD193D3A601")}}) {
        const CliRun run =
            runCli(args + QStringList{QStringLiteral("--site"), SiteName, QStringLiteral("--book"), book});
        QVERIFY2(run.exitCode == 2, qPrintable(run.text()));
        QVERIFY2(
            run.err.contains(QStringLiteral("не указан порт: --port N, а у объекта «%1» нет адреса прибора")
                                 .arg(SiteName)),
            qPrintable(run.text()));
    }
    // Three refused runs, and still only the entry from add.
    QCOMPARE(journal(book).size(), std::size_t(1));
    // Without --site, the error as it was.
    const CliRun bare = runCli({QStringLiteral("read")});
    QVERIFY2(bare.exitCode == 2 && bare.err.contains(QStringLiteral("не указан порт: --port N")) &&
                 !bare.err.contains(QStringLiteral("адреса прибора")),
             qPrintable(bare.text()));
}

// An address put into the book behind the program's back (sqlite3 on the file) is read again by the link's
// parsers before anything connects: refused with their words, no connection made, nothing journalled.
void TestCliSitePanelAddress::storedAddressTheLinkWouldNotOpen() {
    const QString book = newBook();
    QVERIFY(!book.isEmpty());
    // Really listening, on a port the system picks, so that an attempt to connect would show up
    // here.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    {
        // The inner block ends the lives of db and q before removeDatabase; Qt warns that the
        // connection is still in use if handles to it remain. The connection has its own name, so
        // the default one is left alone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("behind"));
        db.setDatabaseName(book);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // One character past the port the test listens on: what a loose reader would take as that port.
        QVERIFY(q.exec(QStringLiteral("UPDATE sites SET panel_address = 'tcp://127.0.0.1:%1x'")
                           .arg(listener.serverPort())));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("behind"));
    const CliRun run =
        runCli({QStringLiteral("read"), QStringLiteral("--site"), SiteName, QStringLiteral("--book"), book});
    QVERIFY2(run.exitCode == 2, qPrintable(run.text()));
    QVERIFY2(run.err.contains(QStringLiteral("в карточке объекта не подходит")) &&
                 run.err.contains(QStringLiteral("ожидается УЗЕЛ:ПОРТ")),
             qPrintable(run.text()));
    // Incoming connections are noticed only while events are processed, so the loop gets a little
    // more time before the absence of one is taken as proof.
    QTest::qWait(100);
    QVERIFY(!listener.hasPendingConnections());
    // The direct UPDATE writes no entry and the refused read must not either, which leaves the one
    // from add.
    QCOMPARE(journal(book).size(), std::size_t(1));
}

// Runs on QCoreApplication, so no display is needed, while the event loop that runCli and the
// simulator depend on is still there.
QTEST_GUILESS_MAIN(TestCliSitePanelAddress)
#include "tst_cli_site_panel_address.moc"
