#pragma once

#include "config/image.h"
#include "report/configuration_sheet.h"
#include "ui/deferred_file_dialog.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QPrinter;
class QWidget;

namespace ppkop {

class ConfigEditor;
class FileCommands;
class LinkSession;

// The commands that only look at the configuration: comparing the editor's configuration with the
// panel's last report, with a parameter file or with the factory settings, and the configuration sheet
// in a print preview (printing from there) or as a PDF file. None of them changes the editor.
class ReportCommands : public QObject {
    Q_OBJECT
public:
    // Dialogs and boxes belong to `window`.
    ReportCommands(ConfigEditor* editor, LinkSession* link, FileCommands* files, QWidget* window);

    // Asked first: true when no command may run now (the owner has told the installer).
    std::function<bool()> refuseWhileExchanging;
    // Fills in the sheet's site lines (the card, who prints, the journal's seal); unset for none.
    std::function<void(ConfigurationSheet&)> siteOnSheet;

    void compareWithDevice();
    void compareWithFile();
    void compareWithDefaults();
    // The editor's configuration beside another one (a stored configuration of the site), under `column`.
    void compareWith(const ImageBytes& there, const QString& column, const QStringList& about);
    void previewSheet();
    void saveSheetAsPdf();
    // The PDF once a file has been chosen: painted in memory, then saved so that a failure leaves an
    // existing file of that name as it was; false when the installer was told of a failure.
    bool saveSheetAsPdfTo(const QString& path);

    // The sheet of the editor's image as it stands (the jumper fields already parsed).
    ConfigurationSheet currentSheet() const;
    // A printer set up for the sheet: A4 portrait, the sheet's title as the document's name.
    static void setUpPrinter(QPrinter& printer, const ConfigurationSheet& sheet);

    DeferredFileDialog PdfDialog;

    // --- The commands in the window's menu -------------------------------------------------------
    // Puts "Сравнить" with its three comparisons, "Печать…" and "Сохранить в PDF…" into `menu` before
    // `before`, wired to the commands above.
    void addMenuCommands(QMenu* menu, QAction* before);
    QMenu* mCompare = nullptr;
    QAction* mCompareDevice = nullptr;
    QAction* mCompareFile = nullptr;
    QAction* mCompareDefault = nullptr;
    QAction* mPrint = nullptr;
    QAction* mPdf = nullptr;

Q_SIGNALS:
    // "Сравнить с прибором" has shown the editor's image beside the panel's last report.
    void comparedWithDevice(const ppkop::ImageBytes& editor, const ppkop::ImageBytes& panel, int variant);

private:
    // The editor's configuration as the commands see it: false when refused or a jumper field is bad.
    bool takeEditorImage();
    void showComparison(const ImageBytes& there, const QString& thereColumn, const QStringList& about);

    ConfigEditor* editor_;
    LinkSession* link_;
    FileCommands* files_;
    QWidget* window_;
    bool pdfDialogPlaced_ = false;
};

} // namespace ppkop
