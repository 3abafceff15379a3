#pragma once

#include "book/book_writer.h"
#include "cli/exit_codes.h"
#include "cli/panel_link.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonObject>
#include <memory>
#include <optional>

// The site book as ppkop-cli uses it: opened on the book's own thread (so the link's tick never waits on
// the disk), with the journal of a panel command's site (--site).
namespace ppkop::cli {

const QCommandLineOption& siteOption(); // --site NAME of read, write and verify

// The book's location: --book, else PPKOP_BOOK, else the program's data folder. A file path or a
// server's postgresql:// address.
QString bookLocation(const QCommandLineParser& p);
// The location as the installer is shown it: a file in the system's own separators, an address as given.
QString bookName(const QString& location);

// The book named by --book (or PPKOP_BOOK, or the program's data folder), opened; a book that cannot be
// used is told about (exit code 5).
std::unique_ptr<book::BookWriter> openBook(const QCommandLineParser& p, ExitCode* failed);

// Exit code of a failure of the book: a name taken or not found is the command line's (2), a team book's
// server that cannot be reached where only it will do 6, anything else the book's (5).
ExitCode bookFailureCode(const book::BookError& e);

// A team book's local copy standing in for its server: what the installer is told (why, and how old the
// copy is), and the same for --json.
struct StaleCopy {
    QString text;
    QJsonObject json;
};
std::optional<StaleCopy> staleCopy(book::BookWriter& book);

// The journal of the site a panel command was given with --site. Opened before the panel is touched:
// a site that is not in the book, or a book that cannot be opened, stops the command there. Every
// outcome of the panel operation is then journalled; an entry that cannot be stored is told on standard
// error and leaves the command's own output and exit status as they are.
class SiteJournal {
public:
    // Nothing when there is no --site or the site was found; otherwise the exit code, told.
    std::optional<ExitCode> open(const QCommandLineParser& p);
    bool active() const { return writer_ != nullptr; }
    // The link to the site's panel at its card's address, for a command given no --port; a card without
    // one is the command line's fault (told with the site's name).
    PanelLink::Settings panelSettings(const QCommandLineParser& p) const;

    // An entry of this command's operation, with the link's port and device and the result of `code`.
    book::JournalEntry entry(book::Operation operation, const PanelLink& link, ExitCode code,
                             const QString& reason = {}) const;
    // Stores the record and waits for the answer (Ctrl+C meanwhile: stored, or queued for a server that
    // keeps it waiting, then the command ends as interrupted). Returns what --json reports:
    // {"stored": …, …}. `panel`: a read's or a write's record whose images are the panel's
    // (BookWriter::submitPanel).
    QJsonObject store(book::BookRecord record, bool panel = false);

private:
    std::unique_ptr<book::BookWriter> writer_;
    book::SiteCard site_;
};

} // namespace ppkop::cli
