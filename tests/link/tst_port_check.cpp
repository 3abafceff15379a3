// Whether a port can be opened, on real objects: pseudo-terminals free and held by other openers,
// lock files of every kind in Qt Serial Port's lock folder (checked against Qt's own opening), paths that
// lead nowhere, and a user without permission (a child process that drops root).
#include "link/link_session.h"
#include "link/network_port.h"
#include "link/port_check.h"
#include "pty_pair.h"
#include "scoped_current_dir.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ppkop;

Q_DECLARE_METATYPE(ppkop::PortVerdictKind)

namespace {

// The slave side has been closed by everyone who opened it.
bool slaveClosed(const PtyPair& pty) {
    pollfd p{pty.masterFd(), POLLIN, 0};
    ::poll(&p, 1, 0);
    return (p.revents & POLLHUP) != 0;
}

// How a child process holds a device.
enum class Holding {
    Open,         // opened, nothing more
    Flock,        // opened and locked as our port locks it
    QtSerialPort, // opened by Qt Serial Port: its lock file, and TIOCEXCL
};

// A child process that holds `device` until the object goes.
class OtherOpener {
public:
    OtherOpener(const QString& device, Holding how) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            return;
        }
        const QByteArray path = QFile::encodeName(device);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]); // the parent's end: its going away releases the child too
            char ok = 'n';
            if (how == Holding::QtSerialPort) {
                // Left open at _exit: the lock file stays behind, as after a crash.
                auto* port = new QSerialPort(QString::fromLocal8Bit(path));
                ok = port->open(QIODevice::ReadWrite) ? 'y' : 'n';
            } else {
                const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                ok = (fd >= 0 && (how == Holding::Open || ::flock(fd, LOCK_EX | LOCK_NB) == 0)) ? 'y' : 'n';
            }
            [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
            char c;
            n = ::read(release_[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char ok = 'n';
        held_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~OtherOpener() {
        if (pid_ > 0) {
            ::close(release_[1]);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

// Runs checkPort(device) and a plain open() in a child that has given up root for `user`; returns
// "kind group user errno" as the child saw them, or an empty string when the child could not drop
// root.
QString verdictAsUser(const QString& device, const char* user) {
    const passwd* pw = ::getpwnam(user);
    if (!pw) {
        return {};
    }
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        QByteArray line;
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::getuid() == uid) {
            const PortVerdict v = checkPort(device, PortProbe::LookAndOpen);
            const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const int err = fd < 0 ? errno : 0;
            line = QByteArray::number(int(v.kind)) + ' ' + (v.group.isEmpty() ? "-" : v.group.toUtf8()) +
                   ' ' + v.user.toUtf8() + ' ' + QByteArray::number(err);
        }
        [[maybe_unused]] const ssize_t n = ::write(out[1], line.constData(), size_t(line.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray got;
    char buf[256];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
        got.append(buf, n);
    }
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return QString::fromUtf8(got);
}

// Qt Serial Port's lock file for a device, removed when the object goes whatever the test left there.
class LockFileSpot {
public:
    explicit LockFileSpot(const QString& device) : path_(qtSerialPortLockFile(device)) { remove(); }
    ~LockFileSpot() { remove(); }
    LockFileSpot(const LockFileSpot&) = delete;
    LockFileSpot& operator=(const LockFileSpot&) = delete;

    QString path() const { return path_; }
    void write(const QByteArray& bytes, int ageSeconds = 0) const {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
        age(ageSeconds);
    }
    void age(int seconds) const {
        if (seconds > 0) {
            QFile f(path_);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                                  QFileDevice::FileModificationTime));
        }
    }

private:
    void remove() const {
        if (!path_.isEmpty()) {
            ::unlink(QFile::encodeName(path_).constData());
            ::unlink(QFile::encodeName(path_ + QStringLiteral(".rmlock")).constData());
        }
    }
    QString path_;
};

// The pid of a process that has ended.
qint64 deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// This process's peak resident memory in kB since resetPeakMemory().
void resetPeakMemory() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}
qint64 peakMemoryKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

} // namespace

// Debian's ser2net in front of a pseudo-terminal: a real RFC 2217 far side on a local port.
class Ser2net {
public:
    static constexpr char Program[] = "/usr/sbin/ser2net";

    explicit Ser2net(const QString& device) {
        QTcpServer probe; // a port that is free now
        if (!probe.listen(QHostAddress::LocalHost)) {
            return;
        }
        port_ = probe.serverPort();
        probe.close();
        QFile config(dir_.filePath(QStringLiteral("ser2net.yaml")));
        if (!config.open(QIODevice::WriteOnly) ||
            config.write(QStringLiteral("connection: &panel\n"
                                        "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                                        "  connector: serialdev,%2,2400n81,local\n")
                             .arg(port_)
                             .arg(device)
                             .toUtf8()) < 0) {
            return;
        }
        config.close();
        // -n: in the foreground, a child of the test; -d: no syslog.
        process_.start(QLatin1String(Program),
                       {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
    }
    ~Ser2net() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    quint16 port() const { return port_; }
    // Listening on its port, as the kernel lists the socket (a connection to see it would open the
    // device and take ser2net's one client place for a while).
    bool listening() const {
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        if (port_ == 0 || !tcp.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray local = "0100007F:" + QByteArray::number(port_, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : tcp.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 3 && f.at(1) == local && f.at(3) == "0A") {
                return true;
            }
        }
        return false;
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

class TestPortCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freePseudoTerminalCanBeOpened();
    void heldPseudoTerminalIsInUse_data();
    void heldPseudoTerminalIsInUse();
    void lockFilesJudgedAsQtJudgesThem_data();
    void lockFilesJudgedAsQtJudgesThem();
    void somethingElseInTheLockFilesPlace_data();
    void somethingElseInTheLockFilesPlace();
    void pathsThatLeadNowhere();
    void errnoMapping_data();
    void errnoMapping();
    void noPermissionForARealUser_data();
    void noPermissionForARealUser();
    void portListShowsTheComNumbersAndOurOwnPort();
    void networkPortsAreCheckedByConnecting_data();
    void networkPortsAreCheckedByConnecting();
};

void TestPortCheck::freePseudoTerminalCanBeOpened() {
    PtyPair pty;
    QVERIFY(pty.isValid());
    QCOMPARE(checkPort(pty.slavePath(), PortProbe::Look).kind, PortVerdictKind::CanOpen);
    QCOMPARE(checkPort(pty.slavePath(), PortProbe::LookAndOpen).kind, PortVerdictKind::CanOpen);
    QVERIFY(slaveClosed(pty)); // opened for a moment, nothing left open
    QCOMPARE(shortVerdict(checkPort(pty.slavePath())), QStringLiteral("можно открыть"));
    // Then our port opens it, as the verdict promised.
    auto port = createSerialPort();
    QVERIFY2(port->open(pty.slavePath(), LineSettings{}), qPrintable(port->errorString()));
}

void TestPortCheck::heldPseudoTerminalIsInUse_data() {
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("pidKnown");
    QTest::newRow("a second port of ours in this process") << QStringLiteral("our port here") << true;
    QTest::newRow("another process with an advisory lock") << QStringLiteral("child flock") << true;
    QTest::newRow("another process with Qt Serial Port") << QStringLiteral("child Qt") << true;
}

void TestPortCheck::heldPseudoTerminalIsInUse() {
    QFETCH(QString, holder);
    QFETCH(bool, pidKnown);
    ScopedCurrentDir dir;
    PtyPair pty;
    // Checked through a link, as a port-folder entry names the device.
    const QString link = dir.filePath(QStringLiteral("COM5"));
    QVERIFY(QFile::link(pty.slavePath(), link));

    std::unique_ptr<SerialPort> ours;
    std::unique_ptr<OtherOpener> child;
    const LockFileSpot lockFile(pty.slavePath());
    qint64 expectedPid = 0;
    if (holder == QLatin1String("our port here")) {
        ours = createSerialPort();
        QVERIFY(ours->open(pty.slavePath(), LineSettings{}));
        expectedPid = QCoreApplication::applicationPid();
    } else {
        child = std::make_unique<OtherOpener>(
            pty.slavePath(), holder == QLatin1String("child flock") ? Holding::Flock : Holding::QtSerialPort);
        QVERIFY(child->held());
        expectedPid = child->pid();
    }
    const auto verifyHeld = [&] {
        for (const PortProbe probe : {PortProbe::Look, PortProbe::LookAndOpen}) {
            const PortVerdict v = checkPort(link, probe);
            QCOMPARE(v.kind, PortVerdictKind::InUse);
            QCOMPARE(v.pid, pidKnown ? expectedPid : 0);
            QVERIFY(!v.process.isEmpty());
            QVERIFY(describeVerdict(v).startsWith(QStringLiteral("занят: процесс %1 (").arg(expectedPid)));
        }
    };
    verifyHeld();
    if (holder == QLatin1String("child Qt")) {
        // Older than QLockFile's stale time, yet the holder still holds it: Qt would not remove it.
        lockFile.age(3600);
        verifyHeld();
    }
    if (ours) {
        // The program's own port, named as the program named it or otherwise, is left alone.
        QCOMPARE(checkPort(link, PortProbe::LookAndOpen, pty.slavePath()).kind, PortVerdictKind::OpenHere);
        QCOMPARE(shortVerdict(checkPort(pty.slavePath(), PortProbe::Look, link)),
                 QStringLiteral("открыт этой программой"));
        QVERIFY(ours->isOpen());
    }
    ours.reset();
    child.reset();
    // A holder that went without a word leaves its lock file: stale now, it holds nothing.
    QCOMPARE(QFileInfo::exists(lockFile.path()), holder == QLatin1String("child Qt"));
    QCOMPARE(checkPort(link).kind, PortVerdictKind::CanOpen);
    QCOMPARE(checkPort(link, PortProbe::LookAndOpen).kind, PortVerdictKind::CanOpen);
    QVERIFY(createSerialPort()->open(pty.slavePath(), LineSettings{}));
}

// What a lock file in Qt Serial Port's place says: "занят" only for a lock Qt would not remove. Anyone
// may write there, so each verdict is checked against Qt's own opening of the port.
void TestPortCheck::lockFilesJudgedAsQtJudgesThem_data() {
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray ids = QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
    const QByteArray dead = QByteArray::number(deadPid());
    const qint64 GB = qint64(1) << 30;

    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("sparseSize"); // a file of this size with no data written, instead
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<qint64>("pid"); // in the verdict

    const qint64 me = QCoreApplication::applicationPid();
    QTest::newRow("its program runs")
        << self + '\n' + program + '\n' + host + '\n' + ids << qint64(0) << 0 << true << me;
    QTest::newRow("its program runs, written by Qt before 5.10") << self + '\n' + program + '\n' + host + '\n'
                                                                 << qint64(0) << 0 << true << me;
    QTest::newRow("another machine's") << self + "\nprogram\nanother-host\n" << qint64(0) << 0 << true << me;
    QTest::newRow("empty") << QByteArray() << qint64(0) << 0 << true << qint64(0);
    QTest::newRow("1 GB without a line end") << QByteArray() << GB << 0 << true << qint64(0);

    QTest::newRow("its process has gone")
        << dead + '\n' + program + '\n' + host + '\n' + ids << qint64(0) << 0 << false << qint64(0);
    QTest::newRow("pid 1 alone, an hour old") << QByteArray("1\n") << qint64(0) << 3600 << false << qint64(0);
    QTest::newRow("pid 1 alone") << QByteArray("1\n") << qint64(0) << 0 << false << qint64(0);
    QTest::newRow("a live process of another program") << self + "\nanother-program\n" + host + '\n'
                                                       << qint64(0) << 0 << false << qint64(0);
    QTest::newRow("written before the last boot")
        << self + '\n' + program + '\n' + host + '\n' + QSysInfo::machineUniqueId() + "\nanother-boot\n"
        << qint64(0) << 0 << false << qint64(0);
    QTest::newRow("its program runs, an hour old, nobody holds it")
        << self + '\n' + program + '\n' + host + '\n' + ids << qint64(0) << 3600 << false << qint64(0);
    QTest::newRow("another machine's, an hour old") << self + "\nprogram\nanother-host\n"
                                                    << qint64(0) << 3600 << false << qint64(0);
    QTest::newRow("1 GB without a line end, an hour old") << QByteArray() << GB << 3600 << false << qint64(0);
}

void TestPortCheck::lockFilesJudgedAsQtJudgesThem() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, sparseSize);
    QFETCH(int, ageSeconds);
    QFETCH(bool, inUse);
    QFETCH(qint64, pid);
    PtyPair pty;
    const LockFileSpot lockFile(pty.slavePath());
    QVERIFY(!lockFile.path().isEmpty());
    lockFile.write(content);
    if (sparseSize > 0) {
        QVERIFY(::truncate(QFile::encodeName(lockFile.path()).constData(), off_t(sparseSize)) == 0);
    }
    lockFile.age(ageSeconds);

    // A short line is all the judgement reads, whatever the file's size.
    resetPeakMemory();
    const qint64 before = peakMemoryKb();
    const PortVerdict v = checkPort(pty.slavePath(), PortProbe::LookAndOpen);
    QVERIFY2(peakMemoryKb() - before < 64 * 1024, qPrintable(QString::number(peakMemoryKb() - before)));

    QCOMPARE(v.kind, inUse ? PortVerdictKind::InUse : PortVerdictKind::CanOpen);
    QCOMPARE(v.pid, pid);
    QCOMPARE(QFileInfo::exists(lockFile.path()), true); // a look never removes it
    if (sparseSize == 0) {
        // Qt's own opening agrees (a gigabyte it would read whole is spared it).
        auto port = createSerialPort();
        QCOMPARE(port->open(pty.slavePath(), LineSettings{}), !inUse);
    }
}

// A pipe, a folder or a device where the lock file goes: Qt Serial Port's opening would wait on the
// pipe for good. Neither the look nor our port's opening waits, and both say what is there.
void TestPortCheck::somethingElseInTheLockFilesPlace_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("named");
    QTest::newRow("a pipe") << QStringLiteral("fifo") << QStringLiteral("именованный канал");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("папка");
    QTest::newRow("a link to a device") << QStringLiteral("null") << QStringLiteral("символьное устройство");
}

void TestPortCheck::somethingElseInTheLockFilesPlace() {
    QFETCH(QString, what);
    QFETCH(QString, named);
    PtyPair pty;
    const LockFileSpot lockFile(pty.slavePath());
    const QByteArray native = QFile::encodeName(lockFile.path());
    if (what == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0644) == 0);
    } else if (what == QLatin1String("folder")) {
        QVERIFY(::mkdir(native.constData(), 0755) == 0);
    } else {
        QVERIFY(::symlink("/dev/null", native.constData()) == 0);
    }
    const auto cleanup = qScopeGuard([&] { ::rmdir(native.constData()); });
    const QString message = QStringLiteral("вместо файла блокировки %1 — %2").arg(lockFile.path(), named);
    for (const PortProbe probe : {PortProbe::Look, PortProbe::LookAndOpen}) {
        const PortVerdict v = checkPort(pty.slavePath(), probe);
        QCOMPARE(v.kind, PortVerdictKind::Other);
        QCOMPARE(v.message, message);
    }
    auto port = createSerialPort();
    QVERIFY(!port->open(pty.slavePath(), LineSettings{}));
    QCOMPARE(port->errorString(), message);
}

