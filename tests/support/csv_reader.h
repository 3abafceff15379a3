#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads CSV as RFC 4180 has it, strictly, for tests of what the program writes: records end with CRLF,
// a quoted field may hold commas, CRLF and doubled quotes. *wellFormed is false for anything else (a
// quote inside an unquoted field, a bare CR or LF outside quotes, an unfinished last record).
inline QList<QStringList> parseCsv(const QString& text, bool* wellFormed = nullptr) {
    bool ignored = true;
    if (!wellFormed) {
        wellFormed = &ignored;
    }
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    *wellFormed = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            *wellFormed = *wellFormed && field.isEmpty();
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            row << field;
            field.clear();
            rows << row;
            row.clear();
            ++i;
        } else {
            *wellFormed = *wellFormed && c != QLatin1Char('\r') && c != QLatin1Char('\n');
            field += c;
        }
    }
    *wellFormed = *wellFormed && !quoted && row.isEmpty() && field.isEmpty();
    return rows;
}
