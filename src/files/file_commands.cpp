// "Сохранить в файл" and "Загрузить из файла": the parameter-file commands.
#include "files/file_commands.h"

#include "config/config_editor.h"
#include "files/files_texts.h"
#include "files/parameter_file.h"
#include "ui/message_box.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <utility>

namespace ppkop {

namespace {

// The one file the installer chose, or an empty string when the dialog was cancelled.
QString chooseFile(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return {};
    }
    return dialog->selectedFiles().constFirst();
}

DeferredFileDialog::SetUp parameterFileDialog(QFileDialog::AcceptMode mode) {
    return [mode](QFileDialog& dialog) {
        dialog.setAcceptMode(mode);
        dialog.setNameFilters(texts::parameterFileNameFilters());
        dialog.setDefaultSuffix(texts::ParameterFileExtension);
        if (mode == QFileDialog::AcceptOpen) {
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
    };
}

} // namespace

FileCommands::FileCommands(ConfigEditor* editor, QWidget* window)
    : QObject(window), OpenDialog1(window, QStringLiteral("OpenDialog1"), texts::OpenDialogTitle,
                                   parameterFileDialog(QFileDialog::AcceptOpen)),
      SaveDialog1(window, QStringLiteral("SaveDialog1"), texts::SaveDialogTitle,
                  parameterFileDialog(QFileDialog::AcceptSave)),
      editor_(editor), window_(window) {}

void FileCommands::mSaveClick() {
    if (!editor_->ParseJumperFields()) {
        return;
    }
    const QString path = chooseFile(SaveDialog1.dialog());
    if (!path.isEmpty()) {
        saveImageTo(path);
    }
}

bool FileCommands::saveImageTo(const QString& path) {
    const QString error = saveParameterFile(path, editor_->Image);
    if (!error.isEmpty()) {
        showErrorBox(window_, error);
        return false;
    }
    OpenDialog1.setDirectory(QFileInfo(path).absolutePath());
    lastFile_ = ParameterFileImage{path, texts::ParameterFileTitle, editor_->Image};
    return true;
}

void FileCommands::mLoadClick() {
    if (refuseWhileExchanging && refuseWhileExchanging()) {
        return;
    }
    const QString path = chooseFile(OpenDialog1.dialog());
    if (!path.isEmpty()) {
        loadImageFrom(path);
    }
}

bool FileCommands::loadImageFrom(const QString& path) {
    std::optional<ParameterFileImage> loaded = readImageFrom(path);
    if (!loaded) {
        return false;
    }
    editor_->Image = loaded->image;
    lastFile_ = std::move(loaded);
    SaveDialog1.setDirectory(QFileInfo(path).absolutePath());
    Q_EMIT imageLoaded();
    editor_->RefreshDisplay();
    return true;
}

std::optional<ParameterFileImage> FileCommands::readImageFrom(const QString& path) {
    const ParameterFileLoad loaded = loadParameterFile(path);
    if (loaded.fault == ParameterFileFault::CannotRead) {
        showErrorBox(window_, loaded.systemError);
        return std::nullopt;
    }
    if (!loaded.ok()) {
        showMessageBox(window_, parameterFileFormatMessage(QDir::toNativeSeparators(path)),
                       texts::FileErrorCaption, BoxButtons::Ok, BoxIcon::Error);
        return std::nullopt;
    }
    return ParameterFileImage{path, loaded.title, loaded.image};
}

std::optional<ParameterFileImage> FileCommands::chooseAndReadFile() {
    const QString path = chooseFile(OpenDialog1.dialog());
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return readImageFrom(path);
}

} // namespace ppkop