void TestPortCheck::pathsThatLeadNowhere() {
    ScopedCurrentDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-tty"));
    const QString dangling = dir.filePath(QStringLiteral("COM7"));
    QVERIFY(QFile::link(missing, dangling));
    const QString plain = dir.filePath(QStringLiteral("plain-file"));
    QFile f(plain);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    for (const QString& path : {missing, dangling}) {
        const PortVerdict v = checkPort(path, PortProbe::LookAndOpen);
        QCOMPARE(v.kind, PortVerdictKind::NoDevice);
        QCOMPARE(shortVerdict(v), QStringLiteral("нет устройства"));
    }
    const PortVerdict v = checkPort(plain, PortProbe::LookAndOpen);
    QCOMPARE(v.kind, PortVerdictKind::Other);
    QVERIFY(!v.message.isEmpty());
}

void TestPortCheck::errnoMapping_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<PortVerdictKind>("kind");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("message"); // the system's reason, in Russian as the rest
    QTest::newRow("EACCES") << EACCES << PortVerdictKind::NoPermission << QStringLiteral("нет доступа")
                            << QStringLiteral("нет доступа");
    QTest::newRow("EPERM") << EPERM << PortVerdictKind::NoPermission << QStringLiteral("нет доступа")
                           << QStringLiteral("операция не разрешена");
    QTest::newRow("ENOENT") << ENOENT << PortVerdictKind::NoDevice << QStringLiteral("нет устройства")
                            << QStringLiteral("нет такого файла или папки");
    QTest::newRow("ENXIO") << ENXIO << PortVerdictKind::NoDevice << QStringLiteral("нет устройства")
                           << QStringLiteral("нет такого устройства или адреса");
    QTest::newRow("ENODEV") << ENODEV << PortVerdictKind::NoDevice << QStringLiteral("нет устройства")
                            << QStringLiteral("нет такого устройства");
    QTest::newRow("EBUSY") << EBUSY << PortVerdictKind::InUse << QStringLiteral("занят")
                           << QStringLiteral("устройство или ресурс занят");
    QTest::newRow("EIO") << EIO << PortVerdictKind::Other << QStringLiteral("ошибка")
                         << QStringLiteral("ошибка ввода-вывода");
}

