#pragma once

#include "link/port_check.h"
#include "link/port_map.h"

#include <QJsonObject>
#include <QString>
#include <vector>

// What `ppkop-cli ports` shows: the serial ports the system has, which COM numbers reach which
// device, and whether this program can open each of them, by the diagnostics window's verdicts.
// Gathered into plain values first and rendered afterwards, so that more facts about a port join as
// fields of SystemPort and lines of its rendering.
namespace ppkop::cli {

struct SystemPort {
    QString device; // /dev/ttyUSB0
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    std::vector<int> comNumbers; // the COM numbers that open this device
    PortVerdict verdict;
};

struct ComMapping {
    int number = 0;
    QString device;      // as the mapping names it (a link in the port folder, an override, /dev/ttySn), or
                         // the network port's address
    QString resolved;    // where it leads, links followed; empty when nothing is there and for an address
    QString description; // a network port's protocol; empty for a device
    PortMap::Source source = PortMap::Source::MachinePort;
    PortVerdict verdict; // of the device it leads to
};

struct PortListing {
    QString portFolder;
    PortProbe probe = PortProbe::Look;
    std::vector<SystemPort> ports;
    // Every number the installer has set up (overrides, the port folder), and the built-in ones that
    // reach a port of the system.
    std::vector<ComMapping> mappings;
};

// `probe` as the window's: its periodic look by default, LookAndOpen for its "Проверить открытием".
PortListing gatherPortListing(const PortMap& map, PortProbe probe = PortProbe::Look);

QString portListingText(const PortListing& listing);
QJsonObject portListingJson(const PortListing& listing);

} // namespace ppkop::cli
