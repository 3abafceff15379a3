#include "link/port_check.h"

#include "link/link_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>
#include <cerrno>
#include <cstring>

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
    return QString::fromLocal8Bit(std::strerror(err));
}

QString canonical(const QString& device) {
    return device.isEmpty() ? QString() : QFileInfo(device).canonicalFilePath();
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

// The process holding an advisory lock on the inode `st`, as the kernel lists them in /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF" (the device numbers in hexadecimal). Our own
// opening locks the device this way, and so do several terminal programs.
qint64 lockHolder(const struct stat& st) {
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray wanted = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                              QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                              QByteArray::number(quint64(st.st_ino));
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

// The process named in Qt Serial Port's lock file for the device, if it still runs. Qt names the file
// after the path it opened: /dev/ttyUSB0 gives LCK..ttyUSB0, /dev/pts/3 gives LCK..pts_3.
qint64 lockFileHolder(const QString& path) {
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    static const char* const folders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                          "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    for (const char* folder : folders) {
        QFile lock(QLatin1String(folder) + QStringLiteral("/LCK..") + name);
        if (!lock.open(QIODevice::ReadOnly)) {
            continue;
        }
        const qint64 pid = lock.readLine().trimmed().toLongLong();
        if (processAlive(pid)) {
            return pid;
        }
    }
    return 0;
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
    const QString path = canonical(device);
    if (path.isEmpty()) {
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
        return verdictForErrno(errno, path);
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
    if (const qint64 pid = lockFileHolder(path)) {
        return inUse(pid);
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
