// The key page of the main window without a panel: the user list and its selectors, the start,
// confirmation, cancellation and locking of key operations (the link's tick is stood in for by calling
// KeyStatusStep with the panel's status bytes), and the export of the list.
#include "app/main_window.h"
#include "modal_answerer.h"
#include "scoped_current_dir.h"
#include "ui/radio_group.h"
#include "without_windows1251.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTest>

using namespace ppkop;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a check against
// expected contents fails in both cases instead of crashing.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A list exported earlier, which a failed or declined export must leave as it is.
bool writeOldList(const QString& path) {
    // WriteOnly truncates whatever was there. The write must report all 14 bytes, 12 letters and
    // spaces plus CR LF, and flush() brings a failed write to light here, before the caller
    // compares the file with this text.
    QFile old(path);
    return old.open(QIODevice::WriteOnly) && old.write("the old list\r\n") == 14 && old.flush();
}

// This is not the opposite of menusDisabled: with one menu on and two off, both functions return
// false. Each test therefore asks for the exact state it needs, and a half-switched menu bar fails
// either way.
bool menusEnabled(const TForm1& f) {
    return f.mFile->menuAction()->isEnabled() && f.mDevice->menuAction()->isEnabled() &&
           f.mHelp->menuAction()->isEnabled();
}
bool menusDisabled(const TForm1& f) {
    return !f.mFile->menuAction()->isEnabled() && !f.mDevice->menuAction()->isEnabled() &&
           !f.mHelp->menuAction()->isEnabled();
}

// The installer picks a user in the drop-down list.
void chooseUser(TForm1& f, int user) {
    // setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice made by the
    // user, so the signal is emitted by hand. Without it the page's reaction to a picked user
    // would not run.
    f.Keys->ComboBox2->setCurrentIndex(user);
    Q_EMIT f.Keys->ComboBox2->activated(user);
}

void clickLine(TForm1& f, int line) {
    QListWidget* list = f.Keys->ListBox1;
    // visualItemRect() is in viewport coordinates, and a line scrolled out of view has no point
    // there to click, so the line is brought into view first. The click goes to the viewport
    // because that is the child widget which receives the list's mouse events.
    list->scrollToItem(list->item(line));
    const QRect r = list->visualItemRect(list->item(line));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

class TestKeyPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each test function and each data row, so every run
    // gets its own directory. Tests that count the files left in it depend on this.
    void init() { dir_ = std::make_unique<ScopedCurrentDir>(); }
    void cleanup() { dir_.reset(); }
    void startUpShowsAnEmptyList();
    void selectorsShowTheRecord();
    void listClicksSelectUserAndRights();
    void enrolBothKeysOfAUser();
    void cancelAfterTheFirstKeyRecordsNothing();
    void eraseAsksFirst();
    void rightsChosenByAnAssistiveTool();
    void menusAndShortcutsAreOffDuringAnOperation();
    void exportWritesTheList();
    void failedExportKeepsTheOldFile();
    void exportWithoutTheConverterIsReported();
    void exportAsksAboutCharactersTheFileCannotKeep_data();
    void exportAsksAboutCharactersTheFileCannotKeep();
    void lineBreaksEnterAsSpaces_data();
    void lineBreaksEnterAsSpaces();

private:
    // Held by pointer so that init() can create the directory anew for each run and cleanup() can
    // release it, also after a failed check.
    std::unique_ptr<ScopedCurrentDir> dir_;
};