void TestPortCheck::errnoMapping() {
    QFETCH(int, err);
    QFETCH(PortVerdictKind, kind);
    QFETCH(QString, word);
    QFETCH(QString, message);
    const PortVerdict v = verdictForErrno(err, QStringLiteral("/nonexistent/tty"));
    QCOMPARE(v.kind, kind);
    QCOMPARE(shortVerdict(v), word);
    QCOMPARE(v.message, message);
    if (kind == PortVerdictKind::NoPermission) {
        QVERIFY(!v.user.isEmpty());
        QVERIFY(v.group.isEmpty()); // no device to take a group from
    }
}

void TestPortCheck::noPermissionForARealUser_data() {
    QTest::addColumn<QString>("group"); // the device's group, empty to leave it
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("remedyGroup");
    QTest::newRow("dialout 0660: joining the group helps")
        << QStringLiteral("dialout") << 0660 << QStringLiteral("dialout");
    QTest::newRow("root 0600: no group helps") << QStringLiteral("root") << 0600 << QString();
}

void TestPortCheck::noPermissionForARealUser() {
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(QString, remedyGroup);
    if (::geteuid() != 0) {
        QSKIP("needs root to give the device to root and drop to another user");
    }
    const struct group* g = ::getgrnam(group.toLocal8Bit().constData());
    if (!g) {
        QSKIP("no such group on this machine");
    }
    PtyPair pty;
    const QByteArray path = QFile::encodeName(pty.slavePath());
    QVERIFY(::chown(path.constData(), 0, g->gr_gid) == 0);
    QVERIFY(::chmod(path.constData(), mode_t(mode)) == 0);

    const QString seen = verdictAsUser(pty.slavePath(), "nobody");
    if (seen.isEmpty()) {
        QSKIP("could not drop root in a child process here");
    }
    const QStringList f = seen.split(QLatin1Char(' '));
    QCOMPARE(f.size(), 4);
    QCOMPARE(f.at(3).toInt(), EACCES); // the system itself refuses the user
    QCOMPARE(PortVerdictKind(f.at(0).toInt()), PortVerdictKind::NoPermission);
    QCOMPARE(f.at(1), remedyGroup.isEmpty() ? QStringLiteral("-") : remedyGroup);
    QCOMPARE(f.at(2), QStringLiteral("nobody"));

    PortVerdict v;
    v.kind = PortVerdictKind::NoPermission;
    v.group = remedyGroup;
    v.user = QStringLiteral("nobody");
    if (remedyGroup.isEmpty()) {
        QVERIFY(!describeVerdict(v).contains(QLatin1String("usermod")));
    } else {
        QVERIFY(
            describeVerdict(v).contains(QStringLiteral("sudo usermod -aG dialout nobody, затем выйдите из "
                                                       "системы и войдите снова")));
    }
    // Root itself may still open it: the verdict is the user's, not the device's.
    QCOMPARE(checkPort(pty.slavePath(), PortProbe::LookAndOpen).kind, PortVerdictKind::CanOpen);
}

