#include "link/port_check.h"

#include "common/regular_file.h"
#include "common/system_text.h"
#include "link/link_texts.h"
#include "link/network_address.h"
#include "link/network_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>
#include <QSysInfo>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace ppkop {

namespace {

QString systemMessage(int err) {
    return systemErrorText(err);
}

// The links from `device` on, when they come back to one already followed: "COM3 → COM4 → COM3" (the
// names of those in the device's own folder, the full paths of others); empty when they end somewhere.
QString linkLoop(const QString& device) {
    const QString folder = QFileInfo(device).absolutePath();
    const auto shown = [&](const QString& path) {
        const QFileInfo info(path);
        return info.absolutePath() == folder ? info.fileName() : path;
    };
    QStringList seen{QDir::cleanPath(QFileInfo(device).absoluteFilePath())};
    QStringList names{shown(seen.last())};
    // The system gives up after 40 links; a loop shows itself well before.
    for (int step = 0; step < 40; ++step) {
        const QFileInfo link(seen.last());
        if (!link.isSymLink()) {
            return {};
        }
        const QString next = QDir::cleanPath(link.symLinkTarget());
        names << shown(next);
        if (seen.contains(next)) {
            return names.join(QStringLiteral(" → "));
        }
        seen << next;
    }
    return {};
}

QString canonical(const QString& device) {
    // A network address names no file, even when something in the current folder happens to match it.
    return device.isEmpty() || isNetworkPortName(device) ? QString() : QFileInfo(device).canonicalFilePath();
}

// One spelling of a network address, for telling whether two name the same port (the scheme and a
// host's name are the same in any case).
QString networkKey(const QString& text) {
    const std::optional<NetworkAddress> address = parseNetworkAddress(text);
    return (address ? address->text() : text).toLower();
}

PortVerdict checkNetworkPort(const QString& device, PortProbe probe, const QString& heldHere) {
    PortVerdict v;
    QString why;
    if (!parseNetworkAddress(device, &why)) {
        v.kind = PortVerdictKind::Other;
        v.message = why;
        return v;
    }
    if (isNetworkPortName(heldHere) && networkKey(heldHere) == networkKey(device)) {
        // A second connection could take the link's place at a converter that serves one client.
        v.kind = PortVerdictKind::OpenHere;
        return v;
    }
    if (probe == PortProbe::Look) {
        v.kind = PortVerdictKind::NetNotChecked;
        return v;
    }
    NetworkPort port;
    if (!port.open(device, LineSettings{})) {
        if (const std::optional<PortVerdict> failure = port.failureVerdict()) {
            return *failure;
        }
        v.kind = PortVerdictKind::Other;
        v.message = russianSystemText(port.errorString());
        return v;
    }
    port.close();
    v.kind = PortVerdictKind::CanOpen;
    return v;
}

#ifdef Q_OS_UNIX

QString userName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
}

bool processAlive(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

QString processName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// The process holding an advisory lock on the inode `inode` of device `device`, as the kernel lists
// them in /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF" (the device numbers in
// hexadecimal). Our own opening locks the device this way, several terminal programs do, and so does
// the holder of a Qt lock file on that file.
qint64 lockHolder(quint64 device, quint64 inode) {
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const dev_t dev = static_cast<dev_t>(device);
    const QByteArray wanted = QByteArray::number(major(dev), 16).rightJustified(2, '0') + ':' +
                              QByteArray::number(minor(dev), 16).rightJustified(2, '0') + ':' +
                              QByteArray::number(inode);
    // Read whole: files in /proc report no size, so QFile sees their end at once.
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // A lock somebody waits for is listed with "->" and belongs to nobody yet.
        if (f.size() >= 6 && f.at(1) != "->" && f.at(5) == wanted) {
            return f.at(4).toLongLong();
        }
    }
    return 0;
}

qint64 lockHolder(const struct stat& st) {
    return lockHolder(quint64(st.st_dev), quint64(st.st_ino));
}

// --- Qt Serial Port's lock file, judged as Qt judges it ---------------------------------------------
//
// Qt Serial Port opens a port only after taking a QLockFile. A lock file already there stands unless
// QLockFile finds it stale and manages to remove it; only a lock that stands makes the port "занят".
// Anyone may create files in the lock folders, so the file is read as untrusted: without waiting,
// regular files only, a bounded amount.

