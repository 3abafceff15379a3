#pragma once

#include "link/port_map.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace ppkop {

// A serial port the system has, as the installer picks it for a COM number.
struct SerialPortEntry {
    QString device;     // the device node: /dev/ttyUSB0
    QString stableName; // /dev/serial/by-id/…, a name that survives replugging; empty when there is none
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;

    // A USB adapter: the system knows its vendor.
    bool isUsb() const { return vendorId.has_value(); }
    // What a COM number assigned to this port leads to: the stable name where there is one, so that
    // the assignment follows the adapter from one socket to another.
    QString assignmentTarget() const { return stableName.isEmpty() ? device : stableName; }
    // "0403:6001", empty for a port that is not on USB.
    QString usbId() const;
};

// The serial ports of the system. The configurator asks the system; tests put pseudo-terminals in
// its place, which the system does not list.
using SerialPortListing = std::function<QList<SerialPortEntry>()>;

inline constexpr char SystemByIdFolder[] = "/dev/serial/by-id";

// Every serial port the system reports (Qt Serial Port), with its stable name from `byIdFolder`.
QList<SerialPortEntry> systemSerialPorts(const QString& byIdFolder = QLatin1String(SystemByIdFolder));

// Fills in the stable name of each port from the links in `byIdFolder` (udev's
// /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 -> ../../ttyUSB0). The name given is
// the link's own path, never what it resolves to. A device with two names gets the first in name
// order; links that lead nowhere and anything that is not a link are passed over.
void addStableNames(QList<SerialPortEntry>& ports, const QString& byIdFolder);

// The COM numbers the port folder assigns: COMn links, by number, with the path each one names (made
// absolute), or the network address it holds (as it is). Anything else in the folder is not an
// assignment.
QMap<int, QString> readPortAssignments(const QString& folder);

// The outcome of changing the port folder. On failure nothing in the folder has changed.
struct PortFolderResult {
    enum class Failure {
        None,
        NoFolder,         // no port folder is known (no home folder, no --port-dir)
        FolderNotCreated, // the folder or one above it cannot be made
        NotALink,         // COMn is a file or folder of someone else's, not a link: left alone
        NotWritten,       // the folder does not take the new link (read-only, no permission, full)
        NotRemoved,       // the link cannot be removed
        BadAddress,       // the target is meant as a network address and is no valid one (reason says why)
    };
    Failure failure = Failure::None;
    QString path;   // what failed: the folder, or COMn in it
    QString reason; // the system's words
    bool ok() const { return failure == Failure::None; }
};

// Makes COMn in `folder` a link to `target`, creating the folder when needed. A network address
// (tcp://, rfc2217://) is written as the link's text, as it is. The new link is made
// under a temporary name and renamed over COMn, so COMn always leads somewhere: to the old device
// until the new link is in place, and the old assignment stays whole when anything fails.
PortFolderResult assignPort(const QString& folder, int number, const QString& target);

// Removes the link COMn from `folder`; nothing there is not a failure. A COMn that is not a link is
// left alone.
PortFolderResult removePortAssignment(const QString& folder, int number);

// One line of the port list: a port of the system or a device the port folder assigns, with the COM
// numbers that lead to it.
struct PortListRow {
    SerialPortEntry port;
    QList<int> assignedTo;
    bool listed = false;  // the system reports it
    bool present = false; // its device is there (a network port counts as there, only a connection
                          // tells; one whose address does not parse does not)
    bool network = false; // port.device is a network address, port.description its protocol
};

// The system's ports (USB adapters first, then the others, each by device name), then the devices of
// assignments that the system does not list (a pseudo-terminal, an adapter that is unplugged, a
// network port), by number.
QList<PortListRow> portListRows(const QList<SerialPortEntry>& system, const QMap<int, QString>& assignments);

// What the device line says of COMn: whether its device is there and, when it is not, the adapter to
// offer for it.
//
// A port of the machine (/dev/ttySn) is there only if the system reports it: a laptop has the device
// nodes without the hardware. A link in the port folder or a path from the command line is there if it
// leads to something. A network port is there (only a connection could tell otherwise) and gets no
// offer. The offer is the one USB adapter plugged in, when the device is not there, the
// command line does not name it, and exactly one adapter is plugged in; offered only, assigning is the
// installer's choice.
//
// Asking the system takes tens of milliseconds, so `listing` is called only when the answer depends on
// it (a port of the machine, a device that is not there), and at most once.
struct PortDeviceStatus {
    bool present = false;
    std::optional<SerialPortEntry> offer;
};
PortDeviceStatus portDeviceStatus(const PortMap& ports, int number, const SerialPortListing& listing);

} // namespace ppkop
