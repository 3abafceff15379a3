/*
 * Turns journal entries into CSV text, and words the notes on time order and server receipt that
 * the paper sheet and the journal window show too. journalCsv() walks the book, keeps the entry
 * just visited and hands it with the next one to csvRow(), which gathers the fields in column
 * order; record() then passes each through csvField() and ends the line. The caller gets the bytes
 * and writes the file itself.
 */
#include "book/journal_export.h"

#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/site_book.h"

#include <QStringList>
#include <optional>

namespace ppkop::book {

namespace {

const QString RecordEnd = QStringLiteral("\r\n");

QString record(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& f : fields) {
        quoted << csvField(f);
    }
    return quoted.join(QLatin1Char(',')) + RecordEnd;
}

} // namespace

QString csvField(const QString& text) {
    static const QString special = QStringLiteral(",\"\r\n");
    // A spreadsheet takes a cell that begins like a formula (=, +, -, @; a tab or CR before them does
    // not stop it) for one and runs it: whatever an installer typed into a card or a file's name would
    // run on whoever opens the export. A leading apostrophe keeps it text, the usual way.
    static const QString formula = QStringLiteral("=+-@\t\r");
    QString out = text;
    if (!out.isEmpty() && formula.contains(out.front())) {
        // Done before the quoting below, so that the apostrophe lands inside the quotes: -5,2
        // becomes '-5,2 and, as it holds a comma, leaves as "'-5,2".
        out.prepend(QLatin1Char('\''));
    }
    bool quote = false;
    for (QChar c : out) {
        if (special.contains(c)) {
            quote = true;
            break;
        }
    }
    if (!quote) {
        return out;
    }
    // Inner quotes are doubled before the outer ones are added, or those would be doubled too: 3"
    // pipe becomes "3"" pipe".
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString changesSummary(const std::vector<OptionChange>& changes) {
    QStringList lines;
    for (const OptionChange& c : changes) {
        lines << texts::JournalChange.arg(c.page, c.option, c.before, c.after);
    }
    return lines.join(QLatin1Char('\n'));
}

QString csvHeader() {
    return record(texts::JournalCsvColumns);
}

// The fields must stand in the order of texts::JournalCsvColumns, which heads them. A negative
// variant gives an empty cell while 0 is written, and the receipt time is given only with a server
// role.
QString csvRow(const JournalEntry& e, const JournalEntry* previous) {
    // UTC, in a form spreadsheets read as a date and time.
    const auto utc = [](const QDateTime& t) {
        return t.isValid() ? t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    };
    return record({QString::number(e.seq), utc(e.at), e.osUser, e.host, programName(e.program),
                   operationName(e.operation), e.subject, e.port, e.device, resultName(e.result), e.reason,
                   e.variant < 0 ? QString() : QString::number(e.variant), imageText(e.before),
                   imageText(e.after), changesSummary(e.changes), e.prevDigest, e.digest, e.serverRole,
                   e.serverRole.isEmpty() ? QString() : utc(e.receivedAt),
                   previous ? outOfOrderNote(e, *previous) : QString()});
}

QString outOfOrderNote(const JournalEntry& e, const JournalEntry& previous) {
    // Entry 42 made at 09:30 after entry 41 made at 10:00 gets a note; equal times do not, nor
    // does a gap in the numbers or an invalid time.
    if (previous.seq != e.seq - 1 || !e.at.isValid() || !previous.at.isValid() || e.at >= previous.at) {
        return {};
    }
    const auto local = [](const QDateTime& t) {
        return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    };
    if (!e.serverRole.isEmpty() && e.receivedAt.isValid()) {
        return texts::JournalSentLater.arg(QString::number(previous.seq), local(e.at), local(e.receivedAt));
    }
    return texts::JournalMadeEarlier.arg(QString::number(previous.seq), local(e.at), local(previous.at));
}

QString serverReceiptText(const JournalEntry& e) {
    if (e.serverRole.isEmpty()) {
        return {};
    }
    return texts::JournalServerReceipt.arg(
        e.serverRole, e.receivedAt.isValid()
                          ? e.receivedAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                          : QString());
}

QByteArray journalCsv(SiteBook& book, qint64 siteId, BookError* error) {
    QByteArray out("\xEF\xBB\xBF");
    out += csvHeader().toUtf8();
    std::optional<JournalEntry> previous;
    const BookError e = book.forEachEntry(siteId, [&out, &previous](const JournalEntry& entry) {
        // The row is made before previous is replaced, so that it is compared with the entry
        // before it and not with itself.
        out += csvRow(entry, previous ? &*previous : nullptr).toUtf8();
        previous = entry;
        return true;
    });
    if (error) {
        *error = e;
    }
    // A walk that failed midway drops the rows gathered so far, so that a cut-off table is not
    // taken for a whole one.
    return e ? QByteArray() : out;
}

} // namespace ppkop::book
