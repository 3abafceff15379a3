#include "cli/panel_link.h"

#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "config/config_description.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace ppkop::cli {

PanelLink::PanelLink(Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), session_(settings_.ports) {
    session_.PortIndex = static_cast<std::uint32_t>(settings_.portNumber - 1);
    connect(
        &session_, &LinkSession::portOpenFailed, this, [this](const QString& name, const QString& reason) {
            endProgress();
            // Why, as the diagnostics window would say it (with the remedy for a missing
            // permission); the port's own words when a look at the device finds nothing wrong.
            const PortVerdict& why = session_.lastOpenFailure();
            const QString text =
                why.kind == PortVerdictKind::Other && why.message.isEmpty() ? reason : describeVerdict(why);
            portFailure_ = text;
            if (!started_) {
                printError(texts::CannotOpenPort.arg(name, device(), text));
                return;
            }
            // The reopening after a variant switch failed: the ticks would read nothing until the budget
            // ran out. The wait ends now instead.
            printError(texts::PortFailedLater.arg(name, device(), text));
            portLost_ = true;
            session_.setClosing(true);
        });
    // The session has closed the port and stopped the tick; it reopens the port when this returns.
    // The window holds the panel unanswered while its box is up; here nobody is asked.
    connect(&session_, &LinkSession::deviceVariantSwitched, this, [this] {
        endProgress();
        printError(texts::VariantSwitched.arg(session_.DeviceVariant)
                       .arg(VariantImageLength[session_.DeviceVariant]));
    });
    connect(&session_, &LinkSession::panelImageAccepted, this, [this] { ++reports_; });
    connect(&session_, &LinkSession::attemptStarted, this, [this](int attempt, int attempts) {
        if (attempts == 1) {
            showProgress(texts::ProgressRead.arg(portName()).arg(round_ + 1).arg(settings_.rounds));
        } else {
            showProgress(texts::ProgressWrite.arg(portName())
                             .arg(attempt)
                             .arg(attempts)
                             .arg(round_ + 1)
                             .arg(settings_.rounds));
        }
    });
    connect(&interrupts_, &InterruptWatch::interrupted, this, [this] { session_.setClosing(true); });
}

PanelLink::~PanelLink() {
    endProgress();
    session_.setClosing(true); // the tick stops and the port closes
}

ExitCode PanelLink::start() {
    if (InterruptWatch::received()) {
        return ExitCode::Interrupted;
    }
    if (!session_.OpenPort(2400)) {
        return ExitCode::PortFailed;
    }
    started_ = true;
    session_.Timer1->start();
    return ExitCode::Done;
}

ExitCode PanelLink::endOfWait(LinkSession::ExchangeEnd end) const {
    switch (end) {
    case LinkSession::ExchangeEnd::Done:
        return ExitCode::Done;
    case LinkSession::ExchangeEnd::LinkStopped:
        if (portLost_) {
            return ExitCode::PortFailed;
        }
        if (InterruptWatch::received()) {
            return ExitCode::Interrupted;
        }
        break;
    case LinkSession::ExchangeEnd::Cancelled:
    case LinkSession::ExchangeEnd::Destroyed:
    case LinkSession::ExchangeEnd::VariantSwitched:
        break;
    }
    return InterruptWatch::received() ? ExitCode::Interrupted : ExitCode::NoAnswer;
}

PanelLink::ReadResult PanelLink::read() {
    ReadResult result;
    round_ = 0;
    const LinkSession::ExchangeEnd end =
        session_.readImage([this] { return ++round_ < settings_.rounds && !InterruptWatch::received(); });
    endProgress();
    result.code = endOfWait(end);
    if (result.code != ExitCode::Done) {
        if (result.code == ExitCode::NoAnswer) {
            printError(texts::NoAnswerRead
                           .arg(LinkSession::ReadTicks * LinkSession::TickMs * settings_.rounds / 1000.0)
                           .arg(LinkSession::ReadTicks)
                           .arg(LinkSession::TickMs)
                           .arg(settings_.rounds));
        }
        return result;
    }
    // As the window's read: the panel goes unanswered until the image is taken.
    session_.Timer1->stop();
    result.variant = session_.DeviceVariant;
    result.image = factoryImage();
    const auto l = static_cast<std::ptrdiff_t>(VariantImageLength[session_.DeviceVariant]);
    std::copy(session_.DeviceImage.begin(), session_.DeviceImage.begin() + l, result.image.begin());
    return result;
}

std::optional<ImageBytes> PanelLink::firstReport() {
    if (!session_.DeviceImageReported) {
        session_.ImageReceived = false;
        if (InterruptWatch::received() ||
            session_.waitForPanelImage(LinkSession::ReadTicks) != LinkSession::WaitEnd::Received) {
            return std::nullopt;
        }
    }
    ImageBytes image = factoryImage();
    const auto l = static_cast<std::ptrdiff_t>(VariantImageLength[session_.DeviceVariant]);
    std::copy(session_.DeviceImage.begin(), session_.DeviceImage.begin() + l, image.begin());
    return image;
}

ExitCode PanelLink::write(const ImageBytes& image, ImageBytes* reported) {
    round_ = 0;
    reports_ = 0;
    // The image comes whole from a file or the command line, not edited for the variant the link
    // assumed: a panel of the other variant (found by its first data frame) takes it as it is.
    const LinkSession::ExchangeEnd end = session_.writeImage(
        image, [this] { return ++round_ < settings_.rounds && !InterruptWatch::received(); },
        LinkSession::OnVariantSwitch::GoOn);
    endProgress();
    ExitCode code = endOfWait(end);
    if (code == ExitCode::NoAnswer && reports_ > 0) {
        // The panel was there all along, reporting an image of its own.
        code = ExitCode::Different;
        *reported = image;
        const auto l = static_cast<std::ptrdiff_t>(VariantImageLength[session_.DeviceVariant]);
        std::copy(session_.DeviceImage.begin(), session_.DeviceImage.begin() + l, reported->begin());
    } else if (code == ExitCode::NoAnswer) {
        printError(texts::NoAnswerWrite.arg(LinkSession::WriteAttempts)
                       .arg(LinkSession::WriteAttemptTicks)
                       .arg(settings_.rounds));
    }
    return code;
}

ExitCode PanelLink::watch(int ms, const std::function<bool()>& look) {
    QEventLoop loop;
    QTimer looks;
    looks.setInterval(LinkSession::TickMs);
    connect(&looks, &QTimer::timeout, &loop, [&] {
        if (!look()) {
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // After this object's own handlers: the port is closed (or known lost) when the loop ends.
    connect(&interrupts_, &InterruptWatch::interrupted, &loop, &QEventLoop::quit);
    connect(&session_, &LinkSession::portOpenFailed, &loop, &QEventLoop::quit);
    if (!InterruptWatch::received() && !portLost_) {
        looks.start();
        if (ms > 0) {
            deadline.start(ms);
        }
        loop.exec();
    }
    look();
    if (portLost_) {
        return ExitCode::PortFailed;
    }
    return InterruptWatch::received() ? ExitCode::Interrupted : ExitCode::Done;
}

void PanelLink::showProgress(const QString& text) {
    if (!settings_.progress) {
        return;
    }
    printErr(QStringLiteral("\r\x1b[K") + text + QStringLiteral("…"));
    progressShown_ = true;
}

void PanelLink::endProgress() {
    if (progressShown_) {
        printErr(QStringLiteral("\r\x1b[K"));
        progressShown_ = false;
    }
}

} // namespace ppkop::cli
