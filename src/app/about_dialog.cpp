/*
 * Builds the about box once, in the constructor, from the strings of app_texts.h: a frame of
 * labels and a read-only list above an OK button, at a fixed size scaled to the screen's dpi.
 * Showing it moves it to the centre of its screen, every time. It keeps no state of its own, and
 * OK closes it through QDialog::accept.
 */
#include "app/about_dialog.h"

#include "app/app_texts.h"
#include "app/main_window.h"
#include "ui/mnemonics.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace ppkop {

namespace {
constexpr int ClientWidth = 555;
constexpr int ClientHeight = 348;
} // namespace

TAboutDlg::TAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(texts::AboutCaption);
    setAccessibleName(texts::AboutCaption);
    // Done before the first show, since setWindowFlags hides a window that is already visible.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* column = new QVBoxLayout(this);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(frame);

    auto* line1 = new QLabel(texts::AboutLine1, frame);
    auto* product = new QLabel(texts::AboutProduct, frame);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    auto* version = new QLabel(texts::AboutVersionLabel + texts::AboutVersion, frame);
    auto* systems = new QLabel(texts::AboutSystems, frame);
    for (QLabel* l : {line1, product, version, systems}) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        inner->addWidget(l);
    }

    auto* functions = new QPlainTextEdit(frame);
    functions->setObjectName(QStringLiteral("Memo1"));
    functions->setReadOnly(true);
    functions->setPlainText(texts::AboutFunctions.join(QLatin1Char('\n')));
    // constFirst needs a non-empty list, so AboutFunctions must keep at least its heading line.
    functions->setAccessibleName(texts::AboutFunctions.constFirst());
    QPalette grey = functions->palette();
    // The list's background takes the dialog's window colour, read once here.
    grey.setColor(QPalette::Base, palette().color(QPalette::Window));
    functions->setPalette(grey);
    inner->addWidget(functions, 1);
    column->addWidget(frame, 1);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(texts::AboutOk, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setAccessibleName(texts::AboutOk);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(buttons);

    const QScreen* screen = this->screen();
    // With no screen 96 dpi stands in; a fractional dpi is cut to a whole number.
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInch()) : 96;
    setFixedSize(scaleToScreen(ClientWidth, dpi), scaleToScreen(ClientHeight, dpi));
    keepMnemonics(this);
}

void TAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* screen = this->screen()) {
        QRect r = frameGeometry();
        // The frame, title bar included, is centred in the area that task bars leave free: a 555
        // by 348 frame in 1920 by 1040 at the origin goes to (682, 346).
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

} // namespace ppkop
