// Comparing the editor's configuration with the factory settings, a parameter file and the panel's last
// report: the rows of the dialog against what the option pages show on either side, the file's
// failures reported exactly as the load reports them, a panel that never reported, and the commands
// refused while a read waits or a jumper field is bad.
#include "app/main_window.h"
#include "files/parameter_file.h"
#include "modal_answerer.h"
#include "ping_pong_panel.h"
#include "report/compare_dialog.h"
#include "scoped_current_dir.h"
#include "ui/radio_group.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

using namespace ppkop;

namespace {

// One dialog as the installer saw it: its summary, header and rows (page | option | here | there).
struct Shown {
    QString summary;
    QStringList header;
    QList<QStringList> rows;
    bool tableVisible = false;
};

// Reads every comparison dialog before the answerer closes it.
void watchComparisons(ModalAnswerer& answerer, QList<Shown>& shown) {
    answerer.inspectWith([&shown](QWidget* modal) {
        auto* dialog = qobject_cast<CompareDialog*>(modal);
        if (!dialog) {
            return;
        }
        Shown s;
        s.summary = dialog->Summary->text();
        s.tableVisible = dialog->Table->isVisibleTo(dialog);
        for (int c = 0; c < dialog->Table->columnCount(); ++c) {
            s.header << dialog->Table->horizontalHeaderItem(c)->text();
        }
        for (int r = 0; r < dialog->Table->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < dialog->Table->columnCount(); ++c) {
                row << dialog->Table->item(r, c)->text();
            }
            s.rows << row;
        }
        shown << s;
    });
}

const QStringList* findRow(const Shown& s, const QString& option) {
    for (const QStringList& row : s.rows) {
        if (row.at(1) == option) {
            return &row;
        }
    }
    return nullptr;
}

// What a radio group of the pages shows now.
QString shownItem(TForm1& form, const char* control) {
    auto* group = form.findChild<RadioGroup*>(QLatin1String(control));
    return group && group->itemIndex() >= 0 ? group->button(group->itemIndex())->text().simplified()
                                            : QString();
}

void showPage(TForm1& form, int page) {
    form.PageControl1->setCurrentIndex(page);
    form.Editor->CurrentPage = page;
    form.Editor->refreshCurrentPage();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const LinkImage PanelImage = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

} // namespace

class TestCompare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void withTheDefaults_data();
    void withTheDefaults();
    void withAFile();
    void aFileThatFailsIsReportedAsTheLoadReportsIt_data();
    void aFileThatFailsIsReportedAsTheLoadReportsIt();
    void withThePanel_data();
    void withThePanel();
    void aPanelThatNeverReportedIsNamed();
    void commandsRefused_data();
    void commandsRefused();

private:
    std::unique_ptr<ScopedCurrentDir> dir_;
};

// A change typed into the jumper view, seen on each page: the row names the page and the option and
// holds what the window shows for the configuration and for the factory settings.
void TestCompare::withTheDefaults_data() {
    QTest::addColumn<QStringList>("fields"); // field index, text, field index, text ...
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("here");
    QTest::newRow("equal") << QStringList() << 0 << QString() << QString() << QString();
    QTest::newRow("general page") << QStringList{QStringLiteral("0"), QStringLiteral("1111")} << 0
                                  << QStringLiteral("RadioGroup1") << QStringLiteral("Задержка на вход/выход")
                                  << QStringLiteral("60/120 c");
    QTest::newRow("transmission page")
        << QStringList{QStringLiteral("12"), QStringLiteral("1011"), QStringLiteral("13"),
                       QStringLiteral("1111")}
        << 1 << QStringLiteral("RadioGroup27") << QStringLiteral("Вариант СПИ") << QStringLiteral("ОРБИС-20");
    QTest::newRow("loops page") << QStringList{QStringLiteral("4"), QStringLiteral("1011")} << 2
                                << QStringLiteral("RadioGroup12") << QStringLiteral("Параметры ШС 1 / Тип")
                                << QStringLiteral("Пожарный дымовой");
}

