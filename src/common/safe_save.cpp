#include "common/safe_save.h"

#include <QSaveFile>

namespace ppkop {

QString saveFileReplacing(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Never fall back to writing the target in place: that is the damage this write exists to avoid.
    file.setDirectWriteFallback(false);
    // Unbuffered, so that a failed write (a full disk) is seen here: QSaveFile does not notice a write
    // that fails only when its buffer is flushed on commit, and would put an empty file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return file.errorString();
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
