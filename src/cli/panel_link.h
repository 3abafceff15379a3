#pragma once

#include "cli/exit_codes.h"
#include "cli/interrupt_watch.h"
#include "config/image.h"
#include "link/link_session.h"

#include <QObject>
#include <functional>
#include <optional>

namespace ppkop::cli {

// The panel at the end of one port, driven as the configurator's window drives it: the same link
// session, its tick, its variant switch and the waits of a read and a write. Where the window asks
// the installer after a round of waiting whether to go on, this goes on for a number of rounds given
// beforehand. What the window shows in boxes goes to standard error; progress too, on a terminal.
class PanelLink : public QObject {
    Q_OBJECT
public:
    struct Settings {
        PortMap ports;
        int portNumber = 1;
        int rounds = 1;
        bool progress = false; // standard error is a terminal
        // The port's name as the installer gave it where it is no COM number: a site card's network
        // address, opened through an override of `portNumber`.
        QString name;
    };
    explicit PanelLink(Settings settings, QObject* parent = nullptr);
    ~PanelLink() override;

    // Opens the port and starts the tick: Done, or PortFailed with the system's reason told.
    ExitCode start();

    struct ReadResult {
        ExitCode code = ExitCode::Done;
        ImageBytes image{}; // with variant 0, byte 6 is the factory image's
        int variant = 1;
    };
    // The read: Done once the panel has reported its image.
    ReadResult read();
    // What the panel holds before anything is written to it: its first report, waited for a read's
    // round at most (the panel's variant found meanwhile, as a read finds it). Nothing when it reported
    // none by then. With variant 0, byte 6 is the factory image's.
    std::optional<ImageBytes> firstReport();
    // The write: Done once the panel has reported `image` back; Different when it reported another
    // image all along (*reported holds the last), NoAnswer when it reported nothing.
    ExitCode write(const ImageBytes& image, ImageBytes* reported);

    // The link running as after the window's "Пуск", every frame of the panel answered, until `ms`
    // have passed (0: no end), Ctrl+C or SIGTERM arrives, the port is lost for good, or `look` returns
    // false. `look` runs once a tick's time meanwhile and once more at the end. Done, Interrupted or
    // PortFailed.
    ExitCode watch(int ms, const std::function<bool()>& look);

    QString portName() const {
        return settings_.name.isEmpty() ? PortMap::portName(settings_.portNumber) : settings_.name;
    }
    QString device() const { return settings_.ports.deviceFor(settings_.portNumber); }
    int variant() const { return session_.DeviceVariant; }
    // Why the port could not be opened, as it was told; empty while it could.
    QString portFailure() const { return portFailure_; }
    const LinkSession& session() const { return session_; }

private:
    ExitCode endOfWait(LinkSession::ExchangeEnd end) const;
    void showProgress(const QString& text);
    void endProgress();

    Settings settings_;
    LinkSession session_;
    InterruptWatch interrupts_;
    bool started_ = false;
    QString portFailure_;
    bool portLost_ = false; // the port could not be opened again after a variant switch
    int round_ = 0;
    int reports_ = 0;
    bool progressShown_ = false;
};

} // namespace ppkop::cli