void TestKeyPage::startUpShowsAnEmptyList() {
    TForm1 form;
    // One line for the master and two for each of 24 users: 1 + 2 * 24 = 49.
    QCOMPARE(form.Keys->ListBox1->count(), 49);
    QCOMPARE(form.Keys->ListBox1->item(0)->text(), QStringLiteral("\"Мастер\"                 -> -"));
    QCOMPARE(form.Keys->ListBox1->item(1)->text(), QStringLiteral(" 1 (общий)    Постановка -> -"));
    QCOMPARE(form.Keys->ListBox1->currentRow(), -1);
    // In the list's font the arrows of all lines stand in one column.
    const QFontMetrics metrics(form.Keys->ListBox1->font());
    const int arrowAt = metrics.horizontalAdvance(form.Keys->ListBox1->item(0)->text().left(25));
    for (int i = 1; i < 49; ++i) {
        QCOMPARE(metrics.horizontalAdvance(form.Keys->ListBox1->item(i)->text().left(25)), arrowAt);
    }
    QCOMPARE(form.Keys->ListBox1->sizeHintForRow(0), 14);
    QVERIFY(!form.Keys->RadioGroup19->isEnabled());
    QCOMPARE(form.Keys->RadioGroup19->itemIndex(), 2);
    QVERIFY(form.Keys->Edit15->text().isEmpty());
    QVERIFY(form.Keys->Edit16->text().isEmpty());
    QVERIFY(form.Keys->Button9->isEnabled());
    QVERIFY(form.Keys->Button10->isEnabled());
    // The dialog starts in the program's own folder, not in the process's current directory.
    QCOMPARE(form.Keys->SaveDialog2.directory().absolutePath(),
             QDir(QCoreApplication::applicationDirPath()).absolutePath());
    QCOMPARE(form.Keys->SaveDialog2.dialog()->windowTitle(),
             QStringLiteral("Укажите файл для вывода списка пользователей"));
    QCOMPARE(form.Keys->SaveDialog2.dialog()->defaultSuffix(), QStringLiteral("txt"));
    // The dialog itself stays silent about an existing file; exportWritesTheList relies on this
    // when it replaces one with no question.
    QVERIFY(form.Keys->SaveDialog2.dialog()->testOption(QFileDialog::DontConfirmOverwrite));
    // findChild() looks below TabSheet3 by object name, so this fixes both the names and the page
    // that holds the controls. The name is passed on as the message to show which one is lacking.
    for (const char* name : {"Label7", "Label18", "Label19", "Label20", "Edit15", "Edit16", "ListBox1",
                             "Button9", "Button10", "ComboBox2", "RadioGroup19"}) {
        QVERIFY2(form.TabSheet3->findChild<QWidget*>(QLatin1String(name)), name);
    }
}

void TestKeyPage::selectorsShowTheRecord() {
    TForm1 form;
    // Records written straight into Users do not reach the list by themselves, so RenderUserList()
    // has to follow. The fields are the arming flag, the disarming flag, the arming text and the
    // disarming text.
    form.Keys->Users[0] = {1, 0, QStringLiteral("Главный"), {}};
    form.Keys->Users[4] = {1, 1, QStringLiteral("Иванов"), QStringLiteral("Петров")};
    form.Keys->RenderUserList();
    // The result panel is put up by hand so that its disappearance after a choice can be seen.
    form.Keys->Panel4->show();

    chooseUser(form, 4);
    QVERIFY(form.Keys->RadioGroup19->isEnabled());
    QVERIFY(!TForm1::shown(form.Keys->Panel4));
    // With both rights chosen, two different texts are joined by a slash, and the selection goes
    // to the arming line: 2 * 4 - 1 = 7.
    QCOMPARE(form.Keys->Edit15->text(), QStringLiteral("Иванов / Петров"));
    QCOMPARE(form.Keys->ListBox1->currentRow(), 7);

    // A text typed before is replaced when the rights change.
    form.Keys->Panel4->show();
    form.Keys->Edit15->setText(QStringLiteral("набрано"));
    form.Keys->RadioGroup19->button(1)->click();
    QVERIFY(!TForm1::shown(form.Keys->Panel4));
    QCOMPARE(form.Keys->Edit15->text(), QStringLiteral("Петров"));
    QCOMPARE(form.Keys->ListBox1->currentRow(), 8);

    chooseUser(form, 0);
    // The master has one key and one line, so there is no right to choose for it.
    QVERIFY(!form.Keys->RadioGroup19->isEnabled());
    QCOMPARE(form.Keys->Edit15->text(), QStringLiteral("Главный"));
    QCOMPARE(form.Keys->ListBox1->currentRow(), 0);

    // Clearing the record: every line back to "-", nothing selected, no question asked.
    ModalAnswerer answerer;
    form.Keys->Button9->click();
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(form.Keys->Users, UserTable{});
    QCOMPARE(form.Keys->ListBox1->count(), 49);
    for (int i = 0; i < 49; ++i) {
        QVERIFY(form.Keys->ListBox1->item(i)->text().endsWith(QStringLiteral("-> -")));
    }
    QCOMPARE(form.Keys->ListBox1->currentRow(), -1);
}

