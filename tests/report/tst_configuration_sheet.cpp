// The configuration sheet: the PDF the window writes (read back with pdftotext and pdfinfo), its pages for
// any image, the title a parameter file gives it, the print preview, and a PDF that cannot be written.
#include "app/main_window.h"
#include "files/parameter_file.h"
#include "files/st_hash32.h"
#include "files/windows1251.h"
#include "modal_answerer.h"
#include "report/configuration_sheet.h"
#include "scoped_current_dir.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <cerrno>
#include <sys/mount.h>

using namespace ppkop;

namespace {

// A poppler tool's output for `pdf`; fails the test when the tool is missing (tools/deps.sh installs it).
QString poppler(const QString& tool, const QStringList& args) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        qWarning("%s is missing: install poppler-utils", qPrintable(tool));
        return {};
    }
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(tool), p.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString& pdf) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(poppler(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text in the order it was painted: an option's caption, then its value.
QString pdfText(const QString& pdf) {
    return poppler(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Answers the print preview by printing to `pdf` as the print dialog's "print to file" does, then
// closes it. The texts of the boxes the print shows go to `boxes`.
void printToFile(ModalAnswerer& answerer, const QString& pdf, QStringList* boxes) {
    answerer.inspectWith([pdf, boxes](QWidget* modal) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(modal);
        if (!preview) {
            return;
        }
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(pdf);
        {
            // This answerer's own look is running: a box needs one of its own.
            ModalAnswerer boxAnswerer;
            preview->findChild<QPrintPreviewWidget*>()->print();
            *boxes = boxAnswerer.texts();
        }
        preview->reject();
    });
}

} // namespace

class TestConfigurationSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void factorySheetAsPdf();
    void changedOptionsAreMarkedUnderTheFilesTitle();
    void variantZeroStillPrintsTheTransmissionPage();
    void anyImageTakesOneOrTwoPages();
    void previewPaintsTheSheet();
    void aPdfThatCannotBeWrittenIsReported();
    void printingToAFileWritesThePdf();
    void aSheetOnAFullDiskIsReportedAndTheOldFileKept_data();
    void aSheetOnAFullDiskIsReportedAndTheOldFileKept();
    void journalSealIsPrintedOnlyWhenGiven();

private:
    std::unique_ptr<ScopedCurrentDir> dir_;
};

// Through the menu and the save dialog: one page that holds the title, the version, every option the
// pages show with its value, the jumper fields and the image; nothing marked as changed.
void TestConfigurationSheet::factorySheetAsPdf() {
    TForm1 form;
    const QString path = dir_->filePath(QStringLiteral("sheet"));
    ModalAnswerer answerer;
    answerer.queueFile(path);
    form.Reports->mPdf->trigger();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("PdfDialog")});
    const QString pdf = path + QStringLiteral(".pdf"); // the default extension
    QVERIFY(QFile::exists(pdf));
    QCOMPARE(pdfPages(pdf), 1);
    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("Конфигурация ППКОП «Зельвар-4», «Кромис исп.3.00»")));
    QVERIFY(text.contains(QStringLiteral("версия 2.02")));
    QVERIFY(text.contains(QStringLiteral("A2 0F D1 93 D3 A6 01")));
    QVERIFY(!text.contains(QStringLiteral("Файл:")));
    const ConfigDescription d = describeConfiguration(factoryImage(), 1);
    const QString flat = text.simplified();
    int listed = 0;
    for (const OptionLine& line : d.options) {
        if (!line.visible) {
            continue;
        }
        ++listed;
        // Every run of white space made one space, so a caption wrapped over two lines reads as one.
        const QString entry = line.caption.simplified() + QLatin1Char(' ') + line.shownText().simplified();
        QVERIFY2(flat.contains(entry), qPrintable(entry));
    }
    QVERIFY(listed > 30);
    for (const QString& field : d.jumperFields) {
        QVERIFY2(text.contains(field), qPrintable(field));
    }
    // Only the legend carries the mark.
    QCOMPARE(text.count(QLatin1Char('*')), 1);
}

