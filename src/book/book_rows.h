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
// The values of sql::JournalInsert: the texts the entry is digested by.
void bindStored(QSqlQuery& q, qint64 siteId, const StoredEntry& entry);
// The columns of sql::JournalStoredColumns as stored; what is not of its column's kind (a number stored as
// text, bytes for a text) told in *fault.
StoredEntry storedFrom(const QSqlQuery& q, QString* fault);
// A column of a row read as stored: its text, or its number; false when it is not of that kind.
bool storedText(const QVariant& value, QString* text);
bool storedNumber(const QVariant& value, qint64* number);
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
