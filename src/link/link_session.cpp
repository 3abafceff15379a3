#include "link/link_session.h"

#include "link/link_log.h"
#include "link/network_address.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace ppkop {

namespace {

QByteArray hex(const std::uint8_t* data, int size) {
    return QByteArray(reinterpret_cast<const char*>(data), size).toHex(' ');
}

} // namespace

LinkSession::LinkSession(PortMap ports, QObject* parent)
    : QObject(parent), Timer1(new QTimer(this)), ports_(std::move(ports)) {
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(TickMs);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &LinkSession::Timer1Timer);
}

LinkSession::~LinkSession() {
    // Nobody is told of a port closed on the way out: the owner may be halfway gone itself.
    blockSignals(true);
    ClosePort();
}

// --- The port ------------------------------------------------------------------------------------

bool LinkSession::OpenPort(int baudRate) {
    // A new opening may reach another panel (another port, another panel on the cable): what the last
    // one reported is no report of this one. A variant switch reopens without coming here.
    DeviceImageReported = false;
    const int number = static_cast<int>(PortIndex) + 1;
    return openPortOn(PortMap::portName(number), ports_.deviceFor(number), baudRate, nullptr);
}

bool LinkSession::openPortOn(const QString& name, const QString& device, int baudRate,
                             std::unique_ptr<SerialPort>* failed) {
    ClosePort();
    auto port = createSerialPort(device);
    // A network port lets events run while it connects: a ClosePort() meanwhile ("Стоп", the end of
    // the run) cancels the opening, which then fails without a word.
    const QPointer<LinkSession> self(this);
    // Each opening has its own flag: an opening started while another waits (from a timer's handler)
    // cancels the one that waits, and its own outcome is not the other's.
    bool cancelled = false;
    openingPort_ = port.get();
    openingCancelled_ = &cancelled;
    lastOpeningCancelled_ = false;
    const bool network = isNetworkPortName(device);
    if (network) {
        Q_EMIT portOpening(name, device);
    }
    const bool opened = self && port->open(device, LineSettings{baudRate});
    if (!self) {
        return false;
    }
    if (openingCancelled_ == &cancelled) {
        openingPort_ = nullptr;
        openingCancelled_ = nullptr;
    }
    if (network) {
        Q_EMIT portOpeningEnded();
        if (!self) {
            return false;
        }
    }
    if (cancelled) {
        lastOpeningCancelled_ = true;
        qCDebug(lcLink) << "opening of" << name << device << "cancelled";
        return false;
    }
    if (!opened) {
        qCDebug(lcLink) << "cannot open" << name << device << port->errorString();
        // Why: the port's own verdict where it has one (a network port), else as far as a look at the
        // device tells, else what the port said.
        lastOpenFailure_ = port->failureVerdict().value_or(checkPort(device));
        if (lastOpenFailure_.kind == PortVerdictKind::CanOpen) {
            lastOpenFailure_.kind = PortVerdictKind::Other;
            lastOpenFailure_.message = port->errorString();
        }
        const QString reason = port->errorString();
        if (failed) {
            *failed = std::move(port);
        }
        Q_EMIT portOpenFailed(name, reason);
        return false;
    }
    lastOpenFailure_ = PortVerdict{};
    adoptPort(std::move(port), name, device);
    return true;
}

void LinkSession::adoptPort(std::unique_ptr<SerialPort> port, const QString& name, const QString& device) {
    PortHandle = std::move(port);
    PortHandle->setArrivalHandler([this] { bytesArrived(); });
    openPortName_ = name;
    openDevice_ = device;
    ticksSinceFrame_ = PanelSilenceTicks + 1;
    portGoneTicks_ = 0;
    noteState();
}

namespace {

// Keeps a closed port until control is back in the event loop (deleteLater waits for the loop level
// it was called at, so a nested loop of a box shown meanwhile does not delete it either).
class RetiredPort : public QObject {
public:
    RetiredPort(std::unique_ptr<SerialPort> port, QObject* parent)
        : QObject(parent), port_(std::move(port)) {}

private:
    std::unique_ptr<SerialPort> port_;
};

} // namespace

void LinkSession::ClosePort() {
    if (openingPort_) {
        *openingCancelled_ = true;
        SerialPort* const opening = std::exchange(openingPort_, nullptr);
        openingCancelled_ = nullptr;
        opening->close();
    }
    if (PortHandle) {
        PortHandle->close();
        (new RetiredPort(std::move(PortHandle), this))->deleteLater();
    }
    PortHandle.reset();
    noteState();
}

