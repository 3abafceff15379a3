#include "link/network_address.h"

#include <QRegularExpression>

namespace ppkop {

namespace {

constexpr QLatin1String RawScheme("tcp://");
constexpr QLatin1String TelnetScheme("rfc2217://");

QString schemeOf(NetworkAddress::Protocol protocol) {
    return protocol == NetworkAddress::Protocol::Rfc2217 ? QString(TelnetScheme) : QString(RawScheme);
}

} // namespace

QString NetworkAddress::hostAndPort() const {
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return h + QLatin1Char(':') + QString::number(port);
}

QString NetworkAddress::text() const {
    return schemeOf(protocol) + hostAndPort();
}

bool isNetworkPortName(const QString& name) {
    return name.startsWith(RawScheme, Qt::CaseInsensitive) ||
           name.startsWith(TelnetScheme, Qt::CaseInsensitive);
}

std::optional<NetworkAddress> parseNetworkAddress(const QString& text, QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<NetworkAddress> {
        if (error) {
            *error = QStringLiteral("неверный сетевой адрес «%1»: %2 (ожидается tcp://УЗЕЛ:ПОРТ или "
                                    "rfc2217://УЗЕЛ:ПОРТ)")
                         .arg(text, why);
        }
        return std::nullopt;
    };
    NetworkAddress a;
    QString rest;
    if (text.startsWith(RawScheme, Qt::CaseInsensitive)) {
        a.protocol = NetworkAddress::Protocol::RawTcp;
        rest = text.mid(RawScheme.size());
    } else if (text.startsWith(TelnetScheme, Qt::CaseInsensitive)) {
        a.protocol = NetworkAddress::Protocol::Rfc2217;
        rest = text.mid(TelnetScheme.size());
    } else {
        return fail(QStringLiteral("неизвестный протокол"));
    }
    if (rest.endsWith(QLatin1Char('/'))) {
        rest.chop(1);
    }
    // HOST:PORT or [IPv6]:PORT; nothing else (no user, no path, no query).
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9._-]+)):([0-9]{1,5})$)"));
    const QRegularExpressionMatch m = form.match(rest);
    if (!m.hasMatch()) {
        return fail(rest.isEmpty() ? QStringLiteral("нет узла и порта")
                                   : QStringLiteral("ожидается УЗЕЛ:ПОРТ"));
    }
    if (!m.captured(1).isEmpty()) {
        if (!m.captured(1).contains(QLatin1Char(':'))) {
            return fail(QStringLiteral("неверный адрес IPv6"));
        }
        a.host = m.captured(1);
    } else {
        a.host = m.captured(2);
        if (a.host.startsWith(QLatin1Char('-')) || a.host.startsWith(QLatin1Char('.'))) {
            return fail(QStringLiteral("неверное имя узла"));
        }
    }
    const int port = m.captured(3).toInt();
    if (port < 1 || port > 65535) {
        return fail(QStringLiteral("номер порта должен быть от 1 до 65535"));
    }
    a.port = static_cast<quint16>(port);
    return a;
}

} // namespace ppkop
