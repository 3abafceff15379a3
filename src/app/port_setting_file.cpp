#include "app/port_setting_file.h"

#include "app/app_texts.h"
#include "common/regular_file.h"

#include <QFile>
#include <array>

namespace ppkop {

PortSettingRead readPortSetting(const QString& path) {
    PortSettingRead result;
    const RegularFileRead file = readRegularFile(path, 4);
    if (file.kind != FileKind::Regular && file.kind != FileKind::Directory) {
        // Nothing of that name, or only a pipe, a device or a socket: start as without a settings file,
        // and never wait on it. A folder of that name is a file that cannot be read, and is reported.
        return result;
    }
    if (!file.ok()) {
        result.error = file.error;
        return result;
    }
    const QByteArray& bytes = file.bytes;
    if (bytes.size() < 4) {
        result.error = texts::SettingsTooShort;
        return result;
    }
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    }
    result.portIndex = value < PortCount ? value : 0;
    return result;
}

QString writePortSetting(const QString& path, std::uint32_t portIndex) {
    // Opening a pipe to write waits for a reader that never comes, and a device would get the bytes.
    if (const FileKind kind = fileKindAt(path); isOtherThanAFile(kind)) {
        return notRegularFileReason(kind);
    }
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
