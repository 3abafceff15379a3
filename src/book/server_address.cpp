#include "book/server_address.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace ppkop::book {

namespace {

// The longest wait for a connection, whatever the address asks: that of any call to the server.
constexpr int MaxConnectSeconds = 10;

// libpq's parameters an address may carry, as README lists them. Anything else is refused rather than
// passed through: a password, an option that runs commands on connecting, and those that would make the
// connection go elsewhere than the address says while every message names the address (hostaddr, a
// service file's entry) or undo the program's own keep-alive timings.
const QStringList& acceptedParameters() {
    static const QStringList names{
        QStringLiteral("host"),
        QStringLiteral("port"),
        QStringLiteral("sslmode"),
        QStringLiteral("sslrootcert"),
        QStringLiteral("sslcert"),
        QStringLiteral("sslkey"),
        QStringLiteral("connect_timeout"),
        QStringLiteral("application_name"),
    };
    return names;
}

// Why a parameter known to libpq is not taken from an address.
QString refusedParameterReason(const QString& name) {
    if (name == QLatin1String("hostaddr")) {
        return QStringLiteral("параметр «hostaddr» в адресе сервера не поддерживается: соединение шло бы на "
                              "другой адрес, чем назван сервер");
    }
    if (name == QLatin1String("service")) {
        return QStringLiteral("параметр «service» в адресе сервера не поддерживается: сервер и пользователя "
                              "взял бы файл служб, а не адрес; укажите их в адресе");
    }
    return QStringLiteral("параметр «%1» в адресе сервера не поддерживается (допустимы: %2)")
        .arg(name, acceptedParameters().join(QStringLiteral(", ")));
}

// The longest connect_timeout taken, in seconds: a server that does not answer is given up within
// minutes at most. libpq itself waits at least 2 s.
constexpr int MinConnectTimeoutS = 2;
constexpr int MaxConnectTimeoutS = 600;
// The server keeps 63 bytes of application_name and puts "?" for anything but printable ASCII.
constexpr int MaxApplicationName = 63;

// The port written after the host ("HOST:PORT", "[::1]:PORT"), as written: nothing when none is.
std::optional<QString> authorityPort(const QString& text) {
    const qsizetype from = text.indexOf(QLatin1String("://")) + 3;
    qsizetype to = text.size();
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        if (const qsizetype i = text.indexOf(end, from); i >= 0) {
            to = std::min(to, i);
        }
    }
    QString hostPort = text.mid(from, to - from);
    hostPort = hostPort.mid(hostPort.lastIndexOf(QLatin1Char('@')) + 1);
    if (hostPort.startsWith(QLatin1Char('['))) {
        hostPort = hostPort.mid(hostPort.indexOf(QLatin1Char(']')) + 1);
    }
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        return std::nullopt;
    }
    return hostPort.mid(colon + 1);
}

// A port number from 1 to 65535, as written in decimal.
std::optional<int> portNumber(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch()) {
        return std::nullopt;
    }
    const int p = text.toInt();
    return p >= 1 && p <= 65535 ? std::optional(p) : std::nullopt;
}

