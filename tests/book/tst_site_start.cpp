// The site book as the window starts and as the current site changes: a file named on the command line is
// loaded once the remembered site is current, so its load is journalled for that site; the journal window
// of a site goes when another site, or none, becomes current.
#include "app/command_line.h"
#include "app/main_window.h"
#include "book/journal_window.h"
#include "book/site_part.h"
#include "files/parameter_file.h"
#include "modal_answerer.h"
#include "scoped_current_dir.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace ppkop;
using namespace ppkop::book;

namespace {

const QString School = QStringLiteral("Школа");
const QString Warehouse = QStringLiteral("Склад");
const ImageBytes FileImage{0xA2, 0x0E, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

// A book in the current folder with the two sites.
QString makeBook() {
    const QString path = QDir::current().filePath(QStringLiteral("book.sqlite"));
    SiteBook book;
    if (book.open(path)) {
        return {};
    }
    for (const QString& name : {School, Warehouse}) {
        SiteCard card;
        card.name = name;
        if (book.addSite(card, newEntry(Program::Window, Operation::SiteAdded))) {
            return {};
        }
    }
    return path;
}

std::vector<JournalEntry> journalOf(TForm1& form) {
    form.Sites->waitForIdle(10000);
    const qint64 id = form.Sites->site()->id;
    return form.Sites->writer()->call([id](SiteBook& b) { return b.journalPage(id, 0, 100); });
}

using SiteChange = std::function<void(TForm1&)>;

} // namespace

Q_DECLARE_METATYPE(SiteChange)

class TestSiteStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fileOnTheCommandLineIsJournalledForTheRememberedSite();
    void journalWindowGoesWithItsSite_data();
    void journalWindowGoesWithItsSite();

private:
    QTemporaryDir settingsDir_;
};

void TestSiteStart::initTestCase() {
    // The remembered site stays inside the test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    qputenv("PPKOP_BOOK", settingsDir_.filePath(QStringLiteral("default-book.sqlite")).toUtf8());
}

// `ppkop-config --book book.sqlite f2.vqd` with «Школа» remembered from the last run: the book, the site,
// then the file, whose load is the site's «Загрузка из файла».
void TestSiteStart::fileOnTheCommandLineIsJournalledForTheRememberedSite() {
    ScopedCurrentDir cwd;
    const QString path = makeBook();
    QVERIFY(!path.isEmpty());
    QSettings(QStringLiteral("ppkop-config"), QStringLiteral("ppkop-config"))
        .setValue(QStringLiteral("book/site"), School);
    const QString file = cwd.filePath(QStringLiteral("f2.vqd"));
    QVERIFY(saveParameterFile(file, FileImage).isEmpty());

    ModalAnswerer answerer;
    TForm1 form;
    StartOptions options;
    options.book = path;
    options.file = file;
    startWindow(form, options);
    QTRY_COMPARE(form.Editor->Image, FileImage);
    QVERIFY(form.Sites->site());
    QCOMPARE(form.Sites->site()->name, School);
    QCOMPARE(answerer.count(), 0);

    const std::vector<JournalEntry> journal = journalOf(form);
    QCOMPARE(journal.size(), std::size_t(2)); // the site made, the file loaded
    const JournalEntry& e = journal.front();
    QCOMPARE(e.operation, Operation::FileLoad);
    QCOMPARE(e.result, Result::Done);
    QCOMPARE(e.subject, file);
    QCOMPARE(e.after, std::optional<ImageBytes>(FileImage));
}

void TestSiteStart::journalWindowGoesWithItsSite_data() {
    QTest::addColumn<SiteChange>("change");
    QTest::addColumn<bool>("stays"); // the window stays open, still the first site's

    QTest::newRow("another site chosen")
        << SiteChange([](TForm1& f) { QVERIFY(f.Sites->selectSite(Warehouse)); }) << false;
    QTest::newRow("no site") << SiteChange([](TForm1& f) { f.Sites->mSiteNone->trigger(); }) << false;
    QTest::newRow("the same site chosen again")
        << SiteChange([](TForm1& f) { QVERIFY(f.Sites->selectSite(School)); }) << true;
}

void TestSiteStart::journalWindowGoesWithItsSite() {
    QFETCH(SiteChange, change);
    QFETCH(bool, stays);

    ScopedCurrentDir cwd;
    const QString path = makeBook();
    QVERIFY(!path.isEmpty());
    TForm1 form;
    form.Sites->setBookPath(path);
    QVERIFY(form.Sites->selectSite(School));
    const qint64 school = form.Sites->site()->id;
    Q_EMIT form.Sites->mSites->aboutToShow();
    form.Sites->mSiteJournal->trigger();
    const QPointer<JournalWindow> window = form.findChild<JournalWindow*>();
    QVERIFY(window && window->isVisible());

    Q_EMIT form.Sites->mSites->aboutToShow();
    change(form);
    if (QTest::currentTestFailed()) {
        return;
    }
    if (stays) {
        QTest::qWait(50);
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->property("siteId").toLongLong(), school);
        return;
    }
    QVERIFY(!window || !window->isVisible());
    QTRY_VERIFY(!window);
    QCOMPARE(form.findChildren<JournalWindow*>().size(), 0);
    // Asked for again, the journal is the current site's.
    if (form.Sites->site()) {
        Q_EMIT form.Sites->mSites->aboutToShow();
        form.Sites->mSiteJournal->trigger();
        auto* now = form.findChild<JournalWindow*>();
        QVERIFY(now && now->isVisible());
        QCOMPARE(now->property("siteId").toLongLong(), form.Sites->site()->id);
        QVERIFY(now->windowTitle().contains(Warehouse));
    }
}

QTEST_MAIN(TestSiteStart)
#include "tst_site_start.moc"
