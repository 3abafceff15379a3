// The site book in the main window: the journal entry each of the window's operations leaves for the
// current site, end to end against the panel simulator over a pseudo-terminal; nothing in the book
// without a site; the site chooser's search; a card changed meanwhile; a book that cannot be written;
// the choice of the book, and a team's book on a PostgreSQL server started by the test, also while the
// server cannot be reached.
#include "app/main_window.h"
#include "book/book_texts.h"
#include "book/journal_window.h"
#include "book/site_dialogs.h"
#include "book/site_part.h"
#include "files/parameter_file.h"
#include "link/link_texts.h"
#include "modal_answerer.h"
#include "pg_server.h"
#include "ping_pong_panel.h"
#include "read_only_folder.h"
#include "report/compare_dialog.h"
#include "report/report_commands.h"
#include "scoped_current_dir.h"
#include "ui/mnemonics.h"
#include "ui/radio_group.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace ppkop;
using namespace ppkop::book;
using ppkop::sim::FactoryImage;

namespace {

const QString SiteName = QStringLiteral("Школа № 5");

LinkImage changed(LinkImage image, std::uint8_t mask) {
    image[0] ^= mask;
    return image;
}
const LinkImage PanelImage = changed(FactoryImage, 0x04); // what the simulated panel holds
const LinkImage WrittenImage = changed(FactoryImage, 0x01);

// The window on the simulated panel (data frames only), with a book in the test's folder.
struct BookRig : PingPongPanel {
    BookRig() : PingPongPanel(simOptions()) { form->Sites->setBookPath(bookPath()); }

    static ppkop::sim::PanelSimOptions simOptions() {
        ppkop::sim::PanelSimOptions o = options(1, 1, 0);
        o.image = PanelImage;
        return o;
    }
    static QString bookPath() { return QDir::current().filePath(QStringLiteral("book.sqlite")); }

    // A new site in the book, made current.
    bool addSite(const QString& name = SiteName) {
        if (!form->Sites->openBook()) {
            return false;
        }
        SiteCard card;
        card.name = name;
        const BookError e = form->Sites->writer()->call(
            [&](SiteBook& b) { return b.addSite(card, newEntry(Program::Window, Operation::SiteAdded)); });
        return !e && form->Sites->selectSite(name);
    }

    // The current site's journal, newest first, once what was handed over is stored.
    std::vector<JournalEntry> journal() {
        form->Sites->waitForIdle(10000);
        const qint64 id = form->Sites->site()->id;
        return form->Sites->writer()->call([id](SiteBook& b) { return b.journalPage(id, 0, 100); });
    }
    std::vector<Snapshot> snapshots() {
        const qint64 id = form->Sites->site()->id;
        return form->Sites->writer()->call([id](SiteBook& b) { return b.snapshots(id); });
    }
    std::optional<UserTable> keyHolders() {
        const qint64 id = form->Sites->site()->id;
        return form->Sites->writer()->call([id](SiteBook& b) { return b.keyHolders(id); });
    }

    void showImage(const LinkImage& image) {
        form->Editor->Image = image;
        form->Editor->RefreshDisplay();
    }
    void chooseUser(int user, int rights) {
        form->Keys->ComboBox2->setCurrentIndex(user);
        Q_EMIT form->Keys->ComboBox2->activated(user);
        form->Keys->RadioGroup19->setItemIndex(rights);
    }
};

// The images a case expects in its entry.
enum class Img { None, AtStart, Panel, Written };
std::optional<LinkImage> expected(Img img, const TForm1& form) {
    switch (img) {
    case Img::None:
        return std::nullopt;
    case Img::AtStart:
        return form.Editor->DefaultImage;
    case Img::Panel:
        return PanelImage;
    case Img::Written:
        return WrittenImage;
    }
    return std::nullopt;
}

using Action = std::function<void(BookRig&, ModalAnswerer&)>;
constexpr int NoSnapshot = -1;

} // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Img)
Q_DECLARE_METATYPE(ppkop::book::Operation)
Q_DECLARE_METATYPE(ppkop::book::Result)

class TestSiteWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void journalledOperations_data();
    void journalledOperations();
    void menuAndNewSite();
    void writeStartsFromThePanelsLastStoredImage();
    void noSiteNoBook();
    void chooserSearchFilters_data();
    void chooserSearchFilters();
    void cardChangedMeanwhileIsNotOverwritten();
    void cardPanelAddress_data();
    void cardPanelAddress();
    void cardPanelAddressCorrectedInTheWindow();
    void readOnlyBookTellsTheEntryWasNotStored();
    void rememberedSiteAndItsKeyHolders();
    void bookThatCannotBeOpenedIsLeftAlone();
    void journalWindowFromTheMenu();
    void teamBookWhileTheServerComesAndGoes();
    void rememberedSiteWithTheServerDown();
    void bookChosenInTheDialog();

private:
    // The test's PostgreSQL server, started on first use, with a book in database `db` made for the
    // installer "ivanov"; his address to it.
    QString teamBook(const QString& db);

    QTemporaryDir settingsDir_;
    PgServer server_;
    bool loginMade_ = false;
    QTemporaryDir dataHome_; // the team books' local copies
};

void TestSiteWindow::initTestCase() {
    // The remembered site and any book named by default stay inside the test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    qputenv("PPKOP_BOOK", settingsDir_.filePath(QStringLiteral("default-book.sqlite")).toUtf8());
}

