#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace ppkop {

// Which device a port number COMn (1 to 256) opens.
//
// On Windows the device is "COMn" itself, unless the command line names a network port for it (--port
// 5=tcp://10.0.0.7:4001). Elsewhere, in this order:
//   1. an override for that number (command line: --port n=/dev/ttyUSB0);
//   2. an entry named COMn in the port folder (a symbolic link to the device, for instance
//      COM3 -> /dev/ttyUSB0; the panel simulator puts its pseudo-terminal there). A network port is a
//      link whose text is its address, COM5 -> rfc2217://10.0.0.7:4001: it leads to no file, and
//      the device is the address itself;
//   3. /dev/ttyS(n-1), the serial ports of the machine itself.
// The port folder is --port-dir, else $PPKOP_PORT_DIR, else ~/.config/ppkop-config/ports.
class PortMap {
public:
    static constexpr int FirstPort = 1;
    static constexpr int LastPort = 256;

    // Where deviceFor() found the device of a number, in the order above.
    enum class Source { CommandLine, PortFolder, MachinePort };

    PortMap();

    // "COM" and the number in decimal: the name the installer sees.
    static QString portName(int number);
    // The number of a port named as the installer names it: "COM3" (any case) or "3", 1 to 256. On a
    // bad name returns nothing and sets *error (Russian, for the installer).
    static std::optional<int> parsePortName(const QString& text, QString* error = nullptr);

    void setOverride(int number, const QString& device);
    void setPortFolder(const QString& folder) { folder_ = folder; }
    QString portFolder() const { return folder_; }
    static QString defaultPortFolder();

    QString deviceFor(int number) const;
    Source sourceFor(int number) const;
    // The path of COMn in the port folder, whether or not anything is there; empty without a folder.
    QString folderEntry(int number) const;

    // Parses "n=DEVICE" as given to --port; DEVICE may be a network address (tcp://, rfc2217://),
    // which must be a valid one. On a bad argument returns nothing and sets *error.
    static std::optional<std::pair<int, QString>> parseOverride(const QString& text, QString* error);

private:
    QMap<int, QString> overrides_;
    QString folder_;
};

// The text of the symbolic link at `path` as it is written there, never made absolute (a network
// port's address is no path); empty when `path` is no link.
QString symbolicLinkText(const QString& path);

} // namespace ppkop