std::optional<std::uint8_t> LinkSession::ReadPortByte() {
    return PortHandle ? PortHandle->readByte() : std::nullopt;
}

void LinkSession::WritePortFrame(const std::uint8_t* data, std::size_t size) {
    if (PortHandle) {
        PortHandle->writeFrame(data, size);
    }
}

void LinkSession::setClosing(bool closing) {
    closing_ = closing;
    if (closing) {
        Timer1->stop();
        ClosePort();
    }
}

// --- The tick ------------------------------------------------------------------------------------

void LinkSession::Timer1Timer() {
    if (serving_) {
        // A frame's handler has opened something with an event loop of its own: as when the tick
        // handles a frame (a timer is not called again while its handler runs), no tick runs until
        // the frame is done.
        return;
    }
    ++TickCount;
    if (ticksSinceFrame_ <= PanelSilenceTicks) {
        ++ticksSinceFrame_;
    }
    lookForGonePort();
    noteState();
    if (countLinkWatchTick(LinkWatch, LinkWatchTicks) && !watchdogDialogOpen_) {
        // Qt does not deliver a timer's events again while its own handler runs, so a dialog opened
        // from here would leave the panel unanswered while it is open. The tick ends now, without
        // reading the port, and the owner hears of it as soon as control is back in the event loop,
        // where the ticks go on inside whatever it opens. When the dialog is open already, it says
        // all this one would: the watchdog stays disarmed and the tick goes on serving the panel.
        monitor_.watchdogFired();
        QMetaObject::invokeMethod(this, &LinkSession::watchdogFired, Qt::QueuedConnection);
        return;
    }
    serveArrivedBytes();
}

void LinkSession::bytesArrived() {
    // Whatever the tick would answer at its next turn is answered now, by the same code: so only while
    // the tick runs (not after "Стоп", nor while Timer1 is held off around a box), and never inside a
    // tick or the handling of another frame.
    if (PortHandle && PortHandle->hungUp()) {
        // A port that hung up says so when it is back (a network connection made again): the next
        // tick takes it up instead of waiting for its turn to look.
        portGoneTicks_ = PortRetryTicks - 1;
        return;
    }
    if (answerOnArrival_ && !serving_ && Timer1->isActive()) {
        serveArrivedBytes();
    }
}

void LinkSession::serveArrivedBytes() {
    serving_ = true;
    while (const std::optional<std::uint8_t> byte = ReadPortByte()) {
        monitor_.byteRead();
        const bool empty = RxCount == 0;
        switch (receiveFrameByte(RxBuffer, RxCount, *byte, DeviceVariant, &rxDropped_)) {
        case RxEvent::PollFrame:
            // The answer's latency counts from here: the moment the frame's last byte was read.
            frameReadNs_ = monotonicNs();
            answerPollFrame();
            break;
        case RxEvent::DataFrame:
            frameReadNs_ = monotonicNs();
            answerDataFrame();
            break;
        case RxEvent::NeedMore:
            if (empty && RxCount == 0) {
                monitor_.garbageByte(*byte); // no candidate starts with it
            }
            break;
        case RxEvent::Resynchronised:
            monitor_.resynchronised(rxDropped_);
            break;
        }
    }
    serving_ = false;
    if (ticksSinceFrame_ == 0) {
        noteState();
    }
}

void LinkSession::answerPollFrame() {
    qCDebug(lcLink) << "rx" << hex(RxBuffer.data(), RxCount);
    LinkWatchTicks = 0;
    ticksSinceFrame_ = 0;
    monitor_.frameReceived(RxBuffer.data(), RxCount, false, frameReadNs_);
    const LinkFrame answer = buildPollAnswer(DeviceVariant);
    qCDebug(lcLink) << "tx" << hex(answer.data(), answer.size);
    WritePortFrame(answer.data(), static_cast<std::size_t>(answer.size));
    monitor_.answerWritten(answer.data(), answer.size, monotonicNs());
    RxCount = 0;
}

