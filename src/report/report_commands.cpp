// Comparing configurations and the configuration sheet: the commands and their dialogs.
#include "report/report_commands.h"

#include "config/config_editor.h"
#include "files/file_commands.h"
#include "link/link_session.h"
#include "report/compare_dialog.h"
#include "report/report_texts.h"
#include "ui/message_box.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <ppkop_version.h>

namespace ppkop {

ReportCommands::ReportCommands(ConfigEditor* editor, LinkSession* link, FileCommands* files, QWidget* window)
    : QObject(window), PdfDialog(window, QStringLiteral("PdfDialog"), texts::PdfDialogTitle,
                                 [](QFileDialog& dialog) {
                                     dialog.setAcceptMode(QFileDialog::AcceptSave);
                                     dialog.setNameFilter(texts::PdfFilter);
                                     dialog.setDefaultSuffix(texts::PdfExtension);
                                 }),
      editor_(editor), link_(link), files_(files), window_(window) {}

bool ReportCommands::takeEditorImage() {
    if (refuseWhileExchanging && refuseWhileExchanging()) {
        return false;
    }
    // What the installer typed into the jumper view is the configuration, as for a save.
    return editor_->ParseJumperFields();
}

void ReportCommands::showComparison(const ImageBytes& there, const QString& thereColumn,
                                    const QStringList& about) {
    const int variant = link_->DeviceVariant;
    CompareDialog dialog(describeConfiguration(editor_->Image, variant),
                         describeConfiguration(there, variant), thereColumn, about, window_);
    dialog.exec();
}

void ReportCommands::compareWithDevice() {
    if (!takeEditorImage()) {
        return;
    }
    if (!link_->DeviceImageReported) {
        showMessageBox(window_, texts::DeviceNeverReported, QString(), BoxButtons::Ok, BoxIcon::Information);
        return;
    }
    const int variant = link_->DeviceVariant;
    QStringList about = {texts::CompareHereIs, texts::CompareDeviceIs.arg(variant)};
    if (variant == 0) {
        about << texts::CompareVariant0Note;
    }
    showComparison(panelImageForComparison(link_->DeviceImage, editor_->Image, variant),
                   texts::CompareDeviceColumn, about);
}

void ReportCommands::compareWithFile() {
    if (!takeEditorImage()) {
        return;
    }
    const std::optional<ParameterFileImage> file = files_->chooseAndReadFile();
    if (!file) {
        return;
    }
    showComparison(file->image, texts::CompareFileColumn,
                   {texts::CompareHereIs, texts::CompareFileIs.arg(QDir::toNativeSeparators(file->path))});
}

void ReportCommands::compareWithDefaults() {
    if (!takeEditorImage()) {
        return;
    }
    showComparison(editor_->DefaultImage, texts::CompareDefaultColumn,
                   {texts::CompareHereIs, texts::CompareDefaultIs});
}

ConfigurationSheet ReportCommands::currentSheet() const {
    ConfigurationSheet sheet;
    sheet.title = texts::SheetDefaultTitle;
    // A file's title heads the sheet while the configuration is the one that file holds.
    const std::optional<ParameterFileImage>& file = files_->lastFile();
    if (file && file->image == editor_->Image) {
        if (!file->title.trimmed().isEmpty()) {
            sheet.title = file->title.trimmed();
        }
        sheet.fileName = QDir::toNativeSeparators(file->path);
    }
    sheet.madeAt = QDateTime::currentDateTime();
    sheet.version = QStringLiteral(PPKOP_VERSION);
    sheet.description = describeConfiguration(editor_->Image, link_->DeviceVariant);
    return sheet;
}

void ReportCommands::setUpPrinter(QPrinter& printer, const ConfigurationSheet& sheet) {
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(12, 12, 12, 10), QPageLayout::Millimeter));
    printer.setDocName(sheet.title);
    printer.setCreator(QStringLiteral("ppkop-config ") + sheet.version);
}

void ReportCommands::previewSheet() {
    if (!takeEditorImage()) {
        return;
    }
    const ConfigurationSheet sheet = currentSheet();
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, sheet);
    QPrintPreviewDialog preview(&printer, window_);
    preview.setObjectName(QStringLiteral("PreviewDialog"));
    preview.setWindowTitle(texts::PreviewCaption);
    // The preview and the print it starts paint the same sheet.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&sheet](QPrinter* target) { paintConfigurationSheet(*target, sheet); });
    preview.exec();
}

void ReportCommands::saveSheetAsPdf() {
    if (!takeEditorImage()) {
        return;
    }
    if (!pdfDialogPlaced_) {
        // The first PDF goes where parameter files go.
        pdfDialogPlaced_ = true;
        PdfDialog.setDirectory(files_->SaveDialog1.directory().absolutePath());
    }
    const std::optional<ParameterFileImage>& file = files_->lastFile();
    if (file && file->image == editor_->Image) {
        PdfDialog.dialog()->selectFile(QFileInfo(file->path).completeBaseName() + QStringLiteral(".pdf"));
    }
    QFileDialog* dialog = PdfDialog.dialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return;
    }
    saveSheetAsPdfTo(dialog->selectedFiles().constFirst());
}

bool ReportCommands::saveSheetAsPdfTo(const QString& path) {
    const ConfigurationSheet sheet = currentSheet();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    setUpPrinter(printer, sheet);
    if (paintConfigurationSheet(printer, sheet) == 0) {
        showErrorBox(window_, texts::PdfNotWritten.arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

} // namespace ppkop
