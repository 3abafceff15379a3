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

} // namespace ppkop::texts
