/*
 * Ties a command-line panel operation to a site's journal: it finds the book and the site, turns
 * the operation's exit code into a journal entry, and waits until a record has an answer. A
 * SiteJournal is used in order: open() fills the card and the writer, entry() builds an entry for
 * that card, and store() submits a record and collects the reply from the writer's signals.
 * store() dereferences the writer, so it may be called only while active() is true. The free
 * functions settle the book's location, open a book with no site attached, and word failures and
 * stale copies.
 */
#include "cli/site_journal.h"

#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "cli/cli_command.h"
#include "cli/cli_output.h"
#include "cli/cli_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace ppkop::cli {

using namespace ppkop::book;

namespace {

// The longest wait for an entry's answer: a book file locked by another program past its busy timeout, or
// a server that neither answers nor lets go, is told as such then.
constexpr int LastResortMs = 3 * ServerWatch::BoundMs;

} // namespace

const QCommandLineOption& bookOption() {
    // Built on the first call and then shared by reference, so the option given to a parser and
    // the one asked about with isSet() or value() carry the same names.
    static const QCommandLineOption option(
        QStringLiteral("book"),
        QStringLiteral("Книга объектов: файл (нет файла — создаётся) или книга команды на сервере "
                       "PostgreSQL, postgresql://РОЛЬ@СЕРВЕР[:ПОРТ]/БАЗА (пароль — в ~/.pgpass); по "
                       "умолчанию — PPKOP_BOOK, иначе ~/.local/share/ppkop-config/book.sqlite."),
        QStringLiteral("КНИГА"));
    return option;
}

const QCommandLineOption& siteOption() {
    static const QCommandLineOption option(
        QStringLiteral("site"),
        QStringLiteral(
            "Объект из книги объектов: операция и её итог (выполнено, отказ, нет ответа, "
            "прервано) записываются в его журнал, прочитанная или записанная конфигурация "
            "сохраняется у объекта. Объекта нет или книга не открывается — прибор не "
            "опрашивается (код 2 или 5). Книга на сервере, а сервер недоступен — операция "
            "выполняется, а запись ждёт отправки на сервер (сказано в стандартном потоке "
            "ошибок, в --json \"queued\": true; код операции прежний). Без --port прибор "
            "ищется по адресу прибора из карточки объекта (site edit --panel); адреса нет — код 2."),
        QStringLiteral("НАЗВАНИЕ"));
    return option;
}

QString bookLocation(const QCommandLineParser& p) {
    // isSet() is asked rather than the value tested, so an explicit empty --book stays an empty
    // path and does not fall back to the default.
    const QString location = p.isSet(bookOption()) ? p.value(bookOption()) : defaultBookPath();
    // A server's address is read without the spaces around it, everywhere after this.
    return isServerAddress(location) ? location.trimmed() : location;
}

QString bookName(const QString& location) {
    return isServerAddress(location) ? location : QDir::toNativeSeparators(location);
}

std::unique_ptr<BookWriter> openBook(const QCommandLineParser& p, ExitCode* failed) {
    const QString path = bookLocation(p);
    auto writer = std::make_unique<BookWriter>();
    // A BookError counts as true on failure. `failed` is written only then, so callers look at it
    // only after a null result; the writer is destroyed on return.
    if (const BookError e = writer->open(path)) {
        printError(e.text);
        *failed = ExitCode::BadFile;
        return nullptr;
    }
    return writer;
}

ExitCode bookFailureCode(const BookError& e) {
    if (e.kind == BookError::Unreachable) {
        return ExitCode::ServerUnreachable;
    }
    // A kind not named in this function ends as BadFile, so a new one needs a case here if it
    // means something else.
    return e.kind == BookError::Conflict || e.kind == BookError::NotFound ? ExitCode::Usage
                                                                          : ExitCode::BadFile;
}

