// The window's side of the link session: what the installer is shown when the port cannot be opened,
// when the panel's firmware variant changes and when the watchdog fires, and the link indicator.
#include "app/main_window.h"
#include "book/site_part.h"
#include "link/connection_lost_dialog.h"
#include "link/link_diagnostics_window.h"
#include "link/link_texts.h"
#include "link/network_address.h"
#include "link/port_check.h"
#include "ui/message_box.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <utility>

namespace ppkop {

namespace {
// The port row's label shows why the last opening failed.
constexpr char ShowsOpenFailure[] = "showsOpenFailure";
} // namespace

void TForm1::wireLink() {
    connect(Link, &LinkSession::portOpenFailed, this, [this](const QString& portName) {
        // The box names the port only, as it always has; why, in a word or two, stands beside the port
        // list until the next choice or opening.
        updatePortDeviceLabel();
        const QString why = shortVerdict(Link->lastOpenFailure());
        PortDeviceLabel->setText(
            PortDeviceLabel->text().isEmpty() ? why : PortDeviceLabel->text() + QStringLiteral(" — ") + why);
        PortDeviceLabel->setToolTip(PortDeviceLabel->toolTip() + QStringLiteral(": ") +
                                    describeVerdict(Link->lastOpenFailure()));
        PortDeviceLabel->setProperty(ShowsOpenFailure, true);
        showMessageBox(this, texts::CannotOpenPort + portName, QString(), BoxButtons::OkCancel,
                       BoxIcon::Error);
    });
    connect(Link, &LinkSession::deviceVariantSwitched, this, &TForm1::SwitchDeviceVariant);
    connect(Link, &LinkSession::keyStatusReceived, Keys, &KeyPage::KeyStatusStep);
    // The menus stay locked while a key operation waits for the panel: disabling a menu also
    // silences the shortcuts of its commands.
    const auto setMenusEnabled = [this](bool enabled) {
        for (QMenu* menu : {mFile, Editor->mEdit, mDevice, Sites->mSites, mHelp}) {
            menu->menuAction()->setEnabled(enabled);
        }
    };
    connect(Keys, &KeyPage::operationStarted, this, [setMenusEnabled] { setMenusEnabled(false); });
    connect(Keys, &KeyPage::operationEnded, this, [setMenusEnabled] { setMenusEnabled(true); });
    // The watchdog asks about the key operation: once that has ended, by the panel's confirmation or
    // cancelled, the question has no subject and goes, and "Повторить" has nothing more to watch.
    connect(Keys, &KeyPage::operationEnded, this, [this] {
        if (watchdogAsking_) {
            Form2->dismiss();
        }
    });
    Form2->watchedOperationRunning = [this] { return Keys->operationRunning(); };
    connect(Link, &LinkSession::watchdogFired, this, &TForm1::ShowWatchdogDialog);
    // A write that ends while its connection-lost question is up (the panel confirmed it, or changed its
    // variant) closes the question: nothing is left to retry or cancel.
    connect(Link, &LinkSession::exchangeSettled, this, [this] {
        if (exchangeRunning_ && Form2) {
            Form2->dismiss();
        }
    });
    // A network port takes a moment to connect: the indicator says with what, the cursor waits, and the
    // window keeps painting while the installer's clicks wait for the outcome.
    connect(Link, &LinkSession::portOpening, this, [this](const QString& portName, const QString& device) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        showLinkIndicator(texts::LinkConnecting.arg(portName, device), QStringLiteral("#d08000"));
    });
    connect(Link, &LinkSession::portOpeningEnded, this, [this] {
        QGuiApplication::restoreOverrideCursor();
        updateLinkIndicator();
        if (std::exchange(closeAfterOpening_, false)) {
            // Queued: the opening's caller returns first, and nothing it holds is closed under it.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    });
    connect(Link, &LinkSession::stateChanged, this, &TForm1::updateLinkIndicator);
    connect(Link, &LinkSession::stateChanged, this, [this] {
        // A reason shown for an earlier failure no longer holds once a port is open; the label is
        // left alone otherwise.
        if (Link->portOpen() && PortDeviceLabel->property(ShowsOpenFailure).toBool()) {
            PortDeviceLabel->setProperty(ShowsOpenFailure, false);
            updatePortDeviceLabel();
        } else if (PortDeviceLabel->property(ShowsPendingChoice).toBool() != portChoicePending()) {
            updatePortDeviceLabel(); // the link has started or stopped with another port chosen
        }
    });
    updateLinkIndicator();
    connect(mDiagnostics, &QAction::triggered, this, &TForm1::showDiagnostics);
}

void TForm1::showDiagnostics() {
    if (!Diagnostics) {
        Diagnostics = new LinkDiagnosticsWindow(Link, this);
    }
    Diagnostics->show();
    Diagnostics->raise();
    Diagnostics->activateWindow();
}

void TForm1::SwitchDeviceVariant() {
    // The session has stopped the timer and closed the port: no tick runs while the message is up.
    showMessageBox(this, texts::PowerCycleLinkUnit, QString());
    if (shown(PageControl1)) {
        Editor->RefreshDisplay();
    }
    // The transmission-system page exists only for the firmware that exchanges its byte.
    PageControl1->setTabVisible(PageControl1->indexOf(Editor->TabSheet4), Link->DeviceVariant == 1);
}

void TForm1::ShowWatchdogDialog() {
    if (!Form2 || Form2->isVisible()) {
        return;
    }
    const QPointer<TForm1> self(this);
    watchdogAsking_ = true;
    Form2->ShowModal();
    if (self) {
        watchdogAsking_ = false;
    }
}

void TForm1::AbortLink() {
    // "Стоп" also ends a key operation waiting for the key reader.
    Button4Click();
}

void TForm1::updateLinkIndicator() {
    QString text;
    QString colour;
    switch (Link->state()) {
    case LinkState::PortClosed:
        text = texts::LinkPortClosed;
        colour = QStringLiteral("#808080");
        break;
    case LinkState::WaitingForPanel:
        text = texts::LinkWaiting.arg(Link->openPortName());
        colour = QStringLiteral("#d08000");
        break;
    case LinkState::PanelAnswering:
        text = texts::LinkAnswering.arg(Link->openPortName()).arg(Link->DeviceVariant);
        colour = QStringLiteral("#20a020");
        break;
    case LinkState::PortGone: {
        // A network port that dropped is being connected again: the installer looks at the network,
        // not at a plug, and the verdict of the last try says what to look for.
        const QString device = Link->openDevice();
        const std::optional<PortVerdict> why =
            Link->PortHandle ? Link->PortHandle->failureVerdict() : std::optional<PortVerdict>();
        if (!isNetworkPortName(device)) {
            text = texts::LinkPortGone.arg(Link->openPortName());
        } else if (why) {
            text = texts::LinkNetworkGoneBecause.arg(Link->openPortName(), device, shortVerdict(*why));
        } else {
            text = texts::LinkNetworkGone.arg(Link->openPortName(), device);
        }
        colour = QStringLiteral("#d02020");
        break;
    }
    }
    showLinkIndicator(text, colour);
}

void TForm1::showLinkIndicator(const QString& text, const QString& colour) {
    LinkIndicator->setText(
        QStringLiteral("<span style=\"color:%1\">\u25CF</span> %2").arg(colour, text.toHtmlEscaped()));
    LinkIndicator->setAccessibleDescription(text);
}

} // namespace ppkop
