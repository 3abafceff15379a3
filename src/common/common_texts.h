#pragma once

#include <QString>

// Texts of the helpers every subsystem uses, exactly as the installer sees them: the reason after the
// caller's own "cannot read" or "not saved" words.
namespace ppkop::texts {

inline const QString NotARegularFile = QStringLiteral("Это не обычный файл, а %1.");
inline const QString NotARegularFileNotReplaced = QStringLiteral("Это не обычный файл, а %1: он не заменён.");
inline const QString KindDirectory = QStringLiteral("папка");
inline const QString KindFifo = QStringLiteral("именованный канал");
inline const QString KindCharDevice = QStringLiteral("символьное устройство");
inline const QString KindBlockDevice = QStringLiteral("блочное устройство");
inline const QString KindSocket = QStringLiteral("сокет");
inline const QString KindOther = QStringLiteral("объект особого типа");

// Something at a name where a new file is to be made: nothing there is replaced.
inline const QString InTheWayFile = QStringLiteral("такой файл уже есть");
inline const QString InTheWayLink = QStringLiteral("там символическая ссылка (на «%1»)");
inline const QString InTheWayLinkNowhere = QStringLiteral("там символическая ссылка на несуществующий «%1»");
inline const QString InTheWayOther = QStringLiteral("там %1");

} // namespace ppkop::texts

// The programs' command lines (command_line_text.h).
namespace ppkop::texts {

inline const QString UnknownOption = QStringLiteral("Неизвестный параметр: %1");
inline const QString UnknownOptions = QStringLiteral("Неизвестные параметры: %1");
inline const QString MissingOptionValue = QStringLiteral("не указано значение параметра %1");
inline const QString UnexpectedOptionValue = QStringLiteral("параметр %1 не принимает значения");
inline const QString EmptyPath = QStringLiteral("%1: пустой путь (ожидается имя файла или папки)");
inline const QString KindRegularFile = QStringLiteral("файл");
inline const QString PortFolderNotAFolder = QStringLiteral("--port-dir: %1 — не папка, а %2");
// Arguments and locales not in UTF-8 (argument_encoding.h).
inline const QString ArgumentNumber = QStringLiteral("аргумент %1");
inline const QString ArgumentOfOption = QStringLiteral("аргумент %1 (значение %2)");
inline const QString ArgumentNotUtf8 = QStringLiteral(
    "%1 не в кодировке UTF-8: «%2» (байты вне UTF-8 показаны как \\xHH). Текст и имена файлов "
    "принимаются только в UTF-8; файл с именем в другой кодировке переименуйте (например, convmv).");
inline const QString LocaleNotUtf8 =
    QStringLiteral("%1 работает только в кодировке UTF-8, а в системе выбрана %2: запустите программу с "
                   "LC_ALL=C.UTF-8 (или ru_RU.UTF-8).");
inline const QString UsageHeading = QStringLiteral("Использование: %1 %2");
inline const QString OptionsHeading = QStringLiteral("Параметры:");
inline const QString ArgumentsHeading = QStringLiteral("Аргументы:");

} // namespace ppkop::texts
