#include "common/safe_save.h"

#include "common/regular_file.h"

#include <QSaveFile>

namespace ppkop {

QString saveFileReplacing(const QString& path, const QByteArray& bytes, FileAccess access) {
    // Only a file is replaced: the rename at the end would put a file in place of a pipe, a device (root
    // saving onto /dev/null would replace the system's) or anything else of that name. A link to a file
    // is written through, as QSaveFile does: the link stays, the file it leads to gets the new contents.
    if (const FileKind kind = fileKindAt(path); isOtherThanAFile(kind)) {
        return notReplacedReason(kind);
    }
    QSaveFile file(path);
    // Never fall back to writing the target in place: that is the damage this write exists to avoid.
    file.setDirectWriteFallback(false);
    // Unbuffered, so that a failed write (a full disk) is seen here: QSaveFile does not notice a write
    // that fails only when its buffer is flushed on commit, and would put an empty file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return file.errorString();
    }
    // The temporary file is the one renamed over the target: its permissions are the result's.
    if (access == FileAccess::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return {};
}

} // namespace ppkop
