// The main window: start-up with every kind of "options.bin", the port choice, the availability of
// commands through "Пуск" and "Стоп", the about box and the controls' accessible names.
#include "app/about_dialog.h"
#include "app/main_window.h"
#include "modal_answerer.h"
#include "pty_pair.h"
#include "scoped_current_dir.h"
#include "ui/mnemonics.h"
#include "ui/radio_group.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

using namespace ppkop;

namespace {

// Gives an empty array both for a file that cannot be opened and for one with no bytes, so a test
// that must tell these apart also asks QFile::exists.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Closes the file on return, so the bytes are on disk before the caller builds a form that reads
// them. A failed QVERIFY leaves only this helper: the test is marked as failed, but its caller
// runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The state of every command that "Пуск" and "Стоп" move, as one comparable line.
QString availability(const TForm1& f) {
    // The place in the list is the meaning of each digit: an entry added, dropped or moved here
    // must be matched in the column list below and in every expected string. The views and the
    // notice are asked through TForm1::shown because these tests never show the form itself, and
    // QWidget::isVisible is false for any child of a hidden window.
    auto on = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    return QStringList{on(f.Button1->isEnabled()),
                       on(f.Button4->isEnabled()),
                       on(f.Link->Timer1->isActive()),
                       on(TForm1::shown(f.Panel5)),
                       on(f.mWrite->isEnabled()),
                       on(f.mRead->isEnabled()),
                       on(f.mSave->isEnabled()),
                       on(TForm1::shown(f.PageControl1) || TForm1::shown(f.Editor->Panel1)),
                       on(f.Keys->Button3->isEnabled()),
                       on(f.Keys->Button5->isEnabled()),
                       on(f.Keys->RadioGroup19->isEnabled()),
                       on(f.mLoad->isEnabled()),
                       on(f.mDefault->isEnabled()),
                       on(f.N3->isEnabled()),
                       on(f.N6->isEnabled()),
                       on(f.Button2->isEnabled()),
                       on(f.Button8->isEnabled())}
        .join(QLatin1Char(' '));
}

// Columns, in order: Пуск, Стоп, Timer1, Panel5, Записать, Прочитать, Сохранить, either view,
// Ввести ключ, Стереть ключ, rights, Загрузить, По умолчанию, Выход, О программе, Переключить вид,
// Выключить подсказки.
const QString AtStartUp = QStringLiteral("1 0 0 1 0 0 0 0 0 0 0 1 1 1 1 1 1");
// Differs from AtStartUp in the fourth column alone: the notice in Panel5 goes away when the link
// is started and does not come back when it is stopped.
const QString AfterStop = QStringLiteral("1 0 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1");

} // namespace

// Every test builds its own TForm1 on the stack, after its files and port map are ready, because
// the constructor already reads the port setting. Nothing is carried from one test to the next in
// members; the directory held by dir_ is replaced each time.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and before each row of a data table. The tests count on a current
    // directory without "options.bin": the "no file" row expects none, and mkdir and mkfifo of
    // that name would fail if one were left over.
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    // Runs after a failed test too. The form is local to the test function, so it is destroyed
    // before the directory is given up.
    void cleanup() { dir_.reset(); }
    void windowAndMenus();
    // Qt Test pairs this with the next slot by the "_data" suffix and runs that slot once for each
    // row, with init() and cleanup() around each run.
    void startUpReadsThePortSetting_data();
    void startUpReadsThePortSetting();
    void choosingAPortRewritesTheSetting();
    void aSettingThatCannotBeWrittenIsReported();
    void aPipeNamedLikeTheSettingIsNoSetting();
    void startAndStopTheLink();
    void failedStartChangesNothing();
    void rightsSelectorFollowsTheUser();
    void aboutBox();
    void everyReachableControlHasAName();

private:
    // Held by pointer so that its life spans one test and not the whole test object.
    std::unique_ptr<ScopedCurrentDir> dir_;
};

