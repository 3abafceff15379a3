#pragma once

#include "link/port_map.h"

#include <QList>
#include <QString>
#include <QStringList>

// Whether this program can open a serial device, and if not, why: for the diagnostics window and a
// program without a window. No widgets.
namespace ppkop {

enum class PortVerdictKind {
    CanOpen,      // nothing stands in the way
    OpenHere,     // this program holds it open now
    InUse,        // another opener holds it (pid when the system tells)
    NoPermission, // the user may not open it (group when the device's group could give access)
    NoDevice,     // no such device, or a device node without hardware behind it
    Other,        // something else; message says what the system said
    // A network port (tcp://, rfc2217://):
    NetNameNotFound,    // the host's name does not resolve
    NetRefused,         // nothing listens there (connection refused)
    NetNoAnswer,        // the connection was not answered in time (timeoutSeconds)
    NetClosed,          // the far side closed the connection (a converter busy with another client)
    NetOptionRefused,   // the far side does not take the COM port option of RFC 2217, or sets the line
                        // otherwise than asked (message names the setting)
    NetMisbehaving,     // the far side floods, never reads or keeps renegotiating: dropped (message says how)
    NetNotChecked,      // a look without opening tells nothing of a network port
};

struct PortVerdict {
    PortVerdictKind kind = PortVerdictKind::Other;
    qint64 pid = 0;  // InUse: the holder's process id, 0 when unknown
    QString process; // InUse: the holder's command name, when known
    QString group;   // NoPermission: the group owning the device, when members may read and write it
    QString user;    // NoPermission: the user this program runs as
    QString message; // the system's words, for Other (and as detail for the rest); for NetClosed, what
                     // the far side said before closing, when it said something readable
    int timeoutSeconds = 0; // NetNoAnswer: how long the connection was waited for
};

enum class PortProbe {
    // Looks only: the node, its permissions, the locks on it. Never opens the device, so a periodic
    // look neither raises the modem lines of a free port nor disturbs one in use.
    Look,
    // Looks, and if nothing stands in the way opens the device for a moment (without a controlling
    // terminal, without waiting for carrier) to let the driver have its say. Opening a free port
    // raises its modem lines briefly, as any program's opening does: for an explicit request only.
    LookAndOpen,
};

// The verdict on `device` (any name of it: links are followed). `heldHere` is the device the caller
// holds open (any name of it, empty for none): that one is never touched and is OpenHere.
//
// A network port (tcp://, rfc2217://) is judged by connecting, as the link would: a look gives
// NetNotChecked, LookAndOpen connects (letting events run, a few seconds at most), closes at once and
// gives the failure's verdict or CanOpen. An address that does not parse is Other, with why.
PortVerdict checkPort(const QString& device, PortProbe probe = PortProbe::Look, const QString& heldHere = {});

// The verdict for an opening of `device` that failed with `err` (errno): the part of checkPort that
// classifies what the kernel said.
PortVerdict verdictForErrno(int err, const QString& device);

// The lock file Qt Serial Port takes to open the device at `path` (the device's own path, as the port
// opens it: /dev/ttyUSB0 gives LCK..ttyUSB0, /dev/pts/3 gives LCK..pts_3), in the folder Qt chooses: the
// first of its list that can be read and either holds that file or may be written. Empty when none will
// do, and on systems without lock files.
QString qtSerialPortLockFile(const QString& path);
// What stops Qt Serial Port from opening the device because something other than a regular file lies
// where its lock file goes (a pipe there would make the opening wait forever); empty when nothing does.
QString lockFileObstacle(const QString& path);

// What a network port is, for the description column: "сетевой порт, RFC 2217 (…)".
QString networkPortDescription(const QString& address);

// A word or two for the port row: "нет доступа", "занят", "нет устройства", ...
QString shortVerdict(const PortVerdict& verdict);
// A sentence: the verdict with the holder, or the exact remedy for a missing permission.
QString describeVerdict(const PortVerdict& verdict);

// A serial port of the system with what the program knows of it.
struct PortReport {
    QString device; // as the system names it (/dev/ttyUSB0)
    QString description;
    QString manufacturer;
    QString vidPid; // "0403:6001", empty when not USB
    QString serialNumber;
    QList<int> comNumbers; // the COM numbers that open it
    PortVerdict verdict;
};

// Every serial port the system has, and every device a COM number of `ports` leads to (a link in
// the port folder to a pseudo-terminal, say, or a network port: its address as the device, its
// protocol as the description), with their verdicts.
QList<PortReport> listPorts(const PortMap& ports, PortProbe probe = PortProbe::Look,
                            const QString& heldHere = {});

// The list as plain text, one port a line, for a terminal or a support message.
QString formatPortReports(const QList<PortReport>& reports);
QString comNumbersText(const QList<int>& numbers);

} // namespace ppkop
