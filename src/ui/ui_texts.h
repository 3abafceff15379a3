#pragma once

#include <QString>

// Texts of the widgets every subsystem shares, exactly as the installer sees them.
namespace ppkop::texts {

inline const QString ErrorCaption = QStringLiteral("Ошибка");
// The title of a message box that has none of its own; without it the window system would show the
// name of the executable there.
inline const QString ProgramTitle = QStringLiteral("Программа конфигурирования ППКОП");

} // namespace ppkop::texts
