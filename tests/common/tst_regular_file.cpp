// Reading a file that must be a regular file: whatever a path names instead (a pipe without a writer,
// a device, a folder, a socket) is refused at once and never opened to wait on; a file is read up to
// the caller's bound.
#include "common/regular_file.h"
#include "pty_pair.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ppkop;

Q_DECLARE_METATYPE(ppkop::FileKind)

namespace {

// Makes `what` at `path`: "file" (ten bytes), "fifo", "folder", "socket", "device" (a link to a
// pseudo-terminal's device node, whose master `pty` holds), "link" (to a ten-byte file), "nothing".
bool make(const QString& what, const QString& path, const PtyPair& pty) {
    const QByteArray native = QFile::encodeName(path);
    if (what == QLatin1String("file") || what == QLatin1String("link")) {
        const QString file = what == QLatin1String("file") ? path : path + QStringLiteral(".target");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write("0123456789") != 10) {
            return false;
        }
        f.close();
        return what == QLatin1String("file") || QFile::link(file, path);
    }
    if (what == QLatin1String("fifo")) {
        return ::mkfifo(native.constData(), 0600) == 0;
    }
    if (what == QLatin1String("folder")) {
        return QDir().mkdir(path);
    }
    if (what == QLatin1String("socket")) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(native.size()) >= sizeof address.sun_path) {
            return false;
        }
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }
    if (what == QLatin1String("device")) {
        return pty.isValid() && QFile::link(pty.slavePath(), path);
    }
    return what == QLatin1String("nothing");
}

// Counts the openings of a file (a device node included) from the moment it is made.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) {
            ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
        }
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool valid() const { return fd_ >= 0; }
    int openings() const {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                count += (event->mask & IN_OPEN) ? 1 : 0;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_;
};

} // namespace

class TestRegularFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whatAPathNames_data();
    void whatAPathNames();
    void readsNoMoreThanTheBound();
};

void TestRegularFile::whatAPathNames_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<QString>("reason"); // the refusal; empty when read, "system" for the system's message
    QTest::newRow("a file") << QStringLiteral("file") << FileKind::Regular << QString();
    QTest::newRow("a link to a file") << QStringLiteral("link") << FileKind::Regular << QString();
    QTest::newRow("nothing") << QStringLiteral("nothing") << FileKind::Missing << QStringLiteral("system");
    QTest::newRow("a pipe without a writer") << QStringLiteral("fifo") << FileKind::Fifo
                                             << QStringLiteral("Это не обычный файл, а именованный канал.");
    QTest::newRow("a folder") << QStringLiteral("folder") << FileKind::Directory
                              << QStringLiteral("Это не обычный файл, а папка.");
    QTest::newRow("a socket") << QStringLiteral("socket") << FileKind::Socket
                              << QStringLiteral("Это не обычный файл, а сокет.");
    QTest::newRow("a link to a terminal device")
        << QStringLiteral("device") << FileKind::CharDevice
        << QStringLiteral("Это не обычный файл, а символьное устройство.");
}

void TestRegularFile::whatAPathNames() {
    QFETCH(QString, what);
    QFETCH(FileKind, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    PtyPair pty;
    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(make(what, path, pty));

    const OpenWatch watch(pty.slavePath());
    QVERIFY(watch.valid());
    QCOMPARE(fileKindAt(path), kind);
    const RegularFileRead r = readRegularFile(path, 100);
    QCOMPARE(r.kind, kind);
    if (reason.isEmpty()) {
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.bytes, QByteArray("0123456789"));
        QVERIFY(r.lastModified.isValid());
    } else {
        QVERIFY(!r.ok());
        QVERIFY(r.bytes.isEmpty());
        QCOMPARE(r.error, reason == QLatin1String("system") ? qt_error_string(ENOENT) : reason);
    }
    // A device is not even opened: opening a serial port would raise its modem lines.
    QCOMPARE(watch.openings(), 0);
}

void TestRegularFile::readsNoMoreThanTheBound() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(QByteArray(5000, 'a') + QByteArray(5000, 'b')) == 10000);
    }
    QCOMPARE(readRegularFile(path, 5001).bytes, QByteArray(5000, 'a') + 'b');
    QCOMPARE(readRegularFile(path, 20000).bytes.size(), 10000);
    // A gigabyte (sparse: no disk used) yields the bound and no more.
    QVERIFY(::truncate(QFile::encodeName(path).constData(), off_t(1) << 30) == 0);
    const RegularFileRead r = readRegularFile(path, 4096);
    QVERIFY(r.ok());
    QCOMPARE(r.bytes.size(), 4096);
}

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regular_file.moc"
