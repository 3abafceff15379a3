#pragma once

#include <QByteArray>
#include <QString>

namespace ppkop {

// Writes a file so that nothing that was there is lost on a failure: a temporary file in the target's
// folder that replaces the target only when complete. Returns an empty string on success, otherwise
// the system's message.
QString saveFileReplacing(const QString& path, const QByteArray& bytes);

} // namespace ppkop
