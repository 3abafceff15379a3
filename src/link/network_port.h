#pragma once

#include "link/network_address.h"
#include "link/port_check.h"
#include "link/serial_port.h"
#include "link/telnet_codec.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

class QEventLoop;

namespace ppkop {

// The panel's line through the network: a TCP connection to a serial-to-Ethernet converter or to
// ser2net, raw or with Telnet's COM port option (see NetworkAddress).
//
// Everything is event driven on the owner's thread. open() lets events run (the window keeps painting
// and the name look-up runs in the background) until the connection is up or has failed, at most
// ConnectTimeoutMs; input from the user is discarded meanwhile, a window's close request is not (the
// window may end the opening with close()). A connection that drops later is a port that
// hung up: the port connects again by itself, backing off up to RetryMaxMs between attempts, and
// reopen() says when it is back.
class NetworkPort final : public QObject, public SerialPort {
    Q_OBJECT
public:
    static constexpr int ConnectTimeoutMs = 3000;
    // A converter busy with another client accepts and then closes at once, often saying why: a raw
    // connection counts as made only when it has stayed up this long.
    // The settling ends early at the first byte that can start a panel's frame: a refusal is text.
    static constexpr int SettleMs = 150;
    static constexpr int RetryFirstMs = 100;
    static constexpr int RetryMaxMs = 500;
    static constexpr std::size_t MaxInput = 4096;
    // Bounds on the far side. A panel's line carries a few hundred bytes a second and a converter's
    // Telnet a few dozen negotiations per connection: a far side far beyond these floods, and is dropped
    // with NetMisbehaving (and connected again, as after a drop).
    static constexpr qint64 MaxBytesPerSecond = 64 * 1024; // everything received, Telnet's included
    static constexpr qint64 MaxUnsent = 16 * 1024;         // written and not yet taken by the far side
    static constexpr int MaxNegotiationAnswers = 64;       // option changes answered per connection
    static constexpr qint64 ReadChunk = 4096;              // taken from the socket and decoded at once
    // A peer that stops acknowledging (powered off, cut off: no FIN, no RST) is found by the socket's
    // own keep-alive and user timeout within this, and the connection is made again.
    static constexpr int DeadPeerMs = 10000;
    static constexpr int KeepAliveIdleS = 4;
    static constexpr int KeepAliveIntervalS = 2;
    static constexpr int KeepAliveCount = 3;

    NetworkPort();
    ~NetworkPort() override;

    // How a host's name is looked up: by the system's resolver unless replaced (a test's own table, so
    // that a look-up that must fail asks no one). An address literal is never looked up. Returns the
    // addresses, none when the name is not found.
    using HostLookup = std::function<QList<QHostAddress>(const QString& name)>;
    static void setHostLookup(HostLookup lookup);

    bool open(const QString& device, const LineSettings& settings) override;
    // The opening without a wait of its own, for many ports opened from one event loop at once: returns
    // at once, and `ended` is called from the event loop with whether the port is open (never when the
    // port goes first). False, and no call, for an address that does not parse (errorString() and
    // failureVerdict() say why). close() ends the opening: `ended` is then told false.
    bool openInBackground(const QString& device, const LineSettings& settings, std::function<void(bool)> ended);
    void close() override;
    bool isOpen() const override { return phase_ == Phase::Ready && !hungUp_; }
    bool hungUp() const override { return hungUp_; }
    bool reopen() override;
    void awaitDevice() override;
    std::optional<std::uint8_t> readByte() override;
    void writeFrame(const std::uint8_t* data, std::size_t size) override;
    QString errorString() const override { return error_; }
    void setArrivalHandler(std::function<void()> handler) override;
    std::optional<PortVerdict> failureVerdict() const override { return verdict_; }

    // What the far side answered to each line setting (RFC 2217: command + 100 and the value in
    // force), in the order received, since the last connection was made.
    const std::vector<telnet::ComPortSetting>& comPortReplies() const { return replies_; }
    // Connections tried since the port was made, the opening's and the reconnections' alike.
    int connectAttempts() const { return connectAttempts_; }

private:
    enum class Phase { Idle, Connecting, Negotiating, Settling, Ready, Failed };

    bool beginOpening(const QString& device, const LineSettings& settings);
    bool endOpening();
    void startAttempt();
    static HostLookup& hostLookup();
    void attemptFailed(PortVerdict verdict, const QString& reason);
    void connectionMade();
    void becomeReady();
    void takeInput();
    bool takePiece(const QByteArray& bytes);
    // Why the far side's answer to COM port command `command` leaves the line unfit for the panel;
    // empty when it does not.
    QString wrongSetting(int command, const QByteArray& value) const;
    void handleEvent(const telnet::Event& event);
    void socketError(QAbstractSocket::SocketError error);
    void peerClosed();
    void scheduleRetry();
    void finishOpening();
    PortVerdict verdictFor(QAbstractSocket::SocketError error) const;
    void hangUp();
    // The far side went beyond a bound: the attempt fails, or a connection made is dropped.
    void misbehaving(const QString& how);
    bool checkUnsent();
    void write(const QByteArray& bytes);
    void announcePending();

    QTcpSocket socket_;
    QTimer deadline_; // one attempt: connection, negotiation and settling
    QTimer settle_;
    QTimer retry_;
    NetworkAddress address_;
    bool addressValid_ = false;
    LineSettings settings_;
    Phase phase_ = Phase::Idle;
    bool hungUp_ = false;
    bool background_ = false; // attempts made while hung up, not by open()
    int retryMs_ = RetryFirstMs;
    int connectAttempts_ = 0;
    QEventLoop* opening_ = nullptr;
    std::function<void(bool)> openingEnded_; // an opening in the background
    QString error_;
    std::optional<PortVerdict> verdict_;
    std::deque<std::uint8_t> input_;
    QByteArray farWords_; // what a far side said before closing during the opening
    telnet::Decoder decoder_;
    telnet::Negotiation negotiation_{true};
    std::vector<telnet::ComPortSetting> replies_;
    unsigned repliesSeen_ = 0; // a bit for each command answered
    bool settingsSent_ = false;
    std::function<void()> arrival_;
    QElapsedTimer rateWindow_; // the second over which received bytes are counted
    qint64 rateBytes_ = 0;
    bool arrivalPosted_ = false;
};

} // namespace ppkop
