// Whether a port can be opened, on real objects: pseudo-terminals free and held by other openers,
// paths that lead nowhere, and a user without permission (a child process that drops root).
#include "link/link_session.h"
#include "link/port_check.h"
#include "pty_pair.h"
#include "scoped_current_dir.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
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

// A child process that opens `device` and, with `lock`, locks it as our port does; it holds it until
// the object goes.
class OtherOpener {
public:
    OtherOpener(const QString& device, bool lock) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            return;
        }
        const QByteArray path = QFile::encodeName(device);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]); // the parent's end: its going away releases the child too
            const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char ok = (fd >= 0 && (!lock || ::flock(fd, LOCK_EX | LOCK_NB) == 0)) ? 'y' : 'n';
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

} // namespace

class TestPortCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freePseudoTerminalCanBeOpened();
    void heldPseudoTerminalIsInUse_data();
    void heldPseudoTerminalIsInUse();
    void pathsThatLeadNowhere();
    void errnoMapping_data();
    void errnoMapping();
    void noPermissionForARealUser_data();
    void noPermissionForARealUser();
    void portListShowsTheComNumbersAndOurOwnPort();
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
    QTest::newRow("another process with Qt's lock file") << QStringLiteral("child lock file") << true;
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
    QString lockFile;
    qint64 expectedPid = 0;
    if (holder == QLatin1String("our port here")) {
        ours = createSerialPort();
        QVERIFY(ours->open(pty.slavePath(), LineSettings{}));
        expectedPid = QCoreApplication::applicationPid();
    } else {
        child = std::make_unique<OtherOpener>(pty.slavePath(), holder == QLatin1String("child flock"));
        QVERIFY(child->held());
        expectedPid = child->pid();
        if (holder == QLatin1String("child lock file")) {
            // As Qt Serial Port leaves it: /dev/pts/3 is LCK..pts_3, the holder's pid on its first line.
            lockFile =
                QStringLiteral("/run/lock/LCK..") + pty.slavePath().mid(5).replace(QLatin1Char('/'), '_');
            QFile f(lockFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::number(expectedPid) + "\nsomething\nhost\n");
        }
    }
    for (const PortProbe probe : {PortProbe::Look, PortProbe::LookAndOpen}) {
        const PortVerdict v = checkPort(link, probe);
        QCOMPARE(v.kind, PortVerdictKind::InUse);
        QCOMPARE(v.pid, pidKnown ? expectedPid : 0);
        QVERIFY(!v.process.isEmpty());
        QVERIFY(describeVerdict(v).startsWith(QStringLiteral("занят: процесс %1 (").arg(expectedPid)));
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
    if (!lockFile.isEmpty()) {
        // A lock file whose process has gone is stale: it holds nothing.
        QCOMPARE(checkPort(link).kind, PortVerdictKind::CanOpen);
        QFile::remove(lockFile);
    }
    QCOMPARE(checkPort(link, PortProbe::LookAndOpen).kind, PortVerdictKind::CanOpen);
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
    QTest::newRow("EACCES") << EACCES << PortVerdictKind::NoPermission << QStringLiteral("нет доступа");
    QTest::newRow("EPERM") << EPERM << PortVerdictKind::NoPermission << QStringLiteral("нет доступа");
    QTest::newRow("ENOENT") << ENOENT << PortVerdictKind::NoDevice << QStringLiteral("нет устройства");
    QTest::newRow("ENXIO") << ENXIO << PortVerdictKind::NoDevice << QStringLiteral("нет устройства");
    QTest::newRow("ENODEV") << ENODEV << PortVerdictKind::NoDevice << QStringLiteral("нет устройства");
    QTest::newRow("EBUSY") << EBUSY << PortVerdictKind::InUse << QStringLiteral("занят");
    QTest::newRow("EIO") << EIO << PortVerdictKind::Other << QStringLiteral("ошибка");
}

void TestPortCheck::errnoMapping() {
    QFETCH(int, err);
    QFETCH(PortVerdictKind, kind);
    QFETCH(QString, word);
    const PortVerdict v = verdictForErrno(err, QStringLiteral("/nonexistent/tty"));
    QCOMPARE(v.kind, kind);
    QCOMPARE(shortVerdict(v), word);
    QCOMPARE(v.message, QString::fromLocal8Bit(std::strerror(err)));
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
    OtherOpener other(a.slavePath(), true);
    link.PortIndex = 2;
    QVERIFY(!link.OpenPort(2400));
    QCOMPARE(link.lastOpenFailure().kind, PortVerdictKind::InUse);
    QCOMPARE(link.lastOpenFailure().pid, qint64(other.pid()));
    link.PortIndex = 8;
    QVERIFY(!link.OpenPort(2400));
    QCOMPARE(link.lastOpenFailure().kind, PortVerdictKind::NoDevice);
}

QTEST_GUILESS_MAIN(TestPortCheck)
#include "tst_port_check.moc"
