/*
 * Creates files, moves them to their final names without replacing anything, and clears leftovers
 * of interrupted work. A file in the making is created exclusively and locked through its
 * descriptor; renameNoReplace() then gives it its name. The lock is what removeAbandonedParts()
 * goes by on Unix: a part file still locked is being written, and one that can be locked is
 * abandoned. whatIsInTheWay() supplies the reason when a name is taken. The second half gives the
 * same functions for systems other than Unix, where locking and clearing do nothing.
 */
#include "common/new_file.h"

#include "common/common_texts.h"
#include "common/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace ppkop {

#ifdef Q_OS_UNIX

QString whatIsInTheWay(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // lstat() looks at the name itself, so a dangling link counts as present. Empty means nothing
    // is there; any other failure, such as a folder that may not be searched, gives the system's
    // reason.
    if (::lstat(native.constData(), &st) != 0) {
        return errno == ENOENT ? QString() : qt_error_string(errno);
    }
    if (S_ISLNK(st.st_mode)) {
        const QString target = QFileInfo(path).symLinkTarget();
        // exists() follows the link, unlike lstat() above, and so tells a link with a target from
        // one leading nowhere.
        return QFileInfo::exists(path) ? texts::InTheWayLink.arg(target)
                                       : texts::InTheWayLinkNowhere.arg(target);
    }
    if (S_ISREG(st.st_mode)) {
        return texts::InTheWayFile;
    }
    return texts::InTheWayOther.arg(fileKindName(fileKindAt(path)));
}

int createPrivateFile(const QString& path, QString* error) {
    // O_EXCL makes the check and the creation one step: an existing name, even a dangling link,
    // fails with EEXIST and is never opened or cut short.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        // errno is saved above because the look at the path can change it. If the obstacle has
        // gone by then, `there` is empty and the saved error is told.
        const QString there = err == EEXIST ? whatIsInTheWay(path) : QString();
        *error = there.isEmpty() ? qt_error_string(err) : there;
        return -1;
    }
    // The mode asked for is cut by the umask, never widened: 0600 or less. Make it exactly 0600.
    ::fchmod(fd, 0600);
    return fd;
}

void closeFile(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool lockAsInTheMaking(int fd) {
    // LOCK_NB makes this return at once when another open of the file holds the lock. The kernel
    // drops the lock when the last descriptor of this open closes, also when the process dies, so
    // a crash leaves the part free to be cleared.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void removeAbandonedParts(const QString& target) {
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    static const QRegularExpression part(QStringLiteral("^\\.part-[0-9a-f]{8}$"));
    const QString prefix = info.fileName();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // The target's name is compared as plain text and only the rest by pattern, so dots in it
        // need no escaping: for "a.db", "a.db.part-0123abcd" qualifies and "a.db.part-123" does
        // not.
        if (!name.startsWith(prefix) || !part.match(name.mid(prefix.size())).hasMatch()) {
            continue;
        }
        const QString path = folder.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        // O_NONBLOCK keeps a named pipe from stalling the open, and O_NOFOLLOW refuses a link. The
        // checks below then use the descriptor, and isSameFile() runs after the lock is taken,
        // since the name may have passed to another file in between.
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        // Only this user's own regular files, and only those nobody is making any more.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && isSameFile(fd, path)) {
            ::unlink(QFile::encodeName(path + QStringLiteral("-journal")).constData());
            ::unlink(native.constData());
        }
        ::close(fd);
    }
}

bool isSameFile(int fd, const QString& path) {
    struct stat open {};
    struct stat named {};
    // Device and inode together identify a file. lstat() makes a link at the path count as
    // different even when it leads to the open file.
    return ::fstat(fd, &open) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

QString renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // EINVAL and ENOSYS mean that the file system or the kernel lacks the flag, so the link() way
    // below is tried; any other error is final.
    if (errno != EINVAL && errno != ENOSYS) {
        const int err = errno;
        const QString there = err == EEXIST ? whatIsInTheWay(to) : QString();
        return there.isEmpty() ? qt_error_string(err) : there;
    }
#endif
    // A file system without the flag: a second name for the file, made only where none is, then the
    // first name removed. link() never follows a link at the new name.
    if (::link(a.constData(), b.constData()) != 0) {
        const int err = errno;
        const QString there = err == EEXIST ? whatIsInTheWay(to) : QString();
        return there.isEmpty() ? qt_error_string(err) : there;
    }
    ::unlink(a.constData());
    return {};
}

#else

QString whatIsInTheWay(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return info.exists() ? texts::InTheWayLink.arg(info.symLinkTarget())
                             : texts::InTheWayLinkNowhere.arg(info.symLinkTarget());
    }
    if (!info.exists()) {
        return {};
    }
    return info.isFile() ? texts::InTheWayFile : texts::InTheWayOther.arg(fileKindName(fileKindAt(path)));
}

void closeFile(int fd) {
    if (fd >= 0) {
        ::_close(fd);
    }
}

bool lockAsInTheMaking(int) {
    return true; // a file open here cannot be removed by anyone else meanwhile
}

void removeAbandonedParts(const QString&) {}

bool isSameFile(int, const QString& path) {
    // The descriptor is not consulted here: any existing path that is not a link is accepted.
    return QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
}

int createPrivateFile(const QString& path, QString* error) {
    const int fd = ::_wopen(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                            _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        const QString there = whatIsInTheWay(path);
        *error = there.isEmpty() ? qt_error_string(errno) : there;
    }
    return fd;
}

QString renameNoReplace(const QString& from, const QString& to) {
    // Looking first gives the precise wording; QFile::rename() itself also refuses a name that
    // exists.
    if (const QString there = whatIsInTheWay(to); !there.isEmpty()) {
        return there;
    }
    QFile file(from);
    return file.rename(to) ? QString() : file.errorString();
}

#endif

} // namespace ppkop
