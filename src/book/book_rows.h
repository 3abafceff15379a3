#pragma once

#include "book/book_schema.h"
#include "book/book_types.h"
#include "book/site_book.h"

#include <QSqlQuery>
#include <QVariant>

class QSqlQuery;

// How the book's rows become values and back, shared by the parts of SiteBook.
namespace ppkop::book::detail {

// A text column never holds NULL: an empty text is stored as one.
QVariant textValue(const QString& text);
BookError error(BookError::Kind kind, const QString& text);
SiteCard cardFrom(const QSqlQuery& q);                   // the columns of sql::SiteColumns
JournalEntry entryFrom(const QSqlQuery& q);              // the columns of sql::JournalColumns
void bindEntry(QSqlQuery& q, const JournalEntry& entry); // the values of sql::JournalInsert
QString newConnectionName(const char* what);
QString driverFor(Engine engine);

} // namespace ppkop::book::detail

namespace ppkop::book {

template <typename Read>
auto SiteBook::fetchOne(QSqlQuery& query, BookError* err, Read read) -> std::optional<decltype(read(query))> {
    if (BookError e = run(query)) {
        if (err) {
            *err = e;
        }
        return std::nullopt;
    }
    if (query.next()) {
        return read(query);
    }
    return std::nullopt;
}

} // namespace ppkop::book
