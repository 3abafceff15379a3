#pragma once

#include "ui/deferred_file_dialog.h"

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace ppkop {

class ConfigEditor;

// "Сохранить в файл" and "Загрузить из файла": the editor's image to and from a parameter file, with
// the open and save dialogs (each remembers its folder) and the boxes that report a failure.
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

    DeferredFileDialog OpenDialog1;
    DeferredFileDialog SaveDialog1;

Q_SIGNALS:
    // A file's image is now the editor's: the owner shows the views. Raised before the editor redraws.
    void imageLoaded();

private:
    ConfigEditor* editor_;
    QWidget* window_;
};

} // namespace ppkop
