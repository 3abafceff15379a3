#include "link/network_port.h"

#include "link/link_log.h"

#include <QEventLoop>
#include <QPointer>

namespace ppkop {

namespace {

// What a far side says when it refuses a client ("Port already in use"), when it is readable text.
QString readableWords(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty() || text.size() > 200) {
        return {};
    }
    for (const QChar c : text) {
        if (!c.isPrint() && c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            return {};
        }
    }
    return text.simplified();
}

PortVerdict verdictOf(PortVerdictKind kind, const QString& message = {}) {
    PortVerdict v;
    v.kind = kind;
    v.message = message;
    return v;
}

} // namespace

NetworkPort::NetworkPort() {
    deadline_.setSingleShot(true);
    settle_.setSingleShot(true);
    retry_.setSingleShot(true);
    connect(&socket_, &QTcpSocket::connected, this, &NetworkPort::connectionMade);
    connect(&socket_, &QTcpSocket::readyRead, this, &NetworkPort::takeInput);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &NetworkPort::socketError);
    connect(&socket_, &QTcpSocket::disconnected, this, &NetworkPort::peerClosed);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        PortVerdict v;
        if (phase_ == Phase::Connecting) {
            v = verdictOf(PortVerdictKind::NetNoAnswer);
            v.timeoutSeconds = ConnectTimeoutMs / 1000;
            attemptFailed(v, QStringLiteral("no answer within %1 ms").arg(ConnectTimeoutMs));
        } else {
            v = verdictOf(PortVerdictKind::NetOptionRefused, QStringLiteral("нет ответа на настройку линии"));
            attemptFailed(
                v, QStringLiteral("no answer to the COM port option within %1 ms").arg(ConnectTimeoutMs));
        }
    });
    connect(&settle_, &QTimer::timeout, this, &NetworkPort::becomeReady);
    connect(&retry_, &QTimer::timeout, this, &NetworkPort::startAttempt);
}

NetworkPort::~NetworkPort() {
    close();
}

bool NetworkPort::open(const QString& device, const LineSettings& settings) {
    close();
    error_.clear();
    verdict_.reset();
    settings_ = settings;
    QString why;
    const std::optional<NetworkAddress> address = parseNetworkAddress(device, &why);
    addressValid_ = address.has_value();
    if (!address) {
        error_ = why;
        verdict_ = verdictOf(PortVerdictKind::Other, why);
        return false;
    }
    address_ = *address;
    background_ = false;
    startAttempt();
    if (phase_ != Phase::Ready && phase_ != Phase::Failed) {
        // Events run while the connection is tried; the installer's clicks wait until it is decided,
        // a few seconds at most. close() ends the wait early.
        QEventLoop loop;
        opening_ = &loop;
        const QPointer<NetworkPort> self(this);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!self) {
            return false;
        }
        opening_ = nullptr;
    }
    if (phase_ != Phase::Ready) {
        if (error_.isEmpty()) {
            error_ = QStringLiteral("the opening was cancelled");
        }
        phase_ = Phase::Idle;
        return false;
    }
    qCDebug(lcLink) << "connected to" << address_.text();
    return true;
}

void NetworkPort::finishOpening() {
    if (opening_) {
        opening_->quit();
    }
}

void NetworkPort::startAttempt() {
    retry_.stop();
    decoder_.reset();
    negotiation_ = telnet::Negotiation(address_.protocol == NetworkAddress::Protocol::Rfc2217);
    replies_.clear();
    repliesSeen_ = 0;
    settingsSent_ = false;
    farWords_.clear();
    input_.clear();
    phase_ = Phase::Connecting;
    ++connectAttempts_;
    socket_.abort();
    deadline_.start(ConnectTimeoutMs);
    // The name is looked up in the background; connected() or errorOccurred() follows.
    socket_.connectToHost(address_.host, address_.port);
}

void NetworkPort::connectionMade() {
    if (phase_ != Phase::Connecting) {
        return;
    }
    // Every answer goes out as one segment the moment it is written, not after Nagle's wait for the
    // acknowledgement of the previous one.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    if (address_.protocol == NetworkAddress::Protocol::Rfc2217) {
        phase_ = Phase::Negotiating;
        socket_.write(negotiation_.start());
        socket_.flush();
    } else {
        phase_ = Phase::Settling;
        settle_.start(SettleMs);
    }
    takeInput();
}

void NetworkPort::becomeReady() {
    deadline_.stop();
    settle_.stop();
    phase_ = Phase::Ready;
    retryMs_ = RetryFirstMs;
    error_.clear();
    verdict_.reset();
    finishOpening();
    if (background_) {
        qCDebug(lcLink) << "connection back:" << address_.text();
        // reopen() is for the owner to call; it hears of the change as of an arrival.
        if (arrival_) {
            arrival_();
        }
    }
}

