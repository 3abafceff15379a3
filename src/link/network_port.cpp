#include "link/network_port.h"

#include "link/link_log.h"
#include "link/link_texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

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

// The installer's input is discarded while an opening waits in its own event loop, but a window's close
// request is not: the window manager's close is input to the toolkit, and a loop that excludes input
// would drop it (the window ends the opening instead, and closes once the opening is over). A box
// opened meanwhile runs a deeper loop and takes its input as usual.
class OpeningInputFilter final : public QObject {
public:
    OpeningInputFilter() : level_(QThread::currentThread()->loopLevel() + 1) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(this); // removed again when this goes
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (QThread::currentThread()->loopLevel() != level_) {
            return false;
        }
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return event->isInputEvent();
        }
    }

private:
    int level_;
};

quint32 bigEndianValue(const QByteArray& v) {
    quint32 out = 0;
    for (const char c : v) {
        out = out << 8 | quint8(c);
    }
    return out;
}

QString parityName(int value) {
    switch (value) {
    case 1:
        return QStringLiteral("нет");
    case 2:
        return QStringLiteral("нечётность");
    case 3:
        return QStringLiteral("чётность");
    case 4:
        return QStringLiteral("единица");
    case 5:
        return QStringLiteral("ноль");
    default:
        return QString::number(value);
    }
}

QString stopBitsName(int value) {
    switch (value) {
    case 1:
        return QStringLiteral("1");
    case 2:
        return QStringLiteral("2");
    case 3:
        return QStringLiteral("1,5");
    default:
        return QString::number(value);
    }
}

QString flowControlName(int value) {
    switch (value) {
    case 1:
    case 14:
        return QStringLiteral("нет");
    case 2:
    case 15:
        return QStringLiteral("XON/XOFF");
    case 3:
    case 16:
        return QStringLiteral("аппаратное (RTS/CTS)");
    case 17:
        return QStringLiteral("по DCD");
    case 18:
        return QStringLiteral("по DTR");
    case 19:
        return QStringLiteral("по DSR");
    default:
        return QString::number(value);
    }
}

// SET-CONTROL answers DTR, RTS and BREAK as well: these values are the flow control's.
bool isFlowControlValue(int value) {
    return (value >= 1 && value <= 3) || (value >= 14 && value <= 19);
}

} // namespace

NetworkPort::NetworkPort() {
    deadline_.setSingleShot(true);
    settle_.setSingleShot(true);
    retry_.setSingleShot(true);
    // What waits in the socket to be decoded is bounded too: beyond it the kernel holds the rest, and the
    // far side's sending slows down as the connection's window fills.
    socket_.setReadBufferSize(16 * ReadChunk);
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

bool NetworkPort::beginOpening(const QString& device, const LineSettings& settings) {
    close();
    openingEnded_ = nullptr;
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
    return true;
}

bool NetworkPort::endOpening() {
    if (phase_ != Phase::Ready || hungUp_) {
        // Failed, cancelled, or made and lost again before the wait was over (a far side that closes or
        // floods at once): the opening has failed, and nothing goes on in the background.
        if (error_.isEmpty()) {
            error_ = QStringLiteral("the opening was cancelled");
        }
        retry_.stop();
        hungUp_ = false;
        background_ = false;
        socket_.abort();
        phase_ = Phase::Idle;
        return false;
    }
    qCDebug(lcLink) << "connected to" << address_.text();
    return true;
}

bool NetworkPort::open(const QString& device, const LineSettings& settings) {
    if (!beginOpening(device, settings)) {
        return false;
    }
    if (phase_ != Phase::Ready && phase_ != Phase::Failed) {
        // Events run while the connection is tried, a few seconds at most; the installer's input is
        // discarded, a window's close request is not. close() ends the wait early.
        QEventLoop loop;
        opening_ = &loop;
        const QPointer<NetworkPort> self(this);
        {
            const OpeningInputFilter inputFilter;
            loop.exec();
        }
        if (!self) {
            return false;
        }
        opening_ = nullptr;
    }
    return endOpening();
}

bool NetworkPort::openInBackground(const QString& device, const LineSettings& settings,
                                   std::function<void(bool)> ended) {
    if (!beginOpening(device, settings)) {
        return false;
    }
    openingEnded_ = std::move(ended);
    if (phase_ == Phase::Ready || phase_ == Phase::Failed) {
        finishOpening();
    }
    return true;
}

void NetworkPort::finishOpening() {
    if (opening_) {
        opening_->quit();
    }
    if (openingEnded_) {
        // Told from the event loop: this runs inside the socket's signals, or inside close().
        QTimer::singleShot(0, this, [this, ended = std::move(openingEnded_)] { ended(endOpening()); });
        openingEnded_ = nullptr;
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
    rateWindow_.invalidate();
    rateBytes_ = 0;
    phase_ = Phase::Connecting;
    ++connectAttempts_;
    socket_.abort();
    deadline_.start(ConnectTimeoutMs);
    if (HostLookup& lookup = hostLookup(); lookup && QHostAddress(address_.host).isNull()) {
        const QList<QHostAddress> found = lookup(address_.host);
        if (found.isEmpty()) {
            attemptFailed(verdictOf(PortVerdictKind::NetNameNotFound), QStringLiteral("host not found"));
        } else {
            socket_.connectToHost(found.first(), address_.port);
        }
        return;
    }
    // The name is looked up in the background; connected() or errorOccurred() follows.
    socket_.connectToHost(address_.host, address_.port);
}

NetworkPort::HostLookup& NetworkPort::hostLookup() {
    static HostLookup lookup;
    return lookup;
}

void NetworkPort::setHostLookup(HostLookup lookup) {
    hostLookup() = std::move(lookup);
}

void NetworkPort::connectionMade() {
    if (phase_ != Phase::Connecting) {
        return;
    }
    // Every answer goes out as one segment the moment it is written, not after Nagle's wait for the
    // acknowledgement of the previous one.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // The link writes only in answer to the panel's frames: a converter that lost power or a cut cable
    // would never be noticed with the system's keep-alive (two hours). Probes after a few idle seconds,
    // and a user timeout for what is written and never acknowledged, find it within DeadPeerMs.
    const auto fd = static_cast<int>(socket_.socketDescriptor());
    if (fd >= 0) {
        const int idle = KeepAliveIdleS;
        const int interval = KeepAliveIntervalS;
        const int count = KeepAliveCount;
        const unsigned userTimeout = DeadPeerMs;
        if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0 ||
            ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout) != 0) {
            qCWarning(lcLink) << "network port" << address_.text() << "keep-alive timings not set:"
                              << strerror(errno);
        }
    }
    if (address_.protocol == NetworkAddress::Protocol::Rfc2217) {
        phase_ = Phase::Negotiating;
        write(negotiation_.start());
        if (phase_ != Phase::Negotiating) {
            return;
        }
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
    } else {
        announcePending();
    }
}