QString TestSiteWindow::teamBook(const QString& db) {
    if (!server_.running() && !server_.start()) {
        qWarning("%s", qPrintable(server_.errorString()));
        return {};
    }
    if (!loginMade_) {
        if (!server_.createLogin(QStringLiteral("ivanov"), QStringLiteral("s3cret"), {})) {
            qWarning("%s", qPrintable(server_.errorString()));
            return {};
        }
        loginMade_ = true;
        server_.usePassFile();
        qputenv("XDG_DATA_HOME", dataHome_.path().toLocal8Bit());
    }
    QStringList done;
    if (!server_.createDatabase(db) ||
        SiteBook::setUpServer(server_.ownerAddress(db), QStringLiteral("ppkop_installers"), &done) ||
        !server_.psql(QStringLiteral("GRANT ppkop_installers TO ivanov"), db)) {
        qWarning("%s", qPrintable(server_.errorString()));
        return {};
    }
    return server_.address(QStringLiteral("ivanov"), db);
}

void TestSiteWindow::journalledOperations_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("boxes"); // every box the operation showed, in order
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Result>("result");
    QTest::addColumn<QString>("subject"); // "%1": the test's folder
    QTest::addColumn<Img>("before");
    QTest::addColumn<Img>("after");
    QTest::addColumn<int>("snapshot"); // the source of the configuration stored with it, or NoSnapshot
    QTest::addColumn<bool>("keyHolders");

    const auto start = [](BookRig& r) { QVERIFY(r.start()); };
    const QString DataWritten = QStringLiteral("Данные записаны в прибор");
    const QString DataRead = QStringLiteral("Данные прочитаны из прибора");

    QTest::newRow("read") << Action([start](BookRig& r, ModalAnswerer&) {
        start(r);
        r.form->mReadClick();
    }) << QStringList{DataRead}
                          << Operation::Read << Result::Done << QString() << Img::None << Img::Panel
                          << int(SnapshotSource::PanelRead) << false;
    QTest::newRow("read, no answer") << Action([start](BookRig& r, ModalAnswerer& a) {
        r.silent = true; // from the start: no frame is on its way when the read begins
        start(r);
        a.queueText(QStringLiteral("Отменить"));
        r.form->mReadClick();
    }) << QStringList{QStringLiteral("Form2")}
                                     << Operation::Read << Result::NoAnswer << QString() << Img::None
                                     << Img::None << NoSnapshot << false;
    QTest::newRow("write confirmed") << Action([start](BookRig& r, ModalAnswerer&) {
        start(r);
        r.showImage(WrittenImage);
        r.form->mWriteClick();
    }) << QStringList{DataWritten} << Operation::Write
                                     << Result::Done << QString() << Img::None << Img::Written
                                     << int(SnapshotSource::PanelWrite) << false;
    QTest::newRow("write refused") << Action([start](BookRig& r, ModalAnswerer& a) {
        r.sim.setRefuseWrites(true);
        start(r);
        r.showImage(WrittenImage);
        a.queueText(QStringLiteral("Отменить"));
        r.form->mWriteClick();
    }) << QStringList{QStringLiteral("Form2")}
                                   << Operation::Write << Result::Refused << QString() << Img::None
                                   << Img::Written << NoSnapshot << false;
    QTest::newRow("write, no answer") << Action([start](BookRig& r, ModalAnswerer& a) {
        r.silent = true;
        start(r);
        r.showImage(WrittenImage);
        a.queueText(QStringLiteral("Отменить"));
        r.form->mWriteClick();
    }) << QStringList{QStringLiteral("Form2")}
                                      << Operation::Write << Result::NoAnswer << QString() << Img::None
                                      << Img::Written << NoSnapshot << false;
    QTest::newRow("compare with the panel") << Action([start](BookRig& r, ModalAnswerer&) {
        start(r);
        QTRY_VERIFY(r.form->Link->DeviceImageReported);
        r.form->Reports->compareWithDevice();
    }) << QStringList{QStringLiteral("CompareDialog")}
                                            << Operation::Verify << Result::Done << QString() << Img::AtStart
                                            << Img::Panel << NoSnapshot << false;
    QTest::newRow("file loaded") << Action([](BookRig& r, ModalAnswerer&) {
        QVERIFY(saveParameterFile(QDir::current().filePath(QStringLiteral("a.vqd")), WrittenImage).isEmpty());
        QVERIFY(r.form->Files->loadImageFrom(QDir::current().filePath(QStringLiteral("a.vqd"))));
    }) << QStringList{} << Operation::FileLoad
                                 << Result::Done << QStringLiteral("%1/a.vqd") << Img::AtStart << Img::Written
                                 << int(SnapshotSource::FileLoad) << false;
    QTest::newRow("file refused") << Action([](BookRig& r, ModalAnswerer&) {
        QFile f(QDir::current().filePath(QStringLiteral("b.vqd")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("not a parameter file\r\n") > 0);
        f.close();
        QVERIFY(!r.form->Files->loadImageFrom(f.fileName()));
    }) << QStringList{QStringLiteral("*")}
                                  << Operation::FileLoad << Result::Refused << QStringLiteral("%1/b.vqd")
                                  << Img::None << Img::None << NoSnapshot << false;
    QTest::newRow("file saved") << Action([](BookRig& r, ModalAnswerer&) {
        r.showImage(WrittenImage);
        QVERIFY(r.form->Files->saveImageTo(QDir::current().filePath(QStringLiteral("c.vqd"))));
    }) << QStringList{} << Operation::FileSave
                                << Result::Done << QStringLiteral("%1/c.vqd") << Img::None << Img::Written
                                << int(SnapshotSource::FileSave) << false;
    QTest::newRow("file not saved") << Action([](BookRig& r, ModalAnswerer&) {
        r.showImage(WrittenImage);
        QVERIFY(!r.form->Files->saveImageTo(QDir::current().filePath(QStringLiteral("none/c.vqd"))));
    }) << QStringList{QStringLiteral("*")}
                                    << Operation::FileSave << Result::Error << QStringLiteral("%1/none/c.vqd")
                                    << Img::None << Img::Written << NoSnapshot << false;
    QTest::newRow("defaults") << Action([](BookRig& r, ModalAnswerer&) {
        r.showImage(WrittenImage);
        r.form->mDefaultClick();
    }) << QStringList{} << Operation::Defaults
                              << Result::Done << QString() << Img::Written << Img::AtStart << NoSnapshot
                              << false;
    QTest::newRow("key enrolled") << Action([start](BookRig& r, ModalAnswerer&) {
        start(r);
        r.chooseUser(3, RightsArm);
        r.form->Keys->Edit15->setText(QStringLiteral("Иванов"));
        r.form->Keys->Button3Click();
        QTRY_VERIFY_WITH_TIMEOUT(TForm1::shown(r.form->Keys->Panel4), 10000);
    }) << QStringList{} << Operation::KeyEnrol
                                  << Result::Done << QStringLiteral("Пользователь 3, ключ постановки")
                                  << Img::None << Img::None << NoSnapshot << true;
    QTest::newRow("key erased") << Action([start](BookRig& r, ModalAnswerer&) {
        start(r);
        r.chooseUser(0, RightsArm);
        r.form->Keys->Button5Click();
        QTRY_VERIFY_WITH_TIMEOUT(TForm1::shown(r.form->Keys->Panel4), 10000);
    }) << QStringList{QStringLiteral("Вы действительно хотите стереть ключ?")}
                                << Operation::KeyErase << Result::Done << QStringLiteral("Мастер-ключ")
                                << Img::None << Img::None << NoSnapshot << true;
    QTest::newRow("key operation cancelled") << Action([start](BookRig& r, ModalAnswerer&) {
        r.silent = true;
        start(r);
        r.chooseUser(7, RightsBoth);
        r.form->Keys->Button3Click();
        QVERIFY(!r.form->Sites->mSiteChoose->isEnabled() && !r.form->Sites->mSiteNone->isEnabled()); // not while it runs
        QVERIFY(!r.form->Sites->mSites->menuAction()->isEnabled()); // locked with the other menus
        QVERIFY(!r.form->Sites->mSiteBook->isEnabled());
        // Nor a stored configuration into the editor: the image is not to be changed while a key waits.
        const ImageBytes before = r.form->Editor->Image;
        Q_EMIT r.form->Sites->openInEditor(changed(before, 0x10), 1, QStringLiteral("другая"));
        QCOMPARE(r.form->Editor->Image, before);
        r.form->Keys->Button6Click();
        QVERIFY(r.form->Sites->mSiteChoose->isEnabled() && r.form->Sites->mSiteNone->isEnabled());
        QVERIFY(r.form->Sites->mSiteBook->isEnabled());
    }) << QStringList{} << Operation::KeyEnrol
                                             << Result::Cancelled
                                             << QStringLiteral("Пользователь 7, ключи постановки и снятия")
                                             << Img::None << Img::None << NoSnapshot << true;
    QTest::newRow("configuration stored by hand")
        << Action([](BookRig& r, ModalAnswerer&) { r.form->Sites->mSiteStore->trigger(); })
        << QStringList{QStringLiteral("*")} << Operation::Stored << Result::Done << QString() << Img::None
        << Img::AtStart << int(SnapshotSource::ByHand) << false;
    QTest::newRow("user list exported") << Action([](BookRig& r, ModalAnswerer&) {
        QVERIFY(r.form->Keys->exportUserListTo(QDir::current().filePath(QStringLiteral("users.txt"))));
    }) << QStringList{} << Operation::UsersExported
                                        << Result::Done << QStringLiteral("%1/users.txt") << Img::None
                                        << Img::None << NoSnapshot << false;
}

