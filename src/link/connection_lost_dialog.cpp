/*
 * Builds a modal dialog and reports through one of three result codes how it was closed. Both
 * buttons and dismiss() end in done(), whose code ShowModal() returns; Escape and close requests
 * have no effect. Each button first settles the link's watchdog fields, so the caller finds them
 * already set when ShowModal() returns.
 */
#include "link/connection_lost_dialog.h"

#include "link/link_session.h"
#include "link/link_texts.h"
#include "ui/mnemonics.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace ppkop {

namespace {
constexpr int ClientWidth = 527;
constexpr int ClientHeight = 292;
constexpr int StepIndent = 24;
} // namespace

TForm2::TForm2(LinkSession* link, std::function<void()> abortLink, QWidget* parent)
    : QDialog(parent), link_(link), abortLink_(std::move(abortLink)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(texts::LinkLostCaption);
    setAccessibleName(texts::LinkLostHeading);
    setModal(true);
    // A fixed dialog frame with no buttons in its title bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(texts::LinkLostHeading, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addWidget(new QLabel(texts::LinkLostIntro, this));
    column->addWidget(new QLabel(texts::LinkLostStepOff, this));
    for (const QString& step : texts::LinkLostInnerSteps) {
        auto* l = new QLabel(step, this);
        l->setIndent(StepIndent);
        column->addWidget(l);
    }
    column->addWidget(new QLabel(texts::LinkLostStepOn, this));
    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    column->addWidget(Label7);
    column->addStretch(1);

    auto* row = new QHBoxLayout;
    Button1 = new QPushButton(texts::RetryButton, this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(texts::CancelButton, this);
    Button2->setObjectName(QStringLiteral("Button2"));
    row->addStretch(1);
    row->addWidget(Button1);
    row->addWidget(Button2);
    row->addStretch(1);
    column->addLayout(row);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);

    const QScreen* screen = this->screen();
    // At 120 dpi the integer arithmetic gives 527 * 120 / 96 = 658 by 365.
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInch()) : 96;
    // The design size scaled to the screen as the main window scales its own: size × ppi div 96.
    setFixedSize(ClientWidth * dpi / 96, ClientHeight * dpi / 96);
    keepMnemonics(this);
}

int TForm2::ShowModal() {
    Label7->clear();
    // While it is up, a watchdog firing has nothing to add.
    const QPointer<LinkSession> link(link_);
    link->setWatchdogDialogOpen(true);
    const int result = exec();
    // exec() runs its own event loop, in which the session may be deleted; the QPointer is then
    // null. Only locals are used from here on.
    if (link) {
        link->setWatchdogDialogOpen(false);
    }
    return result;
}

void TForm2::dismiss() {
    // On a dialog that is not up, done() would still set a result and emit finished().
    if (isVisible()) {
        done(DismissedResult);
    }
}

void TForm2::Button1Click() {
    link_->LinkWatchTicks = 0;
    // start() on a running QTimer would begin its interval again and delay the next tick.
    if (!link_->Timer1->isActive()) {
        link_->Timer1->start();
    }
    // An unset callback makes this true without being called; calling an empty std::function would
    // throw.
    link_->LinkWatch = !watchedOperationRunning || watchedOperationRunning();
    link_->LinkWatchTicks = 0;
    done(RetryResult);
}

void TForm2::Button2Click() {
    link_->LinkWatch = false;
    link_->LinkWatchTicks = 0;
    // Runs before done(), so a caller can tell from the closed port that the link was stopped, as
    // the read procedure does. The function must be set.
    abortLink_();
    done(CancelResult);
}

void TForm2::closeEvent(QCloseEvent* event) {
    // The dialog stays open, and the caller keeps waiting for a result code.
    event->ignore();
}

} // namespace ppkop