// QLockFile's default stale time, which Qt Serial Port keeps.
constexpr qint64 QtStaleLockMs = 30000;
// A lock file QLockFile writes is five short lines: pid, program, host name, machine id, boot id.
constexpr qsizetype LockFileReadLimit = 4096;

struct QtLockInfo {
    qint64 pid = 0;
    QByteArray appName;
    QByteArray hostName;
    QByteArray hostId;
    QByteArray bootId;
};

// The lines as QLockFile reads them: each up to and including its line feed, less its last character.
// A line cut short by the read limit is judged on what was read.
std::optional<QtLockInfo> parseQtLockFile(const QByteArray& bytes) {
    qsizetype pos = 0;
    const auto nextLine = [&] {
        if (pos >= bytes.size()) {
            return QByteArray();
        }
        const qsizetype lf = bytes.indexOf('\n', pos);
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        QByteArray line = bytes.mid(pos, end - pos);
        pos = end;
        line.chop(1);
        return line;
    };
    QtLockInfo info;
    const QByteArray pidLine = nextLine();
    if (pidLine.isEmpty()) {
        return std::nullopt;
    }
    info.appName = nextLine();
    info.hostName = nextLine();
    info.hostId = nextLine();
    info.bootId = nextLine();
    bool ok = false;
    info.pid = pidLine.toLongLong(&ok);
    if (!ok || info.pid <= 0) {
        return std::nullopt;
    }
    return info;
}

// Whether `pid` runs the program the lock file names: QLockFile compares the file name of the process's
// executable with that of the recorded program (a link followed). An executable that cannot be looked
// at (another user's process, for one who is not root) counts as another program.
bool runsLockingProgram(qint64 pid, const QByteArray& appName) {
    if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) {
        return false;
    }
#ifdef Q_OS_LINUX
    char exe[PATH_MAX + 1];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t n = ::readlink(link.constData(), exe, sizeof exe - 1);
    if (n <= 0) {
        return false;
    }
    QFileInfo recorded(QString::fromUtf8(appName));
    if (recorded.isSymLink()) {
        recorded.setFile(recorded.symLinkTarget());
    }
    return QFileInfo(QFile::decodeName(QByteArray(exe, n))).fileName() == recorded.fileName();
#else
    Q_UNUSED(appName);
    return true;
#endif
}

// QLockFile's test for a stale lock: written on this machine, and before its last boot or by a process
// that is gone or runs another program; or, whoever wrote it, last changed longer ago than the stale
// time (a live holder still keeps it by the lock it holds on the file: see qtLockRemovable).
bool qtLockLooksStale(const RegularFileRead& file) {
    if (const std::optional<QtLockInfo> info = parseQtLockFile(file.bytes)) {
        bool sameHost =
            info->hostName.isEmpty() || QString::fromUtf8(info->hostName) == QSysInfo::machineHostName();
        if (!info->hostId.isEmpty()) {
            const QByteArray ours = QSysInfo::machineUniqueId();
            if (!ours.isEmpty()) {
                sameHost = ours == info->hostId;
            }
        }
        if (sameHost) {
            if (!info->bootId.isEmpty() && info->bootId != QSysInfo::bootUniqueId()) {
                return true;
            }
            if (!runsLockingProgram(info->pid, info->appName)) {
                return true;
            }
        }
    }
    return qAbs(file.lastModified.msecsTo(QDateTime::currentDateTimeUtc())) > QtStaleLockMs;
}

// Whether QLockFile could remove a stale lock: it takes a lock file of its own beside it, opens the file
// for writing, locks it and unlinks it. That takes write access to the file and its folder (in a sticky
// folder such as /tmp also owning one of the two, or root), and no lock on the file held by anyone.
bool qtLockRemovable(const QString& lockFile, const RegularFileRead& file) {
    const QByteArray native = QFile::encodeName(lockFile);
    const QByteArray folder = QFile::encodeName(QFileInfo(lockFile).absolutePath());
    struct stat fileSt {};
    struct stat folderSt {};
    if (::access(folder.constData(), W_OK | X_OK) != 0 || ::access(native.constData(), W_OK) != 0 ||
        ::stat(native.constData(), &fileSt) != 0 || ::stat(folder.constData(), &folderSt) != 0) {
        return false;
    }
    const uid_t me = ::geteuid();
    if ((folderSt.st_mode & S_ISVTX) && me != 0 && fileSt.st_uid != me && folderSt.st_uid != me) {
        return false;
    }
    return lockHolder(file.device, file.inode) == 0;
}

