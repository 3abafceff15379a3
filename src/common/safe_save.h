#pragma once

#include <QByteArray>
#include <QString>

namespace ppkop {

// Writes a file so that nothing that was there is lost on a failure: a temporary file in the target's
// folder that replaces the target only when complete. An existing target that is not a regular file
// (followed through links) is refused and left as it is. Returns an empty string on success, otherwise
// the reason: the system's message, or the refusal's.
// With OwnerOnly the file ends up readable and writable by its owner alone (0600), whatever was there:
// for what holds the site book's contents.
enum class FileAccess { AsUsual, OwnerOnly };
QString saveFileReplacing(const QString& path, const QByteArray& bytes,
                          FileAccess access = FileAccess::AsUsual);

} // namespace ppkop
