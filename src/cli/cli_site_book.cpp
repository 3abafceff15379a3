// ppkop-cli site backup, init-server and sync: the book as a whole, and a team book's server.
#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/journal_export.h"
#include "cli/cli_command.h"
#include "cli/cli_site.h"
#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "cli/site_journal.h"
#include "common/safe_save.h"
#include "keys/user_table.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

namespace ppkop::cli::site {

namespace {

using namespace ppkop::book;

// The last argument is the default value, so p.value(RoleOption) yields ppkop_installers when
// --role is left out and runInitServer needs no fallback of its own.
const QCommandLineOption RoleOption(QStringLiteral("role"),
                                    QStringLiteral("Роль монтажников на сервере (ppkop_installers): её "
                                                   "создаёт команда, если её нет, и даёт ей права на книгу."),
                                    QStringLiteral("РОЛЬ"), QStringLiteral("ppkop_installers"));

// --- site backup ---------------------------------------------------------------------------------------

ExitCode runBackup(const QCommandLineParser& p, const QStringList& args) {
    ExitCode failed = ExitCode::Done;
    // A null book means that openBook has put the exit code in failed, which is returned
    // unchanged. A failure of the copying itself ends in BadFile instead.
    const std::unique_ptr<BookWriter> book = openBook(p, &failed);
    if (!book) {
        return failed;
    }
    // The target goes to backup exactly as typed; native separators are used only in the message.
    // The index 0 relies on bookCommands declaring the positional argument ФАЙЛ for this
    // subcommand.
    const QString target = args.at(0);
    if (const BookError e = book->call([&](SiteBook& b) { return b.backup(target); })) {
        printError(e.text);
        return ExitCode::BadFile;
    }
    printOut(texts::BackupSaved.arg(QDir::toNativeSeparators(target)) + QLatin1Char('\n'));
    return ExitCode::Done;
}

// --- site init-server, site sync ------------------------------------------------------------------------

ExitCode runInitServer(const QCommandLineParser& p, const QStringList&) {
    // Works on the address alone and does not go through openBook, because the team book may not
    // exist on the server yet. A location that is not a server address is thrown as a UsageError
    // before setUpServer is reached.
    const QString location = bookLocation(p);
    if (!isServerAddress(location)) {
        throw UsageError{texts::InitServerNeedsServer.arg(bookName(location))};
    }
    const QString role = p.value(RoleOption);
    // Collects the lines about what was done. They are printed only on success, followed by the
    // closing line; after a failure just the error text is shown.
    QStringList done;
    if (const BookError e = SiteBook::setUpServer(location, role, &done)) {
        // The role failure is recognised by comparing whole messages, so this test depends on
        // setUpServer building its error from the same text and the same role. If either side is
        // reworded, a bad role name falls through to bookFailureCode.
        printError(e.text);
        // A role's name the server cannot take is the command line's fault.
        return e.text == ppkop::texts::ServerRoleName.arg(role) ? ExitCode::Usage : bookFailureCode(e);
    }
    // The closing line names the server by its short name when the address parses, and by the full
    // location otherwise.
    QString shown = location;
    if (QString why; const std::optional<ServerAddress> a = parseServerAddress(location, &why)) {
        shown = a->shortName();
    }
    done << texts::InitServerDone.arg(shown);
    printOut(done.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return ExitCode::Done;
}

// Sends the waiting journal entries of a team book and reports the totals. The counts, the error
// and the stuck entry are first gathered into one report, from which the exit code and both output
// forms are then made.
ExitCode runSync(const QCommandLineParser& p, const QStringList&) {
    const QString location = bookLocation(p);
    const bool json = p.isSet(jsonOption());
    // A file book has nothing to send, so the answer is given without opening it, and the result
    // is Done. In JSON, team is false here and true for a server book, which lets a script tell
    // the two shapes apart.
    if (!isServerAddress(location)) {
        const QString text = texts::SyncFileBook.arg(bookName(location));
        if (json) {
            printJson(QJsonObject{{QStringLiteral("book"), location},
                                  {QStringLiteral("team"), false},
                                  {QStringLiteral("text"), text}});
        } else {
            printOut(text + QLatin1Char('\n'));
        }
        return ExitCode::Done;
    }
    ExitCode failed = ExitCode::Done;
    const std::unique_ptr<BookWriter> book = openBook(p, &failed);
    if (!book) {
        return failed;
    }
    // Opening a team book already sends what waits when the server answers: that sending counts too.
    const SyncReport opening = book->openingReport();
    // A server that did not answer the opening is not waited for a second time.
    SyncReport report;
    // Both branches must fill report.state, since everything below reads it. When the server was
    // away at opening, the report is built by hand with an Unreachable error, so that the exit
    // code and messages follow the same path as for a syncNow that fails.
    if (const TeamState atOpen = book->teamState(); atOpen.online) {
        report = book->syncNow();
    } else {
        report.state = atOpen;
        report.error = BookError{BookError::Unreachable, atOpen.reason};
    }
    const TeamState& state = report.state;
    // If opening sent 3 entries and syncNow 1 more, the user is told 4; report.sent alone would
    // hide the first 3. The waiting count is not added up this way, because it is a state and the
    // latest one is right.
    const qint64 sent = opening.sent + report.sent;
    const qint64 alreadyThere = opening.alreadyThere + report.alreadyThere;
    ExitCode code = ExitCode::Done;
    // An error decides the exit code ahead of a stuck entry, as BadFile is chosen only when the
    // exchange itself had no error. Both texts are still printed if both are present.
    if (report.error) {
        code = bookFailureCode(report.error);
    } else if (!report.stuck.isEmpty()) {
        code = ExitCode::BadFile;
    }
    // The stuck and error keys are present only when there is something to say, while copiedAt is
    // always there and is empty when no valid time is known. The same texts also go to standard
    // error below, so standard output holds nothing but the JSON object.
    if (json) {
        QJsonObject out{
            {QStringLiteral("book"), location},
            {QStringLiteral("team"), true},
            {QStringLiteral("server"), state.server},
            {QStringLiteral("online"), state.online},
            {QStringLiteral("sent"), sent},
            {QStringLiteral("alreadyThere"), alreadyThere},
            {QStringLiteral("waiting"), state.waiting},
            {QStringLiteral("copiedAt"), state.copiedAt.isValid() ? timeText(state.copiedAt) : QString()}};
        if (!report.stuck.isEmpty()) {
            out.insert(QStringLiteral("stuck"), report.stuck);
        }
        if (report.error) {
            out.insert(QStringLiteral("error"), report.error.text);
        }
        printJson(out);
    }
    if (report.error) {
        printError(report.error.text);
    }
    if (!report.stuck.isEmpty()) {
        printError(report.stuck);
    }
    if (!json) {
        // An unreachable server gets the still-waiting text only if nothing was sent at all. If
        // opening sent 2 entries and the server was then lost, sent is 2 and the usual summary is
        // printed, so those 2 are not passed over; the exit code still tells of the error.
        if (report.error.kind == BookError::Unreachable && sent == 0) {
            printOut(texts::SyncStillWaiting.arg(state.waiting) + QLatin1Char('\n'));
        } else {
            printOut(texts::SyncDone.arg(state.server, QString::number(sent), QString::number(alreadyThere),
                                         QString::number(state.waiting)) +
                     QLatin1Char('\n'));
        }
    }
    return code;
}

} // namespace

// Each entry ties its help text to a run function. The exit codes and rules promised in these
// texts have to be kept in step with the functions above and with the book calls they make.
std::vector<Command> bookCommands() {
    const QStringList site{QStringLiteral("НАЗВАНИЕ")};
    return {
        sub("init-server", "создать книгу команды на сервере PostgreSQL (владелец базы)",
            "--book postgresql://ВЛАДЕЛЕЦ@СЕРВЕР[:ПОРТ]/БАЗА [--role РОЛЬ]",
            "Запускает владелец базы данных: создаёт в ней книгу объектов (или обновляет книгу "
            "старой версии), роль монтажников РОЛЬ без входа (ppkop_installers, если её нет) и даёт "
            "ей права: читать книгу, добавлять объекты, записи журнала и конфигурации, менять "
            "карточки; менять и удалять записи журнала и конфигурации монтажникам не даёт сам "
            "сервер. Печатает, что сделано; повторный запуск ничего не портит.\n\n"
            "Вход монтажнику администратор базы даёт в psql:\n"
            "  CREATE ROLE ivanov LOGIN PASSWORD '…' IN ROLE ppkop_installers;\n"
            "а монтажник записывает пароль в ~/.pgpass (права 0600), строкой "
            "СЕРВЕР:ПОРТ:БАЗА:ivanov:ПАРОЛЬ, и работает с --book postgresql://ivanov@СЕРВЕР/БАЗА.\n\n"
            "Книга — файл: код 2 (файл книги создаётся сам). Пароль в адресе, чужие таблицы в базе, "
            "нет прав: код 5. Сервер недоступен: код 6.\n",
            {RoleOption}, {}, runInitServer),
        sub("sync", "отправить ждущие записи журнала на сервер", "[--book postgresql://…] [--json]",
            "Книга на сервере: отправляет записи журнала, ждущие на этом компьютере, по порядку, и "
            "обновляет копию книги; печатает, сколько записей отправлено, сколько уже было на "
            "сервере (ответ на прежнюю отправку не дошёл) и сколько ещё ждут. Запись, которую сервер "
            "не принял, названа с причиной (код 5): записи после неё ждут. Сервер недоступен — "
            "причина и число ждущих записей, код 6. Книга — файл: отправлять нечего (код 0).\n",
            {jsonOption()}, {}, runSync),
        sub("backup", "копия книги в файл", "ФАЙЛ [--book КНИГА]",
            "Согласованная копия всей книги, также пока в неё пишут другие, в новый файл, доступный "
            "только владельцу (0600); он появляется под именем ФАЙЛ, только когда копия готова. Если "
            "под этим именем уже что-то есть (файл, папка, символическая ссылка, даже ведущая в "
            "никуда), копия не делается и ничего не заменяется (код 5).\n",
            {}, {QStringLiteral("ФАЙЛ")}, runBackup),
    };
}

} // namespace ppkop::cli::site
