/*
 * Write-protects a folder in the constructor, by mount or by mode, and undoes it in the
 * destructor.
 */
#include "read_only_folder.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString lastError(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// A private mount namespace for the calling thread, once: mounts made in it stay in it.
QString privateMountNamespace() {
    // The static runs this once per process and keeps its outcome, so later objects get the same
    // error or none.
    static const QString error = []() -> QString {
        if (::unshare(CLONE_NEWNS) != 0) {
            return lastError("unshare(CLONE_NEWNS)");
        }
        // The new namespace starts with the propagation of the old one; where "/" is shared,
        // mounts would spread back without this.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return lastError("mount --make-rprivate /");
        }
        return {};
    }();
    return error;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString& path) : path_(path) {
    const QByteArray native = QFile::encodeName(path);
    if (::geteuid() != 0) {
        if (::chmod(native.constData(), 0555) != 0) {
            error_ = lastError("chmod");
            return;
        }
        how_ = How::Mode;
        return;
    }
    error_ = privateMountNamespace();
    if (!error_.isEmpty()) {
        return;
    }
    if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0) {
        error_ = lastError("mount --bind");
        return;
    }
    // A second call is needed because the kernel ignores MS_RDONLY while it creates a bind mount.
    if (::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        error_ = lastError("mount -o remount,bind,ro");
        ::umount2(native.constData(), MNT_DETACH);
        return;
    }
    how_ = How::BindMount;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    const QByteArray native = QFile::encodeName(path_);
    // how_ is set only after full success, so a constructor that failed leaves nothing to undo
    // here.
    switch (how_) {
    case How::BindMount:
        ::umount2(native.constData(), MNT_DETACH);
        break;
    case How::Mode:
        ::chmod(native.constData(), 0755);
        break;
    case How::None:
        break;
    }
}
