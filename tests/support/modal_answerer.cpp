#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// A button's caption as the installer reads it: the mark of its Alt letter left out ("&&" is one "&").
QString shownText(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && ++i == text.size()) {
            break;
        }
        shown.append(text[i]);
    }
    return shown;
}

} // namespace

ModalAnswerer::ModalAnswerer(QObject* parent) : QObject(parent) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start();
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        held_ = nullptr;
        return;
    }
    if (inspect_) {
        inspect_(modal);
    }
    const bool recorded = held_ == modal;
    const auto record = [&](const QString& text) {
        if (!recorded) {
            texts_.append(text);
            titles_.append(modal->windowTitle());
        }
    };
    if (hold_ && hold_(modal)) {
        const auto* box = qobject_cast<QMessageBox*>(modal);
        record(box ? box->text() : modal->objectName());
        held_ = modal;
        return;
    }
    held_ = nullptr;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        record(box->text());
        const auto wanted = answers_.isEmpty() ? fallback_ : answers_.takeFirst();
        QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(wanted));
        // A question box (an overwrite confirmation) has Yes and No in place of OK and Cancel.
        if (!button && wanted == QDialogButtonBox::Ok) {
            button = box->button(QMessageBox::Yes);
        }
        if (!button && wanted == QDialogButtonBox::Cancel) {
            button = box->button(QMessageBox::No);
        }
        if (!button) {
            button = box->buttons().value(0);
        }
        if (button) {
            button->click();
        }
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        record(dialog->objectName());
        const QString file = fileAnswers_.isEmpty() ? QString() : fileAnswers_.takeFirst();
        if (file.isEmpty()) {
            dialog->reject();
        } else {
            // selectFile() leaves the name field alone while it has the focus, which it gets once the
            // dialog is active: take the focus away first, or the dialog would accept an empty name.
            if (QWidget* focus = QApplication::focusWidget(); focus && dialog->isAncestorOf(focus)) {
                focus->clearFocus();
            }
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept(); // runs the file dialog's own checks
        }
        return;
    }
    // Any other modal window: press a button by its text, else the first default button.
    record(modal->objectName());
    const auto buttons = modal->findChildren<QPushButton*>();
    if (!textAnswers_.isEmpty()) {
        const QString wanted = textAnswers_.takeFirst();
        for (QPushButton* b : buttons) {
            if (shownText(b->text()) == shownText(wanted)) {
                b->click();
                return;
            }
        }
    }
    for (QPushButton* b : buttons) {
        if (b->isDefault()) {
            b->click();
            return;
        }
    }
    if (!buttons.isEmpty()) {
        buttons.constFirst()->click();
        return;
    }
    // A dialog without push buttons (a print preview has tool buttons only) is closed as Escape would.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    }
}