void TestSiteWindow::journalledOperations() {
    QFETCH(Action, action);
    QFETCH(QStringList, boxes);
    QFETCH(Operation, operation);
    QFETCH(Result, result);
    QFETCH(QString, subject);
    QFETCH(Img, before);
    QFETCH(Img, after);
    QFETCH(int, snapshot);
    QFETCH(bool, keyHolders);

    BookRig rig;
    QVERIFY(rig.addSite());
    ModalAnswerer answerer;
    action(rig, answerer);
    if (QTest::currentTestFailed()) {
        return;
    }
    // The operation's own boxes, as without a book ("*": one box, whatever its words).
    QTRY_COMPARE(answerer.count(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i) {
        if (boxes[i] != QLatin1String("*")) {
            QCOMPARE(answerer.texts().at(i), boxes[i]);
        }
    }

    const std::vector<JournalEntry> journal = rig.journal();
    QCOMPARE(journal.size(), std::size_t(2)); // the site's creation, then the operation
    const JournalEntry& e = journal.front();
    QCOMPARE(e.operation, operation);
    QCOMPARE(e.result, result);
    QCOMPARE(e.program, Program::Window);
    QCOMPARE(e.subject, subject.contains(QLatin1String("%1")) ? subject.arg(QDir::currentPath()) : subject);
    QCOMPARE(e.before, expected(before, *rig.form));
    QCOMPARE(e.after, expected(after, *rig.form));
    QCOMPARE(e.reason.isEmpty(),
             result == Result::Done || result == Result::NoAnswer || result == Result::Cancelled);
    const bool onThePanel = operation == Operation::Read || operation == Operation::Write ||
                            operation == Operation::Verify || operation == Operation::KeyEnrol ||
                            operation == Operation::KeyErase;
    QCOMPARE(e.port, onThePanel ? QStringLiteral("COM1") : QString());
    QCOMPARE(e.device.isEmpty(), !onThePanel);

    const std::vector<Snapshot> stored = rig.snapshots();
    QCOMPARE(stored.size(), std::size_t(snapshot == NoSnapshot ? 0 : 1));
    if (!stored.empty()) {
        QCOMPARE(int(stored.front().source), snapshot);
        QCOMPARE(stored.front().image, *e.after);
        QCOMPARE(stored.front().journalSeq, e.seq);
    }
    const std::optional<UserTable> holders = rig.keyHolders();
    QCOMPARE(holders.has_value(), keyHolders);
    if (holders) {
        QCOMPARE(*holders, rig.form->Keys->Users);
    }
}

void TestSiteWindow::menuAndNewSite() {
    ScopedCurrentDir cwd;
    TForm1 form;
    QCOMPARE(form.menuBar()->actions(),
             (QList<QAction*>{form.mFile->menuAction(), form.Editor->mEdit->menuAction(), form.mDevice->menuAction(),
                              form.Sites->mSites->menuAction(), form.mHelp->menuAction()}));
    QCOMPARE(withoutMnemonic(form.Sites->mSites->title()), QStringLiteral("Объекты"));
    QStringList items;
    for (const QAction* a : form.Sites->mSites->actions()) {
        items << (a->isSeparator() ? QStringLiteral("-") : withoutMnemonic(a->text()));
    }
    QCOMPARE(items,
             (QStringList{"Выбрать объект…", "Новый объект…", "Карточка объекта…", "Журнал объекта…",
                          "Проверка объектов…", "-",
                          "Сохранить конфигурацию в объекте", "-", "Без объекта", "-", "Книга объектов…"}));
    // Without a site only the choice and a new site.
    for (const QAction* a : {form.Sites->mSiteCard, form.Sites->mSiteJournal, form.Sites->mSiteStore, form.Sites->mSiteNone}) {
        QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    }
    QVERIFY(form.Sites->mSiteChoose->isEnabled() && form.Sites->mSiteNew->isEnabled() && form.Sites->mSiteBook->isEnabled());

    form.Sites->setBookPath(QDir::current().filePath(QStringLiteral("book.sqlite")));
    ModalAnswerer answerer;
    answerer.inspectWith([](QWidget* w) {
        if (auto* d = qobject_cast<SiteCardDialog*>(w); d && d->Name->text().isEmpty()) {
            d->Name->setText(QStringLiteral("Кафе «Уют»"));
            d->Phone->setText(QStringLiteral("555-00-01"));
        }
    });
    form.Sites->mSiteNew->trigger();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("SiteCardDialog")});
    QVERIFY(form.Sites->site());
    QCOMPARE(form.Sites->site()->phone, QStringLiteral("555-00-01"));
    QCOMPARE(form.SiteIndicator->text(), QStringLiteral("Объект: Кафе «Уют»"));
    QVERIFY(form.Sites->mSiteCard->isEnabled() && form.Sites->mSiteStore->isEnabled() && form.Sites->mSiteNone->isEnabled());
}

