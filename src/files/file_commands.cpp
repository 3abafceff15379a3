// "Сохранить в файл" and "Загрузить из файла": the parameter-file commands.
#include "files/file_commands.h"

#include "config/config_editor.h"
#include "files/files_texts.h"
#include "files/parameter_file.h"
#include "files/recent_files.h"
#include "ui/message_box.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <utility>

namespace ppkop {

namespace {

// The one file the installer chose, or an empty string when the dialog was cancelled.
QString chooseFile(QFileDialog* dialog) {
    // Waits until the dialog is closed. An accepted dialog with no selection counts as cancelled,
    // so callers need to test only for an empty path.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return {};
    }
    return dialog->selectedFiles().constFirst();
}

// Returns the set-up as a function to be applied to a dialog later, so mode is captured by value.
// The default suffix completes a name typed without one. Only opening demands an existing file;
// saving must accept a new name.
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

// The same folder however it is named: links and "..", "/bin" on a system where it leads to "/usr/bin".
QString sameFolder(const QString& folder) {
    const QFileInfo info(folder);
    // The canonical path is empty when the folder does not exist. Then the absolute path is only
    // tidied as text: a missing "/opt/a/../b" becomes "/opt/b", with no links followed.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

QStringList systemProgramFolders() {
    return {QString::fromUtf8(PPKOP_INSTALLED_BINDIR),
            QStringLiteral("/usr/local/bin"),
            QStringLiteral("/usr/local/sbin"),
            QStringLiteral("/usr/bin"),
            QStringLiteral("/usr/sbin"),
            QStringLiteral("/bin"),
            QStringLiteral("/sbin"),
            QStringLiteral("/usr/games")};
}

QString dialogStartFolder(const QString& programFolder, const QStringList& systemFolders) {
    const QFileInfo program(programFolder);
    const QString own = sameFolder(programFolder);
    // Being writable is not enough to choose the program's folder: a process with root rights can
    // write to "/usr/bin" too. Both sides go through sameFolder, so a link to a system folder is
    // recognised as well.
    const bool system = std::ranges::any_of(
        systemFolders, [&own](const QString& folder) { return sameFolder(folder) == own; });
    if (!programFolder.isEmpty() && program.isDir() && program.isWritable() && !system) {
        return own;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system may name a documents folder that was never created, so its existence is checked
    // before the home folder is used instead.
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        return documents;
    }
    return QDir::homePath();
}

FileCommands::FileCommands(ConfigEditor* editor, QWidget* window)
    : QObject(window), OpenDialog1(window, QStringLiteral("OpenDialog1"), texts::OpenDialogTitle,
                                   parameterFileDialog(QFileDialog::AcceptOpen)),
      SaveDialog1(window, QStringLiteral("SaveDialog1"), texts::SaveDialogTitle,
                  parameterFileDialog(QFileDialog::AcceptSave)),
      editor_(editor), window_(window) {
    // The recent list is kept from the object's own signals, so every route that loads or saves a
    // file updates it without further calls.
    connect(this, &FileCommands::fileLoaded, this, [this](const QString& path) {
        rememberParameterFile(path);
        Q_EMIT recentFilesChanged();
    });
    connect(this, &FileCommands::fileSaved, this,
            [this](const QString& path, const ImageBytes&, const QString& error) {
                // fileSaved is also emitted for a failed save, with the error text; such a path
                // must not enter the list.
                if (error.isEmpty()) {
                    rememberParameterFile(path);
                    Q_EMIT recentFilesChanged();
                }
            });
}

void FileCommands::mSaveClick() {
    // Has to come first, because saveImageTo writes editor_->Image. When it returns false, the
    // command ends before a dialog appears.
    if (!editor_->takeJumperFields()) {
        return;
    }
    const QString path = chooseFile(SaveDialog1.dialog());
    if (!path.isEmpty()) {
        saveImageTo(path);
    }
}

bool FileCommands::saveImageTo(const QString& path) {
    // A copy, so the file, lastFile_ and the signal all carry the same bytes.
    const ImageBytes image = editor_->Image;
    const QString error = saveParameterFile(path, image);
    if (!error.isEmpty()) {
        showErrorBox(window_, error);
        Q_EMIT fileSaved(path, image, error);
        return false;
    }
    OpenDialog1.setDirectory(QFileInfo(path).absolutePath());
    lastFile_ = ParameterFileImage{path, texts::ParameterFileTitle, image};
    Q_EMIT fileSaved(path, image, QString());
    return true;
}

void FileCommands::mLoadClick() {
    // The callback is optional; when none is set, loading is not refused. It is asked before the
    // dialog opens, so no file is chosen in vain.
    if (refuseWhileExchanging && refuseWhileExchanging()) {
        return;
    }
    const QString path = chooseFile(OpenDialog1.dialog());
    if (!path.isEmpty()) {
        loadImageFrom(path);
    }
}

bool FileCommands::loadImageFrom(const QString& path) {
    QString refusal;
    std::optional<ParameterFileImage> loaded = readImageFrom(path, &refusal);
    if (!loaded) {
        Q_EMIT fileRefused(path, refusal);
        return false;
    }
    // Copied before the step replaces the image, because fileLoaded reports both the old and the
    // new bytes.
    const ImageBytes before = editor_->Image;
    editor_->recordStep(texts::StepFileLoad.arg(QFileInfo(path).fileName()), [&] {
        // The image must be taken before loaded is moved from on the next line. Listeners of
        // imageLoaded see the new image while the display has yet to be refreshed.
        editor_->Image = loaded->image;
        lastFile_ = std::move(loaded);
        SaveDialog1.setDirectory(QFileInfo(path).absolutePath());
        Q_EMIT imageLoaded();
        editor_->RefreshDisplay();
    });
    Q_EMIT fileLoaded(path, before, editor_->Image);
    return true;
}

bool FileCommands::openFile(const QString& path) {
    if (refuseWhileExchanging && refuseWhileExchanging()) {
        return false;
    }
    return loadImageFrom(path);
}

bool FileCommands::openRecentFile(const QString& path) {
    if (refuseWhileExchanging && refuseWhileExchanging()) {
        return false;
    }
    // A vanished file is dropped from the recent list here and reported in its own words, instead
    // of as a read error.
    if (!QFileInfo::exists(path)) {
        forgetParameterFile(path);
        showErrorBox(window_, texts::RecentFileGone.arg(QDir::toNativeSeparators(path)));
        Q_EMIT recentFilesChanged();
        return false;
    }
    return loadImageFrom(path);
}

// Reports a failure to the user itself, so callers must not show it again. The refusal text is
// optional and may be null. A file that cannot be read gives the system's message; one that is
// read but not accepted gives the format message with its path.
std::optional<ParameterFileImage> FileCommands::readImageFrom(const QString& path, QString* refusal) {
    const ParameterFileLoad loaded = loadParameterFile(path);
    if (loaded.fault == ParameterFileFault::CannotRead) {
        if (refusal) {
            *refusal = loaded.systemError;
        }
        showErrorBox(window_, loaded.systemError);
        return std::nullopt;
    }
    if (!loaded.ok()) {
        const QString why = parameterFileFormatMessage(QDir::toNativeSeparators(path));
        if (refusal) {
            *refusal = why;
        }
        showMessageBox(window_, why, texts::FileErrorCaption, BoxButtons::Ok, BoxIcon::Error);
        return std::nullopt;
    }
    return ParameterFileImage{path, loaded.title, loaded.image};
}

// Leaves the editor's image, lastFile_ and the recent list as they are. An empty result means
// either a cancelled dialog or a failure already shown.
std::optional<ParameterFileImage> FileCommands::chooseAndReadFile() {
    const QString path = chooseFile(OpenDialog1.dialog());
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return readImageFrom(path);
}

} // namespace ppkop