// Something other than a regular file where Qt Serial Port's lock file goes.
QString lockFileNotAFile(const QString& lockFile, FileKind kind) {
    return texts::LockFileNotAFile.arg(lockFile, fileKindName(kind));
}

struct LockFileJudgement {
    bool stands = false;
    qint64 pid = 0;   // the holder, when known and alive
    QString obstacle; // not a file at all: Qt Serial Port could not open the port
};

LockFileJudgement judgeQtLockFile(const QString& path) {
    LockFileJudgement j;
    const QString lockFile = qtSerialPortLockFile(path);
    if (lockFile.isEmpty()) {
        return j;
    }
    const RegularFileRead file = readRegularFile(lockFile, LockFileReadLimit);
    if (isOtherThanAFile(file.kind)) {
        j.obstacle = lockFileNotAFile(lockFile, file.kind);
        return j;
    }
    if (file.kind != FileKind::Regular) {
        return j; // nothing this process can see
    }
    // A file that cannot be read gives QLockFile no process to judge, only the file's age.
    if (qtLockLooksStale(file) && qtLockRemovable(lockFile, file)) {
        return j;
    }
    j.stands = true;
    if (const qint64 holder = lockHolder(file.device, file.inode); holder > 0) {
        j.pid = holder;
    } else if (const std::optional<QtLockInfo> info = parseQtLockFile(file.bytes);
               info && processAlive(info->pid)) {
        j.pid = info->pid;
    }
    return j;
}

PortVerdict inUse(qint64 pid) {
    PortVerdict v;
    v.kind = PortVerdictKind::InUse;
    v.pid = pid;
    if (pid > 0) {
        v.process = processName(pid);
    }
    return v;
}

// A serial device node without a port behind it: the kernel keeps /dev/ttyS0 to ttyS31 whether or
// not a UART answers, and tells through sysfs (type 0: none).
bool noHardwareBehind(const QString& path) {
    if (!path.startsWith(QLatin1String("/dev/ttyS"))) {
        return false;
    }
    QFile type(QStringLiteral("/sys/class/tty/") + path.mid(5) + QStringLiteral("/type"));
    return type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0";
}

#endif

} // namespace

QString qtSerialPortLockFile(const QString& path) {
#ifdef Q_OS_UNIX
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    static const char* const folders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                          "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    for (const char* folder : folders) {
        const QString file = QLatin1String(folder) + QStringLiteral("/LCK..") + name;
        const QFileInfo info{QLatin1String(folder)};
        if (info.isReadable() && (QFileInfo::exists(file) || info.isWritable())) {
            return file;
        }
    }
#else
    Q_UNUSED(path);
#endif
    return {};
}

QString lockFileObstacle(const QString& path) {
    const QString lockFile = qtSerialPortLockFile(path);
    if (lockFile.isEmpty()) {
        return {};
    }
    const FileKind kind = fileKindAt(lockFile);
    return isOtherThanAFile(kind) ? lockFileNotAFile(lockFile, kind) : QString();
}

