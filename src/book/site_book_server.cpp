// The site book on a PostgreSQL server: connecting, what the server's refusals mean to the installer,
// and the owner's setting up of the schema and of the installers' role.
#include "book/book_rows.h"
#include "book/book_texts.h"
#include "book/server_address.h"
#include "book/server_watch.h"
#include "book/site_book.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <dlfcn.h>
#include <limits>
#include <map>

namespace ppkop::book {

using namespace detail;

namespace {

// libpq's own words about a connection that failed, with the installer's reading of the usual ones.
QString connectionReason(const QString& libpqText, const ServerAddress& a) {
    // A message of several lines becomes one. Its words are shown in their own case, while the
    // matching goes by a copy in lower case.
    QString words = libpqText.simplified();
    const QString lower = words.toLower();
    QString reading;
    // The first phrase that fits decides, so the narrow ones stand before the wide: "ssl" comes
    // last because it may turn up in a message about something else. A message like 'database "x"
    // does not exist' gets the reading for a missing database; one with none of the phrases is
    // shown as it came.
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
    // Both texts are put in by one arg() call, so a "%1" or "%2" inside the server's words is not
    // taken for a place to fill.
    return reading.isEmpty() ? words : QStringLiteral("%1 (%2)").arg(reading, words);
}

// The socket of a connection of Qt's PostgreSQL driver: libpq's PQsocket() of the driver's PGconn. libpq
// is the driver's library, loaded with it; it is looked up there rather than linked, so that the
// programs need it no more than they did (a book file needs no server's driver at all).
int serverSocket(const QSqlDatabase& db) {
    // Without a driver, with a handle of another type, or with PQsocket not found, the answer is
    // -1, which is also what forgetServerSocket() hands to the watch.
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt 6 names the type as the compiler does: libpq's PGconn is its struct pg_conn.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
        return -1;
    }
    // constData() points at the variant's own storage, and what is stored there is the pointer to
    // the connection, hence the two levels. The type check above is what makes this cast valid.
    const void* conn = *static_cast<void* const*>(handle.constData());
    using SocketOf = int (*)(const void*);
    // Looked up once and kept for the program's life. RTLD_NOLOAD gives a handle only for a
    // library already loaded, and a valid driver handle was seen before this is reached. The
    // library's handle is not closed, which keeps the function's address good.
    static const SocketOf socketOf = [] {
        void* libpq = ::dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        void* symbol = ::dlsym(libpq ? libpq : RTLD_DEFAULT, "PQsocket");
        return reinterpret_cast<SocketOf>(symbol);
    }();
    return conn && socketOf ? socketOf(conn) : -1;
}


// The entry's own fields, as the server's functions take them (sql::ServerEntryParams).
void bindEntry(QSqlQuery& q, const StoredEntry& e) {
    // Shared by the append, the new site and the saved card, so the three send an entry alike. The
    // seq, the previous digest and the digest are not among the values: the server decides those,
    // and checkServerDigest() compares afterwards.
    q.bindValue(QStringLiteral(":at_utc"), textValue(e.at));
    q.bindValue(QStringLiteral(":os_user"), textValue(e.osUser));
    q.bindValue(QStringLiteral(":host"), textValue(e.host));
    q.bindValue(QStringLiteral(":program"), textValue(e.program));
    q.bindValue(QStringLiteral(":operation"), textValue(e.operation));
    q.bindValue(QStringLiteral(":subject"), textValue(e.subject));
    q.bindValue(QStringLiteral(":port"), textValue(e.port));
    q.bindValue(QStringLiteral(":device"), textValue(e.device));
    q.bindValue(QStringLiteral(":result"), textValue(e.result));
    q.bindValue(QStringLiteral(":reason"), textValue(e.reason));
    q.bindValue(QStringLiteral(":image_before"), textValue(e.before));
    q.bindValue(QStringLiteral(":image_after"), textValue(e.after));
    q.bindValue(QStringLiteral(":variant"), e.variant);
    q.bindValue(QStringLiteral(":changes"), textValue(e.changes));
    q.bindValue(QStringLiteral(":entry_uid"), textValue(e.uid));
}

// The entry as it will be sent: its time as the book spells it, a uid of its own.
StoredEntry prepareEntry(JournalEntry& entry) {
    if (!entry.at.isValid()) {
        entry.at = QDateTime::currentDateTimeUtc();
    }
    // The turn through text drops whatever the book's spelling of a time does not keep, so the
    // entry in memory equals the one that will be read back.
    entry.at = timeFromText(timeText(entry.at));
    // The uid is written into the caller's entry. When appendOnServer() gets the same record again
    // after a lost answer, it sends the same uid, by which the server knows the entry.
    if (entry.uid.isEmpty()) {
        entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    return storedEntry(entry);
}

// A null that still has the type of a text, bound as SQL NULL. The append uses it for "no
// snapshot" and "no key list", which an empty text would not tell apart from an empty value.
const QVariant NullText = QVariant(QMetaType::fromType<QString>());

// For names inside statements that take no bound values, such as GRANT. A quote in the name is
// doubled: a"b becomes "a""b".
QString quotedName(const QString& name) {
    return QStringLiteral("\"%1\"").arg(QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")));
}

} // namespace

// Goes from the address to a usable book in steps: parse, connect, set up the session, see whose
// tables are there, compare the schema's version. With setUp the schema is made or brought up to
// date; without it, a server not set up or an older one is refused. `found` gets the version met
// before any change. An error found once the driver is known to be there closes the connection
// again.
BookError SiteBook::openServer(const QString& address, bool setUp, int* found) {
    engine_ = Engine::Postgres;
    // A loss noted for an earlier connection must not be told of this one.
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
        // db lives in this block alone, so that no copy of it is held when close() is called
        // further down: Qt wants none left when a connection is removed.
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
            // The server's own text is preferred; the driver's is used when the server gave none.
            result = error(BookError::Unreachable,
                           texts::ServerUnreachable.arg(
                               a->shortName(), connectionReason(db.lastError().databaseText().isEmpty()
                                                                    ? db.lastError().text()
                                                                    : db.lastError().databaseText(),
                                                                *a)));
        }
        // The watch gets the socket before the first statement goes out, so that a server falling
        // silent during the checks below is covered as well.
        if (!result) {
            tellServerSocket();
        }
        // After a failed opening the list is empty and nothing is sent. The first statement that
        // fails ends the loop, and the connection is closed further down, so a session set up by
        // half is never used.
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
            // The name of the table alone does not make it a book: the format in it must be this
            // program's, or the database counts as someone else's. One prepared statement reads
            // both values, with the name bound anew.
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
            // With no book_meta, another table is enough to refuse, so that setting up does not
            // put the book's tables among someone else's.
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
    // A newer schema is refused even when setting up, as this program does not know it. Were
    // ServerSchemaVersion 3, a server at 4 would be refused either way, while one at 2 would be
    // upgraded with setUp and refused as older without it.
    if (!result && schemaVersion_ > ServerSchemaVersion) {
        result = error(BookError::NewerVersion,
                       texts::ServerNewer.arg(a->shortName(), QString::number(schemaVersion_),
                                              QString::number(ServerSchemaVersion)));
    } else if (!result && setUp) {
        result = migrate();
    } else if (!result && schemaVersion_ == 0) {
        result = error(BookError::CannotOpen, texts::ServerNotSetUp.arg(a->shortName()));
    } else if (!result && schemaVersion_ < ServerSchemaVersion) {
        result = error(BookError::CannotOpen,
                       texts::ServerOlder.arg(a->shortName(), QString::number(schemaVersion_)));
    }
    if (result) {
        // The loss is put back after close(), so that the caller can still tell a server that went
        // away from a book that was refused.
        const bool lost = connectionLost_;
        close();
        connectionLost_ = lost;
    }
    return result;
}

// The `false` asks Qt for the connection without opening it, so that telling the watch never makes
// a new connection attempt.
void SiteBook::tellServerSocket() {
    if (watch_ && engine_ == Engine::Postgres) {
        watch_->setSocket(serverSocket(QSqlDatabase::database(connection_, false)));
    }
}

// Once a connection is closed, the system may give its socket's number to another file, so the
// watch must not go on holding it.
void SiteBook::forgetServerSocket() {
    if (watch_) {
        watch_->setSocket(-1);
    }
}

// Asks the server itself, since a connection can look open on this side long after the other end
// is gone. A ping refused for another reason than a lost connection still counts as connected.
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

// Turns the driver's error into the book's own, by the SQLSTATE where there is one. The order
// matters: first what the watch did, then a lost connection, then the single states. Although
// const, it notes a loss in connectionLost_, which stillConnected() and openServer() read
// afterwards.
BookError SiteBook::serverFailure(const QSqlError& e) const {
    const QString state = e.nativeErrorCode();
    QString text = (e.databaseText().isEmpty() ? e.text() : e.databaseText()).simplified();
    // The watch shut the connection down: what libpq says of it then ("server closed the connection")
    // would blame the server for closing, which it did not.
    const ServerWatch::Tripped tripped = watch_ ? watch_->tripped() : ServerWatch::Tripped::No;
    if (tripped != ServerWatch::Tripped::No) {
        connectionLost_ = true;
        // The bound is kept in milliseconds and told in whole seconds: 15000 reads as 15.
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
    // States such as 08006 and 57P01 are caught by their beginnings. The phrases are searched only
    // when there is no state, because an error with a state did come from a server that answered.
    if (gone) {
        connectionLost_ = true;
        // The message carries the server's text here, so a reason left by the watch at an earlier
        // loss must not stay beside it.
        lostReason_.clear();
        return error(BookError::Unreachable, texts::ServerLost.arg(text));
    }
    // Insufficient privilege: the connection is good but the role may not do this, which the
    // program treats as a book it can only read.
    if (state == QLatin1String("42501")) {
        return error(BookError::ReadOnly, texts::ServerNoRight.arg(text));
    }
    // A lock not obtained in time, a serialization failure and a deadlock. All three come from
    // others working at the same moment and may pass when tried again, so they share one error.
    if (state == QLatin1String("55P03") || state == QLatin1String("40001") ||
        state == QLatin1String("40P01")) {
        return error(BookError::Locked, texts::BookLocked.arg(BusyTimeoutMs / 1000));
    }
    if (state == QLatin1String("53100")) {
        return error(BookError::DiskFull, texts::ServerDiskFull);
    }
    // A unique key is taken already. It has an error of its own, so that a caller can tell a clash
    // with existing data from a general failure.
    if (state == QLatin1String("23505")) {
        return error(BookError::Conflict, texts::BookFailed.arg(text));
    }
    return error(BookError::Failed, texts::BookFailed.arg(text));
}

// Opens the server with a book of its own, makes or upgrades the schema and then gives the role
// its rights. The role's name is checked before anything is sent, so a bad one changes nothing.
// `done`, when given, gets a line after each finished part and so tells, even after a later
// failure, how far it came.
BookError SiteBook::setUpServer(const QString& address, const QString& installersRole, QStringList* done) {
    // One letter or underscore and up to 62 more characters make 63, the longest name PostgreSQL
    // keeps whole by default. Capitals are refused, because a name in quotes keeps them while one
    // without is folded to lower case: "installers" passes, "Installers" does not.
    static const QRegularExpression plainName(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (!plainName.match(installersRole).hasMatch()) {
        return error(BookError::Failed, texts::ServerRoleName.arg(installersRole));
    }
    SiteBook book;
    // A server that takes the connection and then says nothing is given up as every other call to it is.
    const auto watch = std::make_shared<ServerWatch>();
    book.setWatch(watch);
    // Lives until the function returns, so the opening, the upgrade and the giving of rights all
    // happen under the watch.
    const ServerWatch::Call call(watch.get());
    int before = 0;
    if (BookError e = book.openServer(address, true, &before)) {
        return e;
    }
    if (done) {
        *done << (before == 0 ? texts::ServerSchemaMade.arg(ServerSchemaVersion)
                  : before < ServerSchemaVersion
                      ? texts::ServerSchemaUpgraded.arg(before).arg(ServerSchemaVersion)
                      : texts::ServerSchemaKept.arg(ServerSchemaVersion));
    }
    return book.grantInstallers(installersRole, done);
}

// Checks first who is connected and who owns the tables, then makes the role and its rights in one
// transaction, which PostgreSQL allows for roles and grants too: they come into force together or
// not at all. It can be run again, as an existing role is kept and its rights are taken away and
// given anew.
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
        // The installers' role has to be another than the connected one: the revokes below would
        // otherwise fall on the owner's own rights.
        if (me.value(0).toString() == role) {
            return error(BookError::Failed, texts::ServerOwnerIsInstaller.arg(role));
        }
        // A row here names a table of the book with another owner. It is asked before the
        // transaction, so that the wrong user gets a plain answer and not the refusal of some
        // later statement.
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
        // GRANT takes the database and the schema by name, so the current ones are read here and
        // quoted below.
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
        // PostgreSQL has no "create if missing" for roles, so it is asked first. Roles belong to
        // the whole server and not to one database, so the role may be there before this book has
        // any tables.
        QSqlQuery exists = prepared(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = :role"));
        exists.bindValue(QStringLiteral(":role"), role);
        if (BookError e = run(exists)) {
            rollback();
            return e;
        }
        made = !exists.next();
    }
    // The revokes and the right to read both go by this one list. A table added to the schema has
    // to be added here as well, or the installers cannot read it.
    const QString tables =
        QStringLiteral("book_meta, sites, journal, snapshots, pins, key_lists, key_holders");
    QStringList statements;
    if (made) {
        // NOLOGIN makes it a role for a group: nobody connects as it, and the rights reach the
        // people whose own roles are made members.
        statements << QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(r);
    }
    // What the role had is taken away before anything is given, so a wider right left from
    // earlier, such as INSERT on sites, does not outlive a new run.
    statements
        // Nobody but the owner and the installers reads the book. The installers write no table: they add
        // to the book through the owner's functions, which decide the entry's place in the chain, its
        // digest, who stored it and when, and journal a site's creation and every change of its card.
        << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(tables)
        << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(tables, r)
        << QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(quotedName(database), r)
        << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(quotedName(schema), r)
        << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(tables, r);
    // PostgreSQL lets everyone execute a new function unless told otherwise, so the right is taken
    // from PUBLIC for both lists. The next loop gives it back to the role for the installers'
    // functions, while the owner's stay closed.
    for (const QString& f : OwnersFunctions + InstallersFunctions) {
        statements << QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM PUBLIC, %2").arg(f, r);
    }
    for (const QString& f : InstallersFunctions) {
        statements << QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2").arg(f, r);
    }
    for (const QString& statement : statements) {
        // Statements of the schema's language cannot be prepared: they are run as they stand (the names in
        // them are quoted, the role's checked against a plain pattern above).
        QSqlQuery q(QSqlDatabase::database(connection_, false));
        if (!q.exec(statement)) {
            // The error is read before the rollback sends a command of its own, so it speaks of
            // the statement that failed.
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

// The server's counterpart of the rest of appendIn(), in the caller's transaction. A function on
// the server chooses the seq, links and digests the entry and stores its rows. This side then
// makes the digest again from what it sent, and a difference is an error, on which append() rolls
// the server's work back.
BookError SiteBook::appendOnServer(BookRecord& record, const QString& siteUid, qint64* snapshotId,
                                   bool* already) {
    JournalEntry& entry = record.entry;
    const StoredEntry sent = prepareEntry(entry);
    QSqlQuery q = prepared(sql::ServerAppend.arg(sql::ServerEntryParams));
    q.bindValue(QStringLiteral(":site"), entry.siteId);
    bindEntry(q, sent);
    // The same rule as in appendIn(): no snapshot without an image after the operation. The null
    // source bound below tells the server that there is none.
    const bool storesSnapshot = record.snapshot && entry.after;
    q.bindValue(QStringLiteral(":snapshot_source"),
                storesSnapshot ? QVariant(sourceKey(record.snapshot->source)) : NullText);
    q.bindValue(QStringLiteral(":snapshot_title"), textValue(record.snapshot ? record.snapshot->title : QString()));
    q.bindValue(QStringLiteral(":pin"), record.pinSnapshot);
    QVariant keys = NullText;
    // The key list travels as one JSON array, in which a holder's place is the user number, from
    // 0. A list with no holders is sent as an empty array, which differs from the null of a record
    // without a list.
    if (record.keyHolders) {
        QJsonArray list;
        for (const UserEntry& u : *record.keyHolders) {
            list.append(QJsonObject{{QStringLiteral("arm_key"), int(u.ArmKey)},
                                    {QStringLiteral("disarm_key"), int(u.DisarmKey)},
                                    {QStringLiteral("arm_name"), u.ArmName},
                                    {QStringLiteral("disarm_name"), u.DisarmName}});
        }
        keys = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    }
    q.bindValue(QStringLiteral(":keys"), keys);
    if (BookError e = run(q)) {
        return e;
    }
    if (!q.next()) {
        return failure(q);
    }
    // The places in the answer are fixed by the statement: 0 seq, 1 previous digest, 2 digest, 3
    // snapshot id, 4 sent before, 5 time received, 6 role, 7 pin id, 8 key list id. Ids that come
    // back null stand for rows that were not stored.
    entry.seq = q.value(0).toLongLong();
    entry.prevDigest = q.value(1).toString();
    entry.digest = q.value(2).toString();
    // Who stored it and when it arrived, as the server recorded them: what reading it back gives.
    entry.serverRole = q.value(6).toString();
    if (const QString received = q.value(5).toString(); !received.isEmpty()) {
        entry.receivedAt = timeFromText(received);
    }
    if (q.value(4).toBool()) {
        // Sent before, and the answer lost on the way: it is in the journal already, once.
        if (already) {
            *already = true;
            return {};
        }
        // A caller with no way to be told of a repeat gets a conflict, so that it does not take
        // the earlier entry for a new one.
        return error(BookError::Conflict, texts::BookFailed.arg(entry.uid));
    }
    if (snapshotId && !q.value(3).isNull()) {
        *snapshotId = q.value(3).toLongLong();
    }
    // What the entry stored, as sent, under the ids the server gave: the rows its digest is to cover.
    StoredRows own;
    if (!q.value(3).isNull()) {
        // The values take the forms that appendIn() and storedRows() use: a variant below 0 as 1,
        // a null title as an empty text. Another spelling here would make a good digest look
        // wrong.
        own.snapshots.push_back({q.value(3).toLongLong(), sent.at, sourceKey(record.snapshot->source), sent.after,
                                 entry.variant < 0 ? 1 : entry.variant,
                                 record.snapshot->title.isNull() ? QStringLiteral("") : record.snapshot->title,
                                 entry.seq});
    }
    if (!q.value(7).isNull()) {
        own.pins.push_back({q.value(7).toLongLong(), record.pinSnapshot, sent.at, entry.seq});
    }
    if (!q.value(8).isNull() && record.keyHolders) {
        own.keyLists.push_back({q.value(8).toLongLong(), sent.at, entry.seq, {}});
        for (int user = 0; user < int(record.keyHolders->size()); ++user) {
            const UserEntry& u = (*record.keyHolders)[user];
            // The rights count as 0 or 1, which is how they have to stand in the digest; the names
            // pass through textValue() as in the local append.
            own.keyLists.back().holders.push_back({user, u.ArmKey ? 1 : 0, u.DisarmKey ? 1 : 0,
                                                   textValue(u.ArmName).toString(),
                                                   textValue(u.DisarmName).toString()});
        }
    }
    return checkServerDigest(entry.siteId, siteUid, entry.seq, entry.digest, std::move(own));
}

// Fills in, for entries already read, who stored them and when the server received them. Entries
// without a receipt keep what they had, and the order of the entries does not matter.
BookError SiteBook::addReceipts(qint64 siteId, std::vector<JournalEntry>& entries) {
    if (entries.empty()) {
        return {};
    }
    // One query covers the span from the lowest to the highest seq: for entries 12, 15 and 20 it
    // reads 12 to 20, and receipts of entries not asked for are left unused. Both ends exist
    // because an empty list has returned above.
    const auto [low, high] = std::minmax_element(entries.begin(), entries.end(),
                                                 [](const JournalEntry& a, const JournalEntry& b) { return a.seq < b.seq; });
    QSqlQuery q = prepared(sql::ServerReceipts);
    q.bindValue(QStringLiteral(":site"), siteId);
    q.bindValue(QStringLiteral(":from"), low->seq);
    q.bindValue(QStringLiteral(":upto"), high->seq);
    if (BookError e = run(q)) {
        return e;
    }
    std::map<qint64, std::pair<QString, QString>> receipts;
    while (q.next()) {
        receipts[q.value(0).toLongLong()] = {q.value(1).toString(), q.value(2).toString()};
    }
    for (JournalEntry& e : entries) {
        const auto r = receipts.find(e.seq);
        if (r != receipts.end()) {
            e.serverRole = r->second.first;
            e.receivedAt = timeFromText(r->second.second);
        }
    }
    return {};
}

// Reads the new entry back within the transaction that added it and makes its digest here, over
// the rows in `own` and, where due, the earlier ones. It runs before the commit, so that an entry
// whose digest this side cannot repeat is never kept.
BookError SiteBook::checkServerDigest(qint64 siteId, const QString& siteUid, qint64 seq, const QString& digest,
                                      StoredRows own) {
    QSqlQuery q = prepared(sql::JournalStored.arg(sql::JournalStoredColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    // The two entries wanted are the new one and the one before it. For seq 8 the reading starts
    // after 6 and gives 7 and 8; for seq 1 it starts after -1 and gives just 1, so previousLayout
    // stays 0.
    q.bindValue(QStringLiteral(":after"), seq - 2);
    q.bindValue(QStringLiteral(":limit"), 2);
    if (BookError e = run(q)) {
        return e;
    }
    int previousLayout = 0;
    std::optional<StoredEntry> stored;
    while (q.next()) {
        QString fault;
        StoredEntry s = storedFrom(q, &fault);
        if (s.seq == seq) {
            stored = s;
        } else {
            previousLayout = s.layout;
        }
    }
    // The site's first entry of layout 2 also covers what was stored before it, as it is stored.
    StoredRows rows = std::move(own);
    // 0 means there was no entry before and 1 an entry that covered no rows; both make this entry
    // cover them. The range and the sorting by id are those of appendIn(), since checkChain() will
    // later check both kinds of book by one rule.
    if (previousLayout < 2) {
        StoredRows before;
        if (BookError e = storedRows(siteId, std::numeric_limits<qint64>::min(), seq - 1, &before)) {
            return e;
        }
        auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
        rows.snapshots.insert(rows.snapshots.begin(), before.snapshots.begin(), before.snapshots.end());
        rows.pins.insert(rows.pins.begin(), before.pins.begin(), before.pins.end());
        rows.keyLists.insert(rows.keyLists.begin(), before.keyLists.begin(), before.keyLists.end());
        std::sort(rows.snapshots.begin(), rows.snapshots.end(), byId);
        std::sort(rows.pins.begin(), rows.pins.end(), byId);
        std::sort(rows.keyLists.begin(), rows.keyLists.end(), byId);
    }
    // Three things must hold: the entry is there, it was stored with the digest the server
    // answered, and the same digest comes out here. The site's uid goes into it, so an entry
    // copied to another site would not fit.
    if (!stored || stored->digest != digest || storedDigest(siteUid, *stored, rows) != digest) {
        return error(BookError::Failed, texts::ServerDigestDiffers.arg(seq));
    }
    return {};
}

// Makes a site and the first entry of its journal by one call to the server's function, so neither
// exists without the other. The entry is a copy: the uid and time given to it do not reach the
// caller.
BookError SiteBook::addSiteOnServer(SiteCard& card, JournalEntry entry) {
    if (BookError e = begin()) {
        return e;
    }
    auto fail = [this](BookError e) {
        rollback();
        return e;
    };
    // The new site has no id yet, hence 0; saveCardOnServer() passes the card's id in this place.
    if (BookError e = refuseTakenName(card.name, 0)) {
        return fail(e);
    }
    // Set here whatever the caller put in, so that the journal names the operation that really
    // takes place and the site by its name.
    entry.operation = Operation::SiteAdded;
    entry.subject = card.name;
    const StoredEntry sent = prepareEntry(entry);
    QSqlQuery q = prepared(sql::ServerAddSite.arg(sql::ServerEntryParams));
    q.bindValue(QStringLiteral(":name"), card.name);
    q.bindValue(QStringLiteral(":address"), textValue(card.address));
    q.bindValue(QStringLiteral(":customer"), textValue(card.customer));
    q.bindValue(QStringLiteral(":phone"), textValue(card.phone));
    q.bindValue(QStringLiteral(":notes"), textValue(card.notes));
    q.bindValue(QStringLiteral(":panel_address"), textValue(card.panelAddress));
    q.bindValue(QStringLiteral(":last_port"), textValue(card.lastPort));
    q.bindValue(QStringLiteral(":last_device"), textValue(card.lastDevice));
    q.bindValue(QStringLiteral(":last_variant"), card.lastVariant);
    bindEntry(q, sent);
    if (BookError e = run(q)) {
        return fail(e);
    }
    if (!q.next()) {
        return fail(failure(q));
    }
    // The answer's places are 0 id, 1 uid, 2 time of creation, 3 the entry's seq and 4 its digest.
    // They are held in locals until the commit has gone through.
    const qint64 id = q.value(0).toLongLong();
    const QString uid = q.value(1).toString();
    const QDateTime created = timeFromText(q.value(2).toString());
    // No rows are handed over, because the entry of a new site stores no snapshot, pin or key
    // list.
    if (BookError e = checkServerDigest(id, uid, q.value(3).toLongLong(), q.value(4).toString())) {
        return fail(e);
    }
    if (BookError e = commit()) {
        return e;
    }
    // The card is filled in after the commit, so a failure leaves it as the caller gave it.
    // Revision 1 is what the next save of this card has to bring along.
    card.id = id;
    card.uid = uid;
    card.createdAt = created;
    card.changedAt = created;
    card.revision = 1;
    return {};
}

// Saves a card only if nobody changed it since it was read, which its revision tells. That is
// tested twice: here, before anything is sent, and by the server's function, for a change that
// comes in between. On a conflict `current`, when given, gets the card as it stands now.
BookError SiteBook::saveCardOnServer(SiteCard& card, JournalEntry entry, SiteCard* current) {
    if (BookError e = begin()) {
        return e;
    }
    auto fail = [this](BookError e) {
        rollback();
        return e;
    };
    BookError readError;
    const std::optional<SiteCard> stored = siteById(card.id, &readError);
    if (readError) {
        return fail(readError);
    }
    if (!stored) {
        return fail(error(BookError::NotFound, texts::SiteNotFound.arg(card.name)));
    }
    // Both ways of finding a conflict end here, so the caller gets the same error and the other
    // card in either case.
    auto changedMeanwhile = [&](const SiteCard& now) {
        if (current) {
            *current = now;
        }
        return fail(error(BookError::Conflict, texts::SiteChangedMeanwhile.arg(now.name)));
    };
    // If this card was read at revision 4 and someone has saved it since, the stored one is at 5
    // and the save is refused, so the other change is not overwritten.
    if (stored->revision != card.revision) {
        return changedMeanwhile(*stored);
    }
    if (BookError e = refuseTakenName(card.name, card.id)) {
        return fail(e);
    }
    // The site and the operation are set here; the subject stays as the caller wrote it, unlike
    // for a new site.
    entry.siteId = card.id;
    entry.operation = Operation::CardEdited;
    const StoredEntry sent = prepareEntry(entry);
    QSqlQuery q = prepared(sql::ServerSaveCard.arg(sql::ServerEntryParams));
    q.bindValue(QStringLiteral(":id"), card.id);
    // The revision goes along, so that the server compares it again at the moment of writing.
    q.bindValue(QStringLiteral(":revision"), card.revision);
    q.bindValue(QStringLiteral(":name"), card.name);
    q.bindValue(QStringLiteral(":address"), textValue(card.address));
    q.bindValue(QStringLiteral(":customer"), textValue(card.customer));
    q.bindValue(QStringLiteral(":phone"), textValue(card.phone));
    q.bindValue(QStringLiteral(":notes"), textValue(card.notes));
    q.bindValue(QStringLiteral(":panel_address"), textValue(card.panelAddress));
    bindEntry(q, sent);
    if (BookError e = run(q)) {
        return fail(e);
    }
    if (!q.next()) {
        // No row means that the revision no longer fitted when the server came to write. The card
        // is read again to show what it is now; should that reading give nothing, the one read
        // above has to do.
        return changedMeanwhile(siteById(card.id).value_or(*stored));
    }
    // The answer's places are 0 the new revision, 1 the time of the change, 2 the entry's seq and
    // 3 its digest.
    const qint64 revision = q.value(0).toLongLong();
    const QDateTime changed = timeFromText(q.value(1).toString());
    if (BookError e = checkServerDigest(card.id, stored->uid, q.value(2).toLongLong(), q.value(3).toString())) {
        return fail(e);
    }
    if (BookError e = commit()) {
        return e;
    }
    // Taken over only after the commit. With the new revision in it, the same card can be saved
    // again without being read anew, while after a failure it still has the revision it came with.
    card.revision = revision;
    card.changedAt = changed;
    return {};
}

} // namespace ppkop::book
