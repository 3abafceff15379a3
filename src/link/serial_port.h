#pragma once

#include "link/port_check.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ppkop {

// The panel's line: 2400 baud, 8 data bits, no parity, one stop bit, raw, no flow control,
// DTR off and RTS on for as long as the port is open.
struct LineSettings {
    int baudRate = 2400;
};

// The one serial port the configurator talks through. Everything runs on the GUI thread.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens `device` exclusively and applies `settings`. On failure returns false and leaves the port
    // closed; errorString() says why (for logs and the port doctor, never for the installer's box).
    // Exclusive means one opener of the device itself, whatever path names it and whoever runs the
    // program: a second opener through a symbolic link fails as one through the same name does.
    virtual bool open(const QString& device, const LineSettings& settings) = 0;
    // Harmless when nothing is open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The device went away while it was open: a USB adapter unplugged, the far side of a
    // pseudo-terminal closed. The port has then let the device go (nothing polls a dead line) and
    // counts as closed; reads yield nothing until reopen() succeeds. Cleared by open() and close().
    virtual bool hungUp() const = 0;
    // Opens the device of the last open() again with the same settings, for a port that hung up: the
    // same path, so a link that now leads to a replugged adapter finds it. Quiet; false while the
    // device is not there (or cannot be opened).
    virtual bool reopen() = 0;
    // The device of an open() that failed is to be waited for as for one that hung up: hungUp() turns
    // true and reopen() tries the same device with the same settings.
    virtual void awaitDevice() = 0;

    // One byte the driver already holds, or nothing; never waits. A failing read yields nothing.
    virtual std::optional<std::uint8_t> readByte() = 0;
    // Hands the whole frame to the driver in one call. The outcome is not reported: the panel's next
    // frame gets a new answer anyway.
    virtual void writeFrame(const std::uint8_t* data, std::size_t size) = 0;

    virtual QString errorString() const = 0;
    // Why the last opening (or, while hung up, the last attempt to come back) failed, when the port
    // itself knows better than a look at a device can tell: a network port's verdict. Nothing for a
    // device, whose verdict comes from checkPort().
    virtual std::optional<PortVerdict> failureVerdict() const { return std::nullopt; }

    // Called from the event loop when bytes have arrived, so that the owner can answer a frame at once
    // instead of at its next tick. It may also be called from inside readByte(); the owner guards
    // against that. The handler stays set across close(), open() and reopen().
    virtual void setArrivalHandler(std::function<void()> handler) = 0;
};

// The port for `device`: a network port for a network address (tcp://, rfc2217://), else a serial
// device's.
std::unique_ptr<SerialPort> createSerialPort(const QString& device = {});

} // namespace ppkop
