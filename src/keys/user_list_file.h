#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The user list as a text file: the header line, an empty line and the list's lines, Windows-1251 with
// CR LF after every line. Characters that Windows-1251 lacks come out as "?" (the installer is asked
// first, see userListFileLosses()); a line break inside the header or a line comes out as a space, so
// the file always has its lines where readers expect them.
namespace ppkop {

// Empty when the Windows-1251 converter is missing.
std::optional<QByteArray> encodeUserListFile(const QString& header, const QStringList& lines);

// The characters of the header and the lines that the file cannot keep and would hold as "?", each
// once, in the order they first appear; none without the converter.
QList<char32_t> userListFileLosses(const QString& header, const QStringList& lines);

// Writes the file through a temporary file that replaces `path` only when complete, so a failure
// leaves an existing file as it was. Returns an empty string on success, else the system's message, or
// the missing converter's before anything is written.
QString saveUserListFile(const QString& path, const QString& header, const QStringList& lines);

} // namespace ppkop
