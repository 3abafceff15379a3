// "Записать в прибор" and "Прочитать из прибора": the window's side of the link session's write and
// read, with the busy cursor, the connection-lost dialog and the boxes that end them.
#include "app/app_texts.h"
#include "app/main_window.h"
#include "config/config_description.h"
#include "link/connection_lost_dialog.h"
#include "link/link_texts.h"
#include "ui/message_box.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

namespace ppkop {

// A busy cursor and a status line while a read or write waits for the panel; set aside while a
// dialog asks the installer something. The image on show cannot be changed meanwhile: a write reports
// success for the image it sent, and a read replaces the image when it ends.
class TForm1::ExchangeBusy {
public:
    ExchangeBusy(TForm1* form, const QString& text) : form_(form), text_(text) {
        form_->exchangeRunning_ = true;
        form_->setImageEditable(false);
        resume();
    }
    ~ExchangeBusy() {
        pause();
        if (form_) {
            form_->exchangeRunning_ = false;
            form_->setImageEditable(true);
        }
    }
    ExchangeBusy(const ExchangeBusy&) = delete;
    ExchangeBusy& operator=(const ExchangeBusy&) = delete;

    void pause() {
        if (cursor_) {
            QApplication::restoreOverrideCursor();
            cursor_ = false;
        }
        if (form_) {
            form_->statusBar()->clearMessage();
        }
    }
    void resume() {
        if (!cursor_) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            cursor_ = true;
        }
        if (form_) {
            form_->statusBar()->showMessage(text_);
        }
    }

private:
    QPointer<TForm1> form_;
    QString text_;
    bool cursor_ = false;
};

namespace {

// Raises a read's or a write's outcome as the command returns, after its boxes, while the window is
// still there.
class OutcomeOnReturn {
public:
    using Signal = void (TForm1::*)(const ExchangeOutcome&);
    OutcomeOnReturn(TForm1* form, Signal signal) : form_(form), signal_(signal) {
        outcome.port = form->Link->openPortName();
        outcome.device = form->Link->openDevice();
    }
    ~OutcomeOnReturn() {
        if (form_ && raise) {
            outcome.variant = form_->Link->DeviceVariant;
            (form_.data()->*signal_)(outcome);
        }
    }
    OutcomeOnReturn(const OutcomeOnReturn&) = delete;
    OutcomeOnReturn& operator=(const OutcomeOnReturn&) = delete;

    ExchangeOutcome outcome;
    bool raise = true;

private:
    QPointer<TForm1> form_;
    Signal signal_;
};

// Whether the panel reported an image other than the one being written while the write waited: a write
// that ends unconfirmed was then refused rather than unanswered.
class OtherImageWatch {
public:
    OtherImageWatch(LinkSession* link, const ImageBytes& image) {
        connection_ = QObject::connect(link, &LinkSession::panelImageAccepted, link, [this, link, image] {
            const auto l = static_cast<std::ptrdiff_t>(VariantImageLength[link->DeviceVariant]);
            if (!std::equal(link->DeviceImage.begin(), link->DeviceImage.begin() + l, image.begin())) {
                seen = true;
            }
        });
    }
    ~OtherImageWatch() { QObject::disconnect(connection_); }
    OtherImageWatch(const OtherImageWatch&) = delete;
    OtherImageWatch& operator=(const OtherImageWatch&) = delete;

    bool seen = false;

private:
    QMetaObject::Connection connection_;
};

} // namespace

bool TForm1::refuseWhileExchanging() {
    if (!exchangeRunning_) {
        return false;
    }
    QApplication::beep();
    statusBar()->showMessage(texts::ExchangeInProgress, 3000);
    return true;
}

bool TForm1::askRetry(ExchangeBusy& busy) {
    busy.pause();
    const QPointer<TForm1> self(this);
    const int result = Form2->ShowModal();
    if (self) {
        busy.resume();
    }
    return result == TForm2::RetryResult;
}

