#include "book/server_address.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace ppkop::book {

namespace {

// The longest wait for a connection, whatever the address asks: that of any call to the server.
constexpr int MaxConnectSeconds = 10;

// libpq's parameters an address may carry. Anything else (a password, an option that runs commands
// on connecting, …) is refused rather than passed through.
const QStringList& acceptedParameters() {
    static const QStringList names{
        QStringLiteral("host"),
        QStringLiteral("hostaddr"),
        QStringLiteral("port"),
        QStringLiteral("sslmode"),
        QStringLiteral("sslrootcert"),
        QStringLiteral("sslcert"),
        QStringLiteral("sslkey"),
        QStringLiteral("sslcrl"),
        QStringLiteral("sslcompression"),
        QStringLiteral("requiressl"),
        QStringLiteral("connect_timeout"),
        QStringLiteral("service"),
        QStringLiteral("passfile"),
        QStringLiteral("application_name"),
        QStringLiteral("target_session_attrs"),
        QStringLiteral("keepalives"),
        QStringLiteral("keepalives_idle"),
        QStringLiteral("keepalives_interval"),
        QStringLiteral("keepalives_count"),
        QStringLiteral("tcp_user_timeout"),
        QStringLiteral("gssencmode"),
        QStringLiteral("krbsrvname"),
        QStringLiteral("channel_binding"),
        QStringLiteral("ssl_min_protocol_version"),
        QStringLiteral("ssl_max_protocol_version"),
    };
    return names;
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
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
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
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return refuse(QStringLiteral("адрес сервера записан с ошибкой: %1").arg(url.errorString()));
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
    for (const auto& [name, rawValue] : query.queryItems(QUrl::FullyDecoded)) {
        if (name == QLatin1String("password")) {
            return refuse(
                QStringLiteral("в адресе сервера не должно быть пароля: он остался бы в настройках "
                               "открытым текстом. Укажите пароль в ~/.pgpass (или в файле PGPASSFILE)"));
        }
        if (!acceptedParameters().contains(name)) {
            return refuse(QStringLiteral("параметр «%1» в адресе сервера не поддерживается").arg(name));
        }
        if (name == QLatin1String("sslmode") && !sslModes().contains(rawValue)) {
            return refuse(QStringLiteral("sslmode=%1: допустимо %2")
                              .arg(rawValue, sslModes().join(QStringLiteral(", "))));
        }
        if (name == QLatin1String("host")) {
            a.host = rawValue;
            continue;
        }
        if (name == QLatin1String("port")) {
            bool ok = false;
            const int p = rawValue.toInt(&ok);
            if (!ok || p <= 0 || p > 65535) {
                return refuse(QStringLiteral("port=%1: номер порта от 1 до 65535").arg(rawValue));
            }
            a.port = p;
            continue;
        }
        if (name == QLatin1String("connect_timeout")) {
            // No wait for the server is longer than a call's bound (0 would be no bound at all).
            bool ok = false;
            const int seconds = rawValue.toInt(&ok);
            if (!ok || seconds < 0) {
                return refuse(QStringLiteral("connect_timeout=%1: число секунд").arg(rawValue));
            }
            a.options << QStringLiteral("connect_timeout=%1")
                             .arg(seconds == 0 ? MaxConnectSeconds : std::min(seconds, MaxConnectSeconds));
            continue;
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