// Clicking a line has to set the user, the rights and the text together. The cases run in order on
// one form, and the master's case depends on the one before it, so they cannot be reordered
// freely.
void TestKeyPage::listClicksSelectUserAndRights() {
    TForm1 form;
    form.Keys->Users[0] = {1, 0, QStringLiteral("Главный"), {}};
    form.Keys->Users[2] = {1, 1, QStringLiteral("Сидоров"), QStringLiteral("Сидоров")};
    form.Keys->Users[3] = {1, 0, QStringLiteral("Иванов"), {}};
    form.Keys->RenderUserList();
    form.PageControl1->show();
    // Mouse clicks need real geometry, so the list's page has to be the current one and the window
    // exposed before the first click.
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    struct Case {
        int line, user, rights, selected;
        bool rightsEnabled;
        const char* text;
    };
    const Case cases[] = {
        {4, 2, 2, 3, true, "Сидоров"}, // equal texts: rights 2, selection on the arming line
        {6, 3, 1, 6, true, ""},        // a disarming line without a key
        {5, 3, 0, 5, true, "Иванов"},
        {0, 0, 0, 0, false, "Главный"}, // the master keeps the rights as they were
        {48, 24, 1, 48, true, ""},
    };
    for (const Case& c : cases) {
        // The panel and the typed text are put back before every click, so a case cannot pass on
        // what the previous one left behind.
        form.Keys->Panel4->show();
        form.Keys->Edit15->setText(QStringLiteral("набрано"));
        clickLine(form, c.line);
        QCOMPARE(form.Keys->ComboBox2->currentIndex(), c.user);
        QCOMPARE(form.Keys->RadioGroup19->itemIndex(), c.rights);
        QCOMPARE(form.Keys->ListBox1->currentRow(), c.selected);
        QCOMPARE(form.Keys->RadioGroup19->isEnabled(), c.rightsEnabled);
        QCOMPARE(form.Keys->Edit15->text(), QString::fromUtf8(c.text));
        QVERIFY(!TForm1::shown(form.Keys->Panel4));
    }
    // The keyboard moves the selection as a click does.
    form.Keys->ListBox1->setFocus();
    form.Keys->ListBox1->setCurrentRow(47);
    QTest::keyClick(form.Keys->ListBox1, Qt::Key_Down);
    QCOMPARE(form.Keys->ComboBox2->currentIndex(), 24);
    QCOMPARE(form.Keys->RadioGroup19->itemIndex(), 1);
}

