/*
 * Puts error messages of the system and of Qt into Russian, with one table keyed by errno number
 * behind both functions. One goes from a number straight to its text. The other gets a finished
 * message, asks strerror how each listed error is worded at the moment, and swaps that wording
 * wherever it occurs, so the English system messages need no table of their own.
 */
#include "common/system_text.h"

#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <utility>

namespace ppkop {

namespace {

struct KnownError {
    int error;
    const char* russian;
};

// The errors a file, a folder, a port or a book meets, as the installer is told them.
constexpr KnownError knownErrors[] = {
    {ENOENT, "нет такого файла или папки"},
    {EACCES, "нет доступа"},
    {EPERM, "операция не разрешена"},
    {EEXIST, "файл уже существует"},
    {EISDIR, "это папка"},
    {ENOTDIR, "часть пути — не папка"},
    {ENOSPC, "нет места на диске"},
    {EROFS, "файловая система только для чтения"},
    {ELOOP, "ссылки ведут по кругу (или их слишком много)"},
    {ENAMETOOLONG, "слишком длинное имя"},
    {EBUSY, "устройство или ресурс занят"},
    {ENODEV, "нет такого устройства"},
    {ENXIO, "нет такого устройства или адреса"},
    {EIO, "ошибка ввода-вывода"},
    {EMFILE, "открыто слишком много файлов"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {ETXTBSY, "файл занят"},
    {EFBIG, "файл слишком велик"},
    {EDQUOT, "превышена дисковая квота"},
    {EXDEV, "ссылка между разными файловыми системами"},
    {EINVAL, "недопустимый аргумент"},
    {EAGAIN, "ресурс временно недоступен"},
    {EPIPE, "канал закрыт"},
    {EBADF, "неверный дескриптор файла"},
};

} // namespace

// An error outside the table keeps the C library's wording, decoded from the locale's encoding, so
// its language depends on the locale.
QString systemErrorText(int error) {
    for (const KnownError& k : knownErrors) {
        if (k.error == error) {
            return QString::fromUtf8(k.russian);
        }
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

// Works on its own copy of the text and replaces parts of it, so a path or a number around a known
// phrase stays: "Unknown error 999" becomes "неизвестная ошибка 999".
QString russianSystemText(QString text) {
    // Qt's own phrases first: some hold a system message of their own.
    static const std::pair<QRegularExpression, QString> qtPhrases[] = {
        {QRegularExpression(QStringLiteral("Existing file (.*) is not writable")),
         QStringLiteral("файл \\1 есть, но записать в него нельзя")},
        {QRegularExpression(QStringLiteral("Permission error while locking the device")),
         QStringLiteral("нет прав, чтобы занять устройство (файл блокировки)")},
        {QRegularExpression(QStringLiteral("Permission error while opening the device")),
         QStringLiteral("нет доступа к устройству")},
        {QRegularExpression(QStringLiteral("The device is already opened")),
         QStringLiteral("устройство уже открыто")},
        {QRegularExpression(QStringLiteral("Filename refers to a directory")), QStringLiteral("это папка")},
        {QRegularExpression(QStringLiteral("No file engine available or engine does not support "
                                           "UnMapExtension")),
         QStringLiteral("файл недоступен")},
        {QRegularExpression(QStringLiteral("Unknown error")), QStringLiteral("неизвестная ошибка")},
    };
    // The \1 in a replacement carries over what the pattern captured: "Existing file /a/b is not
    // writable" keeps /a/b in the Russian sentence.
    for (const auto& [english, russian] : qtPhrases) {
        text.replace(english, russian);
    }
    for (const KnownError& k : knownErrors) {
        const QString english = QString::fromLocal8Bit(std::strerror(k.error));
        // An empty search string would match between all characters and fill the text with
        // insertions. Wording that is already the Russian one needs no replacing.
        if (!english.isEmpty() && english != QString::fromUtf8(k.russian)) {
            text.replace(english, QString::fromUtf8(k.russian));
        }
    }
    return text;
}

} // namespace ppkop
