// "Сохранить в файл" and "Загрузить из файла" through the main window's menu, with real files; the
// other ways a file reaches the window: "Последние файлы", the command line, a drop.
#include "app/command_line.h"
#include "app/main_window.h"
#include "file_drag.h"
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
#include <QMenu>
#include <QSettings>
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

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

ImageBytes imageNumber(int n) {
    return ImageBytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, static_cast<std::uint8_t>(n)};
}

// A parameter file damaged by hand: one digit of its image changed, the digest left as it was.
QByteArray damagedFile() {
    QByteArray bytes = encodeParameterFile(imageNumber(0)).value();
    bytes[30] = bytes[30] == '0' ? '1' : '0';
    return bytes;
}

// The files "Последние файлы" offers, top first.
QStringList recentShown(const TForm1& form) {
    QStringList paths;
    const auto items = form.mRecent->actions();
    for (const QAction* item : items) {
        if (item->isVisible()) {
            paths << item->data().toString();
        }
    }
    return paths;
}

void chooseRecent(const TForm1& form, const QString& path) {
    const auto items = form.mRecent->actions();
    for (QAction* item : items) {
        if (item->isVisible() && item->data().toString() == path) {
            item->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("not among the recent files: ") + path));
}

} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The recent files stay inside the test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    }
    void init() {
        QSettings(QStringLiteral("ppkop-config"), QStringLiteral("ppkop-config")).clear();
        dir_ = std::make_unique<ScopedCurrentDir>();
    }
    void cleanup() { dir_.reset(); }
    void saveThenLoad();
    void saveWithABadFieldAsksNothing();
    void refusedFilesChangeNothing_data();
    void refusedFilesChangeNothing();
    void cancelledDialogsDoNothing();
    void failedSaveIsReported();
    void saveWithoutTheConverterIsReported();
    void recentFiles();
    void recentFileGoneOrRefused();
    void fileOnTheCommandLine_data();
    void fileOnTheCommandLine();
    void droppedFile_data();
    void droppedFile();
    void dragsOfferedADrop_data();
    void dragsOfferedADrop();

private:
    QTemporaryDir settingsDir_;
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

// "Последние файлы": the files loaded and saved, newest first, each once whatever name it was opened by,
// eight at most; a failed save is not one; the next run finds them.
void TestFileCommands::recentFiles() {
    QStringList files;
    for (int i = 0; i < 10; ++i) {
        files << dir_->filePath(QStringLiteral("site %1.vqd").arg(i));
        QVERIFY(writeFile(files.last(), encodeParameterFile(imageNumber(i)).value()));
    }
    {
        TForm1 form;
        QVERIFY(recentShown(form).isEmpty());
        QVERIFY(!form.mRecent->menuAction()->isEnabled());
        ModalAnswerer answerer; // answers the box of the failed save
        for (int i = 0; i < 9; ++i) {
            QVERIFY(form.Files->loadImageFrom(files.at(i)));
        }
        QVERIFY(form.Files->saveImageTo(files.at(9)));
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("taken.vqd")));
        QVERIFY(!form.Files->saveImageTo(dir_->filePath(QStringLiteral("taken.vqd"))));
        QCOMPARE(answerer.count(), 1);
        QVERIFY(form.mRecent->menuAction()->isEnabled());
        QCOMPARE(recentShown(form), (QStringList{files[9], files[8], files[7], files[6], files[5], files[4],
                                                 files[3], files[2]}));

        // Opened again by a relative name: the same file moves to the top.
        QVERIFY(form.Files->loadImageFrom(QStringLiteral("site 4.vqd")));
        QCOMPARE(recentShown(form), (QStringList{files[4], files[9], files[8], files[7], files[6], files[5],
                                                 files[3], files[2]}));
        const QAction* top = form.mRecent->actions().constFirst();
        QCOMPARE(top->text(), QStringLiteral("&1 site 4.vqd"));
        QCOMPARE(top->toolTip(), files[4]);
        QCOMPARE(top->statusTip(), files[4]);

        // An item loads its file as the load does.
        chooseRecent(form, files[2]);
        QCOMPARE(form.Editor->Image, imageNumber(2));
        QVERIFY(TForm1::shown(form.PageControl1));
        QCOMPARE(recentShown(form).constFirst(), files[2]);
        QCOMPARE(answerer.count(), 1);
    }
    TForm1 nextRun;
    QCOMPARE(recentShown(nextRun),
             (QStringList{files[2], files[4], files[9], files[8], files[7], files[6], files[5], files[3]}));
    QVERIFY(nextRun.mRecent->menuAction()->isEnabled());
}

