// The site book on a PostgreSQL server: connecting, what the server's refusals mean to the installer,
// and the owner's setting up of the schema and of the installers' role.
#include "book/book_rows.h"
#include "book/book_texts.h"
#include "book/server_address.h"
#include "book/server_watch.h"
#include "book/site_book.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <dlfcn.h>

namespace ppkop::book {

using namespace detail;

namespace {

// libpq's own words about a connection that failed, with the installer's reading of the usual ones.
QString connectionReason(const QString& libpqText, const ServerAddress& a) {
    QString words = libpqText.simplified();
    const QString lower = words.toLower();
    QString reading;
    if (lower.contains(QLatin1String("password authentication failed"))) {
        reading = texts::ServerPasswordRefused.arg(a.user);
    } else if (lower.contains(QLatin1String("no password supplied")) ||
               lower.contains(QLatin1String("password is required"))) {
        reading = texts::ServerNoPassword.arg(a.user);
    } else if (lower.contains(QLatin1String("timeout expired"))) {
        reading = texts::ServerNoAnswer;
    } else if (lower.contains(QLatin1String("connection refused")) ||
               lower.contains(QLatin1String("no such file or directory"))) {
        reading = texts::ServerRefused;
    } else if (lower.contains(QLatin1String("could not translate host name"))) {
        reading = texts::ServerUnknownHost.arg(a.host);
    } else if (lower.contains(QLatin1String("does not exist"))) {
        reading = texts::ServerNoSuchDatabase;
    } else if (lower.contains(QLatin1String("ssl"))) {
        reading = texts::ServerSsl;
    }
    return reading.isEmpty() ? words : QStringLiteral("%1 (%2)").arg(reading, words);
}

// The socket of a connection of Qt's PostgreSQL driver: libpq's PQsocket() of the driver's PGconn. libpq
// is the driver's library, loaded with it; it is looked up there rather than linked, so that the
// programs need it no more than they did (a book file needs no server's driver at all).
int serverSocket(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt 6 names the type as the compiler does: libpq's PGconn is its struct pg_conn.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
        return -1;
    }
    const void* conn = *static_cast<void* const*>(handle.constData());
    using SocketOf = int (*)(const void*);
    static const SocketOf socketOf = [] {
        void* libpq = ::dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        void* symbol = ::dlsym(libpq ? libpq : RTLD_DEFAULT, "PQsocket");
        return reinterpret_cast<SocketOf>(symbol);
    }();
    return conn && socketOf ? socketOf(conn) : -1;
}

QString quotedName(const QString& name) {
    return QStringLiteral("\"%1\"").arg(QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")));
}

} // namespace

BookError SiteBook::openServer(const QString& address, bool setUp, int* found) {
    engine_ = Engine::Postgres;
    connectionLost_ = false;
    lostReason_.clear();
    QString why;
    const std::optional<ServerAddress> a = parseServerAddress(address, &why);
    if (!a) {
        return error(BookError::CannotOpen, texts::BookCannotOpen.arg(shownAddress(address), why));
    }
    path_ = a->text;
    if (!QSqlDatabase::isDriverAvailable(driverFor(engine_))) {
        return error(BookError::CannotOpen,
                     texts::BookCannotOpen.arg(shownAddress(address), texts::BookNoPostgresDriver));
    }
    BookError result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driverFor(engine_), connection_);
        db.setHostName(a->host);
        db.setPort(a->port);
        db.setUserName(a->user);
        db.setDatabaseName(a->database);
        db.setConnectOptions(a->options.join(QLatin1Char(';')));
        if (watch_ && watch_->givenUp()) {
            // The installer stopped waiting for this server, or the program is ending: no new try.
            connectionLost_ = true;
            result = error(BookError::Unreachable,
                           texts::ServerUnreachable.arg(a->shortName(), texts::ServerWaitCancelled));
        } else if (!db.open()) {
            connectionLost_ = true;
            result = error(BookError::Unreachable,
                           texts::ServerUnreachable.arg(
                               a->shortName(), connectionReason(db.lastError().databaseText().isEmpty()
                                                                    ? db.lastError().text()
                                                                    : db.lastError().databaseText(),
                                                                *a)));
        }
        if (!result) {
            tellServerSocket();
        }
        for (const QString& statement : result ? QStringList() : engineStatements(engine_).afterOpen) {
            QSqlQuery q(db);
            if (!q.exec(statement)) {
                result = failure(q);
                break;
            }
        }
    }
    if (!result) {
        // What is on the server: nothing yet, a book of this or another version, someone else's tables.
        QSqlQuery meta = prepared(engineStatements(engine_).tableExists);
        meta.bindValue(QStringLiteral(":name"), QStringLiteral("book_meta"));
        result = run(meta);
        if (!result && meta.next()) {
            QSqlQuery q = prepared(sql::MetaGet);
            QString format;
            q.bindValue(QStringLiteral(":name"), QStringLiteral("format"));
            result = run(q);
            if (!result && q.next()) {
                format = q.value(0).toString();
            }
            q.bindValue(QStringLiteral(":name"), QStringLiteral("schema_version"));
            if (!result) {
                result = run(q);
            }
            if (!result && q.next()) {
                schemaVersion_ = q.value(0).toInt();
            }
            if (!result && format != QLatin1String(BookFormat)) {
                result = error(BookError::NotABook, texts::ServerForeign.arg(a->shortName()));
            }
        } else if (!result) {
            QSqlQuery any = prepared(engineStatements(engine_).anyTable);
            result = run(any);
            if (!result && any.next()) {
                result = error(BookError::NotABook, texts::ServerForeign.arg(a->shortName()));
            }
        }
    }
    if (found) {
        *found = schemaVersion_;
    }
    if (!result && schemaVersion_ > CurrentSchemaVersion) {
        result = error(BookError::NewerVersion,
                       texts::ServerNewer.arg(a->shortName(), QString::number(schemaVersion_),
                                              QString::number(CurrentSchemaVersion)));
    } else if (!result && setUp) {
        result = migrate();
    } else if (!result && schemaVersion_ == 0) {
        result = error(BookError::CannotOpen, texts::ServerNotSetUp.arg(a->shortName()));
    } else if (!result && schemaVersion_ < CurrentSchemaVersion) {
        result = error(BookError::CannotOpen,
                       texts::ServerOlder.arg(a->shortName(), QString::number(schemaVersion_)));
    }
    if (result) {
        const bool lost = connectionLost_;
        close();
        connectionLost_ = lost;
    }
    return result;
}

