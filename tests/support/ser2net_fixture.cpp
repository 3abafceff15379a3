#include "ser2net_fixture.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

namespace {

// How long ser2net may take to listen: it starts in a few milliseconds, but under valgrind the test
// around it crawls.
constexpr int StartTimeoutMs = 20000;

} // namespace

Ser2netFixture::Ser2netFixture(QString device) : device_(std::move(device)) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

Ser2netFixture::~Ser2netFixture() {
    // Ends the process before the members go, and with them the folder holding its configuration.
    stop();
}

QString Ser2netFixture::program() {
    QString path = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    if (path.isEmpty()) {
        // An ordinary user's PATH often leaves out the sbin folders, where system daemons are
        // installed.
        path = QStandardPaths::findExecutable(
            QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    }
    return path;
}

quint16 Ser2netFixture::freePort() {
    // Port 0 lets the system choose. The socket closes on return, which leaves the port free for
    // the caller; 0 as a result means that none was had.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return server.serverPort();
}

bool Ser2netFixture::listening(quint16 port) {
    // Reading the kernel's table opens no connection, so the single one that each port accepts
    // stays free for the test.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    // "  0: 0100007F:1B59 00000000:0000 0A ...": 127.0.0.1 in the kernel's byte order, 0A is LISTEN.
    const QByteArray local =
        QByteArrayLiteral("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    // The port is compared as four upper-case hex digits: port 80 must be looked for as "0050".
    for (const QByteArray& line : table.readAll().split('\n')) {
        // simplified() reduces the padding to single spaces, which puts the local address in field
        // 1 and the state in field 3. The empty last line fails the size check below.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == "0A") {
            return true;
        }
    }
    return false;
}

QString Ser2netFixture::rawAddress() const {
    return QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort_);
}

QString Ser2netFixture::rfc2217Address() const {
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnetPort_);
}

bool Ser2netFixture::writeConfiguration() {
    // Chosen once per object, so a start() after kill() or stop() comes back on the same ports and
    // addresses handed out before remain right.
    if (rawPort_ == 0) {
        // Both asked for while the other is still held, so they differ.
        QTcpServer a;
        QTcpServer b;
        if (!a.listen(QHostAddress::LocalHost, 0) || !b.listen(QHostAddress::LocalHost, 0)) {
            error_ = QStringLiteral("no free TCP port on 127.0.0.1");
            return false;
        }
        rawPort_ = a.serverPort();
        telnetPort_ = b.serverPort();
    }
    // Both connections name the same device, as %3 is filled in twice, at 2400 baud with no
    // parity, 8 data bits and 1 stop bit.
    const QString text = QStringLiteral("%YAML 1.1\n"
                                        "---\n"
                                        "connection: &raw\n"
                                        "    accepter: tcp,127.0.0.1,%1\n"
                                        "    enable: on\n"
                                        "    options:\n"
                                        "      max-connections: 1\n"
                                        "    connector: serialdev,%3,2400n81,local\n"
                                        "connection: &tel\n"
                                        "    accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                                        "    enable: on\n"
                                        "    options:\n"
                                        "      max-connections: 1\n"
                                        "    connector: serialdev,%3,2400n81,local\n")
                             .arg(rawPort_)
                             .arg(telnetPort_)
                             .arg(device_);
    QFile file(dir_.filePath(QStringLiteral("ser2net.yaml")));
    // write() may only fill the buffer, so flush() is what brings a full disk to light here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 ||
        !file.flush()) {
        error_ = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    return true;
}

bool Ser2netFixture::start() {
    // Must be empty from here on: the check after writeConfiguration() takes an empty error_ to
    // mean that the folder itself was invalid.
    error_.clear();
    if (running()) {
        return true;
    }
    const QString ser2net = program();
    if (ser2net.isEmpty()) {
        error_ = QStringLiteral("ser2net is not installed (Debian's package ser2net)");
        return false;
    }
    if (!dir_.isValid() || !writeConfiguration()) {
        if (error_.isEmpty()) {
            error_ = QStringLiteral("no temporary folder");
        }
        return false;
    }
    // -n: in the foreground, -d: its messages on standard error; a pid file of its own, not the system's.
    process_.start(ser2net, {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"),
                             dir_.filePath(QStringLiteral("ser2net.yaml")), QStringLiteral("-P"),
                             dir_.filePath(QStringLiteral("ser2net.pid"))});
    if (!process_.waitForStarted(StartTimeoutMs)) {
        error_ = QStringLiteral("ser2net did not start: ") + process_.errorString();
        return false;
    }
    // The wait also ends when the process dies, so a wrong configuration does not cost the whole
    // timeout. That makes `up` true for a dead process too, hence the second look at running()
    // below.
    const bool up = QTest::qWaitFor(
        [&] { return !running() || (listening(rawPort_) && listening(telnetPort_)); }, StartTimeoutMs);
    if (!up || !running()) {
        // ser2net's messages, merged into one channel by the constructor, usually tell why, for
        // instance that the device cannot be opened.
        error_ = QStringLiteral("ser2net does not listen on %1 and %2; it said:\n%3")
                     .arg(rawPort_)
                     .arg(telnetPort_)
                     .arg(QString::fromLocal8Bit(process_.readAll()));
        kill();
        return false;
    }
    return true;
}

void Ser2netFixture::kill() {
    if (!running()) {
        return;
    }
    process_.kill();
    // Waits for the end, so that the process is gone and its ports are released when this returns.
    process_.waitForFinished(StartTimeoutMs);
}

void Ser2netFixture::stop() {
    if (!running()) {
        return;
    }
    // A polite request first, which lets ser2net close the device itself; kill() follows only when
    // the time runs out.
    process_.terminate();
    if (!process_.waitForFinished(StartTimeoutMs)) {
        kill();
    }
}
