// "Записать в прибор" and "Прочитать из прибора". Neither touches the port: both set what the next
// answers carry and let the ticks run while they wait for what the panel reports.
#include "app/main_window.h"
#include "app/message_box.h"
#include "link/connection_lost_dialog.h"
#include "link/link_texts.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

namespace ppkop {

namespace {

constexpr int WriteAttempts = 10;
constexpr int WriteAttemptTicks = 50;
constexpr int ReadTicks = 100;

} // namespace

// A busy cursor and a status line while a read or write waits for the panel; set aside while a
// dialog asks the installer something.
class TForm1::ExchangeBusy {
public:
    ExchangeBusy(TForm1* form, const QString& text) : form_(form), text_(text) {
        form_->exchangeRunning_ = true;
        resume();
    }
    ~ExchangeBusy() {
        pause();
        if (form_) {
            form_->exchangeRunning_ = false;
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

bool TForm1::refuseWhileExchanging() {
    if (!exchangeRunning_) {
        return false;
    }
    QApplication::beep();
    statusBar()->showMessage(texts::ExchangeInProgress, 3000);
    return true;
}

TForm1::WaitEnd TForm1::waitForPanelImage(int ticks) {
    const QPointer<TForm1> self(this);
    TickCount = 0;
    while (TickCount < ticks && !ImageReceived) {
        // "Стоп" or the closing window stop the ticks: nothing would end the wait then.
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

int TForm1::showConnectionLost(ExchangeBusy& busy) {
    busy.pause();
    const QPointer<TForm1> self(this);
    const int result = Form2->ShowModal();
    if (self) {
        busy.resume();
    }
    return result;
}

void TForm1::mWriteClick() {
    if (refuseWhileExchanging() || !ParseJumperFields()) {
        return;
    }
    ExchangeBusy busy(this, texts::Writing);
    const QPointer<TForm1> self(this);
    KeyOp = 0;
    PendingImage = Image;
    WritePending = true;
    for (;;) {
        ImageReceived = false;
        for (int attempt = 0; attempt < WriteAttempts; ++attempt) {
            const WaitEnd end = waitForPanelImage(WriteAttemptTicks);
            if (end == WaitEnd::Destroyed) {
                return;
            }
            if (end == WaitEnd::LinkStopped) {
                WritePending = false;
                return;
            }
            if (end == WaitEnd::Received) {
                const auto l = static_cast<std::ptrdiff_t>(VariantImageLength[DeviceVariant]);
                if (std::equal(DeviceImage.begin(), DeviceImage.begin() + l, PendingImage.begin())) {
                    WritePending = false;
                    busy.pause();
                    showMessageBox(this, texts::DataWritten, QString());
                    return;
                }
                ImageReceived = false; // the panel reported another image: the next attempt at once
            }
        }
        const int answer = showConnectionLost(busy);
        if (!self) {
            return;
        }
        if (answer != TForm2::RetryResult) {
            WritePending = false;
            return;
        }
        LinkWatch = false;
    }
}

void TForm1::mReadClick() {
    if (refuseWhileExchanging()) {
        return;
    }
    ExchangeBusy busy(this, texts::Reading);
    const QPointer<TForm1> self(this);
    ImageReceived = false;
    for (;;) {
        const WaitEnd end = waitForPanelImage(ReadTicks);
        if (end == WaitEnd::Destroyed || end == WaitEnd::LinkStopped) {
            return;
        }
        if (end == WaitEnd::Received) {
            break;
        }
        showConnectionLost(busy);
        if (!self) {
            return;
        }
        LinkWatch = false;
        if (!portOpen()) {
            return; // "Отменить" stopped the link
        }
    }

    // The panel gets no answers until the new image is on show.
    Timer1->stop();
    const auto l = static_cast<std::ptrdiff_t>(VariantImageLength[DeviceVariant]);
    std::copy(DeviceImage.begin(), DeviceImage.begin() + l, Image.begin());
    RefreshDisplay();
    QCoreApplication::processEvents();
    if (!self || !portOpen()) {
        return; // the link was stopped meanwhile
    }
    busy.pause();
    showMessageBox(this, texts::DataRead, QString());
    if (!self) {
        return;
    }
    Panel1->show();
    PageControl1->show();
    mSave->setEnabled(true);
    mWrite->setEnabled(true);
    RefreshDisplay();
    if (!closing_) {
        Timer1->start();
    }
}

} // namespace ppkop