// Checks what the constructor alone leaves behind: the form is never shown here, and no command is
// run before the last comparison.
void TestMainWindow::windowAndMenus() {
    TForm1 form;
    QCOMPARE(form.windowTitle(),
             QStringLiteral("Программа конфигурирования ППКОП \"Зельвар-4\" и \"Кромис исп. 3.00\""));
    QCOMPARE(form.size(), QSize(796, 591)); // the offscreen screen has 96 pixels per inch

    // One menu command as the user sees it: the caption in UTF-8 without its Alt letter, and the
    // main shortcut. An empty key means that the command must have none.
    struct Item {
        QAction* action;
        const char* text;
        QKeySequence key;
    };
    const Item items[] = {
        {form.mLoad, "Загрузить из файла", QKeySequence(Qt::Key_F3)},
        {form.mSave, "Сохранить в файл", QKeySequence(Qt::Key_F2)},
        {form.mDefault, "Параметры по умолчанию", QKeySequence()},
        {form.Reports->mCompareDevice, "Сравнить с прибором", QKeySequence(Qt::CTRL | Qt::Key_F5)},
        {form.Reports->mCompareFile, "Сравнить с файлом…", QKeySequence(Qt::CTRL | Qt::Key_F3)},
        {form.Reports->mCompareDefault, "Сравнить с параметрами по умолчанию", QKeySequence()},
        {form.Reports->mPrint, "Печать…", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {form.Reports->mPdf, "Сохранить в PDF…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {form.N3, "Выход", QKeySequence(Qt::CTRL | Qt::Key_F4)},
        {form.Editor->mUndo, "Отменить", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {form.Editor->mRedo, "Повторить", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {form.mWrite, "Записать в прибор", QKeySequence(Qt::Key_F4)},
        {form.mRead, "Прочитать из прибора", QKeySequence(Qt::Key_F5)},
        {form.N6, "О программе", QKeySequence()},
    };
    for (const Item& i : items) {
        // The Alt letter is taken out first, so the check holds whichever letter was marked in the
        // caption.
        QCOMPARE(withoutMnemonic(i.action->text()), QString::fromUtf8(i.text));
        // shortcut() gives only the first of an action's keys, which is why the second key of
        // mRedo is looked for separately below.
        QCOMPARE(i.action->shortcut(), i.key);
    }
    QCOMPARE(withoutMnemonic(form.mFile->title()), QStringLiteral("Файл"));
    QCOMPARE(withoutMnemonic(form.mDevice->title()), QStringLiteral("Прибор"));
    QCOMPARE(withoutMnemonic(form.mHelp->title()), QStringLiteral("Справка"));
    // "Правка" right after "Файл", with nothing to take back yet; Ctrl+Y makes again too.
    QCOMPARE(form.menuBar()->actions().at(1), form.Editor->mEdit->menuAction());
    QCOMPARE(withoutMnemonic(form.Editor->mEdit->title()), QStringLiteral("Правка"));
    QVERIFY(!form.Editor->mUndo->isEnabled() && !form.Editor->mRedo->isEnabled());
    QVERIFY(form.Editor->mRedo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
    // Load, save, defaults; the comparisons, print and PDF; the recent files; "Выход", each part after a
    // separator.
    QCOMPARE(form.mFile->actions().size(), 11);
    // Entries 0 to 2 are load, save and defaults, 4 to 6 the comparisons, print and PDF, 8 the
    // recent files and 10 the exit. With the separators at 3, 7 and 9 that makes the eleven
    // counted above.
    QVERIFY(form.mFile->actions().at(3)->isSeparator());
    QCOMPARE(form.mFile->actions().at(4), form.Reports->mCompare->menuAction());
    QCOMPARE(withoutMnemonic(form.Reports->mCompare->title()), QStringLiteral("Сравнить"));
    QVERIFY(form.mFile->actions().at(7)->isSeparator());
    QCOMPARE(form.mFile->actions().at(8), form.mRecent->menuAction());
    QCOMPARE(withoutMnemonic(form.mRecent->title()), QStringLiteral("Последние файлы"));
    QVERIFY(form.mFile->actions().at(9)->isSeparator());
    // No two commands share a shortcut, and the new ones explain themselves in the status line.
    QSet<QKeySequence> keys;
    // A queue of actions still to visit: each one that opens a menu adds that menu's actions at
    // the end, so submenus at any depth are reached without recursion. Separators and menu titles
    // without a key pass through and add nothing to the set.
    QList<QAction*> commands = form.menuBar()->actions();
    while (!commands.isEmpty()) {
        const QAction* a = commands.takeFirst();
        if (a->menu()) {
            commands += a->menu()->actions();
        }
        if (!a->shortcut().isEmpty()) {
            QVERIFY2(!keys.contains(a->shortcut()), qPrintable(a->shortcut().toString()));
            keys.insert(a->shortcut());
        }
    }
    for (const QAction* a :
         {form.Reports->mCompareDevice, form.Reports->mCompareFile, form.Reports->mCompareDefault, form.Reports->mPrint, form.Reports->mPdf}) {
        QVERIFY2(!a->statusTip().isEmpty(), qPrintable(a->text()));
    }

    QCOMPARE(form.PageControl1->count(), 4);
    const QStringList pages = {QStringLiteral("Общие и дополнительные параметры"),
                               QStringLiteral("Параметры СПИ"), QStringLiteral("Параметры ШС1..ШС4"),
                               QStringLiteral("Ввод электронных ключей")};
    // In the same order as the captions above. Checking caption and widget at each index catches a
    // page put under the wrong title as well as two pages swapped.
    const QWidget* sheets[] = {form.Editor->TabSheet1, form.Editor->TabSheet4, form.Editor->TabSheet2,
                               form.TabSheet3};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(form.PageControl1->tabText(i), pages[i]);
        QCOMPARE(form.PageControl1->widget(i), sheets[i]);
    }
    QCOMPARE(form.PageControl1->currentIndex(), 0);

    // The notice with its three red notes, word for word.
    const QStringList labels = [&] {
        // findChildren goes through all levels, so labels nested in inner containers of the notice
        // are collected too.
        QStringList l;
        for (const QLabel* label : form.Panel5->findChildren<QLabel*>()) {
            l << label->text();
        }
        return l;
    }();
    QVERIFY(labels.contains(
        QStringLiteral("Для связи с прибором выберите COM-порт, к которому подключен прибор, и "
                       "\"кликните\" по кнопке \"Пуск\"")));
    QVERIFY(labels.contains(
        QStringLiteral("Программа работает только с приборами,  микроконтроллеры которых имеют "
                       "маркировку \"v5\" или более.")));
    // The count catches a label added to the notice or dropped from it, which the two searches
    // above would let through.
    QCOMPARE(labels.size(), 4);

    // The item at index n shows the number n + 1, so index 0 is port 1 and index 255 is port 256.
    // Link->PortIndex and the settings file hold the index, not the number shown.
    QCOMPARE(form.ComboBox1->count(), 256);
    QCOMPARE(form.ComboBox1->itemText(0), QStringLiteral("1"));
    QCOMPARE(form.ComboBox1->itemText(255), QStringLiteral("256"));
    QCOMPARE(form.ComboBox1->toolTip(),
             QStringLiteral("Выбор номера COM-порта, к которому подключен прибор"));
    // In milliseconds.
    QCOMPARE(form.Link->Timer1->interval(), 20);
    QCOMPARE(form.Link->DeviceVariant, std::uint8_t(1));
    // The master entry at index 0 and then users 1 to 24, so the index of a user is the user's
    // number. The captions compared below are padded with spaces to 13 characters each.
    QCOMPARE(form.Keys->ComboBox2->count(), 25);
    QCOMPARE(form.Keys->ComboBox2->currentIndex(), 0);
    QCOMPARE(form.Keys->ComboBox2->itemText(0), QStringLiteral("\"Мастер\"     "));
    QCOMPARE(form.Keys->ComboBox2->itemText(1), QStringLiteral(" 1 (общий)   "));
    QCOMPARE(form.Keys->ComboBox2->itemText(9), QStringLiteral(" 9 (группа 1)"));
    QCOMPARE(form.Keys->ComboBox2->itemText(24), QStringLiteral("24 (группа 2)"));
    QCOMPARE(form.Keys->RadioGroup19->itemIndex(), 2);
    // The file dialogs start in the program's folder, not in the current directory.
    const QString programFolder = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    // Guards the three comparisons that follow: if both folders were the same, they would hold
    // even for dialogs that start in the current directory.
    QVERIFY(programFolder != QDir::currentPath());
    QCOMPARE(form.Files->OpenDialog1.directory().absolutePath(), programFolder);
    QCOMPARE(form.Files->SaveDialog1.directory().absolutePath(), programFolder);
    QCOMPARE(form.Keys->SaveDialog2.directory().absolutePath(), programFolder);
    // They are made when first opened, and open where start-up pointed them.
    QVERIFY(!form.Files->OpenDialog1.made() && !form.Files->SaveDialog1.made() &&
            !form.Keys->SaveDialog2.made());
    // dialog() is the call that makes the dialog, so it must come after the check that none is
    // made yet. That check also shows that asking for directory(), as done above, makes nothing.
    QCOMPARE(form.Files->OpenDialog1.dialog()->directory().absolutePath(), programFolder);
    QCOMPARE(form.Files->OpenDialog1.dialog()->objectName(), QStringLiteral("OpenDialog1"));
    QCOMPARE(form.Files->OpenDialog1.dialog()->fileMode(), QFileDialog::ExistingFile);
    QVERIFY(form.Files->OpenDialog1.made());
    QCOMPARE(availability(form), AtStartUp);
}

void TestMainWindow::startUpReadsThePortSetting_data() {
    // A null array, not merely an empty one, stands for a missing file; the test tells them apart
    // with isNull().
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("reported");
    QTest::newRow("no file") << QByteArray() << QStringLiteral("1") << false;
    // The file is a four-byte number with the lowest byte first, holding the index: FF 00 00 00 is
    // 255, which selects the item "256".
    QTest::newRow("FF 00 00 00") << QByteArray::fromHex("ff000000") << QStringLiteral("256") << false;
    // Here the number is 256, one past the last index. The form starts on port 1 and shows no
    // message.
    QTest::newRow("00 01 00 00 is 256") << QByteArray::fromHex("00010000") << QStringLiteral("1") << false;
    // Too short to hold the number: port 1 again, but this time with an error box.
    QTest::newRow("two bytes") << QByteArray::fromHex("0300") << QStringLiteral("1") << true;
}

void TestMainWindow::startUpReadsThePortSetting() {
    QFETCH(QByteArray, content);
    QFETCH(QString, selected);
    QFETCH(bool, reported);
    const QString path = QDir::current().filePath(QStringLiteral("options.bin"));
    // The file has to be in place before the form is built, since it is read during construction.
    if (!content.isNull()) {
        writeFile(path, content);
    }
    // Must exist before the form: in the reported case the error box comes up while the
    // constructor is still running.
    ModalAnswerer answerer;
    TForm1 form;
    QCOMPARE(form.ComboBox1->currentText(), selected);
    QCOMPARE(form.Link->PortIndex, selected.toUInt() - 1);
    QCOMPARE(answerer.count(), reported ? 1 : 0);
    if (reported) {
        QCOMPARE(answerer.titles().constFirst(), QStringLiteral("Ошибка"));
    }
    // Start-up ran to the end, and wrote nothing.
    QCOMPARE(form.Link->DeviceVariant, std::uint8_t(1));
    QCOMPARE(form.Keys->ComboBox2->currentIndex(), 0);
    // Start-up must neither create a missing file nor rewrite a faulty one, so both its presence
    // and its bytes are compared with what the test put there.
    QCOMPARE(QFile::exists(path), !content.isNull());
    QCOMPARE(fileBytes(path), content.isNull() ? QByteArray() : content);
}

void TestMainWindow::choosingAPortRewritesTheSetting() {
    PtyPair pty;
    PortMap ports;
    // Overrides go by the port number shown to the user, from 1, so this one belongs to PortIndex
    // 0, the port selected when there is no settings file.
    ports.setOverride(1, pty.slavePath());
    TForm1 form(ports);
    QVERIFY(form.PortDeviceLabel->text().contains(pty.slavePath()));
    form.Button1Click();
    QVERIFY(form.Link->portOpen());

    // The installer picks "3" with the keyboard.
    QTest::keyClick(form.ComboBox1, Qt::Key_Down);
    // Two steps down from index 0 reach index 2, the item "3".
    QTest::keyClick(form.ComboBox1, Qt::Key_Down);
    QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("3"));
    QCOMPARE(form.Link->PortIndex, 2u);
    // Index 2 in the same layout that start-up reads: four bytes, lowest first.
    QCOMPARE(fileBytes(QStringLiteral("options.bin")), QByteArray::fromHex("02000000"));
    QVERIFY(form.PortDeviceLabel->text().contains(QStringLiteral("/dev/ttyS2")));
    // The link stays on the port it was started on.
    QVERIFY(form.Link->portOpen());
    form.Link->Timer1->stop(); // the link would take the byte itself, at once
    // Written at the other end of the pseudo-terminal. Reading it back through the link proves
    // that the open port is still the first one and not the port just chosen.
    pty.write(QByteArray::fromHex("ff"));
    std::optional<std::uint8_t> got;
    // QTRY_VERIFY evaluates its expression again and again, and once more after it has become
    // true. Keeping a byte already received stops a later read from replacing it with an empty
    // result.
    QTRY_VERIFY((got = got ? got : form.Link->ReadPortByte()).has_value());
    QCOMPARE(*got, std::uint8_t(0xFF));
}

void TestMainWindow::aSettingThatCannotBeWrittenIsReported() {
    // A folder in the way of the file: the write fails for every user, root included.
    QVERIFY(QDir::current().mkdir(QStringLiteral("options.bin")));
    ModalAnswerer answerer;
    TForm1 form;
    QCOMPARE(answerer.count(), 1); // the unreadable setting at start-up
    // Forgets the start-up box, so that the count below is of the failed write alone.
    answerer.clear();
    form.ComboBox1->setFocus();
    // End goes straight to the last item, so the selection changes once and one box is expected.
    QTest::keyClick(form.ComboBox1, Qt::Key_End);
    QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("256"));
    QCOMPARE(answerer.count(), 1);
    QVERIFY(answerer.texts().constFirst().contains(QStringLiteral("options.bin")));
    QCOMPARE(answerer.titles().constFirst(), QStringLiteral("Ошибка"));
    QCOMPARE(form.Link->PortIndex, 255u); // kept for this run
}

// A pipe of that name has no writer: reading it, or writing it, would wait for good.
void TestMainWindow::aPipeNamedLikeTheSettingIsNoSetting() {
    QVERIFY(::mkfifo("options.bin", 0644) == 0);
    ModalAnswerer answerer;
    TForm1 form; // starts as without a settings file
    // Unlike the folder in the test above, a pipe is passed over in silence at start-up; only the
    // attempt to write is reported.
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("1"));
    QCOMPARE(form.Link->PortIndex, 0u);

    form.ComboBox1->setFocus();
    QTest::keyClick(form.ComboBox1, Qt::Key_Down);
    QCOMPARE(form.Link->PortIndex, 1u); // kept for this run
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Ошибка записи файла «options.bin»: Это не "
                                                          "обычный файл, а именованный канал.")});
    struct stat st {};
    // The pipe must still be there as a pipe: the refused write has not put an ordinary file in
    // its place.
    QVERIFY(::stat("options.bin", &st) == 0 && S_ISFIFO(st.st_mode));
}

