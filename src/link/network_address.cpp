#include "link/network_address.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>

namespace ppkop {

namespace {

constexpr QLatin1String RawScheme("tcp://");
constexpr QLatin1String TelnetScheme("rfc2217://");

QString schemeOf(NetworkAddress::Protocol protocol) {
    return protocol == NetworkAddress::Protocol::Rfc2217 ? QString(TelnetScheme) : QString(RawScheme);
}

// A scheme as URLs have it, what a network address starts with, known or not: a letter, then up to 31
// letters, digits, "+", "." or "-", then "://". Returns the scheme's length, 0 when the text has none.
// Read by hand, not by a regular expression: the window asks this of its port as it starts, and the
// expression engine would be loaded and compiled for it.
qsizetype schemeLength(const QString& text) {
    constexpr qsizetype MaxScheme = 32;
    const auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    const auto schemeChar = [&](char16_t c) {
        return letter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
    };
    if (text.isEmpty() || !letter(text.front().unicode())) {
        return 0;
    }
    qsizetype n = 1;
    while (n < text.size() && n < MaxScheme && schemeChar(text.at(n).unicode())) {
        ++n;
    }
    return QStringView(text).sliced(n).startsWith(u"://") ? n : 0;
}

constexpr int MaxHostName = 253; // DNS: the longest name, without the final dot
constexpr int MaxLabel = 63;
constexpr int MaxShown = 80; // of a bad address in the message: enough to recognise it

// The address as the message shows it: a long one cut, so that a page of text is not repeated back.
QString shown(const QString& text) {
    if (text.size() <= MaxShown) {
        return text;
    }
    return text.left(MaxShown - 20) + QStringLiteral("… (%1 знаков)").arg(text.size());
}

// A label the system's resolver reads as a number (decimal, octal with a leading 0, hex with 0x): a host
// made of these only is an IPv4 address in one of the old short forms ("1.1.1" is 1.1.0.1), never a name.
bool isNumericLabel(const QString& label) {
    static const QRegularExpression re(QStringLiteral(R"(^(?:[0-9]+|0[xX][0-9A-Fa-f]*)$)"));
    return re.match(label).hasMatch();
}

// Four decimal numbers 0-255 with dots, no leading zeros: the one form of an IPv4 address taken.
bool isCanonicalDottedQuad(const QStringList& labels) {
    if (labels.size() != 4) {
        return false;
    }
    for (const QString& l : labels) {
        if (l.isEmpty() || l.size() > 3 || (l.size() > 1 && l.startsWith(QLatin1Char('0')))) {
            return false;
        }
        for (const QChar c : l) {
            if (!c.isDigit() || c.unicode() > 127) {
                return false;
            }
        }
        if (l.toInt() > 255) {
            return false;
        }
    }
    return true;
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
    return schemeLength(name) > 0;
}

std::optional<NetworkAddress> parseNetworkAddress(const QString& text, QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<NetworkAddress> {
        if (error) {
            *error = QStringLiteral("неверный сетевой адрес «%1»: %2 (ожидается tcp://УЗЕЛ:ПОРТ или "
                                    "rfc2217://УЗЕЛ:ПОРТ)")
                         .arg(shown(text), why);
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
    } else if (const qsizetype scheme = schemeLength(text); scheme > 0) {
        return fail(QStringLiteral("протокол %1:// не поддерживается").arg(text.left(scheme)));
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
        in6_addr parsed{};
        if (::inet_pton(AF_INET6, m.captured(1).toLatin1().constData(), &parsed) != 1) {
            return fail(QStringLiteral("неверный адрес IPv6"));
        }
        a.host = m.captured(1);
    } else {
        a.host = m.captured(2);
        if (a.host.size() > MaxHostName) {
            return fail(QStringLiteral("имя узла длиннее %1 знаков").arg(MaxHostName));
        }
        const QStringList labels = a.host.split(QLatin1Char('.'));
        if (std::all_of(labels.begin(), labels.end(), isNumericLabel)) {
            // Digits and dots (or hex): an IPv4 address, and only in full, or the resolver would make
            // another address of it.
            if (!isCanonicalDottedQuad(labels)) {
                return fail(QStringLiteral("адрес IPv4 пишется четырьмя числами от 0 до 255 через точку, без "
                                           "ведущих нулей"));
            }
        } else if (a.host.startsWith(QLatin1Char('-')) ||
                   std::any_of(labels.begin(), labels.end(),
                               [](const QString& l) { return l.isEmpty() || l.size() > MaxLabel; })) {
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
