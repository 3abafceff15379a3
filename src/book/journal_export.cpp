#include "book/journal_export.h"

#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/site_book.h"

#include <QStringList>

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

QString csvRow(const JournalEntry& e) {
    // UTC, in a form spreadsheets read as a date and time.
    const QString at =
        e.at.isValid() ? e.at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    return record({QString::number(e.seq), at, e.osUser, e.host, programName(e.program),
                   operationName(e.operation), e.subject, e.port, e.device, resultName(e.result), e.reason,
                   e.variant < 0 ? QString() : QString::number(e.variant), imageText(e.before),
                   imageText(e.after), changesSummary(e.changes), e.prevDigest, e.digest});
}

QByteArray journalCsv(SiteBook& book, qint64 siteId, BookError* error) {
    QByteArray out("\xEF\xBB\xBF");
    out += csvHeader().toUtf8();
    const BookError e = book.forEachEntry(siteId, [&out](const JournalEntry& entry) {
        out += csvRow(entry).toUtf8();
        return true;
    });
    if (error) {
        *error = e;
    }
    return e ? QByteArray() : out;
}

} // namespace ppkop::book
