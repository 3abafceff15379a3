#pragma once

#include "link/link_frames.h"
#include "link/link_monitor.h"
#include "link/link_tick.h"
#include "link/port_check.h"
#include "link/port_map.h"
#include "link/serial_port.h"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace ppkop {

// The link with the panel, without a window: the serial port, the receiver, the 20 ms tick that
// answers every valid frame, the firmware-variant detection and the watchdog, and the waits of a read
// and a write. The configurator's window and a program without a window drive the same session.
//
// Everything runs on the thread that owns it, from its timer and from the event loop. Waits let
// events run, so ticks go on inside them and inside whatever modal box the owner shows meanwhile;
// the owner is told what happens through signals with direct connections, at the moment it happens
// and before the tick goes on (a key status step changes KeyOp before the answer that carries it is
// built).
class LinkSession : public QObject {
    Q_OBJECT
public:
    // The link's time and the budgets of a read and a write, in ticks of Timer1.
    static constexpr int TickMs = 20;
    static constexpr int ReadTicks = 100;        // a read's round
    static constexpr int WriteAttempts = 10;     // a write's round ...
    static constexpr int WriteAttemptTicks = 50; // ... of attempts this long at most

    explicit LinkSession(PortMap ports = PortMap(), QObject* parent = nullptr);
    ~LinkSession() override;

    const PortMap& ports() const { return ports_; }

    // --- The port ------------------------------------------------------------------------------
    // Port number minus one (0 is COM1): the port OpenPort opens. A variant switch reopens the device
    // that was open, whatever has been chosen since: a new choice takes effect at the next opening.
    std::uint32_t PortIndex = 0;

    // Opens the port PortIndex names with the panel's line settings; a failure is told through
    // portOpenFailed() and leaves no port open.
    bool OpenPort(int baudRate);
    // Closes the port. The port object itself goes once control is back in the event loop: this may
    // run inside one of the port's own signals (a frame answered on arrival that switches the variant,
    // a handler that stops the link), and Qt still uses the object when the signal returns.
    void ClosePort();
    std::optional<std::uint8_t> ReadPortByte();
    void WritePortFrame(const std::uint8_t* data, std::size_t size);
    bool portOpen() const { return PortHandle != nullptr; }
    // The name of the port opened last (COM3).
    QString openPortName() const { return openPortName_; }
    // The device of the open port as it was named (empty while none is open).
    QString openDevice() const { return PortHandle ? openDevice_ : QString(); }
    // Why the last opening failed, as far as the system tells.
    const PortVerdict& lastOpenFailure() const { return lastOpenFailure_; }

    // Null while no port is open.
    std::unique_ptr<SerialPort> PortHandle;

    // --- The exchange --------------------------------------------------------------------------
    QTimer* Timer1 = nullptr; // the 20 ms tick; runs while the link runs
    void Timer1Timer();
    // The panel's frames are answered as soon as their last byte arrives, while Timer1 runs; the tick
    // reads whatever is left. Off, they wait for the next tick (for comparing the two).
    void setAnswerOnArrival(bool on) { answerOnArrival_ = on; }
    void ToggleDeviceVariant();

    int TickCount = 0;
    bool LinkWatch = false;
    int LinkWatchTicks = 0;
    std::uint8_t DeviceVariant = 1;
    std::array<std::uint8_t, RxBufferSize> RxBuffer{};
    int RxCount = 0;
    LinkImage DeviceImage{};
    LinkImage PendingImage{};
    bool ImageReceived = false;
    // A data frame has been accepted since the port was last opened (OpenPort), so DeviceImage holds
    // the report of the panel at its end; it stays so after "Стоп".
    bool DeviceImageReported = false;
    bool WritePending = false;
    std::uint8_t KeyOp = 0;

    // The owner is showing what the watchdog would show (the connection-lost dialog): a firing then
    // ends no tick and opens nothing more.
    void setWatchdogDialogOpen(bool open) { watchdogDialogOpen_ = open; }

    // What the link sees, for a status line.
    LinkState state() const;

    // Counters, latency and the trace of the link, for diagnostics.
    const LinkMonitor& monitor() const { return monitor_; }
    LinkMonitor& monitor() { return monitor_; }

    // --- Reads and writes ------------------------------------------------------------------------
    enum class WaitEnd {
        Received,    // the panel reported its image
        TimedOut,    // the ticks ran out first
        LinkStopped, // the timer was stopped ("Стоп") or the session is closing
        Destroyed,   // the session went while the events ran
    };
    // Lets events (ticks included) run until a data frame has been accepted or `ticks` ticks have
    // passed. TickCount starts from 0.
    WaitEnd waitForPanelImage(int ticks);