// An enrolment with both rights is two commands in a row, and the record is written only after the
// second confirmation. The last user is taken to exercise the upper end of the positions, 48 and
// 49.
void TestKeyPage::enrolBothKeysOfAUser() {
    TForm1 form;
    form.Keys->Button3->setEnabled(true); // as "Пуск" leaves it
    chooseUser(form, 24);
    QCOMPARE(form.Keys->RadioGroup19->itemIndex(), 2);
    form.Keys->Edit15->setText(QStringLiteral("кв. 7"));
    // Any value but zero will do here; it makes the reset to 0 at the start of the operation
    // visible below.
    form.Link->LinkWatchTicks = 57;
    form.Keys->Button3->click();

    // The form is never shown in this test, so isVisible() would be false for every child.
    // TForm1::shown() gives the panel's own state, which makes the check possible without a
    // window.
    QVERIFY(TForm1::shown(form.Keys->Panel3));
    QCOMPARE(form.Keys->Panel3Caption->text(), QStringLiteral("Поднесите ключ к считывателю"));
    QCOMPARE(form.Link->KeyOp, std::uint8_t(0xAF)); // the panel is sent 0xB0
    QVERIFY(!form.Keys->ComboBox2->isEnabled() && !form.Keys->RadioGroup19->isEnabled());
    QVERIFY(!form.Keys->Button3->isEnabled() && !form.Keys->Button5->isEnabled());
    QVERIFY(form.Link->LinkWatch);
    QCOMPARE(form.Link->LinkWatchTicks, 0);

    // Edits and list clicks during the operation change neither its text nor its user.
    form.Keys->Edit15->setText(QStringLiteral("другое"));
    form.Keys->ListBox1->setCurrentRow(3);
    QCOMPARE(form.Keys->ComboBox2->currentIndex(), 2);

    // The awaited confirmation is 0x40 + 48 = 0x70. The others are an idle status, the command
    // byte itself, the erasure confirmation for the same position (0xC0 + 48) and the enrolment
    // confirmation for the next one. The match must be exact, or a wrong key would be taken as
    // enrolled.
    for (const std::uint8_t ignored : {0x00, 0xB0, 0xF0, 0x71}) {
        form.Keys->KeyStatusStep(ignored);
        QCOMPARE(form.Link->KeyOp, std::uint8_t(0xAF));
    }
    form.Keys->KeyStatusStep(0x70); // arming key enrolled: on to the disarming key
    QCOMPARE(form.Link->KeyOp, std::uint8_t(0xB0));
    QVERIFY(TForm1::shown(form.Keys->Panel3));
    QVERIFY(!TForm1::shown(form.Keys->Panel4));
    // The panel may repeat its status over several ticks. By now 0x71 is awaited, so the repeated
    // 0x70 no longer matches and the second key is not skipped.
    form.Keys->KeyStatusStep(0x70); // the same confirmation again does not end it
    QCOMPARE(form.Link->KeyOp, std::uint8_t(0xB0));
    QCOMPARE(form.Keys->Users[24], UserEntry{});
    form.Keys->KeyStatusStep(0x71);

    // KeyOp is 0 before any operation and 1 after one has ended, whether it was completed or
    // cancelled.
    QCOMPARE(form.Link->KeyOp, std::uint8_t(1));
    QVERIFY(!TForm1::shown(form.Keys->Panel3));
    QVERIFY(TForm1::shown(form.Keys->Panel4));
    QCOMPARE(form.Keys->Panel4Caption->text(), QStringLiteral("Ключ введен"));
    QCOMPARE(form.Keys->Users[24], (UserEntry{1, 1, QStringLiteral("кв. 7"), QStringLiteral("кв. 7")}));
    QCOMPARE(form.Keys->ListBox1->item(47)->text(), QStringLiteral("24 (группа 2) Постановка -> кв. 7"));
    QCOMPARE(form.Keys->ListBox1->item(48)->text(), QStringLiteral("24 (группа 2) Снятие     -> кв. 7"));
    QVERIFY(form.Keys->ComboBox2->isEnabled() && form.Keys->RadioGroup19->isEnabled());
    // Only Button3 was enabled by the test, so Button5 shows that the end of an operation enables
    // both and does not restore the state before it.
    QVERIFY(form.Keys->Button3->isEnabled() && form.Keys->Button5->isEnabled());
    QVERIFY(!form.Link->LinkWatch);
    QVERIFY(menusEnabled(form));

    form.Keys->Button7->click();
    QVERIFY(!TForm1::shown(form.Keys->Panel4));
}

// Cancelling between the two keys must leave no half-filled record, although the first key has
// been confirmed.
void TestKeyPage::cancelAfterTheFirstKeyRecordsNothing() {
    TForm1 form;
    chooseUser(form, 3);
    form.Keys->Edit15->setText(QStringLiteral("Иванов"));
    // The slot is called directly because click() does nothing on a disabled button, and without a
    // link Button3 is disabled.
    form.Keys->Button3Click();
    QCOMPARE(form.Link->KeyOp, std::uint8_t(0x85));
    form.Keys->KeyStatusStep(0x46);
    QCOMPARE(form.Link->KeyOp, std::uint8_t(0x86));
    form.Keys->Button6->click();
    QCOMPARE(form.Link->KeyOp, std::uint8_t(1));
    QVERIFY(!TForm1::shown(form.Keys->Panel3));
    QVERIFY(!TForm1::shown(form.Keys->Panel4));
    QCOMPARE(form.Keys->Users, UserTable{});
    QVERIFY(form.Link->LinkWatch); // only the connection-lost dialog disarms it
    QVERIFY(menusEnabled(form));
    // The disarming key's confirmation arriving late changes nothing.
    form.Keys->KeyStatusStep(0x47);
    QCOMPARE(form.Keys->Users, UserTable{});
    QVERIFY(!TForm1::shown(form.Keys->Panel4));
}