void LinkSession::answerDataFrame() {
    qCDebug(lcLink) << "rx" << hex(RxBuffer.data(), RxCount);
    ticksSinceFrame_ = 0;
    const auto& f = RxBuffer;
    const DataFrameAction action = classifyDataFrame(f[2], f[3], DeviceVariant);
    monitor_.frameReceived(RxBuffer.data(), RxCount, action == DataFrameAction::SwitchVariant, frameReadNs_);
    switch (action) {
    case DataFrameAction::Accept: {
        LinkWatchTicks = 0;
        ImageReceived = true;
        DeviceImageReported = true;
        const int l = VariantImageLength[DeviceVariant];
        std::copy(f.begin() + 4, f.begin() + 4 + l, DeviceImage.begin());
        if (WritePending && askingRetry_ && writeOutcome_ == WriteOutcome::Open &&
            std::equal(DeviceImage.begin(), DeviceImage.begin() + l, PendingImage.begin())) {
            // The panel took the image while the installer is being asked whether to try again: the
            // write is done, and the question has nothing left to ask.
            writeOutcome_ = WriteOutcome::Confirmed;
            Q_EMIT exchangeSettled();
        }
        Q_EMIT panelImageAccepted();
        if (KeyOp != 0) {
            Q_EMIT keyStatusReceived(f[static_cast<std::size_t>(4 + l)]);
        }
        break;
    }
    case DataFrameAction::SwitchVariant:
        ToggleDeviceVariant();
        switchDeviceVariant();
        break;
    case DataFrameAction::AnswerOnly:
        break;
    }
    // Built from the state as it is now: after a switch, for the new variant.
    const LinkFrame answer = buildLinkDataAnswer(DeviceVariant, WritePending, KeyOp, PendingImage);
    qCDebug(lcLink) << "tx" << hex(answer.data(), answer.size);
    WritePortFrame(answer.data(), static_cast<std::size_t>(answer.size));
    monitor_.answerWritten(answer.data(), answer.size, monotonicNs());
    RxCount = 0;
}

void LinkSession::ToggleDeviceVariant() {
    DeviceVariant = static_cast<std::uint8_t>(1 - DeviceVariant);
}

void LinkSession::switchDeviceVariant() {
    qCDebug(lcLink) << "firmware variant" << DeviceVariant;
    const QPointer<LinkSession> self(this);
    // A write of an image made for the other variant ends here, unconfirmed: the answer to this very
    // frame, built after the switch, no longer carries it.
    const bool writeEnded = WritePending && onVariantSwitch_ == OnVariantSwitch::EndWrite;
    if (writeEnded) {
        WritePending = false;
        writeOutcome_ = WriteOutcome::VariantSwitched;
    }
    // The device that was open is opened again, whatever the port list has chosen since: the link
    // stays with the panel it was talking to.
    const QString name = openPortName_;
    const QString device = openDevice_;
    const bool wasOpen = PortHandle != nullptr;
    // No tick may run while the port is closed or the owner's message is up.
    Timer1->stop();
    ClosePort();
    Q_EMIT deviceVariantSwitched();
    if (!self || closing_) {
        return;
    }
    if (wasOpen) {
        std::unique_ptr<SerialPort> failed;
        if (!openPortOn(name, device, 2400, &failed)) {
            if (!self || closing_ || lastOpeningCancelled_) {
                return;
            }
            // The failure has been told. The device is looked for from now on as for a port that hung
            // up, so the link resumes by itself when it is back (unplugged while the message was up).
            if (failed) {
                failed->awaitDevice();
                adoptPort(std::move(failed), name, device);
            }
        }
    }
    Timer1->start();
    if (writeEnded) {
        Q_EMIT exchangeSettled();
    }
}

void LinkSession::lookForGonePort() {
    // A gone port reads nothing, so to the link it is a silent panel: the watchdog and the waits of a
    // read or write count on as they would. Only the device is looked for, twice a second.
    if (!PortHandle || !PortHandle->hungUp()) {
        portGoneTicks_ = 0;
        return;
    }
    if (++portGoneTicks_ % PortRetryTicks != 0 || !PortHandle->reopen()) {
        return;
    }
    qCDebug(lcLink) << "port back:" << openPortName_;
    RxCount = 0; // what arrived before the device went is no part of a later frame
    portGoneTicks_ = 0;
}

LinkState LinkSession::state() const {
    return linkState(PortHandle != nullptr, PortHandle && PortHandle->hungUp(), ticksSinceFrame_);
}

