#include "keys/user_list_file.h"

#include "common/safe_save.h"
#include "files/windows1251.h"
#include "keys/keys_texts.h"
#include "keys/user_table.h"

namespace ppkop {

namespace {

QString userListText(const QString& header, const QStringList& lines) {
    // Readers of the file count its lines, so no text may bring a line break of its own.
    QString text = oneLine(header) + QStringLiteral("\r\n\r\n");
    for (const QString& line : lines) {
        text += oneLine(line) + QStringLiteral("\r\n");
    }
    return text;
}

} // namespace

std::optional<QByteArray> encodeUserListFile(const QString& header, const QStringList& lines) {
    return encodeWindows1251(userListText(header, lines));
}

QList<char32_t> userListFileLosses(const QString& header, const QStringList& lines) {
    return charactersOutsideWindows1251(userListText(header, lines));
}

QString saveUserListFile(const QString& path, const QString& header, const QStringList& lines) {
    const std::optional<QByteArray> file = encodeUserListFile(header, lines);
    if (!file) {
        return texts::ExportConverterMissing;
    }
    return saveFileReplacing(path, *file);
}

} // namespace ppkop