void TestCompare::withTheDefaults() {
    QFETCH(QStringList, fields);
    QFETCH(int, page);
    QFETCH(QString, control);
    QFETCH(QString, option);
    QFETCH(QString, here);
    TForm1 form;
    form.mDefaultClick();
    showPage(form, page);
    const QString there = control.isEmpty() ? QString() : shownItem(form, qPrintable(control));
    QStringList fieldRows;
    for (int i = 0; i + 1 < fields.size(); i += 2) {
        const int field = fields.at(i).toInt();
        fieldRows << form.Editor->JumperFields[static_cast<std::size_t>(field)]->text();
        form.Editor->JumperFields[static_cast<std::size_t>(field)]->setText(fields.at(i + 1)); // typed
    }
    const ImageBytes before = form.Editor->Image;

    ModalAnswerer answerer;
    QList<Shown> shown;
    watchComparisons(answerer, shown);
    form.Reports->mCompareDefault->trigger();
    QCOMPARE(shown.size(), 1);
    const Shown& s = shown.constFirst();
    QCOMPARE(s.header, (QStringList{QStringLiteral("Страница"), QStringLiteral("Параметр"),
                                    QStringLiteral("Здесь"), QStringLiteral("По умолчанию")}));
    if (fields.isEmpty()) {
        QCOMPARE(s.summary, QStringLiteral("Конфигурации совпадают"));
        QVERIFY(!s.tableVisible);
        QVERIFY(s.rows.isEmpty());
        return;
    }
    QVERIFY(s.tableVisible);
    // The typed fields are the configuration compared, as for a save.
    QVERIFY(form.Editor->Image != before);
    const QStringList* row = findRow(s, option);
    QVERIFY2(row, qPrintable(option));
    QCOMPARE(row->at(0), form.PageControl1->tabText(page));
    QCOMPARE(row->at(2), here);
    QCOMPARE(row->at(3), there);
    // The window shows the same for the configuration compared.
    form.Editor->RefreshDisplay();
    QCOMPARE(shownItem(form, qPrintable(control)), here);
    // Every changed jumper field is a row of its own, after the options.
    for (int i = 0; i + 1 < fields.size(); i += 2) {
        const int field = fields.at(i).toInt();
        if (fields.at(i + 1) == fieldRows.at(i / 2)) {
            continue;
        }
        const QStringList* fieldRow = findRow(s, jumperFieldName(field));
        QVERIFY2(fieldRow, qPrintable(jumperFieldName(field)));
        QCOMPARE(fieldRow->at(0), QStringLiteral("Перемычки"));
        QCOMPARE(fieldRow->at(2), fields.at(i + 1));
        QCOMPARE(fieldRow->at(3), fieldRows.at(i / 2));
    }
    QCOMPARE(s.rows.constLast().at(0), QStringLiteral("Перемычки"));
}

// A file's configuration in the "В файле" column; the editor, the views and the menus stay as they were.
void TestCompare::withAFile() {
    const QString path = dir_->filePath(QStringLiteral("site.vqd"));
    ImageBytes fileImage = factoryImage();
    fileImage[0] = 0xA0; // "60/120 c"
    writeFile(path, encodeParameterFile(fileImage).value());

    TForm1 form;
    form.Editor->JumperFields[0]->setText(QStringLiteral("1011")); // the factory text, as at start-up
    const ImageBytes before = form.Editor->Image;
    ModalAnswerer answerer;
    QList<Shown> shown;
    watchComparisons(answerer, shown);
    answerer.queueFile(path);
    form.Reports->mCompareFile->trigger();
    QCOMPARE(answerer.titles().constFirst(), QStringLiteral("Выбор загружаемого файла"));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().header.at(3), QStringLiteral("В файле"));
    const QStringList* row = findRow(shown.constFirst(), QStringLiteral("Задержка на вход/выход"));
    QVERIFY(row);
    QCOMPARE(row->at(3), QStringLiteral("60/120 c"));
    QVERIFY(findRow(shown.constFirst(), jumperFieldName(0)));
    QCOMPARE(form.Editor->Image, before);
    QCOMPARE(form.Editor->JumperFields[0]->text(), QStringLiteral("1011"));
    QVERIFY(!TForm1::shown(form.PageControl1));
    QVERIFY(!form.mSave->isEnabled());
}

void TestCompare::aFileThatFailsIsReportedAsTheLoadReportsIt_data() {
    QTest::addColumn<QByteArray>("content");
    QByteArray changed = encodeParameterFile(ImageBytes{1, 2, 3, 4, 5, 6, 7}).value();
    changed[30] = changed[30] == '0' ? '1' : '0';
    QTest::newRow("a changed digit") << changed;
    QTest::newRow("empty") << QByteArray("");
}

