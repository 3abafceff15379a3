#include "keys/user_list_file.h"

#include "files/parameter_file.h"

#include <QStringEncoder>

namespace ppkop {

namespace {

// The converter marks a character the code page lacks with SUB (Ctrl-Z), which ends the text for
// readers of such files; "?" stands for it instead, as Windows' own conversion writes.
QByteArray toWindows1251(const QString& text) {
    QStringEncoder encoder("windows-1251");
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const QByteArray one = encoder.encode(QString::fromUcs4(&c, 1));
        bytes += (one == "\x1A" && c != U'\x1A') ? QByteArray("?") : one;
    }
    return bytes;
}

} // namespace

QByteArray encodeUserListFile(const QString& header, const QStringList& lines) {
    QByteArray file = toWindows1251(header);
    file += "\r\n\r\n";
    for (const QString& line : lines) {
        file += toWindows1251(line);
        file += "\r\n";
    }
    return file;
}

QString saveUserListFile(const QString& path, const QString& header, const QStringList& lines) {
    return saveFileReplacing(path, encodeUserListFile(header, lines));
}

} // namespace ppkop