void TestSiteWindow::writeStartsFromThePanelsLastStoredImage() {
    BookRig rig;
    QVERIFY(rig.addSite());
    ModalAnswerer answerer;
    QVERIFY(rig.start());
    rig.form->mReadClick();
    rig.showImage(WrittenImage);
    rig.form->mWriteClick();
    rig.showImage(changed(FactoryImage, 0x08)); // stored from a file: no panel's image
    QVERIFY(rig.form->Files->saveImageTo(QDir::current().filePath(QStringLiteral("d.vqd"))));
    rig.showImage(changed(WrittenImage, 0x02));
    rig.form->mWriteClick();
    QCOMPARE(answerer.count(), 3);
    const std::vector<JournalEntry> journal = rig.journal();
    QCOMPARE(journal.size(), std::size_t(5));
    QCOMPARE(journal[3].operation, Operation::Read);
    QCOMPARE(journal[2].operation, Operation::Write);
    QCOMPARE(journal[2].before, std::optional(PanelImage)); // as read
    QCOMPARE(journal[0].operation, Operation::Write);
    QCOMPARE(journal[0].before, std::optional(WrittenImage)); // as last written, not as saved since
    QCOMPARE(journal[0].after, std::optional(changed(WrittenImage, 0x02)));
    QCOMPARE(rig.snapshots().size(), std::size_t(4));
}

void TestSiteWindow::noSiteNoBook() {
    BookRig rig;
    ModalAnswerer answerer;
    QVERIFY(rig.start());
    rig.form->mReadClick();
    rig.showImage(WrittenImage);
    rig.form->mWriteClick();
    QVERIFY(rig.form->Files->saveImageTo(QDir::current().filePath(QStringLiteral("c.vqd"))));
    rig.form->mDefaultClick();
    QVERIFY(rig.form->Keys->exportUserListTo(QDir::current().filePath(QStringLiteral("users.txt"))));
    QTest::qWait(100);
    QCOMPARE(answerer.texts(), (QStringList{QStringLiteral("Данные прочитаны из прибора"),
                                            QStringLiteral("Данные записаны в прибор")}));
    QVERIFY(!rig.form->Sites->writer());
    QVERIFY(!QFile::exists(BookRig::bookPath()));
    QVERIFY(!QFile::exists(qEnvironmentVariable("PPKOP_BOOK")));
    QCOMPARE(rig.form->SiteIndicator->text(), QString());
    QVERIFY(!rig.form->Sites->mSiteCard->isEnabled() && !rig.form->Sites->mSiteStore->isEnabled());
}

void TestSiteWindow::chooserSearchFilters_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("chosen"); // what OK would choose

    QTest::newRow("nothing typed") << QString() << QStringList{"Аптека", "Школа № 5", "Склад"} << "Школа № 5";
    QTest::newRow("by name, any case") << "школа" << QStringList{"Школа № 5"} << "Школа № 5";
    QTest::newRow("by address") << "Ленина" << QStringList{"Аптека", "Склад"} << "Аптека";
    QTest::newRow("by customer") << "ООО Ромашка" << QStringList{"Склад"} << "Склад";
    QTest::newRow("by phone") << "555-12" << QStringList{"Аптека"} << "Аптека";
    QTest::newRow("nothing matches") << "вокзал" << QStringList{} << QString();
}