// A recent file that has gone is taken off the list with a box saying so; one that is there but refused
// gets the load's own box and stays. Neither changes the image.
void TestFileCommands::recentFileGoneOrRefused() {
    const QString gone = dir_->filePath(QStringLiteral("gone.vqd"));
    const QString damaged = dir_->filePath(QStringLiteral("damaged.vqd"));
    QVERIFY(writeFile(gone, encodeParameterFile(imageNumber(1)).value()));
    QVERIFY(writeFile(damaged, encodeParameterFile(imageNumber(2)).value()));
    TForm1 form;
    QVERIFY(form.Files->loadImageFrom(gone));
    QVERIFY(form.Files->loadImageFrom(damaged));
    form.Editor->Image = imageNumber(9);
    QVERIFY(QFile::remove(gone));
    QVERIFY(writeFile(damaged, damagedFile()));

    ModalAnswerer answerer;
    chooseRecent(form, damaged);
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Нарушен формат файла \n") + damaged});
    QCOMPARE(recentShown(form), (QStringList{damaged, gone}));

    answerer.clear();
    chooseRecent(form, gone);
    QCOMPARE(
        answerer.texts(),
        QStringList{QStringLiteral("Файл «%1» не найден и убран из списка последних файлов.").arg(gone)});
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Ошибка")});
    QCOMPARE(recentShown(form), QStringList{damaged});
    QCOMPARE(TForm1().mRecent->actions().constFirst()->data().toString(), damaged); // kept so
    QCOMPARE(form.Editor->Image, imageNumber(9));

    // The last one gone: the submenu has nothing to offer.
    QVERIFY(QFile::remove(damaged));
    answerer.clear();
    chooseRecent(form, damaged);
    QCOMPARE(answerer.count(), 1);
    QVERIFY(recentShown(form).isEmpty());
    QVERIFY(!form.mRecent->menuAction()->isEnabled());
}

// A file named on the command line is loaded once the window is up, with --book too; a damaged one gets
// the load's box and the window stays up as it was.
void TestFileCommands::fileOnTheCommandLine_data() {
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("book");
    QTest::newRow("a parameter file") << false << false;
    QTest::newRow("a parameter file, with --book") << false << true;
    QTest::newRow("a damaged file") << true << false;
}

void TestFileCommands::fileOnTheCommandLine() {
    QFETCH(bool, damaged);
    QFETCH(bool, book);
    const QString path = dir_->filePath(QStringLiteral("site.vqd"));
    QVERIFY(writeFile(path, damaged ? damagedFile() : encodeParameterFile(imageNumber(5)).value()));
    QStringList args{QStringLiteral("ppkop-config"), path};
    if (book) {
        args << QStringLiteral("--book") << dir_->filePath(QStringLiteral("book.sqlite"));
    }
    const StartOptions options = parseCommandLine(args);
    QVERIFY2(options.error.isEmpty(), qPrintable(options.error));

    TForm1 form;
    const ImageBytes before = form.Editor->Image;
    ModalAnswerer answerer;
    startWindow(form, options);
    QVERIFY(form.isVisible());
    if (damaged) {
        QTRY_COMPARE(answerer.count(), 1);
        QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Нарушен формат файла \n") + path});
        QCOMPARE(form.Editor->Image, before);
        QVERIFY(!TForm1::shown(form.PageControl1));
        QVERIFY(form.isVisible());
    } else {
        QTRY_COMPARE(form.Editor->Image, imageNumber(5));
        QVERIFY(TForm1::shown(form.PageControl1));
        QVERIFY(TForm1::shown(form.Editor->Panel1));
        QVERIFY(form.mSave->isEnabled());
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(recentShown(form), QStringList{path});
    }
}

