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