void TestKeyPage::eraseAsksFirst() {
    TForm1 form;
    form.Keys->Users[5] = {1, 1, QStringLiteral("a"), QStringLiteral("b")};
    form.Keys->RenderUserList();
    chooseUser(form, 5);
    form.Keys->RadioGroup19->setItemIndex(1);
    ModalAnswerer answerer;
    // One answer is queued for two questions. The second question gets the answerer's default,
    // which lets the erasure start.
    answerer.queue(QDialogButtonBox::Cancel);
    form.Keys->Button5->setEnabled(true);
    form.Keys->Button5->click();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Вы действительно хотите стереть ключ?")});
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Подтверждение")});
    // Still 0 and not 1: a declined question means that no operation began, so there is none to
    // end.
    QCOMPARE(form.Link->KeyOp, std::uint8_t(0));
    QVERIFY(!TForm1::shown(form.Keys->Panel3));
    QVERIFY(menusEnabled(form));

    // A finished enrolment's result, then an erasure confirmed with OK.
    form.Keys->Panel4Caption->setText(QStringLiteral("Ключ введен"));
    form.Keys->Panel4->show();
    form.Keys->Button5->click();
    QCOMPARE(form.Link->KeyOp, std::uint8_t(0x4A));
    QVERIFY(TForm1::shown(form.Keys->Panel3));
    QVERIFY(!TForm1::shown(form.Keys->Panel4));
    QCOMPARE(form.Keys->Panel3Caption->text(), QStringLiteral("Идет стирание ключа"));
    form.Keys->KeyStatusStep(0x4B); // "enrolled" does not confirm an erasure
    QCOMPARE(form.Link->KeyOp, std::uint8_t(0x4A));
    form.Keys->KeyStatusStep(0xCB);
    QCOMPARE(form.Keys->Panel4Caption->text(), QStringLiteral("Ключ стерт"));
    // The erased key loses its flag and its text together, while the arming key of the same user
    // keeps both.
    QCOMPARE(form.Keys->Users[5], (UserEntry{1, 0, QStringLiteral("a"), {}}));
    QCOMPARE(form.Keys->ListBox1->item(10)->text(), QStringLiteral(" 5 (общий)    Снятие     -> -"));

    // The next enrolment takes the reader's caption back.
    form.Keys->Button3Click();
    QCOMPARE(form.Keys->Panel3Caption->text(), QStringLiteral("Поднесите ключ к считывателю"));
    QVERIFY(!TForm1::shown(form.Keys->Panel4));
}

// A screen reader checks a rights button with its toggle action, not with a click: the operation must
// still concern the key the installer sees chosen, not the one chosen before.
void TestKeyPage::rightsChosenByAnAssistiveTool() {
    TForm1 form;
    form.Keys->Users[5] = {1, 1, QStringLiteral("a"), QStringLiteral("b")};
    form.Keys->RenderUserList();
    chooseUser(form, 5);
    QCOMPARE(form.Keys->RadioGroup19->itemIndex(), 2);
    QCOMPARE(form.Keys->Edit15->text(), QStringLiteral("a / b"));
    form.Keys->Panel4->show();

    QAccessibleInterface* arming = QAccessible::queryAccessibleInterface(form.Keys->RadioGroup19->button(0));
    QVERIFY(arming && arming->actionInterface());
    // The toggle action checks the button and emits toggled() but not clicked(). A page that
    // listened to clicks alone would keep rights 2 and go on to erase both keys.
    arming->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(form.Keys->RadioGroup19->button(0)->isChecked());
    QCOMPARE(form.Keys->RadioGroup19->itemIndex(), 0);
    QCOMPARE(form.Keys->Edit15->text(), QStringLiteral("a"));
    QCOMPARE(form.Keys->ListBox1->currentRow(), 9);
    QVERIFY(!TForm1::shown(form.Keys->Panel4));

    // Erasing now takes the arming key alone and leaves the disarming key recorded.
    ModalAnswerer answerer;
    form.Keys->Button5->setEnabled(true);
    form.Keys->Button5->click();
    QCOMPARE(form.Link->KeyOp, std::uint8_t(0x49));
    // The rights are fixed when the operation starts. With 0 here the single confirmation 0xCA,
    // for position 10, ends it and no second command follows.
    QCOMPARE(form.Keys->KeyOpRights, 0);
    form.Keys->KeyStatusStep(0xCA);
    QCOMPARE(form.Keys->Panel4Caption->text(), QStringLiteral("Ключ стерт"));
    QCOMPARE(form.Keys->Users[5], (UserEntry{0, 1, {}, QStringLiteral("b")}));
}

