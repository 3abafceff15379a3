/*
 * Makes and runs a private PostgreSQL cluster for tests and gives them databases, login roles and
 * connection addresses on it. The first start() runs initdb, appends the settings and picks the
 * port; later calls only start the same cluster again. Every program goes through run(), which
 * switches user when needed and leaves the reason for a failure in error_. The port is 0 until the
 * first start() has chosen it, so addresses and password lines must be made after that.
 */
#include "pg_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The user a root test runs the server as: Debian's own postgres user when the package made one.
QString unprivilegedUser() {
    // The order is the preference. With neither account present the result is empty, and run()
    // then starts the programs as the current user, so initdb refuses when that is root.
    for (const char* name : {"postgres", "nobody"}) {
        if (getpwnam(name)) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

// A TCP port on 127.0.0.1 that nobody listens on at the moment of asking.
quint16 freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        return 0;
    }
    // The zeroed sin_port lets the kernel choose a free port in bind(); getsockname() then reads
    // back which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    quint16 port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port = ntohs(a.sin_port);
    }
    // The probe lets go of the port so that the server can bind it. A failure above leaves 0 as
    // the answer.
    close(s);
    return port;
}

} // namespace

PgServer::PgServer() {
    dir_.setAutoRemove(true);
    if (geteuid() == 0) {
        runAs_ = unprivilegedUser();
    }
}

PgServer::~PgServer() {
    // Runs before the members are destroyed, so the server is down before dir_ removes its files.
    stop();
}

QString PgServer::binDir() {
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Sorted by number, newest first: as text, "9" would come ahead of "17". A name that is no
    // whole number, such as "9.6", counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        // A version folder may lack the server programs, so the newest one that has pg_ctl wins.
        if (QFile::exists(bin + QStringLiteral("/pg_ctl"))) {
            return bin;
        }
    }
    return {};
}

QString PgServer::socketDir() const {
    return dir_.path();
}

QString PgServer::passFile() const {
    return dir_.filePath(QStringLiteral("pgpass"));
}

QString PgServer::log() const {
    QFile f(dir_.filePath(QStringLiteral("server.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString PgServer::address(const QString& role, const QString& db) const {
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(role).arg(port_).arg(db);
}

QString PgServer::ownerAddress(const QString& db) const {
    // The host part stays empty because libpq takes a host parameter that starts with a slash as a
    // socket folder. The port is still needed: it is part of the socket file's name.
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4").arg(ownerRole(), db, socketDir()).arg(port_);
}

// Runs one program to its end and succeeds only on a normal exit with code 0. `out` receives
// standard output and standard error together, also when the program failed.
bool PgServer::run(const QString& program, const QStringList& args, QString* out, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the programs' messages untranslated and in UTF-8, as they are decoded below.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // usePassFile() may have set PGPASSFILE in this very process, and a PGSERVICE from outside
    // could bring in foreign connection settings; neither may reach the children.
    env.remove(QStringLiteral("PGPASSFILE"));
    env.remove(QStringLiteral("PGSERVICE"));
    p.setProcessEnvironment(env);
    // The test's current directory may be closed to the unprivileged user, whereas this folder has
    // been handed over to it.
    p.setWorkingDirectory(dir_.path());
    if (runAs_.isEmpty()) {
        p.start(program, args);
    } else {
        // The "--" ends runuser's own options, so that a "-D" or "-c" in `args` reaches the
        // program.
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), runAs_, QStringLiteral("--"), program} + args);
    }
    if (!p.waitForStarted(10000)) {
        error_ = QStringLiteral("%1 did not start: %2").arg(program, p.errorString());
        return false;
    }
    // After a timeout the program is still running; the destructor of `p` kills it on return.
    const bool finished = p.waitForFinished(timeoutMs);
    const QString text = QString::fromUtf8(p.readAll());
    if (out) {
        *out = text;
    }
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = QStringLiteral("%1 %2 failed: %3").arg(program, args.join(QLatin1Char(' ')), text);
        return false;
    }
    return true;
}

