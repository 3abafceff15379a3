// "Сохранить в файл" and "Загрузить из файла": the parameter-file commands of the main window.
#include "app/main_window.h"
#include "ui/message_box.h"
#include "files/files_texts.h"
#include "files/parameter_file.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QTabWidget>

namespace ppkop {

namespace {

// The one file the installer chose, or an empty string when the dialog was cancelled.
QString chooseFile(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return {};
    }
    return dialog->selectedFiles().constFirst();
}

} // namespace

void TForm1::mSaveClick() {
    if (!Editor->ParseJumperFields()) {
        return;
    }
    const QString path = chooseFile(SaveDialog1);
    if (!path.isEmpty()) {
        saveImageTo(path);
    }
}

bool TForm1::saveImageTo(const QString& path) {
    const QString error = saveParameterFile(path, Editor->Image);
    if (!error.isEmpty()) {
        showErrorBox(this, error);
        return false;
    }
    OpenDialog1->setDirectory(QFileInfo(path).absolutePath());
    return true;
}

void TForm1::mLoadClick() {
    if (refuseWhileExchanging()) {
        return;
    }
    const QString path = chooseFile(OpenDialog1);
    if (!path.isEmpty()) {
        loadImageFrom(path);
    }
}

bool TForm1::loadImageFrom(const QString& path) {
    const ParameterFileLoad loaded = loadParameterFile(path);
    if (loaded.fault == ParameterFileFault::CannotRead) {
        showErrorBox(this, loaded.systemError);
        return false;
    }
    if (!loaded.ok()) {
        showMessageBox(this, parameterFileFormatMessage(QDir::toNativeSeparators(path)),
                       texts::FileErrorCaption, BoxButtons::Ok, BoxIcon::Error);
        return false;
    }
    Editor->Image = loaded.image;
    SaveDialog1->setDirectory(QFileInfo(path).absolutePath());
    Editor->Panel1->show();
    PageControl1->show();
    mSave->setEnabled(true);
    mWrite->setEnabled(Link->portOpen());
    Editor->RefreshDisplay();
    return true;
}

} // namespace ppkop