void TestPortCheck::portListShowsTheComNumbersAndOurOwnPort() {
    ScopedCurrentDir dir;
    PtyPair a;
    PtyPair b;
    const QString folder = dir.filePath(QStringLiteral("ports"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(a.slavePath(), folder + QStringLiteral("/COM3")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("unplugged")), folder + QStringLiteral("/COM9")));
    PortMap ports;
    ports.setPortFolder(folder);
    ports.setOverride(4, a.slavePath());
    ports.setOverride(200, b.slavePath());

    LinkSession link(ports);
    link.PortIndex = 199;
    QVERIFY(link.OpenPort(2400));
    QCOMPARE(link.openDevice(), b.slavePath());

    const QList<PortReport> list = listPorts(ports, PortProbe::LookAndOpen, link.openDevice());
    QMap<QString, PortReport> byDevice;
    for (const PortReport& r : list) {
        byDevice.insert(r.device, r);
    }
    QCOMPARE(byDevice.value(a.slavePath()).comNumbers, (QList<int>{3, 4}));
    QCOMPARE(byDevice.value(a.slavePath()).verdict.kind, PortVerdictKind::CanOpen);
    QCOMPARE(byDevice.value(b.slavePath()).comNumbers, QList<int>{200});
    QCOMPARE(byDevice.value(b.slavePath()).verdict.kind, PortVerdictKind::OpenHere);
    const PortReport gone = byDevice.value(dir.filePath(QStringLiteral("unplugged")));
    QCOMPARE(gone.comNumbers, QList<int>{9});
    QCOMPARE(gone.verdict.kind, PortVerdictKind::NoDevice);
    QVERIFY(link.portOpen());
    QVERIFY(!slaveClosed(b));
    QVERIFY(slaveClosed(a));

    const QString text = formatPortReports(list);
    QVERIFY(text.contains(a.slavePath() + QStringLiteral(" (COM3, COM4): можно открыть\n")));
    QVERIFY(text.contains(b.slavePath() + QStringLiteral(" (COM200): открыт этой программой\n")));

    // The opening that fails says why.
    OtherOpener other(a.slavePath(), Holding::Flock);
    link.PortIndex = 2;
    QVERIFY(!link.OpenPort(2400));
    QCOMPARE(link.lastOpenFailure().kind, PortVerdictKind::InUse);
    QCOMPARE(link.lastOpenFailure().pid, qint64(other.pid()));
    link.PortIndex = 8;
    QVERIFY(!link.OpenPort(2400));
    QCOMPARE(link.lastOpenFailure().kind, PortVerdictKind::NoDevice);
}