void TestSiteWindow::chooserSearchFilters() {
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    QFETCH(QString, chosen);
    const auto card = [](const char* name, const char* address, const char* customer, const char* phone) {
        SiteCard c;
        c.name = QString::fromUtf8(name);
        c.address = QString::fromUtf8(address);
        c.customer = QString::fromUtf8(customer);
        c.phone = QString::fromUtf8(phone);
        return c;
    };
    const std::vector<SiteCard> sites = {card("Аптека", "ул. Ленина, 3", "ИП Петров", "555-12-12"),
                                         card("Школа № 5", "ул. Мира, 1", "Гороно", "555-30-30"),
                                         card("Склад", "пр. Ленина, 40", "ООО Ромашка", "")};
    SiteChooserDialog dialog(sites, {}, QStringLiteral("Школа № 5"));
    // Typed a character at a time (keyClicks knows only ASCII).
    for (const QChar c : search) {
        QTest::sendKeyEvent(QTest::Click, dialog.Search, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QCOMPARE(dialog.Search->text(), search);
    QStringList visible;
    for (int i = 0; i < dialog.List->topLevelItemCount(); ++i) {
        if (!dialog.List->topLevelItem(i)->isHidden()) {
            visible << dialog.List->topLevelItem(i)->text(0);
        }
    }
    QCOMPARE(visible, shown);
    QCOMPARE(dialog.chosenName(), chosen);
    const QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QCOMPARE(ok->isEnabled(), !chosen.isEmpty());
}

void TestSiteWindow::cardChangedMeanwhileIsNotOverwritten() {
    BookRig rig;
    QVERIFY(rig.addSite());
    // Another program changes the card after the window has shown it.
    {
        SiteBook other;
        QVERIFY(!other.open(BookRig::bookPath()));
        std::optional<SiteCard> card = other.site(SiteName);
        QVERIFY(card);
        card->address = QStringLiteral("ул. Другая, 2");
        QVERIFY(!other.saveCard(*card, newEntry(Program::CommandLine, Operation::CardEdited)));
    }
    ModalAnswerer answerer;
    answerer.inspectWith([](QWidget* w) {
        if (auto* d = qobject_cast<SiteCardDialog*>(w)) {
            d->Address->setText(QStringLiteral("ул. Моя, 7"));
        }
    });
    rig.form->Sites->editCard();
    QCOMPARE(answerer.count(), 2);
    QCOMPARE(answerer.texts().at(0), QStringLiteral("SiteCardDialog"));
    const QString box = answerer.texts().at(1);
    QVERIFY2(box.contains(QStringLiteral("ул. Моя, 7")) && box.contains(QStringLiteral("ул. Другая, 2")),
             qPrintable(box));
    const std::optional<SiteCard> stored =
        rig.form->Sites->writer()->call([](SiteBook& b) { return b.site(SiteName); });
    QCOMPARE(stored->address, QStringLiteral("ул. Другая, 2"));
    QCOMPARE(rig.journal().size(), std::size_t(2)); // created, changed by the other program
}

// The card's «Адрес прибора» as the installer types it: OK takes what the link's parsers read, in their form;
// anything else stays in front of the installer with their words under the field, until it is changed.
void TestSiteWindow::cardPanelAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty with `why`: refused
    QTest::addColumn<QString>("why");
    QTest::newRow("none") << ""
                          << ""
                          << "";
    QTest::newRow("COM number") << " com4 "
                                << "COM4"
                                << "";
    QTest::newRow("raw TCP") << "tcp://10.0.0.7:4001"
                             << "tcp://10.0.0.7:4001"
                             << "";
    QTest::newRow("RFC 2217, IPv6") << "rfc2217://[::1]:2000"
                                    << "rfc2217://[::1]:2000"
                                    << "";
    QTest::newRow("COM out of range") << "COM0"
                                      << ""
                                      << "ожидается номер порта COM от 1 до 256";
    QTest::newRow("no scheme") << "10.0.0.7:4001"
                               << ""
                               << "неизвестный протокол";
    QTest::newRow("bad port") << "tcp://10.0.0.7:70000"
                              << ""
                              << "номер порта должен быть от 1 до 65535";
}

void TestSiteWindow::cardPanelAddress() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, why);
    SiteCard card;
    card.name = SiteName;
    SiteCardDialog dialog(card, QStringLiteral("Карточка"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.PanelAddress->setText(typed);
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    if (why.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.PanelRefusal->isVisible());
        QCOMPARE(dialog.card().panelAddress, stored);
        return;
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.PanelRefusal->isVisible());
    QVERIFY2(dialog.PanelRefusal->text().contains(why), qPrintable(dialog.PanelRefusal->text()));
    QCOMPARE(dialog.focusWidget(), dialog.PanelAddress);
    dialog.PanelAddress->setText(QStringLiteral("COM3")); // changed: the refusal goes
    QVERIFY(!dialog.PanelRefusal->isVisible());
}

// Through «Карточка объекта…»: a bad address refused in the dialog, corrected, stored and journalled.
void TestSiteWindow::cardPanelAddressCorrectedInTheWindow() {
    BookRig rig;
    QVERIFY(rig.addSite());
    ModalAnswerer answerer;
    QString refusal;
    answerer.inspectWith([&](QWidget* w) {
        if (auto* d = qobject_cast<SiteCardDialog*>(w)) {
            if (d->PanelRefusal->isVisible()) {
                refusal = d->PanelRefusal->text();
                d->PanelAddress->setText(QStringLiteral("rfc2217://10.0.0.7:4001"));
            } else if (refusal.isEmpty()) {
                d->PanelAddress->setText(QStringLiteral("rfc2217://10.0.0.7"));
            }
        }
    });
    rig.form->Sites->editCard();
    QVERIFY2(refusal.contains(QStringLiteral("ожидается УЗЕЛ:ПОРТ")), qPrintable(refusal));
    QCOMPARE(rig.form->Sites->site()->panelAddress, QStringLiteral("rfc2217://10.0.0.7:4001"));
    const std::vector<JournalEntry> journal = rig.journal();
    QCOMPARE(journal.size(), std::size_t(2));
    QCOMPARE(journal.front().operation, Operation::CardEdited);
    QCOMPARE(journal.front().subject, QStringLiteral("Адрес прибора: «» → «rfc2217://10.0.0.7:4001»"));
}