void TestKeyPage::menusAndShortcutsAreOffDuringAnOperation() {
    TForm1 form;
    form.show();
    form.activateWindow();
    // Shortcuts are delivered only in the active window. Without this wait F3 could go nowhere,
    // and the first half of the test would pass for the wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    ModalAnswerer answerer; // cancels the file dialog that F3 opens
    QSignalSpy load(form.mLoad, &QAction::triggered);

    form.Keys->Button3Click();
    QVERIFY(menusDisabled(form));
    QTest::keyClick(&form, Qt::Key_F3);
    // Leaves time for a dialog that opens late, since an immediate check for zero would miss it.
    QTest::qWait(50);
    QCOMPARE(load.count(), 0);
    QCOMPARE(answerer.count(), 0);

    form.Keys->Button6Click();
    QVERIFY(menusEnabled(form));
    QTest::keyClick(&form, Qt::Key_F3);
    QTRY_COMPARE(answerer.count(), 1);
    // The same key press works once the operation is cancelled, which shows that the zero above
    // came from the operation and not from a lost key event.
    QCOMPARE(load.count(), 1);
}

// The file is the header, an empty line and the 49 list lines, so list line n is file line n + 2.
// All of it is Windows-1251 with CR LF, and each expected line keeps its CR because the split is
// at LF only.
void TestKeyPage::exportWritesTheList() {
    TForm1 form;
    form.Keys->Users[0] = {1, 0, QStringLiteral("Иванов"), {}};
    form.Keys->RenderUserList();
    form.Keys->Edit16->setText(QStringLiteral("Объект №5"));
    QDir(dir_->path()).mkdir(QStringLiteral("out"));
    const QString typed = dir_->filePath(QStringLiteral("out/users")); // no extension
    // The default suffix of the dialog completes the typed name, and this completed path already
    // has a file to be replaced.
    const QString path = typed + QStringLiteral(".txt");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("older and longer contents that must go entirely\r\n");
    old.close();

    ModalAnswerer answerer;
    answerer.queueFile(typed);
    form.Keys->Button10->click();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("SaveDialog2")}); // nothing asked, nothing said
    const QByteArray bytes = fileBytes(path);
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), 52); // 51 lines, each ended by CR LF
    QCOMPARE(lines.at(0), QByteArray::fromHex("CEE1FAE5EAF220B9350D"));
    QCOMPARE(lines.at(1), QByteArray("\r"));
    // "Мастер" in quotation marks, the arrow, Иванов.
    QCOMPARE(lines.at(2), QByteArray::fromHex("22CCE0F1F2E5F022") + "                 -> " +
                              QByteArray::fromHex("C8E2E0EDEEE2") + "\r");
    QCOMPARE(lines.at(50), "24 (" + QByteArray::fromHex("E3F0F3EFEFE0") + " 2) " +
                               QByteArray::fromHex("D1EDFFF2E8E5") + "     -> -\r");
    QVERIFY(lines.at(51).isEmpty());
    // The dialog's folder moves to that of the file once an export has succeeded; the failure
    // tests check that it stays where it was.
    QCOMPARE(form.Keys->SaveDialog2.directory().absolutePath(), QFileInfo(path).absolutePath());

    // Cancelling the dialog writes nothing.
    QFile::remove(path);
    answerer.clear();
    answerer.queueFile(QString());
    form.Keys->Button10->click();
    QCOMPARE(answerer.count(), 1);
    QVERIFY(!QFile::exists(path));
}

void TestKeyPage::failedExportKeepsTheOldFile() {
    TForm1 form;
    const QString folderBefore = form.Keys->SaveDialog2.directory().absolutePath();
    // The name fits, but a temporary name beside it does not (names are at most 255 bytes).
    const QString path = dir_->filePath(QString(250, QLatin1Char('u')) + QStringLiteral(".txt"));
    QVERIFY(writeOldList(path));

    ModalAnswerer answerer;
    answerer.queueFile(path);
    form.Keys->Button10->click();
    QCOMPARE(answerer.count(), 2);
    QCOMPARE(answerer.titles().at(1), QStringLiteral("Ошибка"));
    QVERIFY(!answerer.texts().at(1).isEmpty());
    QCOMPARE(fileBytes(path), QByteArray("the old list\r\n"));
    // Hidden files are counted too, so that a leftover temporary file with a leading dot would
    // show up.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(form.Keys->SaveDialog2.directory().absolutePath(), folderBefore);
}

