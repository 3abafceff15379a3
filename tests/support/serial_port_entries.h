#pragma once

// Serial ports as the system's listing would report them, for tests that stand pseudo-terminals in for
// USB adapters.
#include "link/port_assignment.h"

// A USB serial adapter at `device`, with the stable name the system gives it (a /dev/serial/by-id link).
inline ppkop::SerialPortEntry usbAdapterEntry(const QString& device, const QString& stableName = {}) {
    ppkop::SerialPortEntry e;
    e.device = device;
    e.stableName = stableName;
    e.description = QStringLiteral("FT232R USB UART");
    e.manufacturer = QStringLiteral("FTDI");
    e.serialNumber = QStringLiteral("A50285BI");
    e.vendorId = 0x0403;
    e.productId = 0x6001;
    return e;
}
