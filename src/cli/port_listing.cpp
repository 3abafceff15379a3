/*
 * Collects the system's serial ports and the COM numbers that lead to them, then renders the
 * result as text or as JSON. gatherPortListing does all the looking and checking; the two output
 * functions work from the finished listing, so both show the same verdicts. Ports and numbers are
 * joined by the canonical path of the device, which lets a symbolic link and its target count as
 * one port. The small helpers above turn single values into keys for scripts or words for people.
 */
#include "cli/port_listing.h"

#include "link/network_address.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QSerialPortInfo>

namespace ppkop::cli {

namespace {

QString resolvedPath(const QString& path) {
    if (isNetworkPortName(path)) {
        return {}; // an address, never a file in the current folder
    }
    return QFileInfo(path).canonicalFilePath(); // empty when nothing is there
}

// "tcp", "rfc2217"; empty for a device and for an address that does not parse.
QString protocolKey(const QString& device) {
    // The name is parsed only once it is known to be a network port, so a device path is not taken
    // for a malformed address.
    const std::optional<NetworkAddress> address =
        isNetworkPortName(device) ? parseNetworkAddress(device) : std::nullopt;
    if (!address) {
        return {};
    }
    return address->protocol == NetworkAddress::Protocol::Rfc2217 ? QStringLiteral("rfc2217")
                                                                  : QStringLiteral("tcp");
}

// Keys for scripts, kept apart from the wording of sourceText so that a change of words leaves
// them alone. A value outside the enum also ends as "builtin".
QString sourceKey(PortMap::Source source) {
    switch (source) {
    case PortMap::Source::CommandLine:
        return QStringLiteral("override");
    case PortMap::Source::PortFolder:
        return QStringLiteral("port-folder");
    case PortMap::Source::MachinePort:
        break;
    }
    return QStringLiteral("builtin");
}

QString sourceText(PortMap::Source source) {
    switch (source) {
    case PortMap::Source::CommandLine:
        return QStringLiteral("--port");
    case PortMap::Source::PortFolder:
        return QStringLiteral("папка портов");
    case PortMap::Source::MachinePort:
        break;
    }
    return QStringLiteral("по умолчанию");
}

QString usbId(const SystemPort& p) {
    // Both identifiers are needed; half a pair would not identify the device, so the result is
    // empty.
    if (!p.vendorId || !p.productId) {
        return {};
    }
    // Each number is padded to four lower-case hexadecimal digits: 0x403 and 0x6001 give
    // "0403:6001".
    return QStringLiteral("%1:%2")
        .arg(*p.vendorId, 4, 16, QLatin1Char('0'))
        .arg(*p.productId, 4, 16, QLatin1Char('0'));
}

QString verdictKey(PortVerdictKind kind) {
    switch (kind) {
    case PortVerdictKind::CanOpen:
        return QStringLiteral("can-open");
    case PortVerdictKind::OpenHere:
        return QStringLiteral("open-here");
    case PortVerdictKind::InUse:
        return QStringLiteral("in-use");
    case PortVerdictKind::NoPermission:
        return QStringLiteral("no-permission");
    case PortVerdictKind::NoDevice:
        return QStringLiteral("no-device");
    // Other leaves the switch for the common return at the end, which also serves a value outside
    // the enum. The lack of a default label lets the compiler warn about a kind without a key.
    case PortVerdictKind::Other:
        break;
    case PortVerdictKind::NetNameNotFound:
        return QStringLiteral("name-not-found");
    case PortVerdictKind::NetRefused:
        return QStringLiteral("connection-refused");
    case PortVerdictKind::NetNoAnswer:
        return QStringLiteral("no-answer");
    case PortVerdictKind::NetClosed:
        return QStringLiteral("closed-by-far-side");
    case PortVerdictKind::NetOptionRefused:
        return QStringLiteral("rfc2217-refused");
    case PortVerdictKind::NetNotChecked:
        return QStringLiteral("network-not-checked");
    case PortVerdictKind::NetMisbehaving:
        return QStringLiteral("misbehaving");
    }
    return QStringLiteral("other");
}

// code and text for a script to branch on and to show; the facts behind them where there are any.
QJsonObject verdictJson(const PortVerdict& v) {
    // These three fields are present for every kind, so a script can read them without testing
    // first; the ones inserted below depend on the verdict.
    QJsonObject o{{QStringLiteral("code"), verdictKey(v.kind)},
                  {QStringLiteral("text"), shortVerdict(v)},
                  {QStringLiteral("detail"), describeVerdict(v)}};
    // The holder of a busy port is told only when its process is known; otherwise pid and process
    // are left out instead of being written as 0 and empty.
    if (v.kind == PortVerdictKind::InUse && v.pid > 0) {
        o.insert(QStringLiteral("pid"), v.pid);
        o.insert(QStringLiteral("process"), v.process);
    }
    if (v.kind == PortVerdictKind::NoPermission) {
        o.insert(QStringLiteral("user"), v.user);
        // The remedy names the group to join, so without a group there is no command to offer.
        if (!v.group.isEmpty()) {
            o.insert(QStringLiteral("group"), v.group);
            o.insert(QStringLiteral("remedy"), QStringLiteral("sudo usermod -aG %1 %2").arg(v.group, v.user));
        }
    }
    if (!v.message.isEmpty()) {
        o.insert(QStringLiteral("message"), v.message);
    }
    return o;
}

QString comList(const std::vector<int>& numbers) {
    QStringList names;
    for (int n : numbers) {
        names << PortMap::portName(n);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

// The system's ports are gathered before the COM numbers, because the second loop writes each
// number into the port entries it reaches. Both loops share one cache of verdicts.
PortListing gatherPortListing(const PortMap& map, PortProbe probe) {
    PortListing listing;
    listing.portFolder = map.portFolder();
    listing.probe = probe;
    // One check per device, however many names lead to it: the opening check opens it once.
    QHash<QString, PortVerdict> verdicts;
    const auto verdictFor = [&](const QString& device) {
        const QString resolved = resolvedPath(device);
        // A name that resolves to nothing, such as a network address or a missing device, is its
        // own key. Otherwise all such names would share the empty key and the first one's verdict.
        const QString key = resolved.isEmpty() ? device : resolved;
        if (const auto it = verdicts.constFind(key); it != verdicts.constEnd()) {
            return *it;
        }
        const PortVerdict v = checkPort(device, probe);
        verdicts.insert(key, v);
        return v;
    };
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SystemPort p;
        p.device = info.systemLocation();
        p.description = info.description();
        p.manufacturer = info.manufacturer();
        p.serialNumber = info.serialNumber();
        // Left unset when the system reports no identifier, so that usbId can tell a missing one
        // from a zero.
        if (info.hasVendorIdentifier()) {
            p.vendorId = info.vendorIdentifier();
        }
        if (info.hasProductIdentifier()) {
            p.productId = info.productIdentifier();
        }
        p.verdict = verdictFor(p.device);
        listing.ports.push_back(p);
    }
    for (int n = PortMap::FirstPort; n <= PortMap::LastPort; ++n) {
        ComMapping m;
        m.number = n;
        m.device = map.deviceFor(n);
        m.source = map.sourceFor(n);
        m.resolved = resolvedPath(m.device);
        if (isNetworkPortName(m.device)) {
            m.description = networkPortDescription(m.device);
        }
        bool reachesPort = false;
        for (SystemPort& p : listing.ports) {
            // Two empty paths would compare equal, so a number that resolves to nothing must not
            // be matched against a port that does not resolve either.
            if (!m.resolved.isEmpty() && resolvedPath(p.device) == m.resolved) {
                // The search goes on after a match, and several numbers may reach one port; they
                // collect here in ascending order because the outer loop counts up.
                p.comNumbers.push_back(n);
                reachesPort = true;
            }
        }
        // A number left at its default is listed only if it reaches a port found above. One set by
        // the command line or the port folder is listed even when it leads nowhere, so that its
        // verdict shows why.
        if (m.source != PortMap::Source::MachinePort || reachesPort) {
            // Checked only after the number is known to be listed: with the opening probe a check
            // opens the device, and skipped numbers need none.
            m.verdict = verdictFor(m.device);
            listing.mappings.push_back(m);
        }
    }
    return listing;
}

QString portListingText(const PortListing& listing) {
    QString out = QStringLiteral("Последовательные порты системы:\n");
    if (listing.ports.empty()) {
        out += QStringLiteral("  (нет)\n");
    }
    for (const SystemPort& p : listing.ports) {
        out += QStringLiteral("  %1").arg(p.device);
        if (!p.comNumbers.empty()) {
            out += QStringLiteral(" ← ") + comList(p.comNumbers);
        }
        out += QStringLiteral(" — ") + describeVerdict(p.verdict) + QLatin1Char('\n');
        // Prints a detail line only where there is a value, so a port with no USB data takes up a
        // single line.
        const auto field = [&](const QString& name, const QString& value) {
            if (!value.isEmpty()) {
                out += QStringLiteral("      %1: %2\n").arg(name, value);
            }
        };
        field(QStringLiteral("описание"), p.description);
        field(QStringLiteral("изготовитель"), p.manufacturer);
        field(QStringLiteral("USB VID:PID"), usbId(p));
        field(QStringLiteral("серийный номер"), p.serialNumber);
    }
    out += QStringLiteral("\nНомера COM (папка портов %1):\n")
               .arg(listing.portFolder.isEmpty() ? QStringLiteral("не задана") : listing.portFolder);
    for (const ComMapping& m : listing.mappings) {
        out += QStringLiteral("  %1 → %2").arg(PortMap::portName(m.number), m.device);
        // The second arrow appears only when the name is a link to something else: a folder entry
        // leading to /dev/ttyUSB0 shows both paths, while a plain /dev/ttyS0 is shown once.
        if (!m.resolved.isEmpty() && m.resolved != m.device) {
            out += QStringLiteral(" → ") + m.resolved;
        }
        if (!m.description.isEmpty()) {
            out += QStringLiteral(" [") + m.description + QLatin1Char(']');
        }
        out += QStringLiteral(" (%1) — %2\n").arg(sourceText(m.source), describeVerdict(m.verdict));
    }
    // Stands for the default numbers skipped while gathering: by this rule COM5 is /dev/ttyS4.
    out += QStringLiteral("  остальные COMn → /dev/ttyS(n−1)\n");
    return out;
}

QJsonObject portListingJson(const PortListing& listing) {
    QJsonArray ports;
    for (const SystemPort& p : listing.ports) {
        QJsonArray numbers;
        for (int n : p.comNumbers) {
            numbers.append(n);
        }
        // Every key is present for every port. A missing USB identifier is null and a port without
        // numbers has an empty array, so a script need not test for the keys.
        ports.append(QJsonObject{
            {QStringLiteral("device"), p.device},
            {QStringLiteral("description"), p.description},
            {QStringLiteral("manufacturer"), p.manufacturer},
            {QStringLiteral("serialNumber"), p.serialNumber},
            {QStringLiteral("usbId"), usbId(p).isEmpty() ? QJsonValue() : QJsonValue(usbId(p))},
            {QStringLiteral("comNumbers"), numbers},
            {QStringLiteral("verdict"), verdictJson(p.verdict)},
        });
    }
    QJsonArray mappings;
    for (const ComMapping& m : listing.mappings) {
        // resolved is null when nothing exists at the path and for a network address, which has no
        // path to resolve.
        QJsonObject mapping{
            {QStringLiteral("number"), m.number},
            {QStringLiteral("name"), PortMap::portName(m.number)},
            {QStringLiteral("device"), m.device},
            {QStringLiteral("resolved"), m.resolved.isEmpty() ? QJsonValue() : QJsonValue(m.resolved)},
            {QStringLiteral("source"), sourceKey(m.source)},
            {QStringLiteral("verdict"), verdictJson(m.verdict)},
        };
        // Only a network port has these: a script that reads devices sees nothing new.
        if (const QString protocol = protocolKey(m.device); !protocol.isEmpty()) {
            mapping.insert(QStringLiteral("protocol"), protocol);
        }
        if (!m.description.isEmpty()) {
            mapping.insert(QStringLiteral("description"), m.description);
        }
        mappings.append(mapping);
    }
    // check records how the verdicts were reached, by looking at the devices or also by opening
    // them, since the same listing can be gathered either way.
    return {{QStringLiteral("portFolder"), listing.portFolder},
            {QStringLiteral("check"),
             listing.probe == PortProbe::LookAndOpen ? QStringLiteral("open") : QStringLiteral("look")},
            {QStringLiteral("ports"), ports},
            {QStringLiteral("mappings"), mappings},
            {QStringLiteral("otherNumbers"), QStringLiteral("/dev/ttyS(n-1)")}};
}

} // namespace ppkop::cli