void NetworkPort::setArrivalHandler(std::function<void()> handler) {
    arrival_ = std::move(handler);
    announcePending();
}

// Bytes that came while the connection was being made (a panel's frame during the settling) are news
// for the owner as soon as it listens: announced from the event loop, once the opening has returned.
void NetworkPort::announcePending() {
    if (input_.empty() || arrivalPosted_) {
        return;
    }
    arrivalPosted_ = true;
    QTimer::singleShot(0, this, [this] {
        arrivalPosted_ = false;
        if (isOpen() && !input_.empty() && arrival_) {
            arrival_();
        }
    });
}

void NetworkPort::misbehaving(const QString& how) {
    qCDebug(lcLink) << "network port" << address_.text() << "misbehaves:" << how;
    PortVerdict v = verdictOf(PortVerdictKind::NetMisbehaving, how);
    if (phase_ == Phase::Ready) {
        verdict_ = v;
        error_ = QStringLiteral("the far side misbehaves: ") + how;
        hangUp();
    } else if (phase_ == Phase::Connecting || phase_ == Phase::Negotiating || phase_ == Phase::Settling) {
        attemptFailed(v, QStringLiteral("the far side misbehaves: ") + how);
    }
}

void NetworkPort::write(const QByteArray& bytes) {
    socket_.write(bytes);
    socket_.flush();
    checkUnsent();
}

// False when the far side takes too little of what is written: it is dropped.
bool NetworkPort::checkUnsent() {
    if (socket_.bytesToWrite() > MaxUnsent) {
        misbehaving(texts::NetFloodUnread);
        return false;
    }
    return true;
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
        if (verdict_->kind == PortVerdictKind::NetNoAnswer) {
            verdict_->timeoutSeconds = DeadPeerMs / 1000; // the far side stopped acknowledging
        }
        error_ = socket_.errorString();
        hangUp();
        return;
    }
    if (phase_ == Phase::Connecting || phase_ == Phase::Negotiating || phase_ == Phase::Settling) {
        takeInput(); // whatever the far side said before it closed
        attemptFailed(verdictFor(error), socket_.errorString());
    }
}

void NetworkPort::hangUp() {
    // The far side went: a port that hung up. The link sees a silent panel until it is back.
    qCDebug(lcLink) << "connection lost:" << address_.text();
    phase_ = Phase::Idle;
    input_.clear();
    hungUp_ = true;
    background_ = true;
    retryMs_ = RetryFirstMs;
    socket_.abort();
    scheduleRetry();
}

void NetworkPort::peerClosed() {
    if (phase_ == Phase::Ready) {
        if (!verdict_) {
            verdict_ = verdictOf(PortVerdictKind::NetClosed);
            error_ = QStringLiteral("the far side closed the connection");
        }
        hangUp();
    } else if (phase_ == Phase::Negotiating || phase_ == Phase::Settling) {
        takeInput();
        attemptFailed(verdictOf(PortVerdictKind::NetClosed),
                      QStringLiteral("the far side closed the connection"));
    }
}

