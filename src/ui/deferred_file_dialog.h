#pragma once

#include <QDir>
#include <QPointer>
#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace ppkop {

// A file dialog made the first time it is needed. Building one costs more than the whole main window
// (the file system model, the icons of its tool buttons), and many runs never open a dialog; until it
// exists this keeps the folder it will open in. Once made, the dialog is kept, with the folder the
// installer browsed to, as a dialog made at start-up would be.
class DeferredFileDialog {
public:
    using SetUp = std::function<void(QFileDialog&)>;

    // `setUp` gives the new dialog its mode, filters and options; the dialog gets `objectName` and
    // `title` and belongs to `parent`. Until a folder is set it opens in the current folder of now.
    DeferredFileDialog(QWidget* parent, const QString& objectName, const QString& title, SetUp setUp);

    QDir directory() const;
    void setDirectory(const QString& folder);

    // The dialog, made now if it does not exist yet.
    QFileDialog* dialog();
    bool made() const { return !dialog_.isNull(); }

private:
    QPointer<QWidget> parent_;
    QString objectName_;
    QString title_;
    SetUp setUp_;
    QString folder_;
    QPointer<QFileDialog> dialog_;
};

} // namespace ppkop
