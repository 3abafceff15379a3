#pragma once

#include "book/book_writer.h"
#include "cli/cli_command.h"
#include "cli/site_journal.h"

#include <QDateTime>
#include <QJsonArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// What the commands of ppkop-cli site share (cli_site.cpp), and each group's entries, in a file of its
// own: cards, the journal, the book as a whole.
namespace ppkop::cli::site {

// "—" for an empty field.
QString orDash(const QString& text);
// A time as the installer's clock shows it; empty for none.
QString localTime(const QDateTime& at);
// Option changes as --json gives them: page, option, before, after.
QJsonArray changesJson(const std::vector<book::OptionChange>& changes);
// "COM3 (/dev/ttyUSB0)"; a port named by its device (a site card's network address) once.
QString portText(const QString& port, const QString& device);

// The book and, for the commands that name one, the site, or the exit code (told).
struct Opened {
    std::unique_ptr<book::BookWriter> book;
    book::SiteCard site;
};
std::optional<ExitCode> openSite(const QCommandLineParser& p, const QString& name, Opened& out);
ExitCode failedWith(const book::BookError& e);
// A team book's local copy shown in place of its server: told on standard error (the exit code stays),
// and returned for --json.
std::optional<StaleCopy> tellStale(book::BookWriter& book);

// A subcommand's entry: "site NAME", with --help and --book.
Command sub(const char* name, const char* summary, const char* usage, const char* description,
            QList<QCommandLineOption> options, QStringList positional,
            std::function<ExitCode(const QCommandLineParser&, const QStringList&)> run);

std::vector<Command> cardCommands();    // cli_site_cards.cpp: list, add, show, edit
std::vector<Command> journalCommands(); // cli_site_journal.cpp: journal, export, check
std::vector<Command> bookCommands();    // cli_site_book.cpp: init-server, sync, backup
std::vector<Command> verifyCommands();  // cli_site_verify.cpp: verify

} // namespace ppkop::cli::site
