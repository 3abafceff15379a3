/*
 * Finds out what a path names and reads a bounded part of it only if that is a regular file. On
 * Unix the read looks at the path, opens it, then looks again through the descriptor; both looks
 * write into the same result, so the later one stands and decides whether bytes are read.
 * Elsewhere Qt's file classes do the work after a single look at the path. A refusal is worded
 * from the kind found, other failures by the system or Qt.
 */
#include "common/regular_file.h"

#include "common/common_texts.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ppkop {

// The kinds without a name of their own share the text for Other. They are listed instead of
// caught by a default, so a compiler that checks switches can point out a kind added to the enum
// later.
QString fileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::Directory:
        return texts::KindDirectory;
    case FileKind::Fifo:
        return texts::KindFifo;
    case FileKind::CharDevice:
        return texts::KindCharDevice;
    case FileKind::BlockDevice:
        return texts::KindBlockDevice;
    case FileKind::Socket:
        return texts::KindSocket;
    case FileKind::Missing:
    case FileKind::Unknown:
    case FileKind::Regular:
    case FileKind::Other:
        break;
    }
    return texts::KindOther;
}

namespace {

#ifdef Q_OS_UNIX

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::Directory;
    }
    if (S_ISFIFO(mode)) {
        return FileKind::Fifo;
    }
    if (S_ISCHR(mode)) {
        return FileKind::CharDevice;
    }
    if (S_ISBLK(mode)) {
        return FileKind::BlockDevice;
    }
    if (S_ISSOCK(mode)) {
        return FileKind::Socket;
    }
    return FileKind::Other;
}

// Only ENOENT proves that nothing is there, and a dangling link gives it too. Any other failure,
// such as ENOTDIR for "a/b" where "a" is a file, leaves the question open.
FileKind kindOfFailedLook(int err) {
    return err == ENOENT ? FileKind::Missing : FileKind::Unknown;
}

void noteLook(RegularFileRead& r, const struct stat& st) {
    r.kind = kindOf(st.st_mode);
    // Seconds are widened before the multiplication and nanoseconds are cut to whole milliseconds:
    // 10 s and 250999999 ns give 10250.
    r.lastModified =
        QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    r.device = quint64(st.st_dev);
    r.inode = quint64(st.st_ino);
}

// Closes the descriptor on every way out.
struct Descriptor {
    // Negative when the opening failed, and then there is nothing to close. A copy of this struct
    // would close the same number twice, so it is only built in place.
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

#endif

} // namespace

QString notRegularFileReason(FileKind kind) {
    return texts::NotARegularFile.arg(fileKindName(kind));
}

QString notReplacedReason(FileKind kind) {
    return texts::NotARegularFileNotReplaced.arg(fileKindName(kind));
}

#ifdef Q_OS_UNIX

FileKind fileKindAt(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return kindOfFailedLook(errno);
    }
    return kindOf(st.st_mode);
}

RegularFileRead readRegularFile(const QString& path, qsizetype maxBytes) {
    RegularFileRead r;
    const QByteArray native = QFile::encodeName(path);
    // A look first, so that a device is never opened at all (opening a serial device raises its modem
    // lines); what decides is the look at the opened descriptor below.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        // Kept at once, since later calls may change errno before both the kind and the message
        // are made from it.
        const int err = errno;
        r.kind = kindOfFailedLook(err);
        r.error = qt_error_string(err);
        return r;
    }
    noteLook(r, st);
    if (r.kind != FileKind::Regular) {
        r.error = notRegularFileReason(r.kind);
        return r;
    }
    // O_NONBLOCK: if a pipe has taken the file's place since the look, the opening returns at once
    // instead of waiting for a writer.
    const Descriptor file{::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        r.error = qt_error_string(errno);
        return r;
    }
    // Asks about the open descriptor, not the name, so a file swapped in under that name cannot
    // change the answer.
    if (::fstat(file.fd, &st) != 0) {
        r.error = qt_error_string(errno);
        return r;
    }
    noteLook(r, st);
    if (r.kind != FileKind::Regular) {
        r.error = notRegularFileReason(r.kind);
        return r;
    }
    // A regular file, read as one: nothing here waits.
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    // The whole bound is allocated up front, however short the file is. A negative bound counts as
    // 0: the loop is skipped and the read succeeds with no bytes.
    r.bytes.resize(std::max<qsizetype>(maxBytes, 0));
    qsizetype got = 0;
    // One read may return less than asked, so it goes on until the bound or the end. With a bound
    // of 10 and a file of 4 bytes, the first read gives 4, the second 0, and the buffer is cut to
    // 4.
    while (got < r.bytes.size()) {
        const ssize_t n = ::read(file.fd, r.bytes.data() + got, size_t(r.bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            r.error = qt_error_string(errno);
            // A partial read is dropped, so bytes never come together with an error.
            r.bytes.clear();
            return r;
        }
        if (n == 0) {
            break;
        }
        got += qsizetype(n);
    }
    r.bytes.truncate(got);
    return r;
}

#else

FileKind fileKindAt(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return FileKind::Missing;
    }
    if (info.isDir()) {
        return FileKind::Directory;
    }
    return info.isFile() ? FileKind::Regular : FileKind::Other;
}

RegularFileRead readRegularFile(const QString& path, qsizetype maxBytes) {
    RegularFileRead r;
    r.kind = fileKindAt(path);
    // Missing passes this test on purpose: the failed opening below then supplies the reason.
    if (isOtherThanAFile(r.kind)) {
        r.error = notRegularFileReason(r.kind);
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = file.errorString();
        return r;
    }
    r.lastModified = QFileInfo(file).lastModified();
    r.bytes = file.read(std::max<qsizetype>(maxBytes, 0));
    // An empty result from read may mean an empty file or a failure; only the error state tells
    // them apart.
    if (file.error() != QFileDevice::NoError) {
        r.error = file.errorString();
        r.bytes.clear();
    }
    return r;
}

#endif

} // namespace ppkop
