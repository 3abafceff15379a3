#include "link/qt_serial_port.h"

#include "link/link_log.h"
#include "link/network_port.h"
#include "link/port_check.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/file.h>
#endif

namespace ppkop {

namespace {

// Pseudo-terminals and some USB adapters have no modem lines: the request fails with
// UnsupportedOperationError. That is not a failed opening; a real port still gets the lines set.
bool modemLineRequestAcceptable(const QSerialPort& port, bool ok) {
    return ok || port.error() == QSerialPort::UnsupportedOperationError;
}

#ifdef Q_OS_UNIX
constexpr short HangUpEvents = POLLHUP | POLLERR | POLLNVAL;
#endif

// The name to open: the device's own path, not the link or alias the caller gave. Qt Serial Port
// names its lock file after the path it opens, so every name of one device then shares one lock.
QString devicePath(const QString& device) {
#ifdef Q_OS_UNIX
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? device : canonical;
#else
    return device;
#endif
}

} // namespace

QtSerialPort::QtSerialPort() {
    QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] {
        if (arrival_) {
            arrival_();
        }
    });
}

bool QtSerialPort::driverHoldsInput() {
#ifdef Q_OS_UNIX
    pollfd p{static_cast<int>(port_.handle()), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) {
        return false;
    }
    if (p.revents & HangUpEvents) {
        // A hung-up line reads as always ready with nothing to read.
        lineHungUp();
        return false;
    }
    return (p.revents & POLLIN) != 0;
#else
    return true;
#endif
}

bool QtSerialPort::lockDevice() {
#ifdef Q_OS_UNIX
    // Qt's lock file and TIOCEXCL do not stop a second opener that runs as root, nor one that names
    // the device by a path whose lock file differs. An advisory lock on the open device does: it
    // belongs to the device's inode, whatever path reached it, and binds root too.
    if (::flock(static_cast<int>(port_.handle()), LOCK_EX | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK ? QStringLiteral("the device is open in another program")
                                      : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    return true;
}

void QtSerialPort::lineHungUp() {
    if (hungUp_) {
        return;
    }
    qCDebug(lcLink) << "line hung up:" << device_;
    if (hangUpWatch_) {
        // This may run inside the watch's own signal: it goes once control is back in the event loop.
        hangUpWatch_->setEnabled(false);
        hangUpWatch_.release()->deleteLater();
    }
    port_.close();
    hungUp_ = true;
}

QtSerialPort::~QtSerialPort() {
    close();
}

bool QtSerialPort::open(const QString& device, const LineSettings& settings) {
    close();
    error_.clear();
    device_ = device;
    settings_ = settings;
    const QString path = devicePath(device);
    port_.setPortName(path);
    // Qt Serial Port reads a lock file it finds in its place with a blocking open: a pipe put there would
    // keep the opening, and the program, waiting for good.
    if (const QString obstacle = lockFileObstacle(path); !obstacle.isEmpty()) {
        error_ = obstacle;
        return false;
    }
    // Qt Serial Port opens the device exclusively (a lock file and, on Unix, TIOCEXCL) and puts the line
    // into raw mode; the rest is set explicitly below.
    if (!port_.open(QIODevice::ReadWrite)) {
        error_ = port_.errorString();
        return false;
    }
    if (!lockDevice()) {
        port_.close();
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
#ifdef Q_OS_UNIX
    hangUpWatch_ = std::make_unique<QSocketNotifier>(port_.handle(), QSocketNotifier::Exception);
    QObject::connect(hangUpWatch_.get(), &QSocketNotifier::activated, hangUpWatch_.get(), [this] {
        pollfd p{static_cast<int>(port_.handle()), 0, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & HangUpEvents)) {
            lineHungUp();
        }
    });
#endif
    qCDebug(lcLink) << "opened" << device << "as" << port_.portName() << "at" << settings.baudRate;
    return true;
}

bool QtSerialPort::reopen() {
    if (device_.isEmpty() || !QFileInfo::exists(device_)) {
        return false; // not back yet: no lock file, no system call beyond a look
    }
    // The number of a pseudo-terminal that went away goes to whichever terminal is opened next on the
    // system, someone's login session as likely as a new panel simulator. Only a link that was pointed
    // at it again (a port folder's COMn) says that the terminal there is meant for this port.
    if (QFileInfo(device_).canonicalFilePath().startsWith(QLatin1String("/dev/pts/")) &&
        !QFileInfo(device_).isSymLink()) {
        return false;
    }
    const bool wasGone = hungUp_;
    const QString device = device_;
    if (open(device, settings_)) {
        return true;
    }
    // There but not usable yet (its permissions not set up yet, another program has it): still gone
    // for the link, which looks again later.
    hungUp_ = wasGone;
    return false;
}

void QtSerialPort::awaitDevice() {
    close();
    hungUp_ = !device_.isEmpty();
}

void QtSerialPort::close() {
    if (hangUpWatch_) {
        // close() may run inside the watch's own signal (a handler that closes the link): it goes once
        // control is back in the event loop.
        hangUpWatch_->setEnabled(false);
        hangUpWatch_.release()->deleteLater();
    }
    hungUp_ = false;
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

std::unique_ptr<SerialPort> createSerialPort(const QString& device) {
    if (isNetworkPortName(device)) {
        return std::make_unique<NetworkPort>();
    }
    return std::make_unique<QtSerialPort>();
}

} // namespace ppkop
