#pragma once

#include "book/book_types.h"

#include <QByteArray>
#include <QString>

// The journal as a CSV table for a spreadsheet: RFC 4180 (commas, fields quoted where they must be, CRLF
// between records), UTF-8 with a byte order mark so that LibreOffice and Excel take it as UTF-8. One row
// per entry; the window's export and ppkop-cli's both write it through these.
namespace ppkop::book {

class SiteBook;

// The header record and one entry's record, each ending with CRLF. `previous`: the entry before it in
// the journal, for the note on an entry made before it (outOfOrderNote()).
QString csvHeader();
QString csvRow(const JournalEntry& entry, const JournalEntry* previous = nullptr);
// One field, quoted when it holds a comma, a quote or a line break (its quotes doubled); one that
// begins with =, +, -, @, a tab or a CR gets an apostrophe before it, so that no spreadsheet takes it
// for a formula.
QString csvField(const QString& text);
// The entry's changed options in one text, one option a line: "page / option: before → after".
QString changesSummary(const std::vector<OptionChange>& changes);

// The journal goes by the entries' numbers, the order in which the book took them. An entry made offline
// waits in an installer's outbox and takes its number when it is sent, so that its own time can be
// earlier than that of the entry before it (`previous`, number seq - 1). Such an entry's note says so
// and why; empty for an entry in time order, or when `previous` is not the one before it.
QString outOfOrderNote(const JournalEntry& entry, const JournalEntry& previous);
// "РОЛЬ, получена ВРЕМЯ" of an entry stored on a team book's server; empty for one that was not.
QString serverReceiptText(const JournalEntry& entry);

// The whole journal of a site, oldest entry first, read entry by entry from the book: the bytes of the
// file, byte order mark included. Empty with *error set when the book could not be read.
QByteArray journalCsv(SiteBook& book, qint64 siteId, BookError* error = nullptr);

} // namespace ppkop::book