bool PgServer::start() {
    if (running_) {
        return true;
    }
    const QString bin = binDir();
    if (bin.isEmpty()) {
        error_ = QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/pg_ctl)");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString data = dir_.filePath(QStringLiteral("data"));
    // Done once per object: a stop() followed by start() keeps the data and the port, so addresses
    // and password lines given out earlier still hold.
    if (!made_) {
        if (!runAs_.isEmpty()) {
            // Must come before initdb, which runs as this user and creates the data folder inside;
            // QTemporaryDir opens the folder to its creator alone.
            const passwd* pw = getpwnam(runAs_.toLocal8Bit().constData());
            if (!pw || chown(dir_.path().toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0) {
                error_ = QStringLiteral("cannot hand %1 over to %2").arg(dir_.path(), runAs_);
                return false;
            }
        }
        // The two auth options set the access rules: the socket trusts its caller, which lets
        // psql() work without a password, while TCP asks for one.
        if (!run(bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), ownerRole(), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                  QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                  QStringLiteral("--no-sync")})) {
            return false;
        }
        port_ = freePort();
        // In postgresql.conf the last line for a setting wins, so appending these overrides what
        // initdb wrote.
        QString settings = QStringLiteral("\nlisten_addresses = '127.0.0.1'\nport = %1\n"
                                          "unix_socket_directories = '%2'\nmax_connections = 40\n"
                                          "shared_buffers = 32MB\n")
                               .arg(port_)
                               .arg(dir_.path());
        if (!durable_) {
            // The tests' server need not survive a power cut: no waiting on the disk.
            settings += QStringLiteral("fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n");
        }
        QString out;
        // Appending through run() writes the file as the cluster's owner. The quoted 'EOF' keeps
        // the shell from expanding anything in the settings.
        if (!run(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("cat >> '%1/postgresql.conf' <<'EOF'\n%2\nEOF").arg(data, settings)},
                 &out)) {
            return false;
        }
        made_ = true;
    }
    // With -w, pg_ctl returns once the server accepts connections or the 60 seconds of -t are
    // over, so a test can connect as soon as start() returns true.
    if (!run(bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-l"), dir_.filePath(QStringLiteral("server.log")),
              QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")})) {
        // The server writes its own reason to the log file, not to pg_ctl's output.
        error_ += QStringLiteral("\n") + log();
        return false;
    }
    running_ = true;
    return true;
}

bool PgServer::stop() {
    if (!running_) {
        return true;
    }
    // Cleared before pg_ctl is asked, so after a failed stop the destructor does not try a second
    // time.
    running_ = false;
    return run(binDir() + QStringLiteral("/pg_ctl"),
               {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PgServer::psql(const QString& sql, const QString& db, QString* out) {
    // -X skips any psqlrc, and -q, -A and -t leave bare values in `out`. ON_ERROR_STOP turns a
    // failed statement into a nonzero exit code, which run() reports as false.
    return run(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socketDir(),
                QStringLiteral("-p"), QString::number(port_), QStringLiteral("-U"), ownerRole(),
                QStringLiteral("-d"), db, QStringLiteral("-c"), sql},
               out);
}

bool PgServer::createDatabase(const QString& name) {
    // The double quotes keep the name's upper and lower case.
    return psql(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
}

void PgServer::addPassword(const QString& role, const QString& password) {
    QFile f(passFile());
    if (f.open(QIODevice::Append)) {
        f.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(port_).arg(role, password).toUtf8());
        // libpq ignores a password file that the group or others can access.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
}

bool PgServer::createLogin(const QString& role, const QString& password, const QStringList& memberOf) {
    QString sql = QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD '%2'").arg(role, password);
    if (!memberOf.isEmpty()) {
        QStringList quoted;
        // Roles "a" and "b" become IN ROLE "a", "b"; they must exist already.
        for (const QString& r : memberOf) {
            quoted << QStringLiteral("\"%1\"").arg(r);
        }
        sql += QStringLiteral(" IN ROLE ") + quoted.join(QStringLiteral(", "));
    }
    if (!psql(sql)) {
        return false;
    }
    // Only a role that was really created gets a line in the password file.
    addPassword(role, password);
    return true;
}

void PgServer::usePassFile() const {
    qputenv("PGPASSFILE", QFile::encodeName(passFile()));
}
