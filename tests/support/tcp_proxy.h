#pragma once

#include <QtGlobal>
#include <QByteArray>
#include <atomic>
#include <mutex>
#include <thread>

// A TCP proxy on 127.0.0.1 in front of a server of the test's (its PostgreSQL), on a thread of its own,
// so that it goes on whatever the test's own thread is waiting in. Told to stop forwarding, it keeps
// every connection open and takes what arrives (the kernel acknowledges it as ever) but passes nothing
// on, either way: the server as a client sees it when a proxy, a firewall or a half-dead route in
// between goes silent, which no timeout of the client's connection notices.
class TcpProxy {
public:
    explicit TcpProxy(quint16 serverPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    bool isListening() const { return listener_ >= 0; }
    quint16 port() const { return port_; }

    void stopForwarding();
    void resumeForwarding();
    // Forwarding stops by itself when a client sends these bytes (a statement's text): what carries them
    // is held. Deterministic where "after the connection is made" would be a race with the login.
    void stopForwardingOn(const QByteArray& bytes);
    // Bytes the clients sent while forwarding was stopped: a client waiting for an answer that will not
    // come has sent its question.
    qint64 heldFromClients() const { return held_.load(); }
    // Connections accepted so far.
    int connections() const { return accepted_.load(); }

private:
    void run();

    quint16 serverPort_;
    quint16 port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> forwarding_{true};
    std::atomic<bool> stop_{false};
    std::atomic<qint64> held_{0};
    std::atomic<int> accepted_{0};
    std::mutex triggerMutex_;
    QByteArray trigger_;
    std::thread thread_;
};
