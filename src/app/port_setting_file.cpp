#include "app/port_setting_file.h"

#include "app/app_texts.h"

#include <QFile>
#include <QFileInfo>
#include <array>

namespace ppkop {

PortSettingRead readPortSetting(const QString& path) {
    PortSettingRead result;
    if (!QFileInfo::exists(path)) {
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    std::array<char, 4> bytes{};
    const qint64 got = file.read(bytes.data(), bytes.size());
    if (got < 0) {
        result.error = file.errorString();
        return result;
    }
    if (got < static_cast<qint64>(bytes.size())) {
        result.error = texts::SettingsTooShort;
        return result;
    }
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    }
    result.portIndex = value < PortCount ? value : 0;
    return result;
}

QString writePortSetting(const QString& path, std::uint32_t portIndex) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return file.errorString();
    }
    const std::array<char, 4> bytes = {
        static_cast<char>(portIndex & 0xFF), static_cast<char>((portIndex >> 8) & 0xFF),
        static_cast<char>((portIndex >> 16) & 0xFF), static_cast<char>((portIndex >> 24) & 0xFF)};
    if (file.write(bytes.data(), bytes.size()) != static_cast<qint64>(bytes.size()) || !file.flush()) {
        return file.errorString();
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        return file.errorString();
    }
    return {};
}

} // namespace ppkop