void NetworkPort::attemptFailed(PortVerdict verdict, const QString& reason) {
    deadline_.stop();
    settle_.stop();
    if (verdict.kind == PortVerdictKind::NetClosed) {
        const QString words = readableWords(farWords_);
        if (!words.isEmpty()) {
            verdict.message = words;
        }
    }
    qCDebug(lcLink) << "network port" << address_.text() << "failed:" << reason;
    error_ = reason;
    verdict_ = verdict;
    input_.clear();
    // The phase first: the abort reports the connection closed, which is no news now.
    phase_ = background_ ? Phase::Idle : Phase::Failed;
    socket_.abort();
    if (background_) {
        scheduleRetry();
    } else {
        finishOpening();
    }
}

void NetworkPort::scheduleRetry() {
    if (!hungUp_) {
        return;
    }
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, RetryMaxMs);
}

PortVerdict NetworkPort::verdictFor(QAbstractSocket::SocketError error) const {
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return verdictOf(PortVerdictKind::NetNameNotFound);
    case QAbstractSocket::ConnectionRefusedError:
        return verdictOf(PortVerdictKind::NetRefused);
    case QAbstractSocket::RemoteHostClosedError:
        return verdictOf(PortVerdictKind::NetClosed);
    case QAbstractSocket::SocketTimeoutError: {
        PortVerdict v = verdictOf(PortVerdictKind::NetNoAnswer);
        v.timeoutSeconds = ConnectTimeoutMs / 1000;
        return v;
    }
    default:
        return verdictOf(PortVerdictKind::Other, socket_.errorString());
    }
}

void NetworkPort::socketError(QAbstractSocket::SocketError error) {
    if (phase_ == Phase::Ready) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            return; // disconnected() follows
        }
        qCDebug(lcLink) << "network port" << address_.text() << "error:" << socket_.errorString();
        verdict_ = verdictFor(error);
        error_ = socket_.errorString();
        peerClosed();
        return;
    }
    if (phase_ == Phase::Connecting || phase_ == Phase::Negotiating || phase_ == Phase::Settling) {
        takeInput(); // whatever the far side said before it closed
        attemptFailed(verdictFor(error), socket_.errorString());
    }
}

void NetworkPort::peerClosed() {
    if (phase_ == Phase::Ready) {
        // The far side went: a port that hung up. The link sees a silent panel until it is back.
        qCDebug(lcLink) << "connection closed:" << address_.text();
        if (!verdict_) {
            verdict_ = verdictOf(PortVerdictKind::NetClosed);
            error_ = QStringLiteral("the far side closed the connection");
        }
        phase_ = Phase::Idle;
        input_.clear();
        hungUp_ = true;
        background_ = true;
        retryMs_ = RetryFirstMs;
        socket_.abort();
        scheduleRetry();
    } else if (phase_ == Phase::Negotiating || phase_ == Phase::Settling) {
        takeInput();
        attemptFailed(verdictOf(PortVerdictKind::NetClosed),
                      QStringLiteral("the far side closed the connection"));
    }
}

void NetworkPort::takeInput() {
    if (socket_.bytesAvailable() <= 0) {
        return;
    }
    const QByteArray bytes = socket_.readAll();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    std::vector<std::uint8_t> line;
    std::vector<telnet::Event> events;
    if (address_.protocol == NetworkAddress::Protocol::Rfc2217) {
        decoder_.feed(data, size, line, events);
    } else {
        line.assign(data, data + size);
    }
    if (phase_ != Phase::Ready) {
        // Before the connection counts as made, words from the far side are kept for the verdict (before
        // the answers go out: writing to a far side that has closed fails the attempt at once); a panel's
        // frames are kept for the link.
        farWords_.append(reinterpret_cast<const char*>(line.data()), static_cast<qsizetype>(line.size()));
        if (farWords_.size() > 256) {
            farWords_ = farWords_.right(256);
        }
    }
    for (const telnet::Event& e : events) {
        handleEvent(e);
        if (phase_ == Phase::Failed || phase_ == Phase::Idle) {
            return;
        }
    }
    if (line.empty()) {
        return;
    }
    input_.insert(input_.end(), line.begin(), line.end());
    // As a driver's buffer, this one is bounded: the link drains it at every tick, and what piles up
    // beyond (a flood of noise, a connection back before the link takes it up) is the oldest.
    while (input_.size() > MaxInput) {
        input_.pop_front();
    }
    if (phase_ == Phase::Ready && !hungUp_ && arrival_) {
        arrival_();
    }
}