PortVerdict verdictForErrno(int err, const QString& device) {
    PortVerdict v;
    v.message = systemMessage(err);
    switch (err) {
    case EACCES:
    case EPERM: {
        v.kind = PortVerdictKind::NoPermission;
#ifdef Q_OS_UNIX
        v.user = userName();
        struct stat st {};
        const QString path = canonical(device);
        // Joining the device's group helps only when the group may read and write it.
        if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
            (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
            const group* g = ::getgrgid(st.st_gid);
            v.group = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
        }
#endif
        break;
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        v.kind = PortVerdictKind::NoDevice;
        break;
    case EBUSY:
        v.kind = PortVerdictKind::InUse;
        break;
    default:
        v.kind = PortVerdictKind::Other;
        break;
    }
    return v;
}

PortVerdict checkPort(const QString& device, PortProbe probe, const QString& heldHere) {
    if (isNetworkPortName(device)) {
        return checkNetworkPort(device, probe, heldHere);
    }
    const QString path = canonical(device);
    // Not "no such file" nor the system's "too many levels": the link is there, and leads back to itself.
    const auto loopVerdict = [&device]() -> std::optional<PortVerdict> {
        const QString loop = linkLoop(device);
        if (loop.isEmpty()) {
            return std::nullopt;
        }
        PortVerdict v;
        v.kind = PortVerdictKind::NoDevice;
        v.message = texts::LinkLoops.arg(loop);
        return v;
    };
    if (path.isEmpty()) {
        if (const std::optional<PortVerdict> loop = loopVerdict()) {
            return *loop;
        }
        return verdictForErrno(ENOENT, device); // nothing there, or a link that leads nowhere
    }
    if (path == canonical(heldHere)) {
        PortVerdict v;
        v.kind = PortVerdictKind::OpenHere;
        return v;
    }
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        const int err = errno;
        if (const std::optional<PortVerdict> loop = err == ELOOP ? loopVerdict() : std::nullopt) {
            return *loop;
        }
        return verdictForErrno(err, path);
    }
    if (!S_ISCHR(st.st_mode)) {
        PortVerdict v;
        v.kind = PortVerdictKind::Other;
        v.message = texts::NotACharacterDevice;
        return v;
    }
    if (noHardwareBehind(path)) {
        PortVerdict v;
        v.kind = PortVerdictKind::NoDevice;
        v.message = texts::NoHardwareBehind;
        return v;
    }
    // The user's permission first: it is what stands in the way even once the holder lets go.
    if (::access(native.constData(), R_OK | W_OK) != 0) {
        return verdictForErrno(errno, path);
    }
    if (const qint64 pid = lockHolder(st)) {
        return inUse(pid);
    }
    if (const LockFileJudgement lock = judgeQtLockFile(path); !lock.obstacle.isEmpty()) {
        PortVerdict v;
        v.kind = PortVerdictKind::Other;
        v.message = lock.obstacle;
        return v;
    } else if (lock.stands) {
        return inUse(lock.pid);
    }
    if (probe == PortProbe::LookAndOpen) {
        // As the port itself opens it, minus the settings: nothing is changed, nothing is kept.
        const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return verdictForErrno(errno, path);
        }
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (!free) {
            return inUse(lockHolder(st));
        }
    }
#else
    Q_UNUSED(probe);
#endif
    PortVerdict v;
    v.kind = PortVerdictKind::CanOpen;
    return v;
}

QString networkPortDescription(const QString& address) {
    const std::optional<NetworkAddress> a = parseNetworkAddress(address);
    if (!a) {
        return texts::NetPortBadAddress;
    }
    return texts::NetPortDescription.arg(a->protocol == NetworkAddress::Protocol::Rfc2217
                                             ? texts::NetProtocolRfc2217
                                             : texts::NetProtocolRawTcp);
}

QString shortVerdict(const PortVerdict& verdict) {
    switch (verdict.kind) {
    case PortVerdictKind::CanOpen:
        return texts::VerdictCanOpen;
    case PortVerdictKind::OpenHere:
        return texts::VerdictOpenHere;
    case PortVerdictKind::InUse:
        return texts::VerdictInUse;
    case PortVerdictKind::NoPermission:
        return texts::VerdictNoPermission;
    case PortVerdictKind::NoDevice:
        return texts::VerdictNoDevice;
    case PortVerdictKind::Other:
        break;
    case PortVerdictKind::NetNameNotFound:
        return texts::VerdictNetNameNotFound;
    case PortVerdictKind::NetRefused:
        return texts::VerdictNetRefused;
    case PortVerdictKind::NetNoAnswer:
        return texts::VerdictNetNoAnswer;
    case PortVerdictKind::NetClosed:
        return texts::VerdictNetClosed;
    case PortVerdictKind::NetOptionRefused:
        return texts::VerdictNetOptionRefused;
    case PortVerdictKind::NetNotChecked:
        return texts::VerdictNetNotChecked;
    case PortVerdictKind::NetMisbehaving:
        return texts::VerdictNetMisbehaving;
    }
    return texts::VerdictOther;
}

