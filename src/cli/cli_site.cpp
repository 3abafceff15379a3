/*
 * Holds the helpers behind the site subcommands and assembles the site command from their groups.
 * A subcommand usually opens the book, through openSite when it names a site, runs its queries or
 * changes in a lambda given to BookWriter::call, and returns an exit code. Errors go to standard
 * error through printError, which leaves standard output to the results. sub gives the entries a
 * common shape, and siteCommand gathers the groups into one list.
 */
#include "cli/cli_site.h"

#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/journal_export.h"
#include "cli/cli_command.h"
#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "cli/site_journal.h"
#include "common/safe_save.h"
#include "keys/user_table.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

// ppkop-cli site: the site book from the command line — the sites, their cards, journals, stored
// configurations and key holders, the journal's check and its export. Each group of commands is in a
// file of its own (cli_site_cards.cpp, cli_site_journal.cpp, cli_site_book.cpp); what they share is here.
namespace ppkop::cli {

namespace site {

using namespace ppkop::book;

// Only a truly empty string becomes a dash; a field holding just spaces is shown as it is. This is
// for text output, while --json keeps the empty string.
QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// Converts to the time zone of the computer running the command and writes no offset: 09:00 UTC
// reads as 12:00:00 on a machine at UTC+3. JSON output therefore gives timeText beside it.
QString localTime(const QDateTime& at) {
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// With both parts empty the result is empty too, so callers can pass it on to orDash.
QString portText(const QString& port, const QString& device) {
    // A panel reached at a site card's network address: the port is named by its address.
    if (port.isEmpty() || port == device) {
        return device;
    }
    return device.isEmpty() ? port : QStringLiteral("%1 (%2)").arg(port, device);
}

// An empty result means success, with both out.book and out.site filled. Otherwise the value is
// the exit code to return at once, and out must not be used: out.book may already be set while
// out.site is still blank.
std::optional<ExitCode> openSite(const QCommandLineParser& p, const QString& name, Opened& out) {
    ExitCode failed = ExitCode::Done;
    out.book = openBook(p, &failed);
    if (!out.book) {
        return failed;
    }
    BookError error;
    // Two different failures come out of this call: error is set when the book could not be read,
    // while an empty site without an error means that the book has no such name. The first ends in
    // BadFile, the second in Usage.
    const std::optional<SiteCard> site = out.book->call([&](SiteBook& b) { return b.site(name, &error); });
    if (error) {
        printError(error.text);
        return ExitCode::BadFile;
    }
    if (!site) {
        printError(ppkop::texts::SiteNotFound.arg(name));
        if (const std::optional<StaleCopy> stale = staleCopy(*out.book)) {
            printError(stale->text); // a site added meanwhile on the server is not in the copy
        }
        return ExitCode::Usage;
    }
    out.site = *site;
    return std::nullopt;
}

QJsonArray changesJson(const std::vector<OptionChange>& changes) {
    QJsonArray out;
    for (const OptionChange& c : changes) {
        out.append(QJsonObject{{QStringLiteral("page"), c.page},
                               {QStringLiteral("option"), c.option},
                               {QStringLiteral("before"), c.before},
                               {QStringLiteral("after"), c.after}});
    }
    return out;
}

ExitCode failedWith(const BookError& e) {
    printError(e.text);
    return bookFailureCode(e);
}

// Call it once per command, after the queries have succeeded, since each call on a stale copy
// prints the notice again. The result is empty when there is nothing to tell.
std::optional<StaleCopy> tellStale(BookWriter& book) {
    std::optional<StaleCopy> stale = staleCopy(book);
    if (stale) {
        printError(stale->text);
    }
    return stale;
}

// Takes the options by value, so the caller's list stays as it was. For {jsonOption()} the entry
// ends up with help, json and book, in that order; a group must not add help or book itself. The
// name "sync" becomes "site sync". The texts are UTF-8 literals with Cyrillic in them, hence
// fromUtf8.
Command sub(const char* name, const char* summary, const char* usage, const char* description,
            QList<QCommandLineOption> options, QStringList positional,
            std::function<ExitCode(const QCommandLineParser&, const QStringList&)> run) {
    options.prepend(helpOption());
    options << bookOption();
    return {QStringLiteral("site ") + QString::fromUtf8(name),
            QString::fromUtf8(summary),
            QString::fromUtf8(usage),
            QString::fromUtf8(description),
            options,
            positional,
            false,
            std::move(run),
            {}};
}

} // namespace site

Command siteCommand() {
    return {
        QStringLiteral("site"),
        QStringLiteral("книга объектов: объекты, их журналы и сохранённые конфигурации"),
        QStringLiteral("КОМАНДА [ПАРАМЕТРЫ]"),
        QStringLiteral(
            "Книга объектов (файл SQLite; --book КНИГА, иначе PPKOP_BOOK, иначе "
            "~/.local/share/ppkop-config/book.sqlite) хранит объекты, их конфигурации и журнал всех "
            "операций с прибором объекта. Контрольная сумма каждой записи журнала охватывает запись, "
            "сохранённое с ней (конфигурацию, отметку «установлена», список ключей) и предыдущую запись: "
            "изменённую, вставленную или переписанную задним числом запись или сохранённую конфигурацию "
            "находит site check. Удалённые последние записи файла книги или всю его цепочку, пересчитанную "
            "заново, — только site check --seal с пломбой, записанной раньше; книгу команды — записи "
            "самого сервера. read, write и verify с --site НАЗВАНИЕ "
            "записывают операцию в журнал объекта.\n\n"
            "Книга команды — на сервере PostgreSQL: --book postgresql://РОЛЬ@СЕРВЕР[:ПОРТ]/БАЗА (пароль "
            "в адресе не пишется: он берётся из ~/.pgpass или файла PGPASSFILE). Пока сервер недоступен, "
            "list, show, journal, export и check показывают копию книги с последнего обмена (и говорят "
            "об этом в стандартном потоке ошибок), записи журнала ждут отправки на этом компьютере, а "
            "объекты и карточки не меняются (код 6); site sync отправляет ждущие записи сразу. Книгу на "
            "сервере создаёт владелец базы данных командой site init-server.\n"),
        {helpOption()},
        {},
        false,
        {},
        [] {
            // The site entry has no run function of its own, only this list of subcommands. Cards
            // come first, then the journal, book and verify groups, and the order inside a group
            // is kept.
            std::vector<Command> all = site::cardCommands();
            for (std::vector<Command> group :
                 {site::journalCommands(), site::bookCommands(), site::verifyCommands()}) {
                all.insert(all.end(), group.begin(), group.end());
            }
            return all;
        }()};
}

} // namespace ppkop::cli
