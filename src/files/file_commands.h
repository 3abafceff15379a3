#pragma once

#include "config/image.h"
#include "ui/deferred_file_dialog.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace ppkop {

class ConfigEditor;

// A parameter file's contents once read: the image and the title (the file's first line; empty for a
// file of only the image and digest lines), with the name the installer chose.
struct ParameterFileImage {
    QString path;
    QString title;
    ImageBytes image{};
};

// The folders the system installs programs into: the prefix this build installs into, and the usual
// ones. Nobody's own folder, even where one can write there (root can).
QStringList systemProgramFolders();
// The folder the file dialogs open in at start: the program's own folder where it can be written and is
// not one of `systemFolders` (a copy of the program in a folder of its own); otherwise the user's
// documents folder, or the home folder where there is none. A save must not fail, nor land among the
// system's programs, because the program was installed.
QString dialogStartFolder(const QString& programFolder,
                          const QStringList& systemFolders = systemProgramFolders());

// "Сохранить в файл" and "Загрузить из файла": the editor's image to and from a parameter file, with
// the open and save dialogs (each remembers its folder) and the boxes that report a failure. Every file
// loaded or saved goes to the top of the recent files (recent_files.h).
class FileCommands : public QObject {
    Q_OBJECT
public:
    // Dialogs and boxes belong to `window`.
    FileCommands(ConfigEditor* editor, QWidget* window);

    // Asked before a file is loaded: true when it must not be now (the owner has told the installer).
    std::function<bool()> refuseWhileExchanging;

    void mSaveClick();
    void mLoadClick();
    // The two commands once a file has been chosen; false when the installer was told of a failure.
    bool saveImageTo(const QString& path);
    bool loadImageFrom(const QString& path);
    // A file named outside the load's dialog (the command line, a drop on the window): loaded as the
    // load does, unless a load must not be now.
    bool openFile(const QString& path);
    // An item of the recent files: a file that has gone is taken off the list, and the installer told.
    bool openRecentFile(const QString& path);

    // Reads a file as "Загрузить из файла" does, with the same boxes for a file that cannot be read or
    // is refused, but leaves the editor alone: for a command that only looks at the file.
    // `refusal` gets the box's words when the file is not taken.
    std::optional<ParameterFileImage> readImageFrom(const QString& path, QString* refusal = nullptr);
    // The load's dialog, then readImageFrom(); none when cancelled or refused.
    std::optional<ParameterFileImage> chooseAndReadFile();
    // The parameter file the editor's image was last loaded from or saved to; none before either.
    const std::optional<ParameterFileImage>& lastFile() const { return lastFile_; }

    DeferredFileDialog OpenDialog1;
    DeferredFileDialog SaveDialog1;

Q_SIGNALS:
    // A file's image is now the editor's: the owner shows the views. Raised before the editor redraws.
    void imageLoaded();
    // "Загрузить из файла" has ended, after its boxes: `loaded` is the editor's image now, taken from
    // the file; or the file was not taken, `refusal` saying why.
    void fileLoaded(const QString& path, const ppkop::ImageBytes& before, const ppkop::ImageBytes& loaded);
    void fileRefused(const QString& path, const QString& refusal);
    // "Сохранить в файл" has ended, after its boxes: `error` is empty when the file holds `image`.
    void fileSaved(const QString& path, const ppkop::ImageBytes& image, const QString& error);
    // The list of recent files has changed: a file loaded or saved went to its top, or one that has
    // gone left it.
    void recentFilesChanged();

private:
    ConfigEditor* editor_;
    QWidget* window_;
    std::optional<ParameterFileImage> lastFile_;
};

} // namespace ppkop