void TestMainWindow::startAndStopTheLink() {
    PtyPair pty;
    PortMap ports;
    ports.setOverride(1, pty.slavePath());
    TForm1 form(ports);
    QCOMPARE(availability(form), AtStartUp);

    form.Button1->click();
    // The link runs: "Стоп", the timer, reading and both key buttons are on, and the notice is
    // gone. Writing stays off because no view is on show, and the rights stay off because the
    // master entry is selected.
    QCOMPARE(availability(form), QStringLiteral("0 1 1 0 0 1 0 0 1 1 0 1 1 1 1 1 1"));
    QVERIFY(form.Link->portOpen());

    form.Button4->click();
    QCOMPARE(availability(form), AfterStop);
    QVERIFY(!form.Link->portOpen());

    // With a configuration view on show, "Пуск" offers the write; "Стоп" hides the views and
    // takes back the save; the notice stays hidden.
    form.PageControl1->show();
    // Set by hand, because showing the view directly does not enable saving. Otherwise there would
    // be nothing for "Стоп" to take back.
    form.mSave->setEnabled(true);
    form.Button1->click();
    // Against the first start, columns 5, 7 and 8 have become 1: writing, saving and the view.
    QCOMPARE(availability(form), QStringLiteral("0 1 1 0 1 1 1 1 1 1 0 1 1 1 1 1 1"));
    form.Button4->click();
    QCOMPARE(availability(form), AfterStop);

    // Closing the window closes the port.
    form.Button1->click();
    QVERIFY(form.Link->portOpen());
    form.N3->trigger();
    // Checked while the form still exists, so it is the closing of the window that released the
    // port and not the destructor.
    QVERIFY(!form.Link->portOpen());
}