void TestSiteWindow::readOnlyBookTellsTheEntryWasNotStored() {
    BookRig rig; // in a folder of its own, where the book goes too
    const QString folder = QDir::current().filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/book.sqlite");
    {
        SiteBook book;
        QVERIFY(!book.open(path));
        SiteCard card;
        card.name = SiteName;
        QVERIFY(!book.addSite(card, newEntry(Program::Window, Operation::SiteAdded)));
    }
    ReadOnlyFolder readOnly(folder); // before the book's thread starts, which then sees it so
    QVERIFY2(readOnly.isValid(), qPrintable(readOnly.error()));
    rig.form->Sites->setBookPath(path);
    QVERIFY(rig.form->Sites->selectSite(SiteName));
    ModalAnswerer answerer;
    QVERIFY(rig.start());
    rig.form->mReadClick();
    QCOMPARE(rig.form->Editor->Image, PanelImage);
    QTRY_COMPARE(answerer.count(), 2);
    QCOMPARE(answerer.texts().at(0), QStringLiteral("Данные прочитаны из прибора"));
    QVERIFY2(answerer.texts().at(1).startsWith(QStringLiteral("Запись в журнал объекта не сохранена: ")),
             qPrintable(answerer.texts().at(1)));
    QCOMPARE(rig.journal().size(), std::size_t(1));
}

void TestSiteWindow::rememberedSiteAndItsKeyHolders() {
    ScopedCurrentDir cwd;
    const QString path = QDir::current().filePath(QStringLiteral("book.sqlite"));
    UserTable saved{};
    saved[2] = UserEntry{1, 0, QStringLiteral("Сидоров"), QString()};
    {
        SiteBook book;
        QVERIFY(!book.open(path));
        SiteCard card;
        card.name = SiteName;
        QVERIFY(!book.addSite(card, newEntry(Program::Window, Operation::SiteAdded)));
        BookRecord r{newEntry(Program::Window, Operation::KeyEnrol), {}, saved};
        r.entry.siteId = card.id;
        QVERIFY(!book.append(r));
    }
    ModalAnswerer answerer;
    {
        TForm1 first;
        first.Sites->setBookPath(path);
        QVERIFY(first.Sites->selectSite(SiteName));
        QCOMPARE(first.Keys->Users, saved); // an empty table is replaced unasked
        QCOMPARE(first.Keys->ListBox1->item(3)->text(),
                 QStringLiteral(" 2 (общий)    Постановка -> Сидоров"));
    }
    QCOMPARE(answerer.count(), 0);

    // The next run comes back to the site; a table filled meanwhile is replaced only if the installer says
    // so.
    TForm1 second;
    UserTable own{};
    own[5] = UserEntry{0, 1, QString(), QStringLiteral("Петров")};
    second.Keys->setUsers(own);
    second.Sites->setBookPath(path);
    answerer.queue(QDialogButtonBox::Cancel);
    second.Sites->start(false);
    QCOMPARE(second.SiteIndicator->text(), QStringLiteral("Объект: Школа № 5"));
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(second.Keys->Users, own);
    second.Sites->mSiteNone->trigger();
    QCOMPARE(second.SiteIndicator->text(), QString());
    QVERIFY(!second.Sites->mSiteCard->isEnabled());
    answerer.queue(QDialogButtonBox::Ok);
    QVERIFY(second.Sites->selectSite(SiteName));
    QCOMPARE(answerer.count(), 2);
    QCOMPARE(second.Keys->Users, saved);
    QVERIFY(second.Sites->mSiteCard->isEnabled() && second.Sites->mSiteStore->isEnabled());
}

void TestSiteWindow::bookThatCannotBeOpenedIsLeftAlone() {
    ScopedCurrentDir cwd;
    const QString path = QDir::current().filePath(QStringLiteral("notes.sqlite"));
    const QByteArray bytes("not a book at all\n");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    TForm1 form;
    form.Sites->setBookPath(path);
    ModalAnswerer answerer;
    form.Sites->start(true); // named on the command line: said at once
    form.Sites->mSiteChoose->trigger();
    QCOMPARE(answerer.count(), 2);
    QVERIFY2(answerer.texts().at(0).contains(path), qPrintable(answerer.texts().at(0)));
    QVERIFY(!form.Sites->site());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
}