// A file dropped on the window is loaded as the load does: a damaged one, or one that is no parameter
// file at all, gets the load's box and changes nothing.
void TestFileCommands::droppedFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loads");
    QTest::newRow("a parameter file")
        << QStringLiteral("site.vqd") << encodeParameterFile(imageNumber(3)).value() << true;
    QTest::newRow("a damaged file") << QStringLiteral("site.vqd") << damagedFile() << false;
    QTest::newRow("a picture") << QStringLiteral("photo.png")
                               << QByteArray::fromHex(
                                      "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489")
                               << false;
    QTest::newRow("a text") << QStringLiteral("keys.txt") << QByteArray("Список ключей\r\nИванов\r\n")
                            << false;
}

void TestFileCommands::droppedFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    const QString path = dir_->filePath(name);
    QVERIFY(writeFile(path, content));
    TForm1 form;
    form.Editor->Image = imageNumber(9);
    ModalAnswerer answerer;
    const auto data = dragOf({QUrl::fromLocalFile(path)});
    QCOMPARE(dragAndDrop(form, data.get()), std::make_pair(true, true));
    if (loads) {
        QTRY_COMPARE(form.Editor->Image, imageNumber(3));
        QVERIFY(TForm1::shown(form.PageControl1));
        QVERIFY(form.mSave->isEnabled());
        QCOMPARE(answerer.count(), 0);
    } else {
        QTRY_COMPARE(answerer.count(), 1);
        QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Нарушен формат файла \n") + path});
        QCOMPARE(form.Editor->Image, imageNumber(9));
        QVERIFY(!TForm1::shown(form.PageControl1));
        QVERIFY(!form.mSave->isEnabled());
    }
}

// Only a drag of exactly one local file is offered a drop; anything else is neither taken on entering
// nor dropped.
void TestFileCommands::dragsOfferedADrop_data() {
    QTest::addColumn<QStringList>("files"); // parameter files in the test's folder, dragged as local files
    QTest::addColumn<QString>("address");   // or this address
    QTest::addColumn<bool>("asText");       // or the first file's name as text only
    QTest::addColumn<bool>("offered");
    const QStringList one{QStringLiteral("a.vqd")};
    QTest::newRow("one local file") << one << QString() << false << true;
    QTest::newRow("two local files") << QStringList{QStringLiteral("a.vqd"), QStringLiteral("b.vqd")}
                                     << QString() << false << false;
    QTest::newRow("a web address") << QStringList{} << QStringLiteral("https://example.org/a.vqd") << false
                                   << false;
    QTest::newRow("a file's name as text") << one << QString() << true << false;
}

void TestFileCommands::dragsOfferedADrop() {
    QFETCH(QStringList, files);
    QFETCH(QString, address);
    QFETCH(bool, asText);
    QFETCH(bool, offered);
    QList<QUrl> urls;
    for (const QString& name : files) {
        QVERIFY(writeFile(dir_->filePath(name), encodeParameterFile(imageNumber(4)).value()));
        urls << QUrl::fromLocalFile(dir_->filePath(name));
    }
    if (!address.isEmpty()) {
        urls << QUrl(address);
    }
    TForm1 form;
    form.Editor->Image = imageNumber(9);
    ModalAnswerer answerer;
    const auto data = asText ? dragOf({}, urls.constFirst().toLocalFile()) : dragOf(urls);
    QCOMPARE(dragAndDrop(form, data.get()), std::make_pair(offered, offered));
    if (offered) {
        QTRY_COMPARE(form.Editor->Image, imageNumber(4));
    } else {
        QCoreApplication::processEvents(); // runs a load that a drop would have started
        QCOMPARE(form.Editor->Image, imageNumber(9));
    }
    QCOMPARE(answerer.count(), 0);
}

QTEST_MAIN(TestFileCommands)
#include "tst_file_commands.moc"