void TestMainWindow::failedStartChangesNothing() {
    PortMap ports;
    // A path where no device exists, so opening port 1 fails.
    ports.setOverride(1, QDir::current().filePath(QStringLiteral("no-such-tty")));
    TForm1 form(ports);
    ModalAnswerer answerer;
    form.Button1->click();
    // The message names the port by its number and not by the device path set above.
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Невозможно открыть COM1")});
    // The box has no title of its own: it shows the program's name, and the window keeps its caption.
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Программа конфигурирования ППКОП")});
    QCOMPARE(form.windowTitle(),
             QStringLiteral("Программа конфигурирования ППКОП \"Зельвар-4\" и \"Кромис исп. 3.00\""));
    // The notice is still on show and "Пуск" can be pressed again: the start-up state is changed
    // only once the port is open.
    QCOMPARE(availability(form), AtStartUp);
    QVERIFY(!form.Link->portOpen());
}

void TestMainWindow::rightsSelectorFollowsTheUser() {
    PtyPair pty;
    PortMap ports;
    ports.setOverride(1, pty.slavePath());
    TForm1 form(ports);
    // Selected before the link starts, so the start itself has to look at the current user. With
    // the master entry, index 0, the same start leaves the rights disabled, as startAndStopTheLink
    // shows.
    form.Keys->ComboBox2->setCurrentIndex(3);
    form.Button1->click();
    QVERIFY(form.Keys->RadioGroup19->isEnabled());
}