const QStringList& sslModes() {
    static const QStringList modes{QStringLiteral("disable"),   QStringLiteral("allow"),
                                   QStringLiteral("prefer"),    QStringLiteral("require"),
                                   QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

// A value in libpq's key='value' form. The driver turns every ';' of its options into a space, so a
// value holding one could not reach libpq as written.
std::optional<QString> quoted(const QString& value) {
    if (value.contains(QLatin1Char(';')) || value.contains(QChar(0))) {
        return std::nullopt;
    }
    QString v = value;
    v.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'"));
    return QStringLiteral("'%1'").arg(v);
}

} // namespace

QString ServerAddress::shortName() const {
    QString where = host.isEmpty() ? QStringLiteral("localhost") : host;
    if (port > 0) {
        where += QStringLiteral(":%1").arg(port);
    }
    return QStringLiteral("%1@%2/%3").arg(user.isEmpty() ? QStringLiteral("-") : user, where, database);
}

QString shownAddress(const QString& location) {
    QString shown = location.trimmed();
    // user:password@ in the authority, and password=… among the parameters.
    static const QRegularExpression inAuthority(QStringLiteral("^([A-Za-z]+://[^/@:?#]*):[^/@?#]*@"));
    static const QRegularExpression inQuery(QStringLiteral("([?&]password=)[^&#]*"),
                                            QRegularExpression::CaseInsensitiveOption);
    shown.replace(inAuthority, QStringLiteral("\\1:***@"));
    shown.replace(inQuery, QStringLiteral("\\1***"));
    return shown;
}

bool isServerAddress(const QString& location) {
    // Decided on the text as the parser reads it: an address pasted with a space in front is still an
    // address, never a file name that makes folders "postgresql:/…" in the current one.
    const QString text = location.trimmed();
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::optional<ServerAddress> parseServerAddress(const QString& location, QString* why) {
    auto refuse = [why](const QString& reason) -> std::optional<ServerAddress> {
        if (why) {
            *why = reason;
        }
        return std::nullopt;
    };
    const QString text = location.trimmed();
    if (!isServerAddress(text)) {
        return refuse(QStringLiteral("адрес сервера начинается с postgresql://"));
    }
    // The port is looked at before the URL is: Qt takes ":0" and tells a port out of range in English.
    const std::optional<QString> writtenPort = authorityPort(text);
    if (writtenPort && !portNumber(*writtenPort)) {
        // Only digits are repeated: what stands there may be a password written without its user's "@".
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
        return refuse(QStringLiteral("порт %1в адресе сервера: номер порта от 1 до 65535")
                          .arg(digits.match(*writtenPort).hasMatch()
                                   ? QStringLiteral("«%1» ").arg(*writtenPort)
                                   : QString()));
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return refuse(QStringLiteral(
            "адрес сервера записан с ошибкой (ожидается postgresql://ПОЛЬЗОВАТЕЛЬ@СЕРВЕР[:ПОРТ]/БАЗА)"));
    }
    if (!url.password().isEmpty()) {
        return refuse(
            QStringLiteral("в адресе сервера не должно быть пароля: он остался бы в настройках "
                           "открытым текстом. Укажите пароль в ~/.pgpass (или в файле PGPASSFILE)"));
    }
    ServerAddress a;
    a.text = text;
    a.user = url.userName(QUrl::FullyDecoded);
    a.host = url.host(QUrl::FullyDecoded);
    a.port = url.port(-1);
    a.database = url.path(QUrl::FullyDecoded).mid(1);
    if (a.database.isEmpty() || a.database.contains(QLatin1Char('/'))) {
        return refuse(
            QStringLiteral("в адресе сервера нет имени базы данных (postgresql://ПОЛЬЗОВАТЕЛЬ@СЕРВЕР/БАЗА)"));
    }
    const QUrlQuery query(url);
    QStringList seen;
    for (const auto& [name, rawValue] : query.queryItems(QUrl::FullyDecoded)) {
        // libpq takes the last of a repeated parameter; which one was meant is not ours to guess.
        if (seen.contains(name)) {
            return refuse(QStringLiteral("параметр «%1» указан в адресе сервера не один раз").arg(name));
        }
        seen << name;
        if (name == QLatin1String("password")) {
            return refuse(
                QStringLiteral("в адресе сервера не должно быть пароля: он остался бы в настройках "
                               "открытым текстом. Укажите пароль в ~/.pgpass (или в файле PGPASSFILE)"));
        }
        if (!acceptedParameters().contains(name)) {
            return refuse(refusedParameterReason(name));
        }
        if (name == QLatin1String("sslmode") && !sslModes().contains(rawValue)) {
            return refuse(QStringLiteral("sslmode=%1: допустимо %2")
                              .arg(rawValue, sslModes().join(QStringLiteral(", "))));
        }
        if (name == QLatin1String("host")) {
            // A socket folder (or a host) for an address that names none; one server, as the
            // messages name one.
            if (!url.host().isEmpty()) {
                return refuse(
                    QStringLiteral("сервер указан в адресе дважды: %1 и host=%2").arg(url.host(), rawValue));
            }
            if (rawValue.isEmpty() || rawValue.contains(QLatin1Char(','))) {
                return refuse(
                    QStringLiteral("host=%1: ожидается один сервер или папка сокета").arg(rawValue));
            }
            a.host = rawValue;
            continue;
        }
        if (name == QLatin1String("port")) {
            if (writtenPort) {
                return refuse(
                    QStringLiteral("порт указан в адресе дважды: %1 и port=%2").arg(*writtenPort, rawValue));
            }
            const std::optional<int> p = portNumber(rawValue);
            if (!p) {
                return refuse(QStringLiteral("port=%1: номер порта от 1 до 65535").arg(rawValue));
            }
            a.port = *p;
            continue;
        }
        if (name == QLatin1String("connect_timeout")) {
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
            if (!digits.match(rawValue).hasMatch() || rawValue.toInt() < MinConnectTimeoutS ||
                rawValue.toInt() > MaxConnectTimeoutS) {
                return refuse(QStringLiteral("connect_timeout=%1: ожидается число секунд от %2 до %3")
                                  .arg(rawValue, QString::number(MinConnectTimeoutS),
                                       QString::number(MaxConnectTimeoutS)));
            }
            // No wait for the server is longer than a call's bound.
            a.options << QStringLiteral("connect_timeout=%1")
                             .arg(std::min(rawValue.toInt(), MaxConnectSeconds));
            continue;
        }
        if (name == QLatin1String("application_name")) {
            static const QRegularExpression printable(QStringLiteral("^[\\x20-\\x7e]*$"));
            if (rawValue.size() > MaxApplicationName || !printable.match(rawValue).hasMatch()) {
                return refuse(QStringLiteral("application_name: не больше %1 латинских букв, цифр и знаков")
                                  .arg(MaxApplicationName));
            }
        }
        if (name.startsWith(QLatin1String("ssl")) && name != QLatin1String("sslmode") && rawValue.isEmpty()) {
            return refuse(QStringLiteral("%1: не указан файл").arg(name));
        }
        const std::optional<QString> value = quoted(rawValue);
        if (!value) {
            return refuse(
                QStringLiteral("значение параметра «%1» в адресе сервера не может содержать «;»").arg(name));
        }
        a.options << QStringLiteral("%1=%2").arg(name, *value);
    }
    // A server that does not answer is told within seconds, not after the system's TCP timeout; a
    // server that went away in the middle of a session, within a minute.
    if (!query.hasQueryItem(QStringLiteral("connect_timeout"))) {
        a.options << QStringLiteral("connect_timeout=5");
    }
    const QStringList defaults{QStringLiteral("keepalives=1"), QStringLiteral("keepalives_idle=20"),
                               QStringLiteral("keepalives_interval=5"), QStringLiteral("keepalives_count=3"),
                               QStringLiteral("application_name='ppkop-config'")};
    for (const QString& d : defaults) {
        if (!query.hasQueryItem(d.section(QLatin1Char('='), 0, 0))) {
            a.options << d;
        }
    }
    return a;
}

} // namespace ppkop::book