void SiteBook::tellServerSocket() {
    if (watch_ && engine_ == Engine::Postgres) {
        watch_->setSocket(serverSocket(QSqlDatabase::database(connection_, false)));
    }
}

void SiteBook::forgetServerSocket() {
    if (watch_) {
        watch_->setSocket(-1);
    }
}

bool SiteBook::stillConnected() {
    if (!isOpen()) {
        return false;
    }
    QSqlQuery q = prepared(sql::Ping);
    if (!q.exec()) {
        failure(q); // tells a connection gone in connectionLost_
    }
    return !connectionLost_;
}

BookError SiteBook::serverFailure(const QSqlError& e) const {
    const QString state = e.nativeErrorCode();
    QString text = (e.databaseText().isEmpty() ? e.text() : e.databaseText()).simplified();
    // The watch shut the connection down: what libpq says of it then ("server closed the connection")
    // would blame the server for closing, which it did not.
    const ServerWatch::Tripped tripped = watch_ ? watch_->tripped() : ServerWatch::Tripped::No;
    if (tripped != ServerWatch::Tripped::No) {
        connectionLost_ = true;
        lostReason_ = tripped == ServerWatch::Tripped::Silent
                          ? texts::ServerSilent.arg(watch_->boundMs() / 1000)
                          : texts::ServerWaitCancelled;
        return error(BookError::Unreachable, texts::ServerLost.arg(lostReason_));
    }
    // Connection exceptions, the server shutting down, or no answer at all: the server is gone.
    const bool gone = state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")) ||
                      (state.isEmpty() && !QSqlDatabase::database(connection_, false).isOpen()) ||
                      (state.isEmpty() && (text.contains(QLatin1String("server closed the connection")) ||
                                           text.contains(QLatin1String("no connection to the server")) ||
                                           text.contains(QLatin1String("terminating connection")) ||
                                           text.contains(QLatin1String("could not receive data")) ||
                                           text.contains(QLatin1String("could not send data"))));
    if (gone) {
        connectionLost_ = true;
        lostReason_.clear();
        return error(BookError::Unreachable, texts::ServerLost.arg(text));
    }
    if (state == QLatin1String("42501")) {
        return error(BookError::ReadOnly, texts::ServerNoRight.arg(text));
    }
    if (state == QLatin1String("55P03") || state == QLatin1String("40001") ||
        state == QLatin1String("40P01")) {
        return error(BookError::Locked, texts::BookLocked.arg(BusyTimeoutMs / 1000));
    }
    if (state == QLatin1String("53100")) {
        return error(BookError::DiskFull, texts::ServerDiskFull);
    }
    if (state == QLatin1String("23505")) {
        return error(BookError::Conflict, texts::BookFailed.arg(text));
    }
    return error(BookError::Failed, texts::BookFailed.arg(text));
}

