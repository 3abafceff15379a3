/*
 * Builds a modal box on the stack, blocks in its event loop until it is answered and reduces the
 * answer to a bool; the error box takes the same path with caption, icon and button fixed.
 */
#include "ui/message_box.h"

#include "ui/ui_texts.h"

#include <QMessageBox>

namespace ppkop {

bool showMessageBox(QWidget* parent, const QString& text, const QString& title, BoxButtons buttons,
                    BoxIcon icon) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("messageBox"));
    // The program's own texts break their lines with a single CR; Qt breaks them at LF.
    QString shownText = text;
    // CRLF goes first: replacing the lone CR first would turn each pair into two line breaks.
    shownText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(shownText);
    box.setWindowTitle(title.isEmpty() ? texts::ProgramTitle : title);
    box.setAccessibleName(text);
    switch (icon) {
    case BoxIcon::None:
        break;
    case BoxIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case BoxIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    if (buttons == BoxButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setDefaultButton(QMessageBox::Ok);
    // Escape gives Cancel, so false, when there is a Cancel button; with OK alone Qt makes OK the
    // escape button, and closing the box returns true as well.
    return box.exec() == QMessageBox::Ok;
}

void showErrorBox(QWidget* parent, const QString& text) {
    showMessageBox(parent, text, texts::ErrorCaption, BoxButtons::Ok, BoxIcon::Error);
}

} // namespace ppkop
