// ppkop-cli site verify: the chosen sites' panels checked against their records over the network, many at
// once, each check journalled in its site with the run's id. Nothing is ever written to a panel.
#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "cli/cli_command.h"
#include "cli/cli_output.h"
#include "cli/cli_site.h"
#include "cli/cli_texts.h"
#include "cli/interrupt_watch.h"
#include "cli/site_journal.h"
#include "cli/site_verify_texts.h"
#include "link/port_options.h"
#include "verify/check_record.h"
#include "verify/verify_targets.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <set>

namespace ppkop::cli::site {

namespace {

using namespace ppkop::book;
using namespace ppkop::verify;

const QCommandLineOption AllOption(QStringLiteral("all"), QStringLiteral("Проверить все объекты книги."));
// The default is a string that passes through intValue() like typed input, so it must lie between
// 1 and SiteVerifier::MaxJobs. The description repeats the number.
const QCommandLineOption JobsOption(QStringLiteral("jobs"),
                                    QStringLiteral("Сколько приборов опрашивать одновременно (32)."),
                                    QStringLiteral("N"), QStringLiteral("32"));
// Given in seconds; runVerify() accepts 1 to 3600 and turns it into the milliseconds that the
// verifier's options hold, so the default 15 becomes 15000.
const QCommandLineOption TimeoutOption(QStringLiteral("timeout"),
                                       QStringLiteral("Сколько секунд ждать каждый прибор, от начала "
                                                      "соединения (15)."),
                                       QStringLiteral("С"), QStringLiteral("15"));
const QCommandLineOption QuietOption(QStringLiteral("quiet"),
                                     QStringLiteral("Показать только объекты, где что-то не так (отличается, "
                                                    "нет связи), и итог."));

// The longest wait for the book's answers once the panels are done (as a single entry's, site_journal.cpp).
constexpr int LastResortMs = 3 * ServerWatch::BoundMs;

// The verdicts that --quiet still prints. They are also the two that change the exit code in
// finish(); a site without an address or without anything to compare counts as neither.
bool isProblem(Verdict v) {
    return v == Verdict::Differs || v == Verdict::Unreachable;
}

// Builds a site's text with line breaks placed before each further line, not after it, so the one
// at the end closes the block whatever was added. The switch has no default branch, which lets a
// compiler warn here when a Verdict is added without a text.
QString resultText(const VerifyResult& r) {
    QString out;
    switch (r.verdict) {
    case Verdict::Matches:
    case Verdict::Differs:
        out = texts::VerifyCompared.arg(r.name, verdictName(r.verdict), expectationName(r.expectation));
        break;
    case Verdict::NothingToCompare:
        out = texts::VerifyLine.arg(r.name, verdictName(r.verdict));
        if (r.panelImage) {
            out += QLatin1Char('\n') + texts::VerifyPanelHolds.arg(imageText(r.panelImage));
        }
        break;
    case Verdict::Unreachable:
    case Verdict::Skipped:
        out = texts::VerifyLine.arg(r.name, verdictName(r.verdict) + QStringLiteral(": ") + r.reason);
        break;
    case Verdict::NoAddress:
        out = texts::VerifyLine.arg(r.name, verdictName(r.verdict));
        break;
    }
    // Runs for every verdict, not only Differs; an empty list simply adds nothing.
    for (const OptionChange& c : r.changes) {
        out +=
            QStringLiteral("\n    ") + ppkop::texts::JournalChange.arg(c.page, c.option, c.before, c.after);
    }
    return out + QLatin1Char('\n');
}

// Joins two sources: the expected image comes from the target, as it was before the check, and the
// rest from the result. Verdict and expectation are each given as a key and as a readable name, so
// programs can rely on the key.
QJsonObject resultJson(const VerifyTarget& t, const VerifyResult& r, const QString& runId) {
    QJsonObject o{{QStringLiteral("site"), r.name},
                  {QStringLiteral("panelAddress"), r.panelAddress},
                  {QStringLiteral("device"), r.device},
                  {QStringLiteral("result"), verdictKey(r.verdict)},
                  {QStringLiteral("resultText"), verdictName(r.verdict)},
                  {QStringLiteral("expectation"), expectationKey(r.expectation)},
                  {QStringLiteral("expectationText"), expectationName(r.expectation)},
                  {QStringLiteral("expected"), t.expectation == Expectation::None
                                                   ? QString()
                                                   : imageText(std::optional<ImageBytes>(t.expected))},
                  {QStringLiteral("image"), imageText(r.panelImage)},
                  {QStringLiteral("variant"), r.panelVariant},
                  {QStringLiteral("reason"), r.reason},
                  {QStringLiteral("changes"), changesJson(r.changes)},
                  {QStringLiteral("elapsedMs"), r.elapsedMs},
                  {QStringLiteral("runId"), runId}};
    return o;
}

// One object a line, as it comes: a reader takes each site's line as soon as it is printed.
void printJsonLine(const QJsonObject& object) {
    // The compact form has no line breaks of its own, and breaks inside strings are escaped, so
    // one object fills exactly one line.
    printOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

// Reads a whole number and accepts it only within low to high, both included. The returned number
// means something only when ok is true: with bounds 1 and 32, " 8 " gives 8 and true, "0" gives
// false, and so does "abc", for which toInt() returns 0.
int intValue(const QCommandLineParser& p, const QCommandLineOption& o, int low, int high, bool* ok) {
    const int n = p.value(o).trimmed().toInt(ok);
    *ok = *ok && n >= low && n <= high;
    return n;
}

// One run: the targets checked, each result journalled and then printed (so that what was printed is what
// the journal was given), the progress kept on a terminal's standard error.
class VerifyRun {
public:
    // The progress line is switched off for JSON output and when standard error is not a terminal.
    // The book is kept by reference and has to outlive the run.
    VerifyRun(BookWriter& book, std::vector<VerifyTarget> targets, QString runId, bool json, bool quiet)
        : book_(book), targets_(std::move(targets)), runId_(std::move(runId)), json_(json), quiet_(quiet),
          progressShown_(!json && stderrIsTerminal()) {
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            // Positions are stored, so targets_ must keep its order from here on. Each site may
            // occur only once, or the later target would replace the earlier one; runVerify()
            // drops repeated names for that.
            bySite_[targets_[i].siteId] = i;
        }
    }

    // Runs to the end, or to Ctrl+C; the book's answers are waited for either way.
    void run(SiteVerifier& verifier, const SiteVerifier::Options& options) {
        // Both the estimate of the time left and the duration in the summary are measured from
        // here.
        clock_.start();
        // Every lambda below that captures this is tied to context. When run() returns, context is
        // destroyed and Qt cuts these connections, so a late answer from the book no longer
        // reaches this object.
        QObject context;
        QObject::connect(&verifier, &SiteVerifier::siteDone, &context,
                         [&](const VerifyResult& r) { siteDone(r); });
        QObject::connect(&verifier, &SiteVerifier::progress, &context,
                         [&](int done, int total, int differing, int unreachable) {
                             showProgress(done, total, differing, unreachable);
                         });
        // The three possible answers of the book are brought to one shape, a JSON object with
        // "stored" and perhaps "queued" or "error". answered() decides by these keys, and the JSON
        // output shows the same object under "journal".
        QObject::connect(
            &book_, &BookWriter::stored, &context, [&](quint64 ticket, const JournalEntry& e, qint64) {
                answered(ticket,
                         QJsonObject{{QStringLiteral("stored"), true}, {QStringLiteral("seq"), e.seq}});
            });
        QObject::connect(&book_, &BookWriter::notStored, &context,
                         [&](quint64 ticket, const JournalEntry&, const BookError& error) {
                             answered(ticket, QJsonObject{{QStringLiteral("stored"), false},
                                                          {QStringLiteral("error"), error.text}});
                         });
        QObject::connect(&book_, &BookWriter::queued, &context,
                         [&](quint64 ticket, const JournalEntry&, qint64 waiting) {
                             answered(ticket, QJsonObject{{QStringLiteral("stored"), false},
                                                          {QStringLiteral("queued"), true},
                                                          {QStringLiteral("waiting"), waiting}});
                         });
        // Set up before the verifier starts, so that Ctrl+C during the checks becomes a cancel()
        // and the run can still journal and print what it has.
        InterruptWatch watch;
        QObject::connect(&watch, &InterruptWatch::interrupted, &verifier, [&verifier] { verifier.cancel(); });
        QEventLoop loop;
        QObject::connect(&verifier, &SiteVerifier::finished, &loop, &QEventLoop::quit);
        // Started only after all the connections are made, since a signal sent before its
        // connection exists is lost.
        verifier.start(targets_, options);
        // If the verifier is already done when start() returns, finished has been sent before the
        // loop ran, and exec() would wait for a quit that never comes.
        if (verifier.running()) {
            loop.exec();
        }
        // The records handed over: each answered (stored, or queued for a team book's server), Ctrl+C
        // meanwhile giving the server up so that they go to the outbox.
        QElapsedTimer wait;
        wait.start();
        bool gaveUp = false;
        while (!tickets_.empty() && wait.elapsed() < LastResortMs) {
            // The server is given up once, on Ctrl+C or after BoundMs. LastResortMs is three times
            // that, so two thirds of the wait remain for the answers that follow.
            if (!gaveUp && (InterruptWatch::received() || wait.elapsed() >= ServerWatch::BoundMs)) {
                book_.giveUpServer();
                gaveUp = true;
            }
            // Waits in short slices, so that the loop can look again at Ctrl+C and at the elapsed
            // time.
            book_.waitForIdle(50);
        }
        // Whatever is left got no answer in time and is reported as not stored. This calls print()
        // directly, because answered() erases from tickets_, which would invalidate the iteration.
        // The message gives the wait in seconds, hence the division.
        for (const auto& [ticket, result] : tickets_) {
            Q_UNUSED(ticket);
            notStored_ += 1;
            print(result,
                  QJsonObject{{QStringLiteral("stored"), false},
                              {QStringLiteral("error"), ppkop::texts::BookLocked.arg(LastResortMs / 1000)}});
        }
        tickets_.clear();
        // Nothing redraws the progress line after this, so the summary begins on an empty line.
        clearProgress();
        // Both sources are needed: Ctrl+C during the wait for the book comes after the verifier
        // has ended, and then only received() tells of it.
        interrupted_ = verifier.cancelled() || InterruptWatch::received() != 0;
    }

    // The summary, and the exit code the run ends with.
    ExitCode finish(const std::optional<StaleCopy>& stale) {
        const double seconds = clock_.elapsed() / 1000.0;
        // Counts the results that went through print(), those whose journal entry was not stored
        // included. It can be lower than the number of targets.
        const int checked = int(results_.size());
        const QString summary = texts::VerifySummary.arg(checked)
                                    .arg(targets_.size())
                                    .arg(count(Verdict::Matches))
                                    .arg(count(Verdict::Differs))
                                    .arg(count(Verdict::Unreachable))
                                    .arg(count(Verdict::NoAddress))
                                    .arg(count(Verdict::NothingToCompare))
                                    .arg(runId_)
                                    .arg(seconds, 0, 'f', 1);
        ExitCode code = ExitCode::Done;
        // The first matching condition wins. With two sites differing and one unreachable the code
        // is Different; if an entry also failed to be stored it is BadFile; after Ctrl+C it is
        // Interrupted whatever else happened. Entries queued for a server do not add to notStored_
        // and so do not spoil the result.
        if (interrupted_) {
            code = ExitCode::Interrupted;
        } else if (notStored_ > 0) {
            code = ExitCode::BadFile; // the journal is the run's record: one that is missing is no success
        } else if (count(Verdict::Differs) > 0) {
            code = ExitCode::Different;
        } else if (count(Verdict::Unreachable) > 0) {
            code = ExitCode::NoAnswer;
        }
        if (json_) {
            QJsonObject o{{QStringLiteral("summary"), true},
                          {QStringLiteral("runId"), runId_},
                          {QStringLiteral("sites"), int(targets_.size())},
                          {QStringLiteral("checked"), checked},
                          {QStringLiteral("matches"), count(Verdict::Matches)},
                          {QStringLiteral("differs"), count(Verdict::Differs)},
                          {QStringLiteral("unreachable"), count(Verdict::Unreachable)},
                          {QStringLiteral("noAddress"), count(Verdict::NoAddress)},
                          {QStringLiteral("nothingToCompare"), count(Verdict::NothingToCompare)},
                          {QStringLiteral("skipped"), count(Verdict::Skipped)},
                          {QStringLiteral("notStored"), notStored_},
                          {QStringLiteral("interrupted"), interrupted_},
                          {QStringLiteral("elapsedMs"), clock_.elapsed()},
                          {QStringLiteral("exitCode"), exitStatus(code, InterruptWatch::received())},
                          {QStringLiteral("text"), summary}};
            if (stale) {
                o.insert(QStringLiteral("staleCopy"), stale->json);
            }
            printJsonLine(o);
        } else {
            printOut((interrupted_ ? texts::VerifyInterrupted + QLatin1Char('\n') : QString()) + summary +
                     QLatin1Char('\n'));
        }
        return code;
    }

private:
    // First half of a result's way: the record goes to the book and the result waits under its
    // ticket, unprinted. answered() prints it once the book has replied. A site id that is not
    // among the targets is ignored.
    void siteDone(const VerifyResult& r) {
        const auto at = bySite_.find(r.siteId);
        if (at == bySite_.end()) {
            return;
        }
        const VerifyTarget& t = targets_[at->second];
        const quint64 ticket = book_.submit(checkRecord(t, r, runId_, Program::CommandLine));
        // The ticket has to be in the map before its answer is handled, because answered() drops
        // tickets it does not know and the result would then be reported only as unanswered.
        tickets_.emplace(ticket, r);
    }

    // Second half of a result's way. The ticket is removed on the first answer, so a second signal
    // for it, or one for a ticket this run did not submit, finds nothing and is ignored; each
    // result is printed once.
    void answered(quint64 ticket, const QJsonObject& journal) {
        const auto at = tickets_.find(ticket);
        if (at == tickets_.end()) {
            return;
        }
        // Copied, because the erase on the next line destroys the stored result.
        const VerifyResult r = at->second;
        tickets_.erase(at);
        if (journal.value(QStringLiteral("queued")).toBool()) {
            anyQueued_ = true;
        } else if (!journal.value(QStringLiteral("stored")).toBool()) {
            notStored_ += 1;
        }
        print(r, journal);
    }

    void print(const VerifyResult& r, const QJsonObject& journal) {
        results_.push_back(r);
        // Standard output and standard error may share one terminal, so the progress line is wiped
        // before anything is printed and drawn again below it afterwards.
        clearProgress();
        if (!journal.value(QStringLiteral("stored")).toBool() &&
            !journal.value(QStringLiteral("queued")).toBool()) {
            printError(
                texts::JournalNotStored.arg(r.name, journal.value(QStringLiteral("error")).toString()));
        }
        if (json_) {
            QJsonObject o = resultJson(targets_[bySite_.at(r.siteId)], r, runId_);
            // at() finds the site here: only results whose site siteDone() had found get a ticket,
            // and bySite_ does not change after the constructor.
            o.insert(QStringLiteral("journal"), journal);
            printJsonLine(o);
        } else if (!quiet_ || isProblem(r.verdict)) {
            printOut(resultText(r));
        }
        redrawProgress();
    }

    int count(Verdict v) const {
        return int(std::count_if(results_.begin(), results_.end(),
                                 [v](const VerifyResult& r) { return r.verdict == v; }));
    }

    void showProgress(int done, int total, int differing, int unreachable) {
        if (!progressShown_) {
            return;
        }
        QString left = texts::VerifyTimeUnknown;
        // Scales the time spent so far to the sites still open and rounds up to whole seconds: 2
        // of 5 done after 3000 ms gives 3000 * 3 / 2 = 4500 ms, shown as 5. Requiring done > 0
        // avoids a division by zero; at both ends the text stays VerifyTimeUnknown.
        if (done > 0 && done < total) {
            const qint64 ms = clock_.elapsed() * (total - done) / done;
            left = texts::VerifyTimeLeft.arg((ms + 999) / 1000);
        }
        progress_ = texts::VerifyProgress.arg(done).arg(total).arg(differing).arg(unreachable).arg(left);
        redrawProgress();
    }
    void redrawProgress() {
        if (progressShown_ && !progress_.isEmpty()) {
            // Returns to the start of the line and erases it to the end, so a shorter text leaves
            // no remains of a longer one. No line break is written, which keeps the cursor on the
            // line for the next redraw.
            printErr(QStringLiteral("\r\033[K") + progress_);
            progressDrawn_ = true;
        }
    }
    void clearProgress() {
        // Only wipes the screen; progress_ keeps its text, and that is how print() can bring the
        // same line back. progressDrawn_ keeps the escape codes out of the output when no line is
        // showing.
        if (progressDrawn_) {
            printErr(QStringLiteral("\r\033[K"));
            progressDrawn_ = false;
        }
    }

    BookWriter& book_;
    std::vector<VerifyTarget> targets_;
    // Site id to position in targets_, as results come back in the order the panels finish.
    std::map<qint64, std::size_t> bySite_;
    QString runId_;
    bool json_ = false;
    bool quiet_ = false;
    bool progressShown_ = false;
    bool progressDrawn_ = false;
    QString progress_;
    std::map<quint64, VerifyResult> tickets_; // handed to the book, not answered yet
    std::vector<VerifyResult> results_;       // journalled (or told as not), in the order printed
    // Above zero it makes the run end with BadFile, unless it was interrupted.
    int notStored_ = 0;
    bool anyQueued_ = false;
    bool interrupted_ = false;
    QElapsedTimer clock_;
};

ExitCode runVerify(const QCommandLineParser& p, const QStringList& args) {
    bool ok = false;
    SiteVerifier::Options options;
    options.jobs = intValue(p, JobsOption, 1, SiteVerifier::MaxJobs, &ok);
    if (!ok) {
        throw UsageError{texts::VerifyBadJobs.arg(SiteVerifier::MaxJobs).arg(p.value(JobsOption))};
    }
    options.timeoutMs = intValue(p, TimeoutOption, 1, 3600, &ok) * 1000;
    if (!ok) {
        throw UsageError{texts::VerifyBadTimeout.arg(p.value(TimeoutOption))};
    }
    // Exactly one way of choosing sites is accepted: names or --all. Both mistakes are reported
    // before the book is opened.
    const bool all = p.isSet(AllOption);
    if (args.isEmpty() && !all) {
        throw UsageError{texts::VerifyNoSites};
    }
    if (!args.isEmpty() && all) {
        throw UsageError{texts::VerifyAllAndNames};
    }
    const PortMap ports = portMapFrom(p, {});
    ExitCode failed = ExitCode::Done;
    // An empty pointer means the book did not open, and failed then holds the exit code to return.
    std::unique_ptr<BookWriter> book = openBook(p, &failed);
    if (!book) {
        return failed;
    }
    // Every site named must be in the book before any panel is reached.
    BookError error;
    std::vector<SiteCard> cards;
    if (all) {
        cards = book->call([&](SiteBook& b) { return b.sites(&error); });
        if (error) {
            return failedWith(error);
        }
    } else {
        // Compares ids, not the typed names, so a site named twice is checked and journalled once.
        // This also keeps the one target per site that VerifyRun's map relies on.
        std::set<qint64> seen;
        for (const QString& name : args) {
            const std::optional<SiteCard> site =
                book->call([&](SiteBook& b) { return b.site(name, &error); });
            if (error) {
                return failedWith(error);
            }
            // No error and no card means that the book has no such site, which ends as a usage
            // mistake. tellStale() is called on this path as well, since a stale copy may be what
            // lacks the name.
            if (!site) {
                printError(ppkop::texts::SiteNotFound.arg(name));
                tellStale(*book);
                return ExitCode::Usage;
            }
            if (seen.insert(site->id).second) {
                cards.push_back(*site);
            }
        }
    }
    const bool team = isServerAddress(book->path());
    std::vector<VerifyTarget> targets;
    for (const SiteCard& card : cards) {
        std::vector<JournalEntry> waiting;
        // For a team book, entries still in the outbox are fetched too and handed to targetOf()
        // beside the book itself. For a local book the list stays empty.
        if (team) {
            waiting = book->callCopy([&](SiteBook& b) { return b.queuedFor(card.id, &error); });
            if (error) {
                return failedWith(error);
            }
        }
        targets.push_back(book->call([&](SiteBook& b) { return targetOf(b, card, waiting, &error); }));
        if (error) {
            return failedWith(error);
        }
    }
    // Taken before the checks begin and kept until the end, when finish() puts it into the JSON
    // summary.
    const std::optional<StaleCopy> stale = tellStale(*book);
    // The new run id goes into each journal entry, each JSON line and the summary, which ties them
    // together. The targets are moved in, so the local vector must not be used after this.
    VerifyRun run(*book, std::move(targets), newRunId(), p.isSet(jsonOption()), p.isSet(QuietOption));
    SiteVerifier verifier(ports);
    run.run(verifier, options);
    return run.finish(stale);
}

} // namespace

std::vector<Command> verifyCommands() {
    Command c = sub(
        "verify", "проверить приборы объектов по сети: совпадает ли то, что в приборе, с записанным",
        "[НАЗВАНИЕ…] [--all] [--jobs N] [--timeout С] [--json] [--quiet] [--book КНИГА]",
        "Для каждого названного объекта (--all — для всех объектов книги) подключается к прибору по адресу "
        "из карточки (site edit --panel), ждёт кадра данных прибора и сравнивает его конфигурацию с "
        "закреплённой конфигурацией «как установлено», а без неё — с последней записанной в журнале "
        "конфигурацией прибора (что взято для сравнения, сказано в строке объекта). В прибор ничего не "
        "пишется. Приборы опрашиваются одновременно, не больше --jobs сразу, каждый не дольше --timeout "
        "секунд. В журнал каждого объекта записывается «Проверка прибора» с итогом и номером проверки "
        "(книга команды без сервера — запись ждёт отправки, как у read).\n\n"
        "Строка на объект по мере готовности: совпадает; отличается — и изменённые опции «страница / "
        "опция: было → стало»; нет связи — и почему; нет адреса (в карточке нет адреса прибора); не с чем "
        "сравнить (у объекта нет записанной конфигурации; показан образ прибора). Затем итог: сколько "
        "каких, номер проверки, время. В терминале в стандартном потоке ошибок — строка хода проверки "
        "(сделано из скольких, отличается, нет связи, сколько осталось). --quiet — только объекты, где "
        "отличается или нет связи, и итог. --json — по объекту JSON на строку (\"result\": matches, "
        "differs, unreachable, no-address, nothing-to-compare; \"changes\", \"journal\") и последней "
        "строкой итог (\"summary\": true).\n\n"
        "Код: 0 — все опрошенные приборы совпадают (объекты без адреса и без записанной конфигурации "
        "перечислены и кода не меняют), 1 — хоть один отличается, 4 — ни один не отличается, но до "
        "какого-то нет связи, 2 — неверная команда или объекта нет в книге, 5 — книга не открывается или "
        "запись проверки не сохранена, 130 — прервано Ctrl+C (проверенные объекты записаны в журнал и "
        "показаны, затем итог).\n",
        {AllOption, JobsOption, TimeoutOption, QuietOption, jsonOption(), portFolderOption()}, {}, runVerify);
    // With --all there are no names and otherwise there may be several, so the list of fixed
    // positional arguments is empty and further ones are allowed here. runVerify() itself checks
    // that names or --all were given.
    c.morePositional = true;
    return {c};
}

} // namespace ppkop::cli::site