BookError SiteBook::setUpServer(const QString& address, const QString& installersRole, QStringList* done) {
    static const QRegularExpression plainName(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (!plainName.match(installersRole).hasMatch()) {
        return error(BookError::Failed, texts::ServerRoleName.arg(installersRole));
    }
    SiteBook book;
    int before = 0;
    if (BookError e = book.openServer(address, true, &before)) {
        return e;
    }
    if (done) {
        *done << (before == 0 ? texts::ServerSchemaMade.arg(CurrentSchemaVersion)
                  : before < CurrentSchemaVersion
                      ? texts::ServerSchemaUpgraded.arg(before).arg(CurrentSchemaVersion)
                      : texts::ServerSchemaKept.arg(CurrentSchemaVersion));
    }
    return book.grantInstallers(installersRole, done);
}

BookError SiteBook::grantInstallers(const QString& role, QStringList* done) {
    const QString r = quotedName(role);
    {
        QSqlQuery me = prepared(QStringLiteral("SELECT current_user, current_database(), current_schema()"));
        if (BookError e = run(me)) {
            return e;
        }
        if (!me.next()) {
            return failure(me);
        }
        if (me.value(0).toString() == role) {
            return error(BookError::Failed, texts::ServerOwnerIsInstaller.arg(role));
        }
        QSqlQuery notOwned = prepared(sql::BookTableNotOwned);
        if (BookError e = run(notOwned)) {
            return e;
        }
        if (notOwned.next()) {
            return error(BookError::ReadOnly, texts::ServerNotOwner.arg(me.value(0).toString()));
        }
    }
    if (BookError e = begin()) {
        return e;
    }
    QString database;
    QString schema;
    {
        QSqlQuery me = prepared(QStringLiteral("SELECT current_database(), current_schema()"));
        if (BookError e = run(me); e || !me.next()) {
            rollback();
            return e ? e : failure(me);
        }
        database = me.value(0).toString();
        schema = me.value(1).toString();
    }
    bool made = false;
    {
        QSqlQuery exists = prepared(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = :role"));
        exists.bindValue(QStringLiteral(":role"), role);
        if (BookError e = run(exists)) {
            rollback();
            return e;
        }
        made = !exists.next();
    }
    const QString tables =
        QStringLiteral("book_meta, sites, journal, snapshots, pins, key_lists, key_holders");
    QStringList statements;
    if (made) {
        statements << QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(r);
    }
    statements
        // Nobody but the owner and the installers reads the book; the installers add to it and may
        // change a site's card, never its uid (the seed of its chain), and nothing else at all.
        << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(tables)
        << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(tables, r)
        << QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(quotedName(database), r)
        << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(quotedName(schema), r)
        << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(tables, r)
        << QStringLiteral("GRANT INSERT ON sites, journal, snapshots, pins, key_lists, key_holders TO %1")
               .arg(r)
        << QStringLiteral("GRANT UPDATE (name, address, customer, phone, notes, last_port, last_device, "
                          "last_variant, changed_at, revision) ON sites TO %1")
               .arg(r);
    for (const QString& statement : statements) {
        // Statements of the schema's language cannot be prepared: they are run as they stand (the names in
        // them are quoted, the role's checked against a plain pattern above).
        QSqlQuery q(QSqlDatabase::database(connection_, false));
        if (!q.exec(statement)) {
            BookError e = failure(q);
            rollback();
            return e;
        }
    }
    if (BookError e = commit()) {
        return e;
    }
    if (done) {
        *done << (made ? texts::ServerRoleMade.arg(role) : texts::ServerRoleKept.arg(role));
        *done << texts::ServerRightsGiven.arg(role);
    }
    return {};
}

} // namespace ppkop::book
