// ppkop-cli site verify end to end against simulated panels on the network: a panel that matches its site's
// record, one that differs (the options named), a silent one and a refused connection, a site without an
// address and one with nothing recorded; the exit codes as a table; --json lines that agree with the
// journal; --quiet; the progress line on a terminal; Ctrl+C mid-run (what was printed is what was
// journalled, exit 130); a team book's run; and every site's chain intact after a run.
#include "book/site_book.h"
#include "pg_server.h"
#include "pty_pair.h"
#include "sim/network_panels.h"
#include "verify/check_record.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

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

// ppkop-cli to its end while this test's event loop serves the panels.
CliRun runCli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(PPKOP_CLI_PATH), args);
    CliRun r;
    if (!p.waitForStarted(10000)) {
        return r;
    }
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 90000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The JSON lines of --json output, the summary last.
std::vector<QJsonObject> jsonLines(const QString& out) {
    std::vector<QJsonObject> lines;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument d = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !d.isObject()) {
            return {};
        }
        lines.push_back(d.object());
    }
    return lines;
}

// What a site's panel does, and what its record says.
// Pinned: the panel holds what its last read recorded, and the pinned "as installed" configuration is
// another one, which counts.
enum class Kind { Match, Differ, Silent, Refused, NoAddress, NothingRecorded, Pinned };

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Match:
        return "match";
    case Kind::Differ:
        return "differ";
    case Kind::Silent:
        return "silent";
    case Kind::Refused:
        return "refused";
    case Kind::NoAddress:
        return "no-address";
    case Kind::NothingRecorded:
        return "nothing";
    case Kind::Pinned:
        return "pinned";
    }
    return "";
}

QString expectedResult(Kind k) {
    switch (k) {
    case Kind::Match:
        return QStringLiteral("matches");
    case Kind::Differ:
    case Kind::Pinned:
        return QStringLiteral("differs");
    case Kind::Silent:
    case Kind::Refused:
        return QStringLiteral("unreachable");
    case Kind::NoAddress:
        return QStringLiteral("no-address");
    case Kind::NothingRecorded:
        return QStringLiteral("nothing-to-compare");
    }
    return {};
}

// A port on loopback nobody listens on: a connection there is refused.
quint16 closedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

class TestCliSiteVerify : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void exitCodes_data();
    void exitCodes();
    void quietAndText();
    void badCommandLines_data();
    void badCommandLines();
    void interruptedMidRun();
    void progressOnTerminal();
    void teamBookRun();

private:
    // A book with a site for each kind (named "<kind> <n>"), its panels served by rack_ (made here).
    // `location`: a team book's address; a new book file without one.
    QString makeBook(const std::vector<Kind>& kinds, QStringList* names, const QString& location = {});
    std::vector<JournalEntry> checks(const QString& book, const QString& site);

    QTemporaryDir dir_;
    std::unique_ptr<PanelRack> rack_;
    int books_ = 0;
};

void TestCliSiteVerify::initTestCase() {
    QVERIFY(dir_.isValid());
}

