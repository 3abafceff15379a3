#include "link/connection_lost_dialog.h"

#include "app/main_window.h"
#include "link/link_texts.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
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

TForm2::TForm2(TForm1* form1) : QDialog(form1), form1_(form1) {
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
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInch()) : 96;
    setFixedSize(scaleToScreen(ClientWidth, dpi), scaleToScreen(ClientHeight, dpi));
}

int TForm2::ShowModal() {
    Label7->clear();
    return exec();
}

void TForm2::Button1Click() {
    form1_->LinkWatchTicks = 0;
    if (!form1_->Timer1->isActive()) {
        form1_->Timer1->start();
    }
    form1_->LinkWatch = true;
    form1_->LinkWatchTicks = 0;
    done(RetryResult);
}

void TForm2::Button2Click() {
    form1_->LinkWatch = false;
    form1_->LinkWatchTicks = 0;
    form1_->AbortLink();
    done(CancelResult);
}

void TForm2::closeEvent(QCloseEvent* event) {
    event->ignore();
}

} // namespace ppkop
