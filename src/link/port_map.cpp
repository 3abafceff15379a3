/*
 * Resolves a COM number to the string a port is opened with, either a device path or a network
 * address. The two parse functions check what the user typed before a number reaches the map; the
 * lookups themselves check no range. sourceFor() picks which rule applies and deviceFor() turns
 * that choice into the string. Nothing is cached: the port folder is looked at again on each call,
 * so a changed link counts from the next lookup.
 */
#include "link/port_map.h"

#include "link/network_address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ppkop {

PortMap::PortMap() : folder_(defaultPortFolder()) {}

QString PortMap::portName(int number) {
    return QStringLiteral("COM") + QString::number(number);
}

// The prefix is optional, so "com3" and "3" both give 3. "COM" alone leaves no digits and fails
// the conversion, while "COM0" converts but fails the range check.
std::optional<int> PortMap::parsePortName(const QString& text, QString* error) {
    QString digits = text.trimmed();
    if (digits.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) {
        digits = digits.mid(3);
    }
    bool ok = false;
    const int number = digits.toInt(&ok);
    if (!ok || number < FirstPort || number > LastPort) {
        if (error) {
            *error = QStringLiteral("ожидается номер порта COM от 1 до 256, например COM3: %1").arg(text);
        }
        return std::nullopt;
    }
    return number;
}

QString PortMap::defaultPortFolder() {
    // A variable that is set but empty counts as unset.
    const QString env = qEnvironmentVariable("PPKOP_PORT_DIR");
    if (!env.isEmpty()) {
        return env;
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : config + QStringLiteral("/ppkop-config/ports");
}

void PortMap::setOverride(int number, const QString& device) {
    // A later override for the same number replaces the earlier one.
    overrides_.insert(number, device);
}

QString PortMap::folderEntry(int number) const {
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(portName(number));
}

PortMap::Source PortMap::sourceFor(int number) const {
#ifdef Q_OS_WIN
    // Windows names its own ports COMn; only a network port can stand in for one.
    return isNetworkPortName(overrides_.value(number)) ? Source::CommandLine : Source::MachinePort;
#else
    if (overrides_.contains(number)) {
        return Source::CommandLine;
    }
    const QString entry = folderEntry(number);
    // A link that leads nowhere still counts: its adapter may come back.
    if (!entry.isEmpty() && (QFileInfo(entry).isSymLink() || QFileInfo::exists(entry))) {
        return Source::PortFolder;
    }
    return Source::MachinePort;
#endif
}

QString PortMap::deviceFor(int number) const {
#ifdef Q_OS_WIN
    return sourceFor(number) == Source::CommandLine ? overrides_.value(number) : portName(number);
#else
    switch (sourceFor(number)) {
    case Source::CommandLine:
        return overrides_.value(number);
    case Source::PortFolder: {
        const QString entry = folderEntry(number);
        const QString text = symbolicLinkText(entry);
        // For a device link the entry's own path is returned, not its target:
        // QtSerialPort::reopen() takes back a pseudo-terminal only when the name it was given is a
        // link.
        return isNetworkPortName(text) ? text : entry;
    }
    case Source::MachinePort:
        break;
    }
    // Machine ports count from zero, so COM1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS") + QString::number(number - 1);
#endif
}

std::optional<std::pair<int, QString>> PortMap::parseOverride(const QString& text, QString* error) {
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    bool ok = false;
    // A missing "=" (-1) and a leading one (0) both leave ok false. Only the first "=" splits, so
    // the device may contain more.
    const int number = eq > 0 ? text.left(eq).trimmed().toInt(&ok) : 0;
    const QString device = eq > 0 ? text.mid(eq + 1).trimmed() : QString();
    if (!ok || number < FirstPort || number > LastPort || device.isEmpty()) {
        if (error) {
            *error = QStringLiteral(
                         "ожидается НОМЕР=УСТРОЙСТВО с номером от 1 до 256, например 1=/dev/ttyUSB0: ") +
                     text;
        }
        return std::nullopt;
    }
    if (isNetworkPortName(device) && !parseNetworkAddress(device, error)) {
        return std::nullopt;
    }
    return std::make_pair(number, device);
}

QString symbolicLinkText(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat examines the link itself, so one whose text is a network address still succeeds.
    if (path.isEmpty() || ::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return {};
    }
    // The size lstat gives can be 0 (some file systems) or stale by the time of the read: grow until
    // the text fits.
    QByteArray buffer(qMax<qsizetype>(st.st_size + 1, 256), Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(native.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0) {
            return {};
        }
        // readlink cuts long text silently, so a full buffer may be incomplete: 255 bytes fit in
        // 256, but 256 bytes cause another round with 512.
        if (n < buffer.size()) {
            return QFile::decodeName(buffer.left(n));
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : QString();
#endif
}

} // namespace ppkop