void TestKeyPage::exportWithoutTheConverterIsReported() {
    TForm1 form;
    const QString folderBefore = form.Keys->SaveDialog2.directory().absolutePath();
    const QString path = dir_->filePath(QStringLiteral("users.txt"));
    QVERIFY(writeOldList(path));

    // The object has to live to the end of the test, as the converter is missing only while it
    // exists. A named variable ensures that; an unnamed temporary would be gone before the export.
    const WithoutWindows1251 missing;
    ModalAnswerer answerer;
    answerer.queueFile(path);
    form.Keys->Button10->click();
    QCOMPARE(answerer.texts(),
             (QStringList{QStringLiteral("SaveDialog2"),
                          QStringLiteral("Список пользователей не выведен в файл: в системе "
                                         "нет преобразователя текста в кодировку Windows-1251.")}));
    QCOMPARE(answerer.titles().at(1), QStringLiteral("Ошибка"));
    // A missing converter must be found before the target is touched: the old list keeps its
    // bytes, and the directory still holds this one file.
    QCOMPARE(fileBytes(path), QByteArray("the old list\r\n"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("users.txt")});
    QCOMPARE(form.Keys->SaveDialog2.directory().absolutePath(), folderBefore);
}

void TestKeyPage::exportAsksAboutCharactersTheFileCannotKeep_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("not saved") << false;
    QTest::newRow("saved with \"?\"") << true;
}

// A name or header with characters Windows-1251 lacks: the installer is told which, and either nothing
// is written or they are written as "?".
void TestKeyPage::exportAsksAboutCharactersTheFileCannotKeep() {
    // The question comes up in both rows; only the answer to it differs.
    QFETCH(bool, save);
    TForm1 form;
    form.Keys->Users[0] = {1, 0, QStringLiteral("Łukasz 日本 €"), {}};
    form.Keys->RenderUserList();
    form.Keys->Edit16->setText(QStringLiteral("Объект Łódź"));
    const QString path = dir_->filePath(QStringLiteral("users.txt"));
    QVERIFY(writeOldList(path));

    ModalAnswerer answerer;
    answerer.queueFile(path);
    answerer.queue(save ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    form.Keys->Button10->click();
    // Characters are listed once each, in order of appearance, header first. The header gives Ł, ó
    // and ź; the name repeats Ł, which is not listed again, and adds 日 and 本. The euro sign is
    // absent because Windows-1251 has it.
    QCOMPARE(
        answerer.texts(),
        (QStringList{QStringLiteral("SaveDialog2"),
                     QStringLiteral("В кодировке файла (Windows-1251) нет символов: Ł (U+0141), ó (U+00F3), "
                                    "ź (U+017A), 日 (U+65E5), 本 (U+672C).\nВ файле они будут заменены "
                                    "знаком «?». Вывести список пользователей в файл?")}));
    QCOMPARE(answerer.titles().at(1), QStringLiteral("Подтверждение"));
    const QByteArray bytes = fileBytes(path);
    if (!save) {
        QCOMPARE(bytes, QByteArray("the old list\r\n"));
        // Declining leaves no temporary file behind, hidden ones included.
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("users.txt")});
        return;
    }
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), 52);
    QCOMPARE(lines.at(0), QByteArray::fromHex("CEE1FAE5EAF2") + " ??d?\r"); // Объект
    QCOMPARE(lines.at(2), QByteArray::fromHex("22CCE0F1F2E5F022") + "                 -> ?ukasz ?? \x88\r");
}