    enum class ExchangeEnd {
        Done,
        Cancelled,
        LinkStopped,
        Destroyed,
        VariantSwitched, // a write ended unconfirmed: the panel changed its firmware variant meanwhile
    };
    // What a variant switch does to a running write. The window's image was edited for the variant it
    // showed, so a switch ends the write unconfirmed (and the answer to the switching frame no longer
    // carries the image); a program that writes an image from a file lets the write go on for the new
    // variant.
    enum class OnVariantSwitch { EndWrite, GoOn };
    // Asked when the panel has not answered for a whole round of waiting: true to try again. The
    // window shows the connection-lost dialog here; the ticks go on while it is up.
    using RetryQuestion = std::function<bool()>;

    // The write: the panel gets `image` in every data answer until it reports it back, ten attempts
    // of 50 ticks a round. Done once the panel's report equals the image in the exchanged bytes.
    // A report equal to the image that arrives while `retry` asks confirms the write as well: the
    // session then raises exchangeSettled() so that the owner closes its question, and the write is
    // done whatever the question returns. So does a variant switch that ends the write.
    ExchangeEnd writeImage(const LinkImage& image, const RetryQuestion& retry,
                           OnVariantSwitch onSwitch = OnVariantSwitch::EndWrite);
    // The read: up to 100 ticks a round for the panel's report. Done with DeviceImage holding it.
    ExchangeEnd readImage(const RetryQuestion& retry);

    // The run is ending: waits end, the timer stops and the port closes. setClosing(false) lets a
    // window that is shown again wait again.
    void setClosing(bool closing);
    bool closing() const { return closing_; }
    // An opening waits further down the stack (a network port connecting); ClosePort() cancels it.
    bool openingUnderWay() const { return openingPort_ != nullptr; }

Q_SIGNALS:
    // A network port is being connected: events run meanwhile (a few seconds at most), the installer's
    // input is discarded. portOpeningEnded() follows, whatever the outcome.
    void portOpening(const QString& portName, const QString& device);
    void portOpeningEnded();
    // OpenPort could not open `portName` (COMn); `reason` is the system's, for logs.
    void portOpenFailed(const QString& portName, const QString& reason);
    // The panel runs the other firmware variant: DeviceVariant has changed. Raised with the timer
    // stopped and the port closed, so the panel goes unanswered while the owner tells the installer;
    // the port reopens and the timer restarts when the handlers return.
    void deviceVariantSwitched();
    // An accepted data frame while a key operation runs: the key status step belongs to the owner.
    void keyStatusReceived(std::uint8_t status);
    // A data frame of the current variant was accepted: DeviceImage holds the panel's report.
    void panelImageAccepted();
    // A read or a write begins a wait for the panel: `attempt` counts from 1 within the round of
    // `attempts` (10 for a write, 1 for a read); for a progress display.
    void attemptStarted(int attempt, int attempts);
    // The watchdog fired; raised from the event loop once the tick is over, so that ticks go on
    // inside whatever the owner opens.
    void watchdogFired();
    // state() has changed.
    void stateChanged();
    // The running write has ended (confirmed, or ended by a variant switch) while the owner's retry
    // question may be up: the question has nothing left to ask.
    void exchangeSettled();

private:
    void serveArrivedBytes();
    void bytesArrived();
    void answerPollFrame();
    void answerDataFrame();
    void switchDeviceVariant();
    void lookForGonePort();
    // Opens `device` as the port `name`. On failure, the port that failed goes to *failed when asked
    // for (to wait for its device), else away.
    bool openPortOn(const QString& name, const QString& device, int baudRate,
                    std::unique_ptr<SerialPort>* failed);
    void adoptPort(std::unique_ptr<SerialPort> port, const QString& name, const QString& device);
    void noteState();

    PortMap ports_;
    SerialPort* openingPort_ = nullptr; // being opened (a network port connecting)
    bool* openingCancelled_ = nullptr;  // its opening's flag
    bool lastOpeningCancelled_ = false; // the last opening was cancelled, not failed
    QString openPortName_;
    QString openDevice_;
    // A running write's end, decided by a tick while the write may be waiting for its question.
    enum class WriteOutcome { Open, Confirmed, VariantSwitched };
    WriteOutcome writeOutcome_ = WriteOutcome::Open;
    bool askingRetry_ = false; // a write's retry question is up
    OnVariantSwitch onVariantSwitch_ = OnVariantSwitch::EndWrite;
    PortVerdict lastOpenFailure_;
    LinkMonitor monitor_;
    RxDropped rxDropped_;
    std::int64_t frameReadNs_ = 0;
    int ticksSinceFrame_ = PanelSilenceTicks + 1; // since the last valid frame of the panel
    int portGoneTicks_ = 0;
    bool watchdogDialogOpen_ = false;
    bool closing_ = false;
    bool answerOnArrival_ = true;
    bool serving_ = false; // a frame is being handled (and whatever its handlers open)
    std::optional<LinkState> stateShown_;
    std::optional<PortVerdictKind> goneWhyShown_;
    int variantShown_ = 1;
};

} // namespace ppkop