void TestPortCheck::networkPortsAreCheckedByConnecting_data() {
    QTest::addColumn<QString>("address"); // %LISTENING% and %CLOSED% stand for the ports of local servers
    QTest::addColumn<bool>("open");       // LookAndOpen, else Look
    QTest::addColumn<QString>("heldHere");
    QTest::addColumn<PortVerdictKind>("kind");
    QTest::addColumn<int>("connections"); // what the listening server saw
    const QString listening = QStringLiteral("tcp://127.0.0.1:%LISTENING%");
    const QString closed = QStringLiteral("tcp://127.0.0.1:%CLOSED%");
    const QString unknown = QStringLiteral("tcp://name.invalid:4001");
    using K = PortVerdictKind;
    QTest::newRow("listening, look") << listening << false << QString() << K::NetNotChecked << 0;
    QTest::newRow("listening, open") << listening << true << QString() << K::CanOpen << 1;
    QTest::newRow("listening RFC 2217, look")
        << QStringLiteral("rfc2217://127.0.0.1:%LISTENING%") << false << QString() << K::NetNotChecked << 0;
    QTest::newRow("nothing listens, look") << closed << false << QString() << K::NetNotChecked << 0;
    QTest::newRow("nothing listens, open") << closed << true << QString() << K::NetRefused << 0;
    QTest::newRow("name not found, open") << unknown << true << QString() << K::NetNameNotFound << 0;
    // The link's own connection, named in another spelling: a second one could take its place.
    QTest::newRow("held here, open") << listening << true << QStringLiteral("TCP://127.0.0.1:%LISTENING%")
                                     << K::OpenHere << 0;
    QTest::newRow("bad address, open")
        << QStringLiteral("tcp://127.0.0.1:0") << true << QString() << K::Other << 0;
    // The whole of RFC 2217's negotiation, with a real far side.
    QTest::newRow("ser2net RFC 2217, open")
        << QStringLiteral("rfc2217://127.0.0.1:%SER2NET%") << true << QString() << K::CanOpen << 0;
}