void NetworkPort::handleEvent(const telnet::Event& e) {
    const QByteArray reply = negotiation_.answer(e);
    if (!reply.isEmpty()) {
        socket_.write(reply);
        socket_.flush();
    }
    if (phase_ == Phase::Negotiating) {
        if (negotiation_.comPort() == telnet::Negotiation::ComPort::Refused) {
            attemptFailed(verdictOf(PortVerdictKind::NetOptionRefused),
                          QStringLiteral("the COM port option was refused"));
            return;
        }
        if (negotiation_.comPort() == telnet::Negotiation::ComPort::Agreed && !settingsSent_) {
            settingsSent_ = true;
            socket_.write(telnet::lineSettingsCommands(settings_.baudRate));
            socket_.flush();
        }
    }
    if (e.kind == telnet::Event::Kind::Subnegotiation && e.code == telnet::OptComPort && !e.data.isEmpty()) {
        const auto command = static_cast<std::uint8_t>(e.data.at(0));
        if (command > telnet::comport::ServerOffset && command < telnet::comport::ServerOffset + 32) {
            replies_.push_back({command, e.data.mid(1)});
            if (phase_ == Phase::Negotiating &&
                command == telnet::comport::ServerOffset + telnet::comport::SetBaudRate) {
                // The far side sets the nearest rate it can and says which: anything but the panel's
                // rate would garble every frame.
                const QByteArray v = e.data.mid(1);
                const quint32 baud = v.size() == 4
                                         ? (quint32(quint8(v[0])) << 24 | quint32(quint8(v[1])) << 16 |
                                            quint32(quint8(v[2])) << 8 | quint32(quint8(v[3])))
                                         : 0;
                if (baud != static_cast<quint32>(settings_.baudRate)) {
                    attemptFailed(
                        verdictOf(PortVerdictKind::NetOptionRefused,
                                  QStringLiteral("скорость %1 бод не установлена").arg(settings_.baudRate)),
                        QStringLiteral("the far side set %1 baud").arg(baud));
                    return;
                }
            }
            // The line's format and flow control confirmed, the connection is made. A far side whose
            // line has no modem control (ser2net on a pseudo-terminal) leaves DTR and RTS unanswered.
            repliesSeen_ |= 1U << (command - telnet::comport::ServerOffset);
            constexpr unsigned due = 1U << telnet::comport::SetBaudRate | 1U << telnet::comport::SetDataSize |
                                     1U << telnet::comport::SetParity | 1U << telnet::comport::SetStopSize |
                                     1U << telnet::comport::SetControl;
            if (phase_ == Phase::Negotiating && settingsSent_ && (repliesSeen_ & due) == due) {
                becomeReady();
            }
        }
    }
}

bool NetworkPort::reopen() {
    if (!hungUp_ || !addressValid_) {
        return false;
    }
    if (phase_ != Phase::Ready) {
        if (phase_ == Phase::Idle && !retry_.isActive()) {
            scheduleRetry();
        }
        return false;
    }
    hungUp_ = false;
    background_ = false;
    return true;
}

void NetworkPort::awaitDevice() {
    close();
    hungUp_ = addressValid_;
    background_ = true;
    retryMs_ = RetryFirstMs;
    scheduleRetry();
}

void NetworkPort::close() {
    deadline_.stop();
    settle_.stop();
    retry_.stop();
    hungUp_ = false;
    background_ = false;
    input_.clear();
    if (phase_ != Phase::Idle && phase_ != Phase::Failed) {
        qCDebug(lcLink) << "closed" << address_.text();
    }
    phase_ = Phase::Idle;
    // Never deletes the socket: this may run inside one of its signals.
    socket_.abort();
    finishOpening();
}

std::optional<std::uint8_t> NetworkPort::readByte() {
    if (phase_ != Phase::Ready || hungUp_) {
        return std::nullopt;
    }
    if (input_.empty()) {
        takeInput();
        if (input_.empty() || phase_ != Phase::Ready) {
            return std::nullopt;
        }
    }
    const std::uint8_t b = input_.front();
    input_.pop_front();
    return b;
}

void NetworkPort::writeFrame(const std::uint8_t* data, std::size_t size) {
    if (phase_ != Phase::Ready || hungUp_) {
        return;
    }
    if (address_.protocol == NetworkAddress::Protocol::Rfc2217) {
        QByteArray out;
        telnet::appendEscaped(out, data, size);
        socket_.write(out);
    } else {
        socket_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    socket_.flush();
}

} // namespace ppkop