void NetworkPort::takeInput() {
    // A piece at a time: what one read decodes, and the events it makes, stay bounded whatever the far
    // side sends, and a bound crossed ends the reading there.
    while (socket_.bytesAvailable() > 0) {
        if (phase_ != Phase::Connecting && phase_ != Phase::Negotiating && phase_ != Phase::Settling &&
            phase_ != Phase::Ready) {
            return;
        }
        const QByteArray bytes = socket_.read(ReadChunk);
        if (bytes.isEmpty()) {
            return;
        }
        if (!rateWindow_.isValid() || rateWindow_.elapsed() >= 1000) {
            rateWindow_.start();
            rateBytes_ = 0;
        }
        rateBytes_ += bytes.size();
        if (rateBytes_ > MaxBytesPerSecond) {
            misbehaving(texts::NetFloodBytes.arg(MaxBytesPerSecond));
            return;
        }
        if (!takePiece(bytes)) {
            return;
        }
    }
}

bool NetworkPort::takePiece(const QByteArray& bytes) {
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
            return false;
        }
    }
    if (line.empty()) {
        return true;
    }
    input_.insert(input_.end(), line.begin(), line.end());
    // As a driver's buffer, this one is bounded: the link drains it at every tick, and what piles up
    // beyond (a flood of noise, a connection back before the link takes it up) is the oldest.
    while (input_.size() > MaxInput) {
        input_.pop_front();
    }
    if (phase_ == Phase::Settling &&
        std::find(line.begin(), line.end(), std::uint8_t{0xFF}) != line.end()) {
        // A byte that starts a panel's frame: this is the line, not a converter's refusal (which is
        // text). The connection is made, and the frame is answered without waiting out the settling.
        becomeReady();
        return true;
    }
    if (phase_ == Phase::Ready && !hungUp_ && arrival_) {
        arrival_();
    }
    return phase_ == Phase::Ready || phase_ == Phase::Settling || phase_ == Phase::Negotiating;
}

void NetworkPort::handleEvent(const telnet::Event& e) {
    const QByteArray reply = negotiation_.answer(e);
    if (negotiation_.answersGiven() > MaxNegotiationAnswers) {
        // An option turned on and off without end: every turn would be answered.
        misbehaving(texts::NetFloodNegotiation.arg(MaxNegotiationAnswers));
        return;
    }
    if (!reply.isEmpty()) {
        write(reply);
        if (phase_ == Phase::Failed || phase_ == Phase::Idle) {
            return;
        }
    }
    if (phase_ == Phase::Negotiating) {
        if (negotiation_.comPort() == telnet::Negotiation::ComPort::Refused) {
            attemptFailed(verdictOf(PortVerdictKind::NetOptionRefused),
                          QStringLiteral("the COM port option was refused"));
            return;
        }
        if (negotiation_.comPort() == telnet::Negotiation::ComPort::Agreed && !settingsSent_) {
            settingsSent_ = true;
            write(telnet::lineSettingsCommands(settings_.baudRate));
            if (phase_ != Phase::Negotiating) {
                return;
            }
        }
    }
    if (e.kind == telnet::Event::Kind::Subnegotiation && e.code == telnet::OptComPort && !e.data.isEmpty()) {
        const auto command = static_cast<std::uint8_t>(e.data.at(0));
        if (command > telnet::comport::ServerOffset && command < telnet::comport::ServerOffset + 32) {
            replies_.push_back({command, e.data.mid(1)});
            if (phase_ == Phase::Negotiating) {
                // The far side sets the nearest it can and says what: anything but the panel's rate and
                // format would garble every frame.
                if (const QString wrong = wrongSetting(command - telnet::comport::ServerOffset, e.data.mid(1));
                    !wrong.isEmpty()) {
                    attemptFailed(verdictOf(PortVerdictKind::NetOptionRefused, wrong),
                                  QStringLiteral("the far side set the line otherwise: ") + wrong);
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

QString NetworkPort::wrongSetting(int command, const QByteArray& value) const {
    const int v = value.size() == 1 ? quint8(value.at(0)) : -1;
    switch (command) {
    case telnet::comport::SetBaudRate: {
        const quint32 baud = value.size() == 4 ? bigEndianValue(value) : 0;
        return baud == static_cast<quint32>(settings_.baudRate)
                   ? QString()
                   : texts::NetLineRate.arg(settings_.baudRate).arg(baud);
    }
    case telnet::comport::SetDataSize:
        return v == 8 ? QString() : texts::NetLineDataBits.arg(8).arg(v);
    case telnet::comport::SetParity:
        return v == telnet::comport::ParityNone
                   ? QString()
                   : texts::NetLineParity.arg(parityName(telnet::comport::ParityNone), parityName(v));
    case telnet::comport::SetStopSize:
        return v == telnet::comport::StopBitsOne
                   ? QString()
                   : texts::NetLineStopBits.arg(stopBitsName(telnet::comport::StopBitsOne), stopBitsName(v));
    case telnet::comport::SetControl:
        // The answer about DTR or RTS says nothing of the flow control; "no inbound flow control" is no
        // flow control either.
        return !isFlowControlValue(v) || v == telnet::comport::ControlNoFlowControl || v == 14
                   ? QString()
                   : texts::NetLineFlowControl.arg(flowControlName(telnet::comport::ControlNoFlowControl),
                                                   flowControlName(v));
    default:
        return {};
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
        write(out);
    } else {
        write(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    }
}

} // namespace ppkop
