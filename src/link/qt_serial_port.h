#pragma once

#include "link/serial_port.h"

#include <QSerialPort>
#include <QSocketNotifier>
#include <memory>

namespace ppkop {

class QtSerialPort final : public SerialPort {
public:
    QtSerialPort();
    ~QtSerialPort() override;

    bool open(const QString& device, const LineSettings& settings) override;
    void close() override;
    bool isOpen() const override;
    std::optional<std::uint8_t> readByte() override;
    void writeFrame(const std::uint8_t* data, std::size_t size) override;
    QString errorString() const override;
    bool hungUp() const override { return hungUp_; }
    bool reopen() override;
    void awaitDevice() override;
    void setArrivalHandler(std::function<void()> handler) override { arrival_ = std::move(handler); }

private:
    bool driverHoldsInput();
    bool lockDevice();
    void lineHungUp();

    QSerialPort port_;
    QString error_;
    QString device_; // as the caller named it, for reopen()
    LineSettings settings_;
    bool hungUp_ = false;
    // Hang-up shows on the descriptor as an error condition, with no byte to read: Qt's own read
    // notifier would then fire without end. This one sees it and lets the device go.
    std::unique_ptr<QSocketNotifier> hangUpWatch_;
    std::function<void()> arrival_;
};

} // namespace ppkop
