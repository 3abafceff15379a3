#pragma once

#include "link/serial_port.h"

#include <QSerialPort>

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

private:
    bool driverHoldsInput() const;

    QSerialPort port_;
    QString error_;
};

} // namespace ppkop
