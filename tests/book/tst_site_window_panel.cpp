// The window's journal of the panel itself, against the simulator on a pseudo-terminal: a write's "before"
// is what the panel reported, a panel changed outside the journal is journalled as such (and shown in the
// journal window), and a variant-0 panel's stored configuration holds what ppkop-cli stores for it.
#include "app/main_window.h"
#include "book/journal_chain.h"
#include "book/journal_window.h"
#include "book/site_part.h"
#include "files/file_commands.h"
#include "files/parameter_file.h"
#include "modal_answerer.h"
#include "ping_pong_panel.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace ppkop;
using namespace ppkop::book;

namespace {

ImageBytes image(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    ImageBytes out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

const ImageBytes Journalled = image("A20FD193D3A601"); // ШС2 «Охранный»
const ImageBytes Outside = image("A20FD192D3A601");    // ШС2 «Пожарный дымовой»
const ImageBytes Written = image("A20FD193D3A6FF");

QString bookPath() {
    return QDir::current().filePath(QStringLiteral("book.sqlite"));
}

// The window on the simulated panel (data frames only), with a book in the test's folder.
struct Rig : PingPongPanel {
    Rig(int variant, const ImageBytes& panelImage) : PingPongPanel(simOptions(variant, panelImage)) {
        form->Sites->setBookPath(bookPath());
    }
    static sim::PanelSimOptions simOptions(int variant, const ImageBytes& panelImage) {
        sim::PanelSimOptions o = options(variant, 1, 0);
        o.image = panelImage;
        return o;
    }

    bool addSite(const QString& name) {
        if (!form->Sites->openBook()) {
            return false;
        }
        SiteCard card;
        card.name = name;
        const BookError e = form->Sites->writer()->call(
            [&](SiteBook& b) { return b.addSite(card, newEntry(Program::Window, Operation::SiteAdded)); });
        return !e && form->Sites->selectSite(name);
    }
    // Newest first, once what was handed over is stored.
    std::vector<JournalEntry> journal() {
        form->Sites->waitForIdle(10000);
        const qint64 id = form->Sites->site()->id;
        return form->Sites->writer()->call([id](SiteBook& b) { return b.journalPage(id, 0, 100); });
    }
    std::vector<Snapshot> snapshots(const QString& site) {
        form->Sites->waitForIdle(10000);
        return form->Sites->writer()->call([site](SiteBook& b) {
            const std::optional<SiteCard> card = b.site(site);
            return card ? b.snapshots(card->id) : std::vector<Snapshot>{};
        });
    }
    // Until the panel has reported `shown` in its exchanged bytes.
    bool reported(const ImageBytes& shown) {
        return QTest::qWaitFor(
            [&] {
                const auto l = static_cast<std::ptrdiff_t>(VariantImageLength[form->Link->DeviceVariant]);
                return form->Link->DeviceImageReported &&
                       std::equal(form->Link->DeviceImage.begin(), form->Link->DeviceImage.begin() + l,
                                  shown.begin());
            },
            10000);
    }
    void showImage(const ImageBytes& shown) {
        form->Editor->Image = shown;
        form->Editor->RefreshDisplay();
    }
    // The journal window from the menu.
    JournalWindow* journalWindow() {
        form->Sites->waitForIdle(10000);
        Q_EMIT form->Sites->mSites->aboutToShow();
        form->Sites->mSiteJournal->trigger();
        return form->findChild<JournalWindow*>();
    }
};

// Runs ppkop-cli to its end while this process's events go on.
int runCli(const QStringList& args, QString* output) {
    QProcess p;
    p.setProgram(QStringLiteral(PPKOP_CLI_PATH));
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    if (!p.waitForStarted(10000) ||
        !QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestSiteWindowPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void panelChangedOutsideTheJournal_data();
    void panelChangedOutsideTheJournal();
    void writeBeforeIsWhatThePanelReported();
    void variant0StoresWhatTheCommandLineStores();

private:
    QTemporaryDir settingsDir_;
};

void TestSiteWindowPanel::initTestCase() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    qputenv("PPKOP_BOOK", settingsDir_.filePath(QStringLiteral("default-book.sqlite")).toUtf8());
    qputenv("PPKOP_PORT_DIR", settingsDir_.filePath(QStringLiteral("no-ports")).toLocal8Bit());
}

// The site's panel is read, then changed on the panel itself (a jumper, another program): the next write
// or read journals the change first, from the journal's last image to the panel's report, with the
// options it changed, and the journal window shows it.
void TestSiteWindowPanel::panelChangedOutsideTheJournal_data() {
    QTest::addColumn<bool>("write"); // else a read
    QTest::newRow("then a write") << true;
    QTest::newRow("then a read") << false;
}

void TestSiteWindowPanel::panelChangedOutsideTheJournal() {
    QFETCH(bool, write);
    Rig rig(1, Journalled);
    QVERIFY(rig.addSite(QStringLiteral("Школа")));
    ModalAnswerer answerer;
    QVERIFY(rig.start());
    rig.form->mReadClick();
    rig.sim.panel().setImage(Outside);
    QVERIFY(rig.reported(Outside));
    if (write) {
        rig.showImage(Written);
        rig.form->mWriteClick();
    } else {
        rig.form->mReadClick();
    }
    QTRY_COMPARE(answerer.count(), 2);

    const std::vector<JournalEntry> journal = rig.journal();
    QCOMPARE(journal.size(), std::size_t(4)); // added, read, the change outside, the operation
    const JournalEntry& op = journal[0];
    const JournalEntry& change = journal[1];
    QCOMPARE(change.operation, Operation::OutsideChange);
    QCOMPARE(change.program, Program::Window);
    QCOMPARE(change.before, std::optional(Journalled));
    QCOMPARE(change.after, std::optional(Outside));
    QCOMPARE(change.changes, optionChanges(Journalled, Outside, 1));
    QVERIFY(!change.changes.empty());
    QCOMPARE(change.port, QStringLiteral("COM1"));
    if (write) {
        QCOMPARE(op.operation, Operation::Write);
        QCOMPARE(op.before, std::optional(Outside)); // what the panel held, not the journal's last image
        QCOMPARE(op.after, std::optional(Written));
    } else {
        QCOMPARE(op.operation, Operation::Read);
        QCOMPARE(op.before, std::optional(Journalled)); // the journal's last image, not the editor's
        QCOMPARE(op.after, std::optional(Outside));
    }
    QCOMPARE(op.changes, optionChanges(*op.before, *op.after, 1));
    QVERIFY(!op.changes.empty());

    JournalWindow* window = rig.journalWindow();
    QVERIFY(window);
    QVERIFY(window->chain().intact);
    QCOMPARE(window->Entries->item(1, 4)->text(),
             QStringLiteral("Конфигурация прибора изменена вне журнала"));
    window->Entries->setCurrentCell(1, 0);
    QCOMPARE(window->Changes->rowCount(), int(change.changes.size()));
    for (int i = 0; i < window->Changes->rowCount(); ++i) {
        QCOMPARE(window->Changes->item(i, 2)->text(), change.changes[std::size_t(i)].before);
        QCOMPARE(window->Changes->item(i, 3)->text(), change.changes[std::size_t(i)].after);
    }
    QVERIFY2(window->Details->text().contains(QStringLiteral("Образ до: A2 0F D1 93 D3 A6 01")),
             qPrintable(window->Details->text()));
    QVERIFY2(window->Details->text().contains(QStringLiteral("Образ после: A2 0F D1 92 D3 A6 01")),
             qPrintable(window->Details->text()));
    window->close();
}

// A write's "before" is the panel's report in this run, also one made before the site was chosen; with
// no report at all it is unknown, and the journal window says so.
void TestSiteWindowPanel::writeBeforeIsWhatThePanelReported() {
    {
        Rig rig(1, Journalled);
        ModalAnswerer answerer;
        QVERIFY(rig.start());
        rig.form->mReadClick(); // no site yet
        QVERIFY(rig.addSite(QStringLiteral("Новый")));
        rig.showImage(Written);
        rig.form->mWriteClick();
        QTRY_COMPARE(answerer.count(), 2);
        const std::vector<JournalEntry> journal = rig.journal();
        QCOMPARE(journal.size(), std::size_t(2)); // added, the write: nothing known to differ from
        QCOMPARE(journal[0].operation, Operation::Write);
        QCOMPARE(journal[0].before, std::optional(Journalled));
        QVERIFY(!journal[0].changes.empty());
    }
    {
        // "Стоп", then "Пуск" again (another port, another panel): the report before it is not this
        // panel's.
        Rig rig(1, Journalled);
        QVERIFY(rig.addSite(QStringLiteral("Другой порт")));
        ModalAnswerer answerer;
        QVERIFY(rig.start());
        QVERIFY(rig.reported(Journalled));
        rig.form->Button4Click();
        rig.silent = true;
        QVERIFY(rig.start());
        rig.showImage(Written);
        answerer.queueText(QStringLiteral("Отменить"));
        rig.form->mWriteClick();
        const std::vector<JournalEntry> journal = rig.journal();
        QCOMPARE(journal.size(), std::size_t(2));
        QCOMPARE(journal[0].operation, Operation::Write);
        QCOMPARE(journal[0].before, std::nullopt);
    }
    Rig rig(1, Journalled);
    QVERIFY(rig.addSite(QStringLiteral("Молчащий")));
    ModalAnswerer answerer;
    rig.silent = true;
    QVERIFY(rig.start());
    rig.showImage(Written);
    answerer.queueText(QStringLiteral("Отменить"));
    rig.form->mWriteClick();
    const std::vector<JournalEntry> journal = rig.journal();
    QCOMPARE(journal.size(), std::size_t(2));
    QCOMPARE(journal[0].result, Result::NoAnswer);
    QCOMPARE(journal[0].before, std::nullopt);
    JournalWindow* window = rig.journalWindow();
    QVERIFY(window);
    window->Entries->setCurrentCell(0, 0);
    QVERIFY2(window->Details->text().contains(QStringLiteral("Образ до: неизвестно")),
             qPrintable(window->Details->text()));
    window->close();
}

// A panel of variant 0 (six bytes exchanged, its own byte 6 hidden) read and written by the window with
// an editor whose byte 6 is 00, and the same panel read and written by ppkop-cli: both store the same
// configurations, the panel's six bytes with the factory byte 6, never the editor's nor the panel's own.
void TestSiteWindowPanel::variant0StoresWhatTheCommandLineStores() {
    const ImageBytes held = image("7777D193D3A655");
    const ImageBytes toWrite = image("7777D192D3A600");
    Rig rig(0, held);
    ModalAnswerer answerer;
    const QString file = QDir::current().filePath(QStringLiteral("byte6-00.vqd"));
    QVERIFY(saveParameterFile(file, image("112233445566"
                                          "00"))
                .isEmpty());
    QVERIFY(rig.form->Files->loadImageFrom(file));
    QVERIFY(rig.addSite(QStringLiteral("Окно")));
    QVERIFY(rig.start());
    QVERIFY(rig.reported(held));
    QCOMPARE(int(rig.form->Link->DeviceVariant), 0);
    rig.form->mReadClick();
    QCOMPARE(rig.form->Editor->Image[6], std::uint8_t(0x00)); // the editor keeps its own byte 6
    rig.showImage(toWrite);
    rig.form->mWriteClick();
    QCOMPARE(rig.sim.panel().image(), image("7777D192D3A655")); // six bytes taken

    // The same panel, the same operations from the command line, into another site of the same book.
    sim::PanelSimOptions o;
    o.variant = 0;
    o.image = held;
    o.periodMs = 200;
    o.answerTimeoutMs = 3000;
    sim::PanelSimulator cliPanel(o);
    QVERIFY2(cliPanel.isValid(), qPrintable(cliPanel.errorString()));
    cliPanel.start();
    QString out;
    QVERIFY2(runCli({"site", "add", "Командная строка", "--book", bookPath()}, &out) == 0, qPrintable(out));
    const QStringList onPanel{"--port",  "1=" + cliPanel.slavePath(), "--site", "Командная строка", "--book",
                              bookPath()};
    QVERIFY2(runCli(QStringList{"read"} + onPanel, &out) == 0, qPrintable(out));
    QVERIFY2(runCli(QStringList{"write", "7777D192D3A600"} + onPanel, &out) == 0, qPrintable(out));

    const std::vector<Snapshot> window = rig.snapshots(QStringLiteral("Окно"));
    const std::vector<Snapshot> cli = rig.snapshots(QStringLiteral("Командная строка"));
    QCOMPARE(window.size(), std::size_t(2)); // the read, the write (the file load stored nothing: no site)
    QCOMPARE(cli.size(), std::size_t(2));
    for (std::size_t i = 0; i < 2; ++i) {
        QCOMPARE(window[i].source, cli[i].source);
        QCOMPARE(imageText(window[i].image), imageText(cli[i].image));
        QCOMPARE(window[i].variant, 0);
        QCOMPARE(cli[i].variant, 0);
    }
    QCOMPARE(window[1].image, image("7777D193D3A601"));
    QCOMPARE(window[0].image, image("7777D192D3A601"));
}

QTEST_MAIN(TestSiteWindowPanel)
#include "tst_site_window_panel.moc"
