#include "ui/deferred_file_dialog.h"

#include <QFileDialog>

namespace ppkop {

DeferredFileDialog::DeferredFileDialog(QWidget* parent, const QString& objectName, const QString& title,
                                       SetUp setUp)
    : parent_(parent), objectName_(objectName), title_(title), setUp_(std::move(setUp)),
      folder_(QDir::currentPath()) {}

QDir DeferredFileDialog::directory() const {
    return dialog_ ? dialog_->directory() : QDir(folder_);
}

void DeferredFileDialog::setDirectory(const QString& folder) {
    if (dialog_) {
        dialog_->setDirectory(folder);
    } else {
        folder_ = folder;
    }
}

QFileDialog* DeferredFileDialog::dialog() {
    if (!dialog_) {
        dialog_ = new QFileDialog(parent_, title_, folder_);
        dialog_->setObjectName(objectName_);
        // Qt's own dialog, not the desktop's: F1 reaches it (the guide's section for it) as it reaches
        // every other window of the program, and it looks and behaves the same on every desktop.
        dialog_->setOption(QFileDialog::DontUseNativeDialog);
        if (setUp_) {
            setUp_(*dialog_);
        }
    }
    return dialog_;
}

} // namespace ppkop
