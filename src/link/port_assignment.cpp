#include "link/port_assignment.h"

#include "link/network_address.h"
#include "link/port_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSerialPortInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ppkop {

namespace {

QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// The address in the form the program writes it, so that two spellings of one address match (the
// scheme and a host's name are the same in any case).
QString sameNetworkAddress(const QString& text) {
    const std::optional<NetworkAddress> address = parseNetworkAddress(text);
    return (address ? address->text() : text).toLower();
}

// "COM3" is 3; "COM03", "COM0", "COM257" and anything else are no port's name.
int portNumberOf(const QString& name) {
    if (!name.startsWith(QLatin1String("COM"))) {
        return 0;
    }
    bool ok = false;
    const int number = name.mid(3).toInt(&ok);
    if (!ok || number < PortMap::FirstPort || number > PortMap::LastPort ||
        PortMap::portName(number) != name) {
        return 0;
    }
    return number;
}

#ifdef Q_OS_UNIX
QString systemReason(int error) {
    return qt_error_string(error);
}

// mkdir -p, with the reason when a step fails; a file where a folder should be is "not a directory".
QString makeFolder(const QString& folder) {
    const QStringList parts = QDir(folder).absolutePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0777) == 0) {
            continue;
        }
        const int error = errno;
        struct stat st {};
        if (error != EEXIST) {
            return systemReason(error);
        }
        if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return systemReason(ENOTDIR);
        }
    }
    return {};
}

// What is at `path` itself, links not followed: -1 nothing, 1 a link, 0 something else.
int entryKind(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return -1;
    }
    return S_ISLNK(st.st_mode) ? 1 : 0;
}
#endif

} // namespace

QString SerialPortEntry::usbId() const {
    if (!vendorId) {
        return {};
    }
    const auto hex = [](quint16 v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')); };
    return hex(*vendorId) + QLatin1Char(':') + (productId ? hex(*productId) : QStringLiteral("????"));
}

QList<SerialPortEntry> systemSerialPorts(const QString& byIdFolder) {
    QList<SerialPortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        SerialPortEntry e;
#ifdef Q_OS_WIN
        e.device = info.portName(); // the name the port opens by, as the port map gives it
#else
        e.device = info.systemLocation();
#endif
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier()) {
            e.vendorId = info.vendorIdentifier();
        }
        if (info.hasProductIdentifier()) {
            e.productId = info.productIdentifier();
        }
        ports.append(e);
    }
    addStableNames(ports, byIdFolder);
    return ports;
}

void addStableNames(QList<SerialPortEntry>& ports, const QString& byIdFolder) {
    const QDir dir(byIdFolder);
    if (byIdFolder.isEmpty() || !dir.exists()) {
        return;
    }
    // Device (resolved) to its first name. Dangling links show only with QDir::System.
    QMap<QString, QString> nameOf;
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString link = dir.absoluteFilePath(name);
        if (!QFileInfo(link).isSymLink()) {
            continue;
        }
        const QString device = canonical(link);
        if (!device.isEmpty() && !nameOf.contains(device)) {
            nameOf.insert(device, link);
        }
    }
    for (SerialPortEntry& port : ports) {
        const QString device = canonical(port.device);
        if (!device.isEmpty()) {
            port.stableName = nameOf.value(device);
        }
    }
}

QMap<int, QString> readPortAssignments(const QString& folder) {
    QMap<int, QString> result;
    if (folder.isEmpty()) {
        return result;
    }
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const int number = portNumberOf(name);
        const QFileInfo entry(dir.filePath(name));
        if (number == 0 || !entry.isSymLink()) {
            continue;
        }
        // A network port's address is no path: made absolute, it would name a file in the folder.
        const QString text = symbolicLinkText(entry.filePath());
        result.insert(number, isNetworkPortName(text) ? text : entry.symLinkTarget());
    }
    return result;
}