QString TestCliSiteVerify::makeBook(const std::vector<Kind>& kinds, QStringList* names,
                                    const QString& location) {
    std::vector<RackPanelSetup> setups;
    for (Kind k : kinds) {
        RackPanelSetup s;
        s.options.periodMs = 40;
        s.options.image = k == Kind::Differ ? changedImage(FactoryImage, 0) : FactoryImage;
        s.options.silent = k == Kind::Silent;
        setups.push_back(s);
    }
    rack_ = std::make_unique<PanelRack>();
    QString error;
    if (!rack_->listen(QHostAddress::LocalHost, 0, setups, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    rack_->start();
    const quint16 refused = closedPort();

    const QString path =
        location.isEmpty() ? dir_.filePath(QStringLiteral("book-%1.sqlite").arg(++books_)) : location;
    SiteBook book;
    if (const BookError e = book.open(path)) {
        qWarning("%s", qPrintable(e.text));
        return {};
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const Kind k = kinds[i];
        SiteCard card;
        card.name = QStringLiteral("%1 %2").arg(QLatin1String(kindName(k))).arg(i);
        if (k == Kind::Refused) {
            card.panelAddress = QStringLiteral("tcp://127.0.0.1:%1").arg(refused);
        } else if (k != Kind::NoAddress) {
            card.panelAddress = QStringLiteral("tcp://127.0.0.1:%1").arg(rack_->panel(int(i)).port());
        }
        if (const BookError e = book.addSite(card, newEntry(Program::CommandLine, Operation::SiteAdded))) {
            qWarning("%s", qPrintable(e.text));
            return {};
        }
        if (k != Kind::NothingRecorded) {
            // The panel's image as a read recorded it: the factory's.
            BookRecord read;
            read.entry = newEntry(Program::CommandLine, Operation::Read);
            read.entry.siteId = card.id;
            read.entry.result = Result::Done;
            read.entry.after = FactoryImage;
            read.entry.variant = 1;
            if (const BookError e = book.append(read)) {
                qWarning("%s", qPrintable(e.text));
                return {};
            }
        }
        if (k == Kind::Pinned) {
            BookRecord stored;
            stored.entry = newEntry(Program::Window, Operation::Stored);
            stored.entry.siteId = card.id;
            stored.entry.result = Result::Done;
            stored.entry.after = changedImage(FactoryImage, 1);
            stored.entry.variant = 1;
            stored.snapshot = SnapshotDraft{SnapshotSource::ByHand, QStringLiteral("как установлено")};
            qint64 snapshot = 0;
            BookError e = book.append(stored, &snapshot);
            if (!e) {
                e = book.pin(card.id, snapshot, newEntry(Program::Window, Operation::Pinned));
            }
            if (e) {
                qWarning("%s", qPrintable(e.text));
                return {};
            }
        }
        names->append(card.name);
    }
    return path;
}

std::vector<JournalEntry> TestCliSiteVerify::checks(const QString& path, const QString& name) {
    SiteBook book;
    std::vector<JournalEntry> out;
    if (book.open(path)) {
        return out;
    }
    const std::optional<SiteCard> site = book.site(name);
    if (site) {
        book.forEachEntry(site->id, [&](const JournalEntry& e) {
            if (e.operation == Operation::PanelCheck) {
                out.push_back(e);
            }
            return true;
        });
    }
    return out;
}

// Each row a set of sites: the run's exit code, a --json line per site with its result (the differing
// options named, the link's verdict for a panel out of reach), the summary's counts, and one «Проверка
// прибора» entry per site in its journal with the run's id, the seq --json gave, and the chain intact.
void TestCliSiteVerify::exitCodes_data() {
    QTest::addColumn<std::vector<Kind>>("kinds");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("every panel matches") << std::vector<Kind>{Kind::Match, Kind::Match} << 0;
    QTest::newRow("no address and nothing recorded do not change 0")
        << std::vector<Kind>{Kind::Match, Kind::NoAddress, Kind::NothingRecorded} << 0;
    QTest::newRow("one differs, one silent: 1")
        << std::vector<Kind>{Kind::Match, Kind::Differ, Kind::Silent} << 1;
    QTest::newRow("none differs, silent and refused: 4")
        << std::vector<Kind>{Kind::Match, Kind::Silent, Kind::Refused} << 4;
    QTest::newRow("the pin counts over the last read: 1")
        << std::vector<Kind>{Kind::Match, Kind::Pinned} << 1;
    QTest::newRow("refused alone: 4") << std::vector<Kind>{Kind::Refused, Kind::NoAddress} << 4;
}

void TestCliSiteVerify::exitCodes() {
    QFETCH(std::vector<Kind>, kinds);
    QFETCH(int, exitCode);
    QStringList names;
    const QString book = makeBook(kinds, &names);
    QVERIFY(!book.isEmpty());

    const CliRun run = runCli(QStringList{QStringLiteral("site"), QStringLiteral("verify")} + names +
                              QStringList{QStringLiteral("--book"), book, QStringLiteral("--json"),
                                          QStringLiteral("--timeout"), QStringLiteral("2")});
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.text()));
    const std::vector<QJsonObject> lines = jsonLines(run.out);
    QVERIFY2(lines.size() == kinds.size() + 1, qPrintable(run.text()));
    const QJsonObject summary = lines.back();
    QVERIFY(summary.value(QStringLiteral("summary")).toBool());
    const QString runId = summary.value(QStringLiteral("runId")).toString();
    QVERIFY(!runId.isEmpty());
    QCOMPARE(summary.value(QStringLiteral("checked")).toInt(), int(kinds.size()));
    QCOMPARE(summary.value(QStringLiteral("exitCode")).toInt(), exitCode);
    const auto countOf = [&](Kind k) { return int(std::count(kinds.begin(), kinds.end(), k)); };
    QCOMPARE(summary.value(QStringLiteral("matches")).toInt(), countOf(Kind::Match));
    QCOMPARE(summary.value(QStringLiteral("differs")).toInt(), countOf(Kind::Differ) + countOf(Kind::Pinned));
    QCOMPARE(summary.value(QStringLiteral("unreachable")).toInt(),
             countOf(Kind::Silent) + countOf(Kind::Refused));
    QCOMPARE(summary.value(QStringLiteral("noAddress")).toInt(), countOf(Kind::NoAddress));
    QCOMPARE(summary.value(QStringLiteral("nothingToCompare")).toInt(), countOf(Kind::NothingRecorded));

    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const QString name = names.at(qsizetype(i));
        const auto line = std::find_if(lines.begin(), lines.end() - 1, [&](const QJsonObject& o) {
            return o.value(QStringLiteral("site")).toString() == name;
        });
        QVERIFY2(line != lines.end() - 1, qPrintable(name));
        const QJsonObject& o = *line;
        QCOMPARE(o.value(QStringLiteral("result")).toString(), expectedResult(kinds[i]));
        QCOMPARE(o.value(QStringLiteral("runId")).toString(), runId);
        const QJsonArray changes = o.value(QStringLiteral("changes")).toArray();
        QCOMPARE(changes.isEmpty(), kinds[i] != Kind::Differ && kinds[i] != Kind::Pinned);
        for (const QJsonValue c : changes) {
            QVERIFY(!c.toObject().value(QStringLiteral("option")).toString().isEmpty());
            QVERIFY(c.toObject().value(QStringLiteral("before")) !=
                    c.toObject().value(QStringLiteral("after")));
        }
        if (kinds[i] == Kind::Silent || kinds[i] == Kind::Refused) {
            QVERIFY2(!o.value(QStringLiteral("reason")).toString().isEmpty(), qPrintable(name));
        }
        const bool recorded = kinds[i] != Kind::NothingRecorded && kinds[i] != Kind::NoAddress;
        if (recorded) {
            QCOMPARE(o.value(QStringLiteral("expectation")).toString(),
                     kinds[i] == Kind::Pinned ? QStringLiteral("installed")
                                              : QStringLiteral("last-panel-image"));
        }
        // The journal: one check of this run, the one --json named, its changes those printed.
        const std::vector<JournalEntry> entries = checks(book, name);
        QCOMPARE(entries.size(), std::size_t(1));
        const JournalEntry& e = entries.front();
        QCOMPARE(verify::runIdOf(e), runId);
        const QJsonObject journal = o.value(QStringLiteral("journal")).toObject();
        QVERIFY(journal.value(QStringLiteral("stored")).toBool());
        QCOMPARE(journal.value(QStringLiteral("seq")).toInteger(), e.seq);
        QCOMPARE(int(e.changes.size()), int(changes.size()));
        QCOMPARE(e.result, kinds[i] == Kind::Silent || kinds[i] == Kind::Refused ? Result::NoAnswer
                           : kinds[i] == Kind::NoAddress                         ? Result::Error
                                                                                 : Result::Done);
        // The chain still checks.
        const CliRun chain =
            runCli({QStringLiteral("site"), QStringLiteral("check"), name, QStringLiteral("--book"), book});
        QVERIFY2(chain.exitCode == 0, qPrintable(chain.text()));
    }
    rack_.reset();
}