QTEST_MAIN(TestSiteWindow)
// "Журнал объекта…" opens the current site's journal; a stored configuration goes into the editor or
// beside it, and the configuration sheet carries the journal's latest seal.
void TestSiteWindow::journalWindowFromTheMenu() {
    BookRig rig;
    QVERIFY(rig.addSite());
    const ImageBytes stored = changed(FactoryImage, 0x04);
    rig.showImage(stored);
    ModalAnswerer answerer;
    answerer.inspectWith([](QWidget* w) {
        if (auto* d = qobject_cast<QInputDialog*>(w)) {
            d->setTextValue(QStringLiteral("Сдано заказчику"));
        }
    });
    rig.form->Sites->mSiteStore->trigger();
    QVERIFY(rig.form->Sites->waitForIdle(10000));
    rig.showImage(FactoryImage);

    Q_EMIT rig.form->Sites->mSites->aboutToShow();
    QVERIFY(rig.form->Sites->mSiteJournal->isEnabled());
    rig.form->Sites->mSiteJournal->trigger();
    auto* window = rig.form->findChild<JournalWindow*>();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->chain().intact);
    QCOMPARE(window->chain().entries, 2); // the site added, the configuration stored

    const QString seal = rig.form->Reports->currentSheet().journalSeal;
    QVERIFY2(seal.contains(window->chain().latest.text()), qPrintable(seal));
    QVERIFY(seal.contains(SiteName));

    // Beside the editor: the comparison names the stored configuration.
    QStringList columns;
    answerer.inspectWith([&](QWidget* w) {
        if (auto* d = qobject_cast<CompareDialog*>(w)) {
            columns << d->Table->horizontalHeaderItem(d->Table->columnCount() - 1)->text();
        }
    });
    Q_EMIT window->compareWithEditor(stored, 1, QStringLiteral("Сдано заказчику"));
    QCOMPARE(columns, QStringList{QStringLiteral("В объекте")});
    QCOMPARE(rig.form->Editor->Image, FactoryImage);
    // Into the editor.
    Q_EMIT window->openInEditor(stored, 1, QStringLiteral("Сдано заказчику"));
    QCOMPARE(rig.form->Editor->Image, stored);
    QCOMPARE(rig.form->Editor->JumperFields[0]->text(), renderJumperField(stored, 0));
    QVERIFY(rig.form->mSave->isEnabled());

    // Another site: the window is the other site's when opened again.
    QVERIFY(rig.addSite(QStringLiteral("Второй объект")));
    Q_EMIT rig.form->Sites->mSites->aboutToShow();
    rig.form->Sites->mSiteJournal->trigger();
    QTRY_COMPARE(rig.form->findChildren<JournalWindow*>().size(), 1);
    QCOMPARE(rig.form->findChild<JournalWindow*>()->chain().entries, 1); // "Второй объект" created
}

// A team's book on a server: a read is journalled there; with the server stopped the read still works,
// its entry waits in the outbox without a failure box, the status line says so, and writes that need
// the server are refused with the reason; once the server is back the entry arrives.
void TestSiteWindow::teamBookWhileTheServerComesAndGoes() {
    const QString address = teamBook(QStringLiteral("comes_and_goes"));
    QVERIFY(!address.isEmpty());
    BookRig rig;
    rig.form->Sites->setBookPath(address);
    QVERIFY(rig.addSite());
    QTRY_VERIFY(rig.form->Sites->teamState().online);
    const qint64 siteId = rig.form->Sites->site()->id;
    const auto onTheServer = [&] {
        SiteBook server;
        const BookError e = server.open(address);
        return e ? std::vector<JournalEntry>{} : server.journalPage(siteId, 0, 100);
    };
    const QString DataRead = QStringLiteral("Данные прочитаны из прибора");
    ModalAnswerer answerer;
    QVERIFY(rig.start());
    rig.form->mReadClick();
    QTRY_COMPARE(answerer.texts(), QStringList{DataRead});
    QVERIFY(rig.form->Sites->waitForIdle(10000));
    std::vector<JournalEntry> stored = onTheServer();
    QCOMPARE(stored.size(), std::size_t(2));
    QCOMPARE(stored.front().operation, Operation::Read);
    QCOMPARE(rig.form->SiteIndicator->text(), QStringLiteral("Объект: Школа № 5"));

    QVERIFY(server_.stop());
    rig.form->mReadClick();
    QTRY_COMPARE(answerer.count(), 1 + 1);
    QCOMPARE(answerer.texts().at(1), DataRead);
    QVERIFY(rig.form->Sites->waitForIdle(10000));
    QTest::qWait(100); // a failure box would be up by now
    QVERIFY2(answerer.texts() == (QStringList{DataRead, DataRead}),
             qPrintable(answerer.texts().join(QLatin1Char('|'))));
    QTRY_COMPARE(rig.form->SiteIndicator->text(),
                 QStringLiteral("Объект: Школа № 5 (сервер недоступен, в очереди: 1)"));
    const TeamState offline = rig.form->Sites->teamState();
    QVERIFY(!offline.reason.isEmpty());
    const QString tip = rig.form->SiteIndicator->toolTip();
    QVERIFY2(tip.contains(offline.reason) && tip.contains(QStringLiteral("Копия книги с сервера от ")) &&
                 tip.contains(QStringLiteral("Ждут отправки на сервер ")),
             qPrintable(tip));

    // What needs the server says why it cannot be done now.
    answerer.inspectWith([](QWidget* w) {
        if (auto* d = qobject_cast<SiteCardDialog*>(w)) {
            d->Name->setText(QStringLiteral("Аптека"));
        }
    });
    rig.form->Sites->mSiteNew->trigger();
    QCOMPARE(answerer.count(), 4);
    QCOMPARE(answerer.texts().at(2), QStringLiteral("SiteCardDialog"));
    QVERIFY2(answerer.texts().at(3).startsWith(QStringLiteral("нет связи с сервером книги объектов")),
             qPrintable(answerer.texts().at(3)));
    QCOMPARE(rig.form->Sites->site()->name, SiteName);

    QVERIFY(server_.start());
    const SyncReport report = rig.form->Sites->writer()->syncNow();
    QVERIFY2(!report.error, qPrintable(report.error.text));
    QCOMPARE(report.sent, 1);
    QTRY_COMPARE(rig.form->SiteIndicator->text(), QStringLiteral("Объект: Школа № 5"));
    QCOMPARE(rig.form->SiteIndicator->toolTip(), QString());
    stored = onTheServer();
    QCOMPARE(stored.size(), std::size_t(3));
    QCOMPARE(stored.front().operation, Operation::Read);
    QCOMPARE(stored.front().result, Result::Done);
}

