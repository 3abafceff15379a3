#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

ModalAnswerer::ModalAnswerer(QObject* parent) : QObject(parent) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start();
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        texts_.append(box->text());
        titles_.append(box->windowTitle());
        const auto wanted = answers_.isEmpty() ? fallback_ : answers_.takeFirst();
        QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(wanted));
        if (!button) {
            button = box->buttons().value(0);
        }
        if (button) {
            button->click();
        }
        return;
    }
    // Any other modal window: press a button by its text, else the first default button.
    texts_.append(modal->objectName());
    titles_.append(modal->windowTitle());
    const auto buttons = modal->findChildren<QPushButton*>();
    if (!textAnswers_.isEmpty()) {
        const QString wanted = textAnswers_.takeFirst();
        for (QPushButton* b : buttons) {
            if (b->text() == wanted) {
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
    }
}