void LinkSession::noteState() {
    const LinkState now = state();
    // While a gone port is looked for, why the last look failed may change (a dropped connection, then
    // refused while the converter restarts): the status line says the latest.
    std::optional<PortVerdictKind> goneWhy;
    if (now == LinkState::PortGone) {
        if (const std::optional<PortVerdict> why = PortHandle->failureVerdict()) {
            goneWhy = why->kind;
        }
    }
    if (stateShown_ == now && variantShown_ == DeviceVariant && goneWhyShown_ == goneWhy) {
        return; // most ticks change nothing
    }
    stateShown_ = now;
    variantShown_ = DeviceVariant;
    goneWhyShown_ = goneWhy;
    Q_EMIT stateChanged();
}

// --- Reads and writes ----------------------------------------------------------------------------

LinkSession::WaitEnd LinkSession::waitForPanelImage(int ticks) {
    const QPointer<LinkSession> self(this);
    TickCount = 0;
    while (TickCount < ticks && !ImageReceived && writeOutcome_ == WriteOutcome::Open) {
        // "Стоп" or the end of the run stop the ticks: nothing would end the wait then.
        if (!Timer1->isActive() || closing_) {
            return WaitEnd::LinkStopped;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!self) {
            return WaitEnd::Destroyed;
        }
    }
    return ImageReceived ? WaitEnd::Received : WaitEnd::TimedOut;
}

LinkSession::ExchangeEnd LinkSession::writeImage(const LinkImage& image, const RetryQuestion& retry,
                                                 OnVariantSwitch onSwitch) {
    const QPointer<LinkSession> self(this);
    KeyOp = 0;
    PendingImage = image;
    WritePending = true;
    writeOutcome_ = WriteOutcome::Open;
    onVariantSwitch_ = onSwitch;
    // Whatever ends the write, the next one starts from nothing decided.
    struct Reset {
        QPointer<LinkSession> session;
        ~Reset() {
            if (session) {
                session->writeOutcome_ = WriteOutcome::Open;
                session->askingRetry_ = false;
            }
        }
    } reset{self};
    for (;;) {
        ImageReceived = false;
        for (int attempt = 0; attempt < WriteAttempts; ++attempt) {
            Q_EMIT attemptStarted(attempt + 1, WriteAttempts);
            const WaitEnd end = waitForPanelImage(WriteAttemptTicks);
            if (end == WaitEnd::Destroyed) {
                return ExchangeEnd::Destroyed;
            }
            if (writeOutcome_ == WriteOutcome::VariantSwitched) {
                return ExchangeEnd::VariantSwitched; // WritePending was cleared by the switch
            }
            if (end == WaitEnd::LinkStopped) {
                WritePending = false;
                return ExchangeEnd::LinkStopped;
            }
            if (end == WaitEnd::Received) {
                const auto l = static_cast<std::ptrdiff_t>(VariantImageLength[DeviceVariant]);
                if (std::equal(DeviceImage.begin(), DeviceImage.begin() + l, PendingImage.begin())) {
                    WritePending = false;
                    return ExchangeEnd::Done;
                }
                ImageReceived = false; // the panel reported another image: the next attempt at once
            }
        }
        askingRetry_ = true;
        const bool again = retry();
        if (!self) {
            return ExchangeEnd::Destroyed;
        }
        askingRetry_ = false;
        // Settled while the question was up: its answer no longer matters.
        if (writeOutcome_ == WriteOutcome::Confirmed) {
            WritePending = false;
            return ExchangeEnd::Done;
        }
        if (writeOutcome_ == WriteOutcome::VariantSwitched) {
            return ExchangeEnd::VariantSwitched;
        }
        if (!again) {
            WritePending = false;
            return ExchangeEnd::Cancelled;
        }
        LinkWatch = false;
    }
}

LinkSession::ExchangeEnd LinkSession::readImage(const RetryQuestion& retry) {
    const QPointer<LinkSession> self(this);
    ImageReceived = false;
    for (;;) {
        Q_EMIT attemptStarted(1, 1);
        const WaitEnd end = waitForPanelImage(ReadTicks);
        if (end == WaitEnd::Destroyed) {
            return ExchangeEnd::Destroyed;
        }
        if (end == WaitEnd::LinkStopped) {
            return ExchangeEnd::LinkStopped;
        }
        if (end == WaitEnd::Received) {
            return ExchangeEnd::Done;
        }
        const bool again = retry();
        if (!self) {
            return ExchangeEnd::Destroyed;
        }
        LinkWatch = false;
        if (!again || !portOpen()) {
            return ExchangeEnd::Cancelled; // the window's "Отменить" has stopped the link as well
        }
    }
}

} // namespace ppkop