// The site remembered from the last run comes back with the server down: from the local copy, or, when
// the copy does not have it yet, once the server answers; it is not forgotten meanwhile.
void TestSiteWindow::rememberedSiteWithTheServerDown() {
    const QString address = teamBook(QStringLiteral("remembered"));
    QVERIFY(!address.isEmpty());
    ScopedCurrentDir cwd;
    {
        TForm1 first;
        first.Sites->setBookPath(address);
        QVERIFY(first.Sites->openBook());
        SiteCard card;
        card.name = SiteName;
        QVERIFY(!first.Sites->writer()->call(
            [&](SiteBook& b) { return b.addSite(card, newEntry(Program::Window, Operation::SiteAdded)); }));
        QVERIFY(first.Sites->selectSite(SiteName));
        QVERIFY(!first.Sites->writer()->syncNow().error); // the copy as the periodic sending leaves it
    }
    QVERIFY(server_.stop());
    ModalAnswerer answerer;
    {
        TForm1 second;
        second.Sites->setBookPath(address);
        second.Sites->start(true);
        QVERIFY(second.Sites->site());
        QCOMPARE(second.Sites->site()->name, SiteName);
        QTRY_COMPARE(second.SiteIndicator->text(), QStringLiteral("Объект: Школа № 5 (сервер недоступен)"));
    }
    // On a computer with no copy of the book yet.
    QTemporaryDir otherHome;
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", otherHome.path().toLocal8Bit());
    {
        TForm1 third;
        third.Sites->setBookPath(address);
        third.Sites->start(true);
        QVERIFY(!third.Sites->site());
        QTRY_COMPARE(third.SiteIndicator->text(), QStringLiteral("Книга объектов: сервер недоступен"));
        QCOMPARE(QSettings(QStringLiteral("ppkop-config"), QStringLiteral("ppkop-config"))
                     .value(QStringLiteral("book/site"))
                     .toString(),
                 SiteName);
        QVERIFY(server_.start());
        QVERIFY(third.Sites->writer()->syncNow().state.online);
        QTRY_VERIFY(third.Sites->site());
        QCOMPARE(third.Sites->site()->name, SiteName);
        QCOMPARE(third.SiteIndicator->text(), QStringLiteral("Объект: Школа № 5"));
    }
    qputenv("XDG_DATA_HOME", home);
    QCOMPARE(answerer.count(), 0);
}

// "Книга объектов…": a server's address is remembered for the next runs and the book reopened there, the
// current site kept when that book has it; an address with a password is refused and nothing is saved.
void TestSiteWindow::bookChosenInTheDialog() {
    const QString address = teamBook(QStringLiteral("chosen"));
    QVERIFY(!address.isEmpty());
    {
        SiteBook server;
        QVERIFY(!server.open(address));
        SiteCard card;
        card.name = SiteName;
        QVERIFY(!server.addSite(card, newEntry(Program::Window, Operation::SiteAdded)));
    }
    const auto settings = [] {
        return QSettings(QStringLiteral("ppkop-config"), QStringLiteral("ppkop-config"));
    };
    settings().remove(QStringLiteral("book/location"));
    BookRig rig;
    QVERIFY(rig.addSite());
    const QString fileBook = rig.form->Sites->bookPath();
    ModalAnswerer answerer;
    int shown = 0;
    QString typed;
    QString refusal;
    answerer.inspectWith([&](QWidget* w) {
        auto* d = qobject_cast<BookLocationDialog*>(w);
        if (!d) {
            return;
        }
        if (shown++ == 0) {
            QVERIFY(d->FileChoice->isChecked());
            QCOMPARE(d->Path->text(), fileBook);
            d->ServerChoice->setChecked(true);
            d->Address->setText(typed);
        } else { // still open after OK: the address was refused
            refusal = d->Refusal->isVisible() ? d->Refusal->text() : QString();
            answerer.queueText(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text());
        }
    });

    typed = QStringLiteral("postgresql://ivanov:s3cret@127.0.0.1:%1/chosen").arg(server_.port());
    rig.form->Sites->mSiteBook->trigger();
    QCOMPARE(shown, 2);
    QVERIFY2(
        refusal.startsWith(QStringLiteral("Адрес сервера не принят: в адресе сервера не должно быть пароля")),
        qPrintable(refusal));
    QVERIFY(!settings().contains(QStringLiteral("book/location")));
    QCOMPARE(rig.form->Sites->bookPath(), fileBook);
    QVERIFY(!rig.form->Sites->teamState().team);

    answerer.clear();
    shown = 0;
    typed = address;
    rig.form->Sites->mSiteBook->trigger();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("BookLocationDialog")});
    QCOMPARE(settings().value(QStringLiteral("book/location")).toString(), address);
    QCOMPARE(rig.form->Sites->bookPath(), address);
    QTRY_VERIFY(rig.form->Sites->teamState().online);
    QVERIFY(rig.form->Sites->site()); // the server's book has it too: its card is current
    {
        SiteBook server;
        QVERIFY(!server.open(address));
        QCOMPARE(server.site(SiteName)->id, rig.form->Sites->site()->id);
    }

    // The next run opens it, unless PPKOP_BOOK names another book.
    {
        TForm1 next;
        QCOMPARE(next.Sites->bookPath(), qEnvironmentVariable("PPKOP_BOOK"));
    }
    const QByteArray named = qgetenv("PPKOP_BOOK");
    qunsetenv("PPKOP_BOOK");
    {
        TForm1 next;
        QCOMPARE(next.Sites->bookPath(), address);
    }
    qputenv("PPKOP_BOOK", named);

    // A book without the site: none is current.
    rig.form->Sites->changeBook(QDir::current().filePath(QStringLiteral("other.sqlite")));
    QVERIFY(!rig.form->Sites->site());
    QCOMPARE(rig.form->SiteIndicator->text(), QString());
    settings().remove(QStringLiteral("book/location"));
}

#include "tst_site_window.moc"