// Text output: a line per site naming its result and what it was compared with, the differing option,
// the summary with the run's id; --quiet leaves out the sites where all is well. --all takes every site.
void TestCliSiteVerify::quietAndText() {
    QStringList names;
    const QString book = makeBook({Kind::Match, Kind::Differ, Kind::Silent, Kind::NoAddress}, &names);
    QVERIFY(!book.isEmpty());
    const QStringList common{QStringLiteral("site"),
                             QStringLiteral("verify"),
                             QStringLiteral("--all"),
                             QStringLiteral("--book"),
                             book,
                             QStringLiteral("--timeout"),
                             QStringLiteral("2")};

    const CliRun full = runCli(common);
    QVERIFY2(full.exitCode == 1, qPrintable(full.text()));
    QVERIFY2(full.out.contains(names[0] + QStringLiteral(": совпадает (сравнение с последней записанной "
                                                         "конфигурацией прибора)")),
             qPrintable(full.text()));
    QVERIFY2(full.out.contains(names[1] + QStringLiteral(": отличается")), qPrintable(full.text()));
    QVERIFY2(full.out.contains(QStringLiteral(": было ")) || full.out.contains(QStringLiteral("→")),
             qPrintable(full.text()));
    QVERIFY2(full.out.contains(names[2] + QStringLiteral(": нет связи: ")), qPrintable(full.text()));
    QVERIFY2(full.out.contains(names[3] + QStringLiteral(": нет адреса")), qPrintable(full.text()));
    QVERIFY2(full.out.contains(QStringLiteral("Проверено объектов: 4 из 4; совпадает 1, отличается 1, нет "
                                              "связи 1, нет адреса 1")),
             qPrintable(full.text()));
    QVERIFY2(!full.err.contains(QLatin1Char('\r')), qPrintable(full.text())); // no progress off a terminal

    const CliRun quiet = runCli(common + QStringList{QStringLiteral("--quiet")});
    QVERIFY2(quiet.exitCode == 1, qPrintable(quiet.text()));
    QVERIFY2(!quiet.out.contains(names[0]) && !quiet.out.contains(names[3]), qPrintable(quiet.text()));
    QVERIFY2(quiet.out.contains(names[1]) && quiet.out.contains(names[2]), qPrintable(quiet.text()));
    QVERIFY2(quiet.out.contains(QStringLiteral("Проверено объектов: 4 из 4")), qPrintable(quiet.text()));
    // Both runs journalled every site, quiet or not.
    for (const QString& name : names) {
        QCOMPARE(checks(book, name).size(), std::size_t(2));
    }
    rack_.reset();
}