QString describeVerdict(const PortVerdict& verdict) {
    switch (verdict.kind) {
    case PortVerdictKind::InUse:
        if (verdict.pid > 0) {
            return texts::InUseBy.arg(verdict.pid)
                .arg(verdict.process.isEmpty() ? QStringLiteral("?") : verdict.process);
        }
        return texts::VerdictInUse;
    case PortVerdictKind::NoPermission:
        if (!verdict.group.isEmpty()) {
            return texts::NoPermissionRemedy.arg(verdict.group, verdict.user);
        }
        return texts::NoPermissionNoGroup.arg(verdict.user);
    case PortVerdictKind::NoDevice:
    case PortVerdictKind::Other:
        return verdict.message.isEmpty() ? shortVerdict(verdict)
                                         : shortVerdict(verdict) + QStringLiteral(": ") + verdict.message;
    case PortVerdictKind::NetNameNotFound:
        return texts::NetNameNotFound;
    case PortVerdictKind::NetRefused:
        return texts::NetRefused;
    case PortVerdictKind::NetNoAnswer:
        return texts::NetNoAnswer.arg(verdict.timeoutSeconds);
    case PortVerdictKind::NetClosed:
        return verdict.message.isEmpty() ? texts::NetClosed : texts::NetClosedSaying.arg(verdict.message);
    case PortVerdictKind::NetOptionRefused:
        return verdict.message.isEmpty() ? texts::NetOptionRefused
                                         : texts::NetOptionRefused + QStringLiteral(": ") + verdict.message;
    case PortVerdictKind::NetNotChecked:
        return texts::NetNotChecked;
    case PortVerdictKind::NetMisbehaving:
        return texts::NetMisbehaving.arg(verdict.message);
    case PortVerdictKind::CanOpen:
    case PortVerdictKind::OpenHere:
        break;
    }
    return shortVerdict(verdict);
}

QString comNumbersText(const QList<int>& numbers) {
    QStringList names;
    for (const int n : numbers) {
        names << PortMap::portName(n);
    }
    return names.join(QStringLiteral(", "));
}

QList<PortReport> listPorts(const PortMap& ports, PortProbe probe, const QString& heldHere) {
    QList<PortReport> out;
    QMap<QString, int> byPath; // canonical path -> index in out
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortReport r;
        r.device = info.systemLocation();
        r.description = info.description();
        r.manufacturer = info.manufacturer();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            r.vidPid = QStringLiteral("%1:%2")
                           .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                           .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
        }
        r.serialNumber = info.serialNumber();
        const QString key = canonical(r.device);
        byPath.insert(key.isEmpty() ? r.device : key, static_cast<int>(out.size()));
        out << r;
    }
    for (int n = PortMap::FirstPort; n <= PortMap::LastPort; ++n) {
        const QString device = ports.deviceFor(n);
        if (isNetworkPortName(device)) {
            // Keyed by the address, which no path can be: a path key always starts with '/'.
            const QString key = networkKey(device);
            if (const auto it = byPath.constFind(key); it != byPath.constEnd()) {
                out[*it].comNumbers << n;
                continue;
            }
            PortReport r;
            r.device = device;
            r.description = networkPortDescription(device);
            r.comNumbers << n;
            byPath.insert(key, static_cast<int>(out.size()));
            out << r;
            continue;
        }
        const QString path = canonical(device);
        const QString key = path.isEmpty() ? device : path;
        if (const auto it = byPath.constFind(key); it != byPath.constEnd()) {
            out[*it].comNumbers << n;
            continue;
        }
        // The machine's own /dev/ttyS names that the system does not list have no port behind them;
        // anything the installer pointed a number at is shown, even when it leads nowhere.
        if (ports.sourceFor(n) == PortMap::Source::MachinePort) {
            continue;
        }
        PortReport r;
        // A link that leads nowhere (an adapter unplugged) names the device it waits for.
        const QFileInfo entry(device);
        r.device = path.isEmpty() && entry.isSymLink() ? entry.symLinkTarget() : key;
        r.comNumbers << n;
        byPath.insert(key, static_cast<int>(out.size()));
        out << r;
    }
    for (PortReport& r : out) {
        r.verdict = checkPort(r.device, probe, heldHere);
    }
    return out;
}

QString formatPortReports(const QList<PortReport>& reports) {
    QString s;
    for (const PortReport& r : reports) {
        QStringList about;
        for (const QString& part : {r.description, r.manufacturer, r.vidPid, r.serialNumber}) {
            if (!part.isEmpty()) {
                about << part;
            }
        }
        s += r.device;
        if (!r.comNumbers.isEmpty()) {
            s += QStringLiteral(" (") + comNumbersText(r.comNumbers) + QLatin1Char(')');
        }
        if (!about.isEmpty()) {
            s += QStringLiteral(" [") + about.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        s += QStringLiteral(": ") + describeVerdict(r.verdict) + QLatin1Char('\n');
    }
    return s;
}

} // namespace ppkop