// A loaded file's title heads the sheet while the configuration is the file's, and its name follows;
// a changed option is marked. Once the configuration differs from the file, the default title is back.
void TestConfigurationSheet::changedOptionsAreMarkedUnderTheFilesTitle() {
    ImageBytes image = factoryImage();
    image[0] = 0xA0; // "Задержка на вход/выход": 60/120 c
    const QByteArray digested = encodeWindows1251(QStringLiteral("Объект №12, склад")).value() + "\r\n" +
                                QByteArray(reinterpret_cast<const char*>(image.data()), 7).toHex().toUpper() +
                                "\r\n";
    Block256 digest{};
    ComputeDigest(reinterpret_cast<const std::uint8_t*>(digested.constData()),
                  static_cast<std::int32_t>(digested.size()), digest.data());
    const QString path = dir_->filePath(QStringLiteral("object12.vqd"));
    writeFile(path, digested +
                        QByteArray(reinterpret_cast<const char*>(digest.data()), 32).toHex().toUpper() +
                        "\r\n");

    TForm1 form;
    QVERIFY(form.Files->loadImageFrom(path));
    const QString pdf = dir_->filePath(QStringLiteral("loaded.pdf"));
    QVERIFY(form.Reports->saveSheetAsPdfTo(pdf));
    QCOMPARE(pdfPages(pdf), 1);
    const QString text = pdfText(pdf);
    QVERIFY(text.startsWith(QStringLiteral("Объект №12, склад")));
    QVERIFY2(text.simplified().contains(QStringLiteral("Файл: ") + path), qPrintable(text.left(400)));
    QVERIFY(text.simplified().contains(QStringLiteral("* Задержка на вход/выход 60/120 c")));
    QCOMPARE(text.count(QLatin1Char('*')), 2); // the mark and the legend

    form.Editor->JumperFields[0]->setText(QStringLiteral("1011")); // typed: the factory setting again
    const QString edited = dir_->filePath(QStringLiteral("edited.pdf"));
    QVERIFY(form.Editor->ParseJumperFields());
    QVERIFY(form.Reports->saveSheetAsPdfTo(edited));
    const QString editedText = pdfText(edited);
    QVERIFY(editedText.startsWith(QStringLiteral("Конфигурация ППКОП")));
    QVERIFY(!editedText.contains(QStringLiteral("Файл:")));
    QCOMPARE(editedText.count(QLatin1Char('*')), 1);
}

void TestConfigurationSheet::variantZeroStillPrintsTheTransmissionPage() {
    TForm1 form;
    form.Link->DeviceVariant = 0;
    const QString pdf = dir_->filePath(QStringLiteral("v0.pdf"));
    QVERIFY(form.Reports->saveSheetAsPdfTo(pdf));
    const QString flat = pdfText(pdf).simplified();
    QVERIFY(flat.contains(QStringLiteral("Параметры СПИ")));
    QVERIFY(flat.contains(QStringLiteral("Прибор с вариантом прошивки 0 не принимает эти параметры")));
    QVERIFY(flat.contains(QStringLiteral("Без ВЧ уплотнения или ОРБИС-3")));
    QVERIFY(flat.contains(QStringLiteral("Вариант прошивки прибора: 0")));
}

// The layout on A4 for images that show the most and the fewest options: never more than two pages.
void TestConfigurationSheet::anyImageTakesOneOrTwoPages() {
    std::uint32_t seed = 12345;
    QList<ImageBytes> images = {ImageBytes{}, ImageBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                factoryImage()};
    for (int i = 0; i < 40; ++i) {
        ImageBytes img;
        for (auto& b : img) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
        images << img;
    }
    int most = 0;
    for (const ImageBytes& img : images) {
        for (int variant : {0, 1}) {
            QBuffer buffer;
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QPdfWriter writer(&buffer);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(12, 12, 12, 10), QPageLayout::Millimeter);
            ConfigurationSheet sheet;
            sheet.title = QStringLiteral("Проверка");
            sheet.madeAt = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
            sheet.version = QStringLiteral("2.02");
            sheet.description = describeConfiguration(img, variant);
            const int pages = paintConfigurationSheet(writer, sheet);
            QVERIFY(pages >= 1);
            most = std::max(most, pages);
        }
    }
    QVERIFY2(most <= 2, qPrintable(QString::number(most)));
}

void TestConfigurationSheet::previewPaintsTheSheet() {
    TForm1 form;
    ModalAnswerer answerer;
    int pages = -1;
    QString title;
    answerer.inspectWith([&](QWidget* modal) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(modal);
        if (!preview) {
            return;
        }
        title = preview->windowTitle();
        if (auto* widget = preview->findChild<QPrintPreviewWidget*>()) {
            pages = widget->pageCount();
        }
        preview->reject();
    });
    form.Reports->mPrint->trigger();
    QCOMPARE(title, QStringLiteral("Лист конфигурации: просмотр и печать"));
    QCOMPARE(pages, 1);
}

