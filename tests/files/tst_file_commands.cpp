// "Сохранить в файл" and "Загрузить из файла" through the main window's menu, with real files.
#include "app/main_window.h"
#include "files/parameter_file.h"
#include "modal_answerer.h"
#include "scoped_current_dir.h"
#include "without_windows1251.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace ppkop;

namespace {
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void saveThenLoad();
    void saveWithABadFieldAsksNothing();
    void refusedFilesChangeNothing_data();
    void refusedFilesChangeNothing();
    void cancelledDialogsDoNothing();
    void failedSaveIsReported();
    void saveWithoutTheConverterIsReported();

private:
    std::unique_ptr<ScopedCurrentDir> dir_;
};

void TestFileCommands::saveThenLoad() {
    TForm1 form;
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("saved")));
    const QString path = dir_->filePath(QStringLiteral("saved/site"));
    form.mDefaultClick();
    form.Editor->JumperFields[12]->setText(QStringLiteral("0000")); // byte 6 low nibble F
    ModalAnswerer answerer;
    answerer.queueFile(path);
    form.mSave->trigger();
    // The default extension is added; the file is the saved image's exact bytes.
    const QByteArray saved = fileBytes(path + QStringLiteral(".vqd"));
    QCOMPARE(saved.size(), 110);
    const ImageBytes edited{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x0F};
    QCOMPARE(form.Editor->Image, edited);
    QCOMPARE(saved, encodeParameterFile(edited).value());
    QCOMPARE(form.Files->OpenDialog1.directory().absolutePath(), dir_->filePath(QStringLiteral("saved")));

    // A fresh window loads it: image, views, menus and the save dialog's folder follow.
    TForm1 other;
    QVERIFY(!other.mSave->isEnabled());
    answerer.queueFile(path + QStringLiteral(".vqd"));
    other.mLoad->trigger();
    QCOMPARE(other.Editor->Image, edited);
    QCOMPARE(other.Editor->JumperFields[12]->text(), QStringLiteral("0000"));
    QVERIFY(TForm1::shown(other.Editor->Panel1));
    QVERIFY(TForm1::shown(other.PageControl1));
    QVERIFY(other.mSave->isEnabled());
    QVERIFY(!other.mWrite->isEnabled()); // no port open
    QCOMPARE(other.Files->SaveDialog1.directory().absolutePath(), dir_->filePath(QStringLiteral("saved")));
    QCOMPARE(answerer.titles(), (QStringList{QStringLiteral("Выбор файла для записи данных"),
                                             QStringLiteral("Выбор загружаемого файла")}));
}

void TestFileCommands::saveWithABadFieldAsksNothing() {
    TForm1 form;
    form.Editor->JumperFields[1]->setText(QStringLiteral("01"));
    ModalAnswerer answerer;
    answerer.queueFile(dir_->filePath(QStringLiteral("never.vqd")));
    form.Files->mSaveClick();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка в данных")});
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("never.vqd"))));
}

void TestFileCommands::refusedFilesChangeNothing_data() {
    QTest::addColumn<QByteArray>("content"); // null: a folder of that name, or a pipe with `pipe`
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<bool>("formatMessage");
    QByteArray changed = encodeParameterFile(ImageBytes{1, 2, 3, 4, 5, 6, 7}).value();
    changed[30] = changed[30] == '0' ? '1' : '0';
    QTest::newRow("a changed digit") << changed << false << true;
    QTest::newRow("empty") << QByteArray("") << false << true;
    QTest::newRow("a folder: cannot be read") << QByteArray() << false << false;
    // Without a writer: the window would wait for good.
    QTest::newRow("a pipe: cannot be read") << QByteArray() << true << false;
}

void TestFileCommands::refusedFilesChangeNothing() {
    QFETCH(QByteArray, content);
    QFETCH(bool, pipe);
    QFETCH(bool, formatMessage);
    const QString path = dir_->filePath(QStringLiteral("bad.vqd"));
    if (pipe) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (content.isNull()) {
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("bad.vqd")));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    TForm1 form;
    form.Editor->Image = ImageBytes{9, 9, 9, 9, 9, 9, 9};
    const QString saveFolder = form.Files->SaveDialog1.directory().absolutePath();
    ModalAnswerer answerer;
    QVERIFY(!form.Files->loadImageFrom(path));
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.titles().constFirst(), QStringLiteral("Ошибка"));
    if (formatMessage) {
        QCOMPARE(answerer.texts().constFirst(), QStringLiteral("Нарушен формат файла \n") + path);
    } else if (pipe) {
        QCOMPARE(answerer.texts().constFirst(), QStringLiteral("Это не обычный файл, а именованный канал."));
    } else {
        QVERIFY(!answerer.texts().constFirst().isEmpty());
    }
    QCOMPARE(form.Editor->Image, (ImageBytes{9, 9, 9, 9, 9, 9, 9}));
    QVERIFY(!form.mSave->isEnabled());
    QVERIFY(!TForm1::shown(form.PageControl1));
    QCOMPARE(form.Files->SaveDialog1.directory().absolutePath(), saveFolder);
}

void TestFileCommands::cancelledDialogsDoNothing() {
    TForm1 form;
    form.mDefaultClick();
    ModalAnswerer answerer; // cancels every file dialog
    form.Files->mSaveClick();
    form.Editor->Image = ImageBytes{};
    form.Files->mLoadClick();
    QCOMPARE(answerer.count(), 2);
    QCOMPARE(form.Editor->Image, ImageBytes{});
    QVERIFY(QDir(dir_->path()).entryList(QDir::Files).isEmpty());
}

void TestFileCommands::failedSaveIsReported() {
    // A folder where the file should go: the save fails for every user, root included.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("taken.vqd")));
    TForm1 form;
    const QString openFolder = form.Files->OpenDialog1.directory().absolutePath();
    ModalAnswerer answerer;
    QVERIFY(!form.Files->saveImageTo(dir_->filePath(QStringLiteral("taken.vqd"))));
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.titles().constFirst(), QStringLiteral("Ошибка"));
    QVERIFY(!answerer.texts().constFirst().isEmpty());
    QVERIFY(QFileInfo(dir_->filePath(QStringLiteral("taken.vqd"))).isDir());
    QCOMPARE(form.Files->OpenDialog1.directory().absolutePath(), openFolder);
}

void TestFileCommands::saveWithoutTheConverterIsReported() {
    const QString path = dir_->filePath(QStringLiteral("site.vqd"));
    const QByteArray old = encodeParameterFile(ImageBytes{1, 2, 3, 4, 5, 6, 7}).value();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    file.close();
    TForm1 form;
    form.mDefaultClick();
    const QString openFolder = form.Files->OpenDialog1.directory().absolutePath();

    const WithoutWindows1251 missing;
    ModalAnswerer answerer;
    QVERIFY(!form.Files->saveImageTo(path)); // the file as the save dialog returns it
    QCOMPARE(answerer.texts(),
             QStringList{QStringLiteral("Файл не записан: в системе нет преобразователя текста в кодировку "
                                        "Windows-1251.")});
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Ошибка")});
    QCOMPARE(fileBytes(path), old);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("site.vqd")});
    QCOMPARE(form.Files->OpenDialog1.directory().absolutePath(), openFolder); // not taken as a saved file
}

QTEST_MAIN(TestFileCommands)
#include "tst_file_commands.moc"