// A network port a COM number leads to is listed by its address, with its protocol, and judged by a
// real connection only when an opening is asked for; that connection is closed at once.
void TestPortCheck::networkPortsAreCheckedByConnecting() {
    QFETCH(QString, address);
    QFETCH(bool, open);
    QFETCH(QString, heldHere);
    QFETCH(PortVerdictKind, kind);
    QFETCH(int, connections);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpServer gone;
    QVERIFY(gone.listen(QHostAddress::LocalHost));
    const QString closedPort = QString::number(gone.serverPort());
    gone.close();
    PtyPair line;
    std::unique_ptr<Ser2net> ser2net;
    if (address.contains(QLatin1String("%SER2NET%"))) {
        if (!QFileInfo::exists(QLatin1String(Ser2net::Program))) {
            QSKIP("ser2net is not installed");
        }
        ser2net = std::make_unique<Ser2net>(line.slavePath());
        QTRY_VERIFY_WITH_TIMEOUT(ser2net->listening(), 10000);
    }
    for (QString* text : {&address, &heldHere}) {
        text->replace(QStringLiteral("%LISTENING%"), QString::number(server.serverPort()));
        text->replace(QStringLiteral("%CLOSED%"), closedPort);
        if (ser2net) {
            text->replace(QStringLiteral("%SER2NET%"), QString::number(ser2net->port()));
        }
    }
    // Names are looked up in the test's own table, where none is found: no question leaves the machine.
    // Only "name.invalid" is a name here; the rest are address literals, never looked up.
    QStringList lookedUp;
    NetworkPort::setHostLookup([&](const QString& name) {
        lookedUp << name;
        return QList<QHostAddress>{};
    });
    const auto systemLookup = qScopeGuard([] { NetworkPort::setHostLookup({}); });
    QList<QTcpSocket*> accepted;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            accepted << s;
        }
    });
    QTemporaryDir folder;
    PortMap ports;
    ports.setPortFolder(folder.path());
    ports.setOverride(5, address);
    ports.setOverride(6, address.toUpper()); // the same port: one line

    const QList<PortReport> list =
        listPorts(ports, open ? PortProbe::LookAndOpen : PortProbe::Look, heldHere);
    const auto it =
        std::find_if(list.cbegin(), list.cend(), [&](const PortReport& r) { return r.device == address; });
    QVERIFY2(it != list.cend(), qPrintable(formatPortReports(list)));
    QCOMPARE(it->comNumbers, (QList<int>{5, 6}));
    QCOMPARE(it->verdict.kind, kind);
    const QString description = kind == PortVerdictKind::Other
                                    ? QStringLiteral("сетевой порт, неверный адрес")
                                : address.startsWith(QLatin1String("rfc2217"))
                                    ? QStringLiteral("сетевой порт, RFC 2217 (линию настраивает программа)")
                                    : QStringLiteral("сетевой порт, TCP (без управления линией)");
    QCOMPARE(it->description, description);
    if (kind == PortVerdictKind::Other) {
        QVERIFY(it->verdict.message.contains(QStringLiteral("номер порта должен быть от 1 до 65535")));
    }
    QVERIFY(formatPortReports(list).contains(address + QStringLiteral(" (COM5, COM6) [") + description +
                                             QStringLiteral("]: ") + describeVerdict(it->verdict) +
                                             QLatin1Char('\n')));
    // A look never connects; an opening's connection is closed before the list is back.
    if (connections > 0) {
        QTRY_COMPARE(accepted.size(), connections);
        QTRY_COMPARE(accepted.constFirst()->state(), QAbstractSocket::UnconnectedState);
    }
    QCoreApplication::processEvents();
    QCOMPARE(accepted.size(), connections);
    QCOMPARE(lookedUp, open && address.contains(QLatin1String("name.invalid")) ? QStringList{"name.invalid"}
                                                                              : QStringList{});
}

QTEST_GUILESS_MAIN(TestPortCheck)
#include "tst_port_check.moc"
