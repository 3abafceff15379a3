// The link exchange of the main window: the 20 ms tick that answers the panel, the firmware-variant
// switch, the watchdog and the way out of a lost link.
#include "app/main_window.h"
#include "app/message_box.h"
#include "link/connection_lost_dialog.h"
#include "link/link_log.h"
#include "link/link_texts.h"
#include "link/link_tick.h"

#include <QFrame>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

namespace ppkop {

namespace {

QByteArray hex(const std::uint8_t* data, int size) {
    return QByteArray(reinterpret_cast<const char*>(data), size).toHex(' ');
}

} // namespace

void TForm1::Timer1Timer() {
    ++TickCount;
    if (ticksSinceFrame_ <= PanelSilenceTicks) {
        ++ticksSinceFrame_;
    }
    lookForGonePort();
    updateLinkIndicator();
    if (countLinkWatchTick(LinkWatch, LinkWatchTicks)) {
        if (Form2 && !Form2->isVisible()) {
            // Qt does not deliver a timer's events again while its own handler runs, so a dialog
            // opened from here would leave the panel unanswered while it is open. The tick ends now,
            // without reading the port, and the dialog opens as soon as control is back in the event
            // loop, where the ticks go on inside it.
            QMetaObject::invokeMethod(this, &TForm1::ShowWatchdogDialog, Qt::QueuedConnection);
            return;
        }
        // The dialog is open already (a read or write showed it): it says all this one would.
        // The watchdog stays disarmed and the tick goes on serving the panel.
    }
    while (const std::optional<std::uint8_t> byte = ReadPortByte()) {
        switch (receiveFrameByte(RxBuffer, RxCount, *byte, DeviceVariant)) {
        case RxEvent::PollFrame:
            AnswerPollFrame();
            break;
        case RxEvent::DataFrame:
            AnswerDataFrame();
            break;
        case RxEvent::NeedMore:
        case RxEvent::Resynchronised:
            break;
        }
    }
    if (ticksSinceFrame_ == 0) {
        updateLinkIndicator();
    }
}

void TForm1::lookForGonePort() {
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

void TForm1::updateLinkIndicator() {
    const LinkState state =
        linkState(PortHandle != nullptr, PortHandle && PortHandle->hungUp(), ticksSinceFrame_);
    if (indicatorShown_ && state == indicatorState_ && DeviceVariant == indicatorVariant_ &&
        openPortName_ == indicatorPort_) {
        return; // most ticks change nothing
    }
    indicatorShown_ = true;
    indicatorState_ = state;
    indicatorVariant_ = DeviceVariant;
    indicatorPort_ = openPortName_;
    QString text;
    QString colour;
    switch (state) {
    case LinkState::PortClosed:
        text = texts::LinkPortClosed;
        colour = QStringLiteral("#808080");
        break;
    case LinkState::WaitingForPanel:
        text = texts::LinkWaiting.arg(openPortName_);
        colour = QStringLiteral("#d08000");
        break;
    case LinkState::PanelAnswering:
        text = texts::LinkAnswering.arg(openPortName_).arg(DeviceVariant);
        colour = QStringLiteral("#20a020");
        break;
    case LinkState::PortGone:
        text = texts::LinkPortGone.arg(openPortName_);
        colour = QStringLiteral("#d02020");
        break;
    }
    LinkIndicator->setText(
        QStringLiteral("<span style=\"color:%1\">\u25CF</span> %2").arg(colour, text.toHtmlEscaped()));
    LinkIndicator->setAccessibleDescription(text);
}

void TForm1::AnswerPollFrame() {
    qCDebug(lcLink) << "rx" << hex(RxBuffer.data(), RxCount);
    LinkWatchTicks = 0;
    ticksSinceFrame_ = 0;
    const LinkFrame answer = buildPollAnswer(DeviceVariant);
    qCDebug(lcLink) << "tx" << hex(answer.data(), answer.size);
    WritePortFrame(answer.data(), static_cast<std::size_t>(answer.size));
    RxCount = 0;
}

void TForm1::AnswerDataFrame() {
    qCDebug(lcLink) << "rx" << hex(RxBuffer.data(), RxCount);
    ticksSinceFrame_ = 0;
    const auto& f = RxBuffer;
    switch (classifyDataFrame(f[2], f[3], DeviceVariant)) {
    case DataFrameAction::Accept: {
        LinkWatchTicks = 0;
        ImageReceived = true;
        const int l = VariantImageLength[DeviceVariant];
        std::copy(f.begin() + 4, f.begin() + 4 + l, DeviceImage.begin());
        if (KeyOp != 0) {
            KeyStatusStep(f[static_cast<std::size_t>(4 + l)]);
        }
        break;
    }
    case DataFrameAction::SwitchVariant:
        ToggleDeviceVariant();
        SwitchDeviceVariant();
        break;
    case DataFrameAction::AnswerOnly:
        break;
    }
    // Built from the state as it is now: after a switch, for the new variant.
    const LinkFrame answer = buildLinkDataAnswer(DeviceVariant, WritePending, KeyOp, PendingImage);
    qCDebug(lcLink) << "tx" << hex(answer.data(), answer.size);
    WritePortFrame(answer.data(), static_cast<std::size_t>(answer.size));
    RxCount = 0;
}

void TForm1::ToggleDeviceVariant() {
    DeviceVariant = static_cast<std::uint8_t>(1 - DeviceVariant);
}

void TForm1::SwitchDeviceVariant() {
    qCDebug(lcLink) << "firmware variant" << DeviceVariant;
    // No tick may run while the port is closed or the message is up.
    Timer1->stop();
    ClosePort();
    showMessageBox(this, texts::PowerCycleLinkUnit, QString());
    if (shown(PageControl1)) {
        RefreshDisplay();
    }
    // The transmission-system page exists only for the firmware that exchanges its byte.
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet4), DeviceVariant == 1);
    OpenPort(2400); // a failure has been reported; the ticks then read nothing
    Timer1->start();
}

void TForm1::ShowWatchdogDialog() {
    if (Form2 && !Form2->isVisible()) {
        Form2->ShowModal();
    }
}

void TForm1::AbortLink() {
    // A key operation waiting for the key reader ends as its own "Отменить" ends it.
    if (shown(Panel3)) {
        Button6Click();
    }
    Button4Click();
}

} // namespace ppkop
