#pragma once

#include <QString>
#include <cstdint>

namespace ppkop {

// "options.bin": the chosen port as four bytes, an unsigned 32-bit little-endian port index (0 is COM1).
// It is named without a folder and so lives in the process's current directory.
inline constexpr char PortSettingFileName[] = "options.bin";
inline constexpr std::uint32_t PortCount = 256;

struct PortSettingRead {
    std::uint32_t portIndex = 0; // 0 to 255, ready to select in the port list
    QString error;               // empty unless the file exists but could not be read in full
};

// A missing file, or a stored value of 256 or more, gives index 0 without an error: neither is a fault
// of the machine; so does a pipe, a device or a socket of that name, which is never opened to wait on.
// A file (or folder) that exists but cannot be read, or holds fewer than four bytes, gives index 0 and
// says why.
PortSettingRead readPortSetting(const QString& path);

// Creates or truncates the file and writes the four bytes. Returns an empty string on success,
// otherwise the reason; something of that name that is not a regular file is left alone.
QString writePortSetting(const QString& path, std::uint32_t portIndex);

} // namespace ppkop