PortFolderResult assignPort(const QString& folder, int number, const QString& target) {
    using F = PortFolderResult::Failure;
    if (folder.isEmpty()) {
        return {F::NoFolder, {}, {}};
    }
    // The folder keeps only addresses a port can open: a bad one would fail at every "Пуск".
    if (QString why; isNetworkPortName(target) && !parseNetworkAddress(target, &why)) {
        return {F::BadAddress, target, why};
    }
#ifdef Q_OS_UNIX
    if (const QString reason = makeFolder(folder); !reason.isEmpty()) {
        return {F::FolderNotCreated, folder, reason};
    }
    const QDir dir(folder);
    const QString entry = dir.filePath(PortMap::portName(number));
    // rename() would put the link over a file of the installer's own: such a name is not ours.
    if (entryKind(entry) == 0) {
        return {F::NotALink, entry, {}};
    }
    const QByteArray targetBytes = QFile::encodeName(target);
    QByteArray temporary;
    int error = EEXIST;
    for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
        // Hidden and not named COMn: never read as an assignment, even if left behind.
        temporary = QFile::encodeName(
            dir.filePath(QStringLiteral(".%1.%2.new")
                             .arg(PortMap::portName(number))
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
        error = ::symlink(targetBytes.constData(), temporary.constData()) == 0 ? 0 : errno;
    }
    if (error != 0) {
        return {F::NotWritten, folder, systemReason(error)};
    }
    if (::rename(temporary.constData(), QFile::encodeName(entry).constData()) != 0) {
        error = errno;
        ::unlink(temporary.constData());
        return {F::NotWritten, entry, systemReason(error)};
    }
    return {};
#else
    Q_UNUSED(number);
    Q_UNUSED(target);
    return {F::NotWritten, folder, QStringLiteral("no port folder on this system")};
#endif
}

PortFolderResult removePortAssignment(const QString& folder, int number) {
    using F = PortFolderResult::Failure;
    if (folder.isEmpty()) {
        return {};
    }
#ifdef Q_OS_UNIX
    const QString entry = QDir(folder).filePath(PortMap::portName(number));
    switch (entryKind(entry)) {
    case -1:
        return {};
    case 0:
        return {F::NotALink, entry, {}};
    default:
        break;
    }
    if (::unlink(QFile::encodeName(entry).constData()) != 0) {
        return {F::NotRemoved, entry, systemReason(errno)};
    }
    return {};
#else
    Q_UNUSED(number);
    return {};
#endif
}

QList<PortListRow> portListRows(const QList<SerialPortEntry>& system, const QMap<int, QString>& assignments) {
    QList<PortListRow> rows;
    for (const SerialPortEntry& port : system) {
        rows.append({port, {}, true, true});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const PortListRow& a, const PortListRow& b) {
        if (a.port.isUsb() != b.port.isUsb()) {
            return a.port.isUsb();
        }
        return a.port.device < b.port.device;
    });
    for (auto it = assignments.cbegin(); it != assignments.cend(); ++it) {
        const QString target = it.value();
        if (isNetworkPortName(target)) {
            // A network port is a row of its own, one for each address however it is spelt.
            const QString address = sameNetworkAddress(target);
            auto row = std::find_if(rows.begin(), rows.end(), [&](const PortListRow& r) {
                return r.network && sameNetworkAddress(r.port.device) == address;
            });
            if (row == rows.end()) {
                SerialPortEntry port;
                port.device = target;
                port.description = networkPortDescription(target);
                // An address that does not parse (a link made by hand) is shown, and offered to nobody.
                rows.append({port, {}, false, parseNetworkAddress(target).has_value(), true});
                row = rows.end() - 1;
            }
            row->assignedTo.append(it.key());
            continue;
        }
        const QString resolved = canonical(target);
        const auto leadsTo = [&](const SerialPortEntry& port) {
            return target == port.device || target == port.assignmentTarget() ||
                   (!resolved.isEmpty() && resolved == canonical(port.device));
        };
        auto row =
            std::find_if(rows.begin(), rows.end(), [&](const PortListRow& r) { return leadsTo(r.port); });
        if (row == rows.end()) {
            SerialPortEntry unlisted;
            unlisted.device = target;
            rows.append({unlisted, {}, false, !resolved.isEmpty()});
            row = rows.end() - 1;
        }
        row->assignedTo.append(it.key());
    }
    return rows;
}

PortDeviceStatus portDeviceStatus(const PortMap& ports, int number, const SerialPortListing& listing) {
    const QString device = ports.deviceFor(number);
    const PortMap::Source source = ports.sourceFor(number);
    PortDeviceStatus status;
    if (isNetworkPortName(device)) {
        // Whether the far side is there shows only by connecting, and no adapter stands in for it.
        status.present = true;
        return status;
    }
    if (source != PortMap::Source::MachinePort) {
        status.present = QFileInfo::exists(device);
        if (status.present || source == PortMap::Source::CommandLine) {
            return status;
        }
    }
#ifdef Q_OS_WIN
    // COMn is the port itself, and there is no port folder to assign in.
    status.present = true;
    return status;
#else
    const QList<SerialPortEntry> system = listing ? listing() : QList<SerialPortEntry>();
    if (source == PortMap::Source::MachinePort) {
        const QString resolved = canonical(device);
        status.present = std::any_of(system.cbegin(), system.cend(), [&](const SerialPortEntry& port) {
            return port.device == device || (!resolved.isEmpty() && canonical(port.device) == resolved);
        });
        if (status.present) {
            return status;
        }
    }
    for (const SerialPortEntry& port : system) {
        if (port.isUsb()) {
            if (status.offer) {
                status.offer.reset(); // which of two is the installer's to say
                break;
            }
            status.offer = port;
        }
    }
    return status;
#endif
}

} // namespace ppkop