void TForm1::mWriteClick() {
    if (refuseWhileExchanging() || !Editor->takeJumperFields()) {
        return;
    }
    OutcomeOnReturn report(this, &TForm1::writeEnded);
    report.outcome.image = Editor->Image;
    if (Link->DeviceImageReported) {
        report.outcome.panelBefore = factoryImage();
        const auto l = static_cast<std::ptrdiff_t>(VariantImageLength[Link->DeviceVariant]);
        std::copy(Link->DeviceImage.begin(), Link->DeviceImage.begin() + l,
                  report.outcome.panelBefore->begin());
    }
    OtherImageWatch other(Link, Editor->Image);
    ExchangeBusy busy(this, texts::Writing);
    switch (Link->writeImage(Editor->Image, [&] { return askRetry(busy); })) {
    case LinkSession::ExchangeEnd::Done:
        report.outcome.result = book::Result::Done;
        busy.pause();
        // A panel of variant 0 got six bytes: the transmission-system byte was not sent.
        showMessageBox(this,
                       Link->DeviceVariant == 0
                           ? texts::DataWritten + QStringLiteral("\n\n") + texts::SeventhByteNotWritten
                           : texts::DataWritten,
                       QString());
        break;
    case LinkSession::ExchangeEnd::VariantSwitched:
        // After the switch's own message: the image on show was made for the other variant.
        report.outcome.result = book::Result::Error;
        report.outcome.reason = texts::WriteEndedByVariantSwitch;
        busy.pause();
        showMessageBox(this, texts::WriteEndedByVariantSwitch, QString(), BoxButtons::Ok, BoxIcon::Error);
        break;
    case LinkSession::ExchangeEnd::Cancelled:
        // "Отменить" after a round unconfirmed: the panel either kept its own image or said nothing.
        report.outcome.result = other.seen ? book::Result::Refused : book::Result::NoAnswer;
        report.outcome.reason = other.seen ? texts::WriteRefusedByPanel : QString();
        break;
    case LinkSession::ExchangeEnd::LinkStopped:
        report.outcome.result = book::Result::Cancelled;
        break;
    case LinkSession::ExchangeEnd::Destroyed:
        report.raise = false;
        break;
    }
}

void TForm1::mReadClick() {
    if (refuseWhileExchanging()) {
        return;
    }
    OutcomeOnReturn report(this, &TForm1::readEnded);
    report.outcome.before = Editor->Image;
    ExchangeBusy busy(this, texts::Reading);
    switch (Link->readImage([&] { return askRetry(busy); })) {
    case LinkSession::ExchangeEnd::Done:
        break;
    case LinkSession::ExchangeEnd::Cancelled: // "Отменить" after the panel said nothing
        report.outcome.result = book::Result::NoAnswer;
        return;
    case LinkSession::ExchangeEnd::Destroyed:
        report.raise = false;
        return;
    default:
        report.outcome.result = book::Result::Cancelled;
        return;
    }
    const QPointer<TForm1> self(this);

    // The panel gets no answers until the new image is on show.
    Link->Timer1->stop();
    const auto l = static_cast<std::ptrdiff_t>(VariantImageLength[Link->DeviceVariant]);
    Editor->recordStep(texts::StepRead, [&] {
        std::copy(Link->DeviceImage.begin(), Link->DeviceImage.begin() + l, Editor->Image.begin());
        Editor->RefreshDisplay();
    });
    report.outcome.image = Editor->Image;
    QCoreApplication::processEvents();
    if (!self || !Link->portOpen()) {
        return; // the link was stopped meanwhile
    }
    busy.pause();
    showMessageBox(this, texts::DataRead, QString());
    if (!self) {
        return;
    }
    revealViews();
    Editor->RefreshDisplay();
    if (!Link->closing()) {
        Link->Timer1->start();
    }
}

} // namespace ppkop