// Bad command lines end with 2 before any panel is reached or anything journalled.
void TestCliSiteVerify::badCommandLines_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("neither sites nor --all") << QStringList{};
    QTest::newRow("sites and --all") << QStringList{QStringLiteral("match 0"), QStringLiteral("--all")};
    QTest::newRow("a site not in the book")
        << QStringList{QStringLiteral("match 0"), QStringLiteral("Нет такого")};
    QTest::newRow("--jobs 0") << QStringList{QStringLiteral("--all"), QStringLiteral("--jobs"),
                                             QStringLiteral("0")};
    QTest::newRow("--timeout x") << QStringList{QStringLiteral("--all"), QStringLiteral("--timeout"),
                                                QStringLiteral("x")};
}

void TestCliSiteVerify::badCommandLines() {
    QFETCH(QStringList, args);
    QStringList names;
    const QString book = makeBook({Kind::Match}, &names);
    QVERIFY(!book.isEmpty());
    const CliRun run = runCli(
        QStringList{QStringLiteral("site"), QStringLiteral("verify"), QStringLiteral("--book"), book} + args);
    QVERIFY2(run.exitCode == 2, qPrintable(run.text()));
    QVERIFY(run.out.isEmpty());
    QVERIFY(checks(book, names[0]).empty());
    rack_.reset();
}

// Ctrl+C while silent panels keep the run waiting: the sites done by then are printed and journalled
// (the same ones), the rest neither, the summary says so, exit 130, and the chains still check.
void TestCliSiteVerify::interruptedMidRun() {
    QStringList names;
    const QString book =
        makeBook({Kind::Match, Kind::Differ, Kind::Silent, Kind::Silent, Kind::Silent, Kind::Match}, &names);
    QVERIFY(!book.isEmpty());
    QProcess p;
    p.start(QStringLiteral(PPKOP_CLI_PATH),
            QStringList{QStringLiteral("site"), QStringLiteral("verify"), QStringLiteral("--all"),
                        QStringLiteral("--book"), book, QStringLiteral("--json"), QStringLiteral("--jobs"),
                        QStringLiteral("3"), QStringLiteral("--timeout"), QStringLiteral("60")});
    QVERIFY(p.waitForStarted(10000));
    // The first two panels answer at once; the third, a silent one, holds its slot for a minute.
    QString out;
    QVERIFY(QTest::qWaitFor(
        [&] {
            out += QString::fromUtf8(p.readAllStandardOutput());
            return out.count(QLatin1Char('\n')) >= 2;
        },
        30000));
    QTest::qWait(300);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000));
    out += QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 130, qPrintable(out + err));

    const std::vector<QJsonObject> lines = jsonLines(out);
    QVERIFY2(lines.size() >= 3, qPrintable(out));
    const QJsonObject summary = lines.back();
    QVERIFY(summary.value(QStringLiteral("interrupted")).toBool());
    QCOMPARE(summary.value(QStringLiteral("checked")).toInt(), int(lines.size() - 1));
    QVERIFY2(summary.value(QStringLiteral("checked")).toInt() < names.size(), qPrintable(out));
    QStringList printed;
    for (auto it = lines.begin(); it != lines.end() - 1; ++it) {
        printed << it->value(QStringLiteral("site")).toString();
    }
    for (const QString& name : names) {
        const std::vector<JournalEntry> entries = checks(book, name);
        QCOMPARE(entries.size(), std::size_t(printed.contains(name) ? 1 : 0));
        const CliRun chain =
            runCli({QStringLiteral("site"), QStringLiteral("check"), name, QStringLiteral("--book"), book});
        QVERIFY2(chain.exitCode == 0, qPrintable(chain.text()));
    }
    rack_.reset();
}

