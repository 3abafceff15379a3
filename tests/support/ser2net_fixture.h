#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's ser2net in front of a serial device (the simulator's pseudo-terminal), as an installer puts
// it in front of the panel's line: on 127.0.0.1, one raw TCP accepter and one Telnet accepter with the
// COM port option, each taking one client at a time, the line at 2400 8N1 without modem control.
//
// The ports are picked free on the first start and kept: ser2net killed and started again listens
// where the clients still connect. It runs in the foreground as a child of the test, its configuration
// and pid file in a temporary folder of its own, and is stopped when the fixture goes.
class Ser2netFixture {
public:
    explicit Ser2netFixture(QString device);
    ~Ser2netFixture();
    Ser2netFixture(const Ser2netFixture&) = delete;
    Ser2netFixture& operator=(const Ser2netFixture&) = delete;

    // Starts ser2net and waits (bounded) until both accepters listen. False, with errorString() saying
    // why and what ser2net printed, when it is not installed or does not come up.
    bool start();
    // Gone at once, without a word to its clients' far side but the kernel's: as after a crash.
    void kill();
    // Ends it as a service manager would.
    void stop();
    bool running() const { return process_.state() != QProcess::NotRunning; }

    quint16 rawPort() const { return rawPort_; }
    quint16 telnetPort() const { return telnetPort_; }
    QString rawAddress() const;     // tcp://127.0.0.1:P
    QString rfc2217Address() const; // rfc2217://127.0.0.1:P
    QString errorString() const { return error_; }

    // The installed program, or empty.
    static QString program();
    // A TCP port on 127.0.0.1 that nobody listens on at the moment of asking.
    static quint16 freePort();
    // Whether something listens on 127.0.0.1:`port`, as the kernel's table says: asked without
    // connecting, since a probe would be ser2net's one client for a moment and open the device.
    static bool listening(quint16 port);

private:
    bool writeConfiguration();

    QString device_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 rawPort_ = 0;
    quint16 telnetPort_ = 0;
    QString error_;
};