std::optional<StaleCopy> staleCopy(BookWriter& book) {
    // The state is told to this thread by an event: take those that came.
    QCoreApplication::processEvents();
    const TeamState state = book.teamState();
    // A book file has no server, and a team book that is online is not standing in for one, so
    // neither gives a notice.
    if (!state.team || state.online) {
        return std::nullopt;
    }
    QString reason = state.reason;
    // The reason becomes part of the StaleCopy text, so all its closing full stops go, not just
    // one. The JSON below keeps state.reason as it came.
    while (reason.endsWith(QLatin1Char('.'))) {
        reason.chop(1);
    }
    StaleCopy out;
    out.text = state.copiedAt.isValid()
                   ? texts::StaleCopy.arg(
                         reason, state.copiedAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")))
                   : texts::StaleCopyNever.arg(reason);
    out.json = QJsonObject{
        {QStringLiteral("server"), state.server},
        {QStringLiteral("reason"), state.reason},
        {QStringLiteral("copiedAt"), state.copiedAt.isValid() ? timeText(state.copiedAt) : QString()},
        {QStringLiteral("waiting"), state.waiting},
        {QStringLiteral("text"), out.text}};
    return out;
}

std::optional<ExitCode> SiteJournal::open(const QCommandLineParser& p) {
    if (!p.isSet(siteOption())) {
        // Without --site this class journals nothing, so a lone --book is refused rather than
        // ignored. Wrongly combined options are thrown as UsageError; an unknown site or an
        // unusable book is told here and returned as an exit code.
        if (p.isSet(bookOption())) {
            throw UsageError{texts::BookWithoutSite};
        }
        return std::nullopt;
    }
    // value() gives the last of repeated values, so without this check an earlier --site would be
    // dropped unnoticed.
    if (p.values(siteOption()).size() > 1) {
        throw UsageError{texts::SiteOnce};
    }
    const QString name = p.value(siteOption());
    const QString path = bookLocation(p);
    // No book holds no site: a panel command makes none (site add does). A server's book is there or
    // not on the server.
    if (!isServerAddress(path) && !QFileInfo::exists(path)) {
        printError(texts::SiteUnknownForPanel.arg(name, bookName(path)));
        return ExitCode::Usage;
    }
    auto writer = std::make_unique<BookWriter>();
    if (const BookError e = writer->open(path)) {
        printError(texts::BookUnusableForPanel.arg(e.text));
        return ExitCode::BadFile;
    }
    BookError error;
    const std::optional<SiteCard> site =
        writer->call([&](SiteBook& book) { return book.site(name, &error); });
    // An empty card alone cannot tell a failed query from an unknown name, so the error is looked
    // at first and ends as BadFile instead of Usage.
    if (error) {
        printError(texts::BookUnusableForPanel.arg(error.text));
        return ExitCode::BadFile;
    }
    if (!site) {
        printError(texts::SiteUnknownForPanel.arg(name, bookName(path)));
        if (const std::optional<StaleCopy> stale = staleCopy(*writer)) {
            printError(stale->text); // a site added meanwhile on the server is not in the copy
        }
        return ExitCode::Usage;
    }
    // The members are set only after every check has passed, so a refused open() leaves active()
    // as it was.
    site_ = *site;
    writer_ = std::move(writer);
    return std::nullopt;
}

PanelLink::Settings SiteJournal::panelSettings(const QCommandLineParser& p) const {
    if (site_.panelAddress.isEmpty()) {
        throw UsageError{texts::PortRequiredNoPanel.arg(site_.name)};
    }
    return linkSettingsAt(p, site_.panelAddress);
}

JournalEntry SiteJournal::entry(Operation operation, const PanelLink& link, ExitCode code,
                                const QString& reason) const {
    JournalEntry e = newEntry(Program::CommandLine, operation);
    e.siteId = site_.id;
    e.port = link.portName();
    e.device = link.device();
    e.variant = link.variant();
    e.reason = reason;
    // Codes without a case of their own become Error and keep the caller's reason; PortFailed
    // alone replaces it, with the link's own account of the failure.
    switch (code) {
    case ExitCode::Done:
        e.result = Result::Done;
        break;
    case ExitCode::Different:
        // A verify that finds differences has done its comparison; a write has been refused.
        e.result = operation == Operation::Verify ? Result::Done : Result::Refused;
        break;
    case ExitCode::NoAnswer:
        e.result = Result::NoAnswer;
        break;
    case ExitCode::Interrupted:
        e.result = Result::Cancelled;
        break;
    case ExitCode::PortFailed:
        e.result = Result::Error;
        e.reason = texts::PortNotOpened.arg(link.portFailure());
        break;
    default:
        e.result = Result::Error;
        break;
    }
    return e;
}

QJsonObject SiteJournal::store(BookRecord record, bool panel) {
    bool answered = false;
    QJsonObject out{{QStringLiteral("site"), site_.name}};
    // The receiver of the three connections. It is declared after `answered` and `out`, so it is
    // destroyed before them and cuts the connections while the captured locals still exist. It
    // lives on this thread, so the lambdas run here and need no lock.
    QObject context;
    QObject::connect(writer_.get(), &BookWriter::stored, &context,
                     [&](quint64, const JournalEntry& entry, qint64 snapshotId) {
                         answered = true;
                         out.insert(QStringLiteral("stored"), true);
                         out.insert(QStringLiteral("seq"), entry.seq);
                         // Zero means that no snapshot belongs to the entry; the key is then left
                         // out rather than reported as 0.
                         if (snapshotId != 0) {
                             out.insert(QStringLiteral("snapshot"), snapshotId);
                         }
                     });
    QObject::connect(writer_.get(), &BookWriter::notStored, &context,
                     [&](quint64, const JournalEntry&, const BookError& error) {
                         answered = true;
                         out.insert(QStringLiteral("stored"), false);
                         out.insert(QStringLiteral("error"), error.text);
                     });
    // A team book whose server cannot be reached keeps the entry in its outbox, to be sent later.
    QObject::connect(writer_.get(), &BookWriter::queued, &context,
                     [&](quint64, const JournalEntry&, qint64 waiting) {
                         answered = true;
                         out.insert(QStringLiteral("stored"), false);
                         out.insert(QStringLiteral("queued"), true);
                         out.insert(QStringLiteral("waiting"), waiting);
                     });
    if (panel) {
        writer_->submitPanel(std::move(record));
    } else {
        writer_->submit(std::move(record));
    }
    // The answer comes within a book file's busy timeout, or a server call's bound. Ctrl+C meanwhile
    // does not drop the entry: a team book's server is given up and the entry goes to the outbox.
    QElapsedTimer clock;
    clock.start();
    bool gaveUp = false;
    // Two limits apply. At BoundMs, or as soon as Ctrl+C is noticed, the server is given up, once,
    // and the loop goes on for the answer that may follow. At LastResortMs, three times as long,
    // waiting ends without one: a bound of 10 s would give up the server at 10 s and leave the
    // loop at 30 s.
    while (!answered && clock.elapsed() < LastResortMs) {
        if (!gaveUp && (InterruptWatch::received() || clock.elapsed() >= ServerWatch::BoundMs)) {
            writer_->giveUpServer();
            gaveUp = true;
        }
        // Waiting in slices of 50 ms lets the loop look at Ctrl+C and the clock again between
        // them.
        writer_->waitForIdle(50);
    }
    // None of the three signals came, so a result is made up here in the shape notStored gives,
    // with the wait told in whole seconds.
    if (!answered) {
        out.insert(QStringLiteral("stored"), false);
        out.insert(QStringLiteral("error"),
                   writer_->teamState().team
                       ? ppkop::texts::ServerLost.arg(ppkop::texts::ServerSilent.arg(LastResortMs / 1000))
                       : ppkop::texts::BookLocked.arg(LastResortMs / 1000));
    }
    // Queued is tested first because such an entry also carries `stored: false`; the other order
    // would report it as not stored.
    if (out.value(QStringLiteral("queued")).toBool()) {
        printError(texts::JournalQueued.arg(out.value(QStringLiteral("waiting")).toInteger()));
    } else if (!out.value(QStringLiteral("stored")).toBool()) {
        printError(texts::JournalNotStored.arg(site_.name, out.value(QStringLiteral("error")).toString()));
    }
    return out;
}

} // namespace ppkop::cli