void TestMainWindow::aboutBox() {
    TForm1 form;
    TAboutDlg* about = form.aboutDialog();
    QCOMPARE(about->windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(about->size(), QSize(555, 348));
    const auto* memo = about->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QVERIFY(memo);
    QVERIFY(memo->isReadOnly());
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    // toPlainText() breaks only where the text itself does, so the count does not depend on how
    // the box wraps its lines.
    QCOMPARE(lines.size(), 12);
    QCOMPARE(
        lines.at(3),
        QStringLiteral("   - в виде набора перемычек (как при автономном программировании прибора);   "));
    QCOMPARE(lines.at(11), QStringLiteral("пользователей."));
    QStringList labels;
    for (const QLabel* l : about->findChildren<QLabel*>()) {
        labels << l->text();
    }
    // findChildren returns siblings in the order they were added to their parent, so this
    // comparison fixes the order of the labels and their number as well as their words.
    QCOMPARE(labels, (QStringList{QStringLiteral("Программа конфигурирования "),
                                  QStringLiteral("ППКОП \"Зельвар-4\", \"Кромис исп.3.00\" (Тиверин)"),
                                  QStringLiteral("версия ПО: 2.02"),
                                  QStringLiteral("Операционные системы: Windows 95, 98, XP, 2000")}));

    // "О программе" shows it modally; its OK closes it.
    ModalAnswerer answerer;
    // Returns only after the box has been closed, which is why the answerer is set up before it.
    form.N6->trigger();
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("О программе")});
    QVERIFY(!about->isVisible());
}

void TestMainWindow::everyReachableControlHasAName() {
    TForm1 form;
    form.PageControl1->show();
    form.Editor->Panel1->show();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QStringList unnamed;
    const auto widgets = form.findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Such a widget cannot take the focus, so it needs no name here. A dialog that is a child
        // of the form is passed over itself, but the controls inside it are still visited, since
        // the list holds descendants at all levels.
        if (w->focusPolicy() == Qt::NoFocus || w->isWindow()) {
            continue;
        }
        // Qt keeps and frees this interface, so it must not be deleted here. It may be null, and
        // the widget then counts as unnamed.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty()) {
            // The class name stands in where there is no object name, so that the failure message
            // still points at something.
            unnamed << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                  : w->objectName());
        }
    }
    // Checked once after the loop, so one run lists all the unnamed controls.
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

// Supplies main() with a QApplication. The include after it is needed because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