void TestCompare::aFileThatFailsIsReportedAsTheLoadReportsIt() {
    QFETCH(QByteArray, content);
    const QString path = dir_->filePath(QStringLiteral("bad.vqd"));
    writeFile(path, content);
    TForm1 form;
    ModalAnswerer answerer;
    QList<Shown> shown;
    watchComparisons(answerer, shown);
    form.Files->loadImageFrom(path);
    const QStringList loadTexts = answerer.texts();
    const QStringList loadTitles = answerer.titles();
    QCOMPARE(loadTitles, QStringList{QStringLiteral("Ошибка")});
    answerer.clear();

    const QString saveFolder = form.Files->SaveDialog1.directory().absolutePath();
    const ImageBytes before = form.Editor->Image;
    answerer.queueFile(path);
    form.Reports->mCompareFile->trigger();
    QCOMPARE(answerer.texts().mid(1), loadTexts);
    QCOMPARE(answerer.titles().mid(1), loadTitles);
    QVERIFY(shown.isEmpty());
    QCOMPARE(form.Editor->Image, before);
    QCOMPARE(form.Files->SaveDialog1.directory().absolutePath(), saveFolder);
}

// The panel's report, taken by the link without a read. Variant 0 exchanges no byte 6: the panel's
// transmission-system settings are not compared.
void TestCompare::withThePanel_data() {
    QTest::addColumn<int>("variant");
    QTest::newRow("variant 1") << 1;
    QTest::newRow("variant 0") << 0;
}

void TestCompare::withThePanel() {
    QFETCH(int, variant);
    PingPongPanel rig(PingPongPanel::options(variant));
    rig.sim.panel().setImage(PanelImage);
    rig.form->Link->DeviceVariant = static_cast<std::uint8_t>(variant);
    QVERIFY(rig.start());
    QVERIFY(QTest::qWaitFor([&] { return rig.form->Link->DeviceImageReported; }));
    rig.form->Button4Click(); // what the link received last stays comparable

    ModalAnswerer answerer;
    QList<Shown> shown;
    watchComparisons(answerer, shown);
    rig.form->Reports->mCompareDevice->trigger();
    QCOMPARE(shown.size(), 1);
    const Shown& s = shown.constFirst();
    QCOMPARE(s.header.at(3), QStringLiteral("В приборе"));
    const QStringList* loop1 = findRow(s, jumperFieldName(4));
    QVERIFY(loop1);
    QCOMPARE(loop1->at(2), QStringLiteral("0111"));
    QCOMPARE(loop1->at(3), renderJumperField(PanelImage, 4));
    int transmissionRows = 0;
    for (const QStringList& row : s.rows) {
        transmissionRows += row.at(0) == QStringLiteral("Параметры СПИ") ||
                            row.at(1).contains(QStringLiteral("Параметры СПИ"));
    }
    QCOMPARE(transmissionRows > 0, variant == 1);
    QCOMPARE(rig.form->Editor->Image, factoryImage());
}

void TestCompare::aPanelThatNeverReportedIsNamed() {
    TForm1 form;
    ModalAnswerer answerer;
    QList<Shown> shown;
    watchComparisons(answerer, shown);
    form.Reports->mCompareDevice->trigger();
    QVERIFY(shown.isEmpty());
    QCOMPARE(answerer.count(), 1);
    QVERIFY(
        answerer.texts().constFirst().startsWith(QStringLiteral("Прибор ещё не передал свою конфигурацию")));
}

// Every command of the comparisons and of the sheet: refused while a read waits for the panel (no dialog,
// the status line says why), and, with a bad jumper field, stopped by the save's own report.
void TestCompare::commandsRefused_data() {
    QTest::addColumn<QString>("action");
    for (const char* a : {"mCompareDevice", "mCompareFile", "mCompareDefault", "mPrint", "mPdf"}) {
        QTest::newRow(a) << QString::fromLatin1(a);
    }
}

void TestCompare::commandsRefused() {
    QFETCH(QString, action);
    PingPongPanel rig(PingPongPanel::options());
    rig.silent = true;
    QVERIFY(rig.start());
    TForm1* form = rig.form.get();
    auto* command = form->findChild<QAction*>(action);
    QVERIFY(command);
    ModalAnswerer answerer;
    QString status;
    QTimer::singleShot(200, form, [&] {
        command->trigger();
        status = form->statusBar()->currentMessage();
        form->Button4->click();
    });
    form->mReadClick();
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(status, QStringLiteral("Дождитесь окончания обмена с прибором"));

    // A bad jumper field: the box a save shows, and nothing else.
    form->Editor->JumperFields[2]->setText(QStringLiteral("10x1"));
    answerer.queueFile(dir_->filePath(QStringLiteral("never.pdf")));
    command->trigger();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка в данных")});
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Ошибка")});
}

QTEST_MAIN(TestCompare)
#include "tst_compare.moc"
