#pragma once

#include <QString>
#include <optional>

namespace ppkop {

// A panel's serial line reached through the network: a serial-to-Ethernet converter or ser2net.
//
//   tcp://HOST:PORT      raw TCP: the bytes on the connection are the line's bytes; the converter's
//                        own settings give the line 2400 8N1.
//   rfc2217://HOST:PORT  Telnet with the COM port option: the program sets the line itself.
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]).
struct NetworkAddress {
    enum class Protocol { RawTcp, Rfc2217 };
    Protocol protocol = Protocol::RawTcp;
    QString host; // without brackets
    quint16 port = 0;

    // The address as the installer writes it: "rfc2217://[::1]:2000".
    QString text() const;
    QString hostAndPort() const;
};

// Whether `name` is meant as a network port (it starts with a scheme the program knows, in any
// case), valid or not: a device path never looks like this.
bool isNetworkPortName(const QString& name);

// Parses a network port's address. On a bad address returns nothing and sets *error (Russian, for the
// installer).
std::optional<NetworkAddress> parseNetworkAddress(const QString& text, QString* error = nullptr);

} // namespace ppkop