namespace {

// These are separate paths into QLineEdit: a paste comes through key handling and the clipboard,
// insert() goes in at the cursor, and setText() replaces the whole text. A filter on one of them
// alone would let line breaks in by the others.
enum class Entry { Paste, Insert, SetText };

// Puts `text` into an empty edit the way the installer or the program would.
void enter(QLineEdit* edit, const QString& text, Entry how) {
    switch (how) {
    case Entry::Paste:
        // This replaces whatever the clipboard held. The edit then needs the focus to take the
        // paste shortcut.
        QGuiApplication::clipboard()->setText(text);
        edit->setFocus();
        QTest::keySequence(edit, QKeySequence::Paste);
        break;
    case Entry::Insert:
        edit->insert(text);
        break;
    case Entry::SetText:
        edit->setText(text);
        break;
    }
}

} // namespace

void TestKeyPage::lineBreaksEnterAsSpaces_data() {
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("lineBreak");
    const std::pair<const char*, Entry> ways[] = {
        {"paste", Entry::Paste}, {"insert", Entry::Insert}, {"setText", Entry::SetText}};
    const std::pair<const char*, QString> breaks[] = {
        {"CR LF", QStringLiteral("\r\n")},    {"LF", QStringLiteral("\n")},
        {"CR", QStringLiteral("\r")},         {"VT", QStringLiteral("\v")},
        {"FF", QStringLiteral("\f")},         {"NEL", QStringLiteral("\u0085")},
        {"U+2028", QStringLiteral("\u2028")}, {"U+2029", QStringLiteral("\u2029")}};
    // Three ways times eight breaks give 24 rows, each named after its pair, such as "paste, CR
    // LF". The way travels as an int and is cast back to Entry in the test.
    for (const auto& [way, entry] : ways) {
        for (const auto& [name, lineBreak] : breaks) {
            QTest::addRow("%s, %s", way, name) << int(entry) << lineBreak;
        }
    }
}

// A line break put into the user's data or the header becomes a space: in the edit, in the record, in
// the list, and in the exported file, which keeps its 51 lines.
void TestKeyPage::lineBreaksEnterAsSpaces() {
    QFETCH(int, how);
    QFETCH(QString, lineBreak);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    chooseUser(form, 3);
    // With the arming key alone a single confirmation completes the enrolment, so the record can
    // be checked after one KeyStatusStep().
    form.Keys->RadioGroup19->setItemIndex(0);

    enter(form.Keys->Edit15, QStringLiteral("Иванов") + lineBreak + QStringLiteral("Пётр"), Entry(how));
    // One space is expected for every row, so CR LF has to count as one break and not turn into
    // two spaces.
    QCOMPARE(form.Keys->Edit15->text(), QStringLiteral("Иванов Пётр"));
    enter(form.Keys->Edit16, QStringLiteral("Объект") + lineBreak + QStringLiteral("5"), Entry(how));
    QCOMPARE(form.Keys->Edit16->text(), QStringLiteral("Объект 5"));

    form.Keys->Button3Click();
    QCOMPARE(form.Link->KeyOp, std::uint8_t(0x85));
    form.Keys->KeyStatusStep(0x46);
    QCOMPARE(form.Keys->Users[3], (UserEntry{1, 0, QStringLiteral("Иванов Пётр"), {}}));
    QCOMPARE(form.Keys->ListBox1->item(5)->text(), QStringLiteral(" 3 (общий)    Постановка -> Иванов Пётр"));

    const QString path = dir_->filePath(QStringLiteral("users.txt"));
    // Called without the file dialog; the return value tells whether the file was written.
    QVERIFY(form.Keys->exportUserListTo(path));
    const QByteArray bytes = fileBytes(path);
    // The three equal counts show that each CR and each LF belongs to a CR LF pair. A lone break
    // that slipped in from a name or the header would raise one of the last two above 51.
    QCOMPARE(bytes.count("\r\n"), 51);
    QCOMPARE(bytes.count('\r'), 51);
    QCOMPARE(bytes.count('\n'), 51);
    QStringDecoder fromWindows1251("windows-1251");
    const QString text = fromWindows1251.decode(bytes);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 52);
    QCOMPARE(lines.at(0), QStringLiteral("Объект 5"));
    QCOMPARE(lines.at(1), QString());
    QCOMPARE(lines.at(7), QStringLiteral(" 3 (общий)    Постановка -> Иванов Пётр"));
    QCOMPARE(lines.at(8), QStringLiteral(" 3 (общий)    Снятие     -> -"));
}

QTEST_MAIN(TestKeyPage)
#include "tst_key_page.moc"