void TestConfigurationSheet::aPdfThatCannotBeWrittenIsReported() {
    TForm1 form;
    ModalAnswerer answerer;
    const QString pdf = dir_->filePath(QStringLiteral("no/such/folder/sheet.pdf"));
    QVERIFY(!form.Reports->saveSheetAsPdfTo(pdf));
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Ошибка")});
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Не удалось записать файл ") + pdf +
                                           QStringLiteral(": ") + qt_error_string(ENOENT)});
}

// "Печать" in the preview, with "print to file" chosen in the print dialog (set here on the dialog's
// printer): the sheet written to that file, or the failure shown.
void TestConfigurationSheet::printingToAFileWritesThePdf() {
    TForm1 form;
    ModalAnswerer answerer;
    const QString pdf = dir_->filePath(QStringLiteral("printed.pdf"));
    QStringList boxes;
    printToFile(answerer, pdf, &boxes);
    form.Reports->mPrint->trigger();
    QCOMPARE(boxes, QStringList());
    QCOMPARE(pdfPages(pdf), 1);
    QVERIFY(pdfText(pdf).contains(QStringLiteral("A2 0F D1 93 D3 A6 01")));
}

void TestConfigurationSheet::aSheetOnAFullDiskIsReportedAndTheOldFileKept_data() {
    QTest::addColumn<bool>("print"); // printing to a file, else the PDF command
    QTest::newRow("the PDF command") << false;
    QTest::newRow("printing to a file") << true;
}

// A full disk, as root sees it too: a tiny tmpfs filled to its last block. The sheet was painted
// straight into the file, which was left cut short with no word, the old contents gone.
void TestConfigurationSheet::aSheetOnAFullDiskIsReportedAndTheOldFileKept() {
    QFETCH(bool, print);
    const QByteArray mountPoint = QFile::encodeName(dir_->path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=40k,nr_inodes=64") != 0) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + qt_error_string(errno)));
    }
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    const QString pdf = dir_->filePath(QStringLiteral("sheet.pdf"));
    const QByteArray old = "%PDF-1.4 the sheet saved last week " + QByteArray(2000, 'x');
    writeFile(pdf, old);
    {
        QFile filler(dir_->filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(1024, 'f');
        while (filler.write(block) == block.size()) {
        }
    }

    TForm1 form;
    ModalAnswerer answerer;
    QStringList boxes;
    if (print) {
        printToFile(answerer, pdf, &boxes);
        form.Reports->mPrint->trigger();
    } else {
        QVERIFY(!form.Reports->saveSheetAsPdfTo(pdf));
        boxes = answerer.texts();
    }
    QCOMPARE(boxes, QStringList{QStringLiteral("Не удалось записать файл ") + pdf + QStringLiteral(": ") +
                                qt_error_string(ENOSPC)});
    QFile kept(pdf);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), old);
    QStringList left = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QCOMPARE(left, (QStringList{QStringLiteral("filler"), QStringLiteral("sheet.pdf")}));
}

// A site is current: the journal's latest seal sits under the header, and nowhere when none is given.
void TestConfigurationSheet::journalSealIsPrintedOnlyWhenGiven() {
    ConfigurationSheet sheet;
    sheet.title = QStringLiteral("Склад");
    sheet.madeAt = QDateTime(QDate(2026, 12, 16), QTime(22, 41));
    sheet.version = QStringLiteral("2.02");
    sheet.description = describeConfiguration(factoryImage(), 1);
    for (bool sealed : {true, false}) {
        sheet.journalSeal =
            sealed ? journalSealLine(QStringLiteral("Школа № 5"), QStringLiteral("17:3F9A-C27B-11D0"),
                                     QDateTime(QDate(2026, 12, 16), QTime(22, 40)))
                   : QString();
        const QString pdf =
            dir_->filePath(sealed ? QStringLiteral("sealed.pdf") : QStringLiteral("plain.pdf"));
        {
            QPdfWriter writer(pdf);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(12, 12, 12, 10), QPageLayout::Millimeter);
            QCOMPARE(paintConfigurationSheet(writer, sheet), 1);
        }
        const QString text = pdfText(pdf).simplified();
        QCOMPARE(text.contains(QStringLiteral("Пломба журнала объекта «Школа № 5»: 17:3F9A-C27B-11D0 от "
                                              "16.12.2026 22:40")),
                 sealed);
        QCOMPARE(text.contains(QStringLiteral("Пломба журнала")), sealed);
        QVERIFY(text.contains(QStringLiteral("A2 0F D1 93 D3 A6 01")));
    }
}

QTEST_MAIN(TestConfigurationSheet)
#include "tst_configuration_sheet.moc"
