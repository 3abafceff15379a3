#include "link/qt_serial_port.h"

#include "link/link_log.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace ppkop {

namespace {

// Pseudo-terminals and some USB adapters have no modem lines: the request fails with
// UnsupportedOperationError. That is not a failed opening; a real port still gets the lines set.
bool modemLineRequestAcceptable(const QSerialPort& port, bool ok) {
    return ok || port.error() == QSerialPort::UnsupportedOperationError;
}

} // namespace

QtSerialPort::QtSerialPort() = default;

bool QtSerialPort::driverHoldsInput() const {
#ifdef Q_OS_UNIX
    pollfd p{static_cast<int>(port_.handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
#else
    return true;
#endif
}

QtSerialPort::~QtSerialPort() {
    close();
}

bool QtSerialPort::open(const QString& device, const LineSettings& settings) {
    close();
    error_.clear();
    port_.setPortName(device);
    // Qt Serial Port opens the device exclusively (a lock file and, on Unix, TIOCEXCL) and puts the line
    // into raw mode; the rest is set explicitly below.
    if (!port_.open(QIODevice::ReadWrite)) {
        error_ = port_.errorString();
        return false;
    }
    bool ok = port_.setBaudRate(settings.baudRate) && port_.setDataBits(QSerialPort::Data8) &&
              port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop) &&
              port_.setFlowControl(QSerialPort::NoFlowControl);
    if (ok) {
        ok = modemLineRequestAcceptable(port_, port_.setDataTerminalReady(false));
        port_.clearError();
    }
    if (ok) {
        ok = modemLineRequestAcceptable(port_, port_.setRequestToSend(true));
        port_.clearError();
    }
    if (!ok) {
        error_ = port_.errorString();
        port_.close();
        return false;
    }
    qCDebug(lcLink) << "opened" << device << "at" << settings.baudRate;
    return true;
}

void QtSerialPort::close() {
    if (port_.isOpen()) {
        port_.close();
        qCDebug(lcLink) << "closed" << port_.portName();
    }
}

bool QtSerialPort::isOpen() const {
    return port_.isOpen();
}

std::optional<std::uint8_t> QtSerialPort::readByte() {
    if (!port_.isOpen()) {
        return std::nullopt;
    }
    // Without an event-loop turn in between, Qt's buffer only holds what its read notifier fetched.
    // A zero wait pulls whatever the driver holds right now, so a tick sees every byte received.
    // It is asked for only when the driver does hold something: a wait that times out costs a
    // reported error each time, and most ticks find nothing.
    if (port_.bytesAvailable() == 0 && !(driverHoldsInput() && port_.waitForReadyRead(0))) {
        return std::nullopt;
    }
    char c = 0;
    if (port_.read(&c, 1) != 1) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(c);
}

void QtSerialPort::writeFrame(const std::uint8_t* data, std::size_t size) {
    if (!port_.isOpen()) {
        return;
    }
    port_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    // Hand the bytes to the driver now rather than at the next event-loop turn.
    port_.flush();
}

QString QtSerialPort::errorString() const {
    return error_;
}

std::unique_ptr<SerialPort> createSerialPort() {
    return std::make_unique<QtSerialPort>();
}

} // namespace ppkop
