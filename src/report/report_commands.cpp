// Comparing configurations and the configuration sheet: the commands and their dialogs.
#include "report/report_commands.h"

#include "common/safe_save.h"
#include "config/config_editor.h"
#include "files/file_commands.h"
#include "link/link_session.h"
#include "report/compare_dialog.h"
#include "report/report_texts.h"
#include "ui/message_box.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageLayout>
#include <QPaintEngine>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QAction>
#include <QMenu>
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
    return editor_->takeJumperFields();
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
    const ImageBytes here = editor_->Image;
    const ImageBytes panel = panelImageForComparison(link_->DeviceImage, here, variant);
    const QPointer<ReportCommands> self(this);
    showComparison(panel, texts::CompareDeviceColumn, about);
    if (self) {
        Q_EMIT comparedWithDevice(here, panel, variant);
    }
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

void ReportCommands::compareWith(const ImageBytes& there, const QString& column, const QStringList& about) {
    if (!takeEditorImage()) {
        return;
    }
    showComparison(there, column, about);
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
    if (siteOnSheet) {
        siteOnSheet(sheet);
    }
    return sheet;
}

void ReportCommands::setUpPrinter(QPrinter& printer, const ConfigurationSheet& sheet) {
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(12, 12, 12, 10), QPageLayout::Millimeter));
    printer.setDocName(sheet.title);
    printer.setCreator(QStringLiteral("ppkop-config ") + sheet.version);
}

namespace {

// The sheet as a PDF document in memory, laid out as `printer` is set up (page, margins, resolution,
// names); empty when the painting could not be finished.
QByteArray pdfOfSheet(const ConfigurationSheet& sheet, const QPrinter& printer) {
    QBuffer buffer;
    if (!buffer.open(QIODevice::WriteOnly)) {
        return {};
    }
    QPdfWriter writer(&buffer);
    writer.setPdfVersion(printer.pdfVersion());
    writer.setResolution(printer.resolution());
    writer.setPageLayout(printer.pageLayout());
    writer.setTitle(printer.docName());
    writer.setCreator(printer.creator());
    if (paintConfigurationSheet(writer, sheet) == 0) {
        return {};
    }
    return buffer.data();
}

// Writes the sheet to `path` as a PDF: painted in memory, then saved so that a failure (a full disk)
// leaves whatever was there as it was. Tells the installer of a failure, with `parent` owning the box.
bool writeSheetPdf(const ConfigurationSheet& sheet, const QPrinter& printer, const QString& path,
                   QWidget* parent) {
    const QString name = QDir::toNativeSeparators(path);
    const QByteArray pdf = pdfOfSheet(sheet, printer);
    if (pdf.isEmpty()) {
        showErrorBox(parent, texts::PdfNotWritten.arg(name));
        return false;
    }
    if (const QString error = saveFileReplacing(path, pdf); !error.isEmpty()) {
        showErrorBox(parent, texts::PdfNotWrittenBecause.arg(name, error));
        return false;
    }
    return true;
}

// A print that goes to a PDF file ("Печать в файл" in the print dialog), as opposed to a printer or the
// preview's own pages: the printer's PDF engine would write straight into the target file.
bool printsToPdfFile(QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
           printer.paintEngine() && printer.paintEngine()->type() == QPaintEngine::Pdf;
}

} // namespace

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
    // The preview and the print it starts paint the same sheet. A print to a file is written as the PDF
    // command writes one, never painted into the target file itself.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&sheet, &preview](QPrinter* target) {
        if (printsToPdfFile(*target)) {
            writeSheetPdf(sheet, *target, target->outputFileName(), &preview);
            return;
        }
        paintConfigurationSheet(*target, sheet);
    });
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
    // The printer only carries the layout; it has no file and writes nothing.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    setUpPrinter(printer, sheet);
    return writeSheetPdf(sheet, printer, path, window_);
}

void ReportCommands::addMenuCommands(QMenu* menu, QAction* before) {
    const auto command = [](const QString& caption, const char* name, const QString& hint,
                            const QKeySequence& key = {}) {
        auto* a = new QAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        a->setStatusTip(hint);
        a->setToolTip(hint);
        return a;
    };
    // F3 loads a file and F5 reads the panel: Ctrl with them compares with a file or with the panel.
    mCompare = new QMenu(texts::MenuCompare, menu);
    mCompare->setObjectName(QStringLiteral("mCompare"));
    mCompareDevice = command(texts::MenuCompareDevice, "mCompareDevice", texts::HintCompareDevice,
                             QKeySequence(Qt::CTRL | Qt::Key_F5));
    mCompareFile = command(texts::MenuCompareFile, "mCompareFile", texts::HintCompareFile,
                           QKeySequence(Qt::CTRL | Qt::Key_F3));
    mCompareDefault = command(texts::MenuCompareDefault, "mCompareDefault", texts::HintCompareDefault);
    mPrint = command(texts::MenuPrint, "mPrint", texts::HintPrint, QKeySequence(Qt::CTRL | Qt::Key_P));
    mPdf = command(texts::MenuPdf, "mPdf", texts::HintPdf, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    // The menus own the actions, and the window's shortcuts reach them through the menus.
    for (QAction* a : {mCompareDevice, mCompareFile, mCompareDefault}) {
        a->setParent(mCompare);
        mCompare->addAction(a);
    }
    menu->insertMenu(before, mCompare);
    for (QAction* a : {mPrint, mPdf}) {
        a->setParent(menu);
        menu->insertAction(before, a);
    }
    connect(mCompareDevice, &QAction::triggered, this, &ReportCommands::compareWithDevice);
    connect(mCompareFile, &QAction::triggered, this, &ReportCommands::compareWithFile);
    connect(mCompareDefault, &QAction::triggered, this, &ReportCommands::compareWithDefaults);
    connect(mPrint, &QAction::triggered, this, &ReportCommands::previewSheet);
    connect(mPdf, &QAction::triggered, this, &ReportCommands::saveSheetAsPdf);
}

} // namespace ppkop
