#pragma once

#include <QString>

// Texts of the device link, exactly as the installer sees them.
namespace ppkop::texts {

inline const QString CannotOpenPort = QStringLiteral("Невозможно открыть ");

} // namespace ppkop::texts
