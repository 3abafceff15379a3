#pragma once

#include "link/port_map.h"

#include <QJsonObject>
#include <QString>
#include <vector>

// What `ppkop-cli ports` shows: the serial ports the system has, and which COM numbers reach which
// device. Gathered into plain values first and rendered afterwards, so that more facts about a port
// join as fields of SystemPort and lines of its rendering.
namespace ppkop::cli {

struct SystemPort {
    QString device; // /dev/ttyUSB0
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    std::vector<int> comNumbers; // the COM numbers that open this device
};

struct ComMapping {
    int number = 0;
    QString device;   // as the mapping names it (a link in the port folder, an override, /dev/ttySn)
    QString resolved; // where it leads, links followed; empty when nothing is there
    PortMap::Source source = PortMap::Source::MachinePort;
};

struct PortListing {
    QString portFolder;
    std::vector<SystemPort> ports;
    // Every number the installer has set up (overrides, the port folder), and the built-in ones that
    // reach a port of the system.
    std::vector<ComMapping> mappings;
};

PortListing listPorts(const PortMap& map);

QString portListingText(const PortListing& listing);
QJsonObject portListingJson(const PortListing& listing);

} // namespace ppkop::cli