// On a terminal, standard error carries the progress (done of total, differing, unreachable, time left),
// rewritten in place and cleared before each site's line and before the summary; standard output, a pipe
// here, only the lines.
void TestCliSiteVerify::progressOnTerminal() {
    QStringList names;
    const QString book = makeBook({Kind::Match, Kind::Differ, Kind::Silent}, &names);
    QVERIFY(!book.isEmpty());
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess p;
    p.setStandardErrorFile(pty.slavePath());
    p.start(QStringLiteral(PPKOP_CLI_PATH),
            QStringList{QStringLiteral("site"), QStringLiteral("verify"), QStringLiteral("--all"),
                        QStringLiteral("--book"), book, QStringLiteral("--timeout"), QStringLiteral("2")});
    QVERIFY(p.waitForStarted(10000));
    QByteArray err;
    QVERIFY(QTest::qWaitFor(
        [&] {
            err += pty.read(10);
            return p.state() == QProcess::NotRunning;
        },
        60000));
    err += pty.read(200);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(p.exitCode() == 1, qPrintable(out + QString::fromUtf8(err)));
    const QString shown = QString::fromUtf8(err);
    QVERIFY2(shown.contains(QStringLiteral("\r\033[KПроверка: ")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("из 3, отличается 1")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("\r\033[K")), qPrintable(shown)); // cleared at the end
    QVERIFY2(!out.contains(QLatin1Char('\033')) && out.contains(QStringLiteral("Проверено объектов: 3 из 3")),
             qPrintable(out));
    rack_.reset();
}

// A team book on a PostgreSQL server of the test's own: the checks are stored on the server through the
// book's normal path, each with the run's id and the seq --json gave, and the chains check there.
void TestCliSiteVerify::teamBookRun() {
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("data"))));
    PgServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY2(server.createDatabase(QStringLiteral("book")), qPrintable(server.errorString()));
    QStringList done;
    const BookError e = SiteBook::setUpServer(server.ownerAddress(QStringLiteral("book")),
                                              QStringLiteral("ppkop_installers"), &done);
    QVERIFY2(!e, qPrintable(e.text));
    QVERIFY2(server.createLogin(QStringLiteral("ivanov"), QStringLiteral("s3cret"),
                                {QStringLiteral("ppkop_installers")}),
             qPrintable(server.errorString()));
    server.usePassFile();
    const QString address = server.address(QStringLiteral("ivanov"), QStringLiteral("book"));
    QStringList names;
    QVERIFY(!makeBook({Kind::Match, Kind::Differ, Kind::Refused}, &names, address).isEmpty());

    const CliRun run = runCli({QStringLiteral("site"), QStringLiteral("verify"), QStringLiteral("--all"),
                               QStringLiteral("--book"), address, QStringLiteral("--json"),
                               QStringLiteral("--timeout"), QStringLiteral("2")});
    QVERIFY2(run.exitCode == 1, qPrintable(run.text()));
    const std::vector<QJsonObject> lines = jsonLines(run.out);
    QVERIFY2(lines.size() == 4, qPrintable(run.text()));
    const QString runId = lines.back().value(QStringLiteral("runId")).toString();
    for (auto it = lines.begin(); it != lines.end() - 1; ++it) {
        const QString name = it->value(QStringLiteral("site")).toString();
        const std::vector<JournalEntry> entries = checks(address, name);
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(verify::runIdOf(entries.front()), runId);
        const QJsonObject journal = it->value(QStringLiteral("journal")).toObject();
        QVERIFY2(journal.value(QStringLiteral("stored")).toBool(), qPrintable(run.text()));
        QCOMPARE(journal.value(QStringLiteral("seq")).toInteger(), entries.front().seq);
        QVERIFY(!entries.front().serverRole.isEmpty()); // stored by the server, not only in the copy
        const CliRun chain = runCli(
            {QStringLiteral("site"), QStringLiteral("check"), name, QStringLiteral("--book"), address});
        QVERIFY2(chain.exitCode == 0, qPrintable(chain.text()));
    }
    rack_.reset();
    server.stop();
}

QTEST_MAIN(TestCliSiteVerify)
#include "tst_cli_site_verify.moc"
