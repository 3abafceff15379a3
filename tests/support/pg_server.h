#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PostgreSQL server of the test's own, as Debian installs it: a cluster made by initdb in a temporary
// folder and run by pg_ctl, listening on a socket in that folder and on a free port of 127.0.0.1.
// As root the cluster belongs to an unprivileged user (PostgreSQL refuses to run as root), and the
// folder is handed over to it.
//
// The cluster's owner (`ownerRole()`) connects through the socket without a password; over TCP every
// role needs its password (scram-sha-256), which the tests give libpq through a password file of their
// own (`passFile()`, set as PGPASSFILE for the test's process by `usePassFile()`).
class PgServer {
public:
    PgServer();
    ~PgServer(); // stops the server
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // A server that waits for the disk on every commit, as a real one does (for figures); before the
    // first start. The tests' server does not.
    void setDurable(bool durable) { durable_ = durable; }
    // Makes the cluster (first call only) and starts the server; false with errorString() when
    // PostgreSQL is not installed or does not come up.
    bool start();
    // Stops it as an administrator would (pg_ctl stop -m fast): its sessions are ended.
    bool stop();
    bool running() const { return running_; }

    // Runs SQL through psql as the cluster's owner on database `db`; false with errorString().
    bool psql(const QString& sql, const QString& db = QStringLiteral("postgres"), QString* out = nullptr);
    // A database owned by the cluster's owner.
    bool createDatabase(const QString& name);
    // A login role with a password, put in the password file; `memberOf` roles granted to it.
    bool createLogin(const QString& role, const QString& password, const QStringList& memberOf = {});
    // Adds a line to the password file (host:port:db:role:password) without creating a role.
    void addPassword(const QString& role, const QString& password);
    // PGPASSFILE of this process points at the password file.
    void usePassFile() const;

    quint16 port() const { return port_; }
    QString socketDir() const;
    QString ownerRole() const { return QStringLiteral("ppkop_owner"); }
    QString passFile() const;
    // postgresql://ROLE@127.0.0.1:PORT/DB
    QString address(const QString& role, const QString& db) const;
    // The owner's address through the socket: postgresql://OWNER@/DB?host=FOLDER&port=PORT
    QString ownerAddress(const QString& db) const;
    QString errorString() const { return error_; }
    QString log() const;

    // The folder of PostgreSQL's programs (initdb, pg_ctl, postgres), or empty.
    static QString binDir();

private:
    bool run(const QString& program, const QStringList& args, QString* out = nullptr, int timeoutMs = 60000);

    QTemporaryDir dir_;
    QString runAs_; // the unprivileged user, when we are root
    quint16 port_ = 0;
    bool made_ = false;
    bool durable_ = false;
    bool running_ = false;
    QString error_;
};
