// The journal's window on a real book: pages of entries newest first, an entry's details, a broken
// chain, stored configurations pinned or handed to the editor, and the journal as a PDF.

#include "book/book_writer.h"
#include "book/journal_chain.h"
#include "book/journal_export.h"
#include "book/journal_window.h"
#include "modal_answerer.h"
#include "pdf_text.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace ppkop;
using namespace ppkop::book;

namespace {

// Drives JournalWindow on a real SQLite book that every test builds anew through Fixture. The
// fixture writes through a BookWriter, and the window then works through that same writer, so the
// fixture must be complete before the window is created. The site's creation is entry 1 and the
// n-th read is entry n + 1, while the tables run newest first: with N entries loaded, row r shows
// entry N - r. The tests select rows and press buttons, then check the tables, labels, signals,
// exported files and the book itself.
constexpr ImageBytes Factory{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

// Works on a copy, so Factory stays as it is. The index is not checked and must be 0 to 6. For
// example, changed(0, 2) gives 02 0F D1 93 D3 A6 01.
ImageBytes changed(int byte, std::uint8_t value) {
    ImageBytes image = Factory;
    image[static_cast<std::size_t>(byte)] = value;
    return image;
}

// A book with one site: its creation, then `reads` reads from the panel, every one storing the
// configuration it read (the n-th changes byte 0 to n).
struct Fixture {
    // The folder is declared first because path is built from it during initialisation. Members
    // are destroyed in reverse order, so the writer goes before the folder is deleted.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("book.sqlite"));
    BookWriter writer;
    qint64 siteId = 0;

    explicit Fixture(int reads) {
        QVERIFY(!writer.open(path));
        // call hands back whatever the function returns, so the first BookError from addSite or
        // append ends the filling and reaches the check below.
        const BookError e = writer.call([&](SiteBook& book) {
            SiteCard site;
            site.name = QStringLiteral("Школа № 5");
            site.address = QStringLiteral("ул. Ленина, 1");
            if (BookError added = book.addSite(site, newEntry(Program::Window, Operation::SiteAdded))) {
                return added;
            }
            // addSite has filled site.id by now; the records below and the tests both need it.
            siteId = site.id;
            for (int n = 1; n <= reads; ++n) {
                // The draft stored with each read is what fills the window's table of
                // configurations: three reads give three rows there, while the site's creation
                // adds none.
                BookRecord r{newEntry(Program::CommandLine, Operation::Read),
                             SnapshotDraft{SnapshotSource::PanelRead, QStringLiteral("чтение %1").arg(n)},
                             {}};
                r.entry.siteId = siteId;
                r.entry.port = QStringLiteral("COM3");
                r.entry.device = QStringLiteral("/dev/ttyUSB0");
                r.entry.variant = 1;
                r.entry.before = Factory;
                // The number is cast to one byte, so reads above 255 would wrap round and repeat
                // images. Read 162 writes A2, the value Factory already has, and so leaves the
                // image unchanged.
                r.entry.after = changed(0, static_cast<std::uint8_t>(n));
                r.entry.changes = optionChanges(*r.entry.before, *r.entry.after, 1);
                if (BookError appended = book.append(r)) {
                    return appended;
                }
            }
            return BookError{};
        });
        QVERIFY2(!e, qPrintable(e.text));
    }
};


// A cell without an item reads as an empty string, so a missing item shows up as a failed
// comparison instead of a null dereference.
QString cell(QTableWidget* t, int row, int column) {
    const QTableWidgetItem* item = t->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

class TestJournalWindow : public QObject {
    Q_OBJECT
private slots:
    void newestFirstAndPagedOn();
    void selectedEntryShowsItsChanges();
    void tamperedBookShowsWhereTheChainBreaks();
    void pinMarksInstalledAndIsJournalled();
    void signalsCarryTheSelectedImage();
    void pdfHoldsTheSiteAndTheSeal();
    void csvExportWritesTheWholeJournal();
};

// 249 reads and the creation make 250 entries. With pages of 100 the table grows to 100 rows, then
// 200 by the button, then 250 by scrolling.
void TestJournalWindow::newestFirstAndPagedOn() {
    Fixture f(249);
    JournalWindow window(f.writer, f.siteId);
    // The scroll bar's range depends on the laid-out table, and setting a value it already has
    // would emit no signal, so the scrolling step below relies on a real range.
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("Журнал объекта «Школа № 5»"));
    const Seal seal = f.writer.call([&](SiteBook& b) { return b.latestSeal(f.siteId); });
    QCOMPARE(window.Verdict->text(), QStringLiteral("Журнал цел: 250 записей, пломба ") + seal.text());

    QCOMPARE(window.Entries->rowCount(), JournalWindow::PageSize);
    QCOMPARE(cell(window.Entries, 0, 0), QStringLiteral("250"));
    QCOMPARE(cell(window.Entries, 99, 0), QStringLiteral("151"));
    QVERIFY(window.MoreButton->isEnabled());
    window.MoreButton->click();
    QCOMPARE(window.Entries->rowCount(), 200);
    QCOMPARE(cell(window.Entries, 100, 0), QStringLiteral("150"));
    // Scrolled to the end: the rest, down to the site's creation.
    QScrollBar* bar = window.Entries->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCOMPARE(window.Entries->rowCount(), 250);
    QCOMPARE(cell(window.Entries, 249, 0), QStringLiteral("1"));
    QCOMPARE(cell(window.Entries, 249, 4), operationName(Operation::SiteAdded));
    QVERIFY(window.complete());
    QVERIFY(!window.MoreButton->isEnabled());
    QVERIFY(!window.loadMore());
    // Numbers must fall by exactly one from row to row, which would expose an entry repeated or
    // skipped where two pages meet, such as rows 99 and 100.
    for (int row = 1; row < window.Entries->rowCount(); ++row) {
        QCOMPARE(cell(window.Entries, row, 0).toLongLong(),
                 cell(window.Entries, row - 1, 0).toLongLong() - 1);
    }
}

void TestJournalWindow::selectedEntryShowsItsChanges() {
    Fixture f(3);
    JournalWindow window(f.writer, f.siteId);
    window.Entries->setCurrentCell(1, 0); // the second read: byte 0 = 02
    const JournalEntry& e = window.entryAt(1);
    QCOMPARE(e.seq, 3);
    QVERIFY(!e.changes.empty());
    QCOMPARE(window.Changes->rowCount(), static_cast<int>(e.changes.size()));
    for (int i = 0; i < window.Changes->rowCount(); ++i) {
        const OptionChange& c = e.changes[static_cast<std::size_t>(i)];
        QCOMPARE((QStringList{cell(window.Changes, i, 0), cell(window.Changes, i, 1),
                              cell(window.Changes, i, 2), cell(window.Changes, i, 3)}),
                 (QStringList{c.page, c.option, c.before, c.after}));
    }
    const QString details = window.Details->text();
    QVERIFY2(details.contains(QStringLiteral("Образ до: A2 0F D1 93 D3 A6 01")), qPrintable(details));
    QVERIFY(details.contains(QStringLiteral("Образ после: 02 0F D1 93 D3 A6 01")));
    QVERIFY(details.contains(e.digest));
    // The seal begins with the entry's number, a colon and the first four characters of its digest
    // in upper case.
    QVERIFY(details.contains(QStringLiteral("Пломба: 3:") + e.digest.left(4).toUpper()));
    // The site's creation changed no configuration.
    window.Entries->setCurrentCell(3, 0);
    QCOMPARE(window.Changes->rowCount(), 0);
    QVERIFY(window.Details->text().contains(QStringLiteral("Образ после: нет")));
    QVERIFY(!window.EntryOpenButton->isEnabled());
}

void TestJournalWindow::tamperedBookShowsWhereTheChainBreaks() {
    Fixture f(5);
    {
        // A second connection edits the file directly, going round the BookWriter. The inner block
        // matters: the connection and query objects must be gone before removeDatabase is called
        // for that name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
        db.setDatabaseName(f.path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Only the result column changes. The digest stored for entry 4 stays as it was, so the
        // entry no longer matches it and the chain breaks there.
        QVERIFY2(q.exec(QStringLiteral("UPDATE journal SET result = 'no-answer' WHERE seq = 4")),
                 qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
    JournalWindow window(f.writer, f.siteId);
    const QString verdict = window.Verdict->text();
    QVERIFY2(verdict.startsWith(QStringLiteral("Журнал нарушен на записи № 4: ")), qPrintable(verdict));
    QVERIFY(verdict.contains(QStringLiteral("изменена")));
    // The verdict falls back to the seal of the last entry before the break. It is the number and
    // three groups of four digest characters: a digest starting abcdef012345 gives
    // 3:ABCD-EF01-2345.
    const JournalEntry third = *f.writer.call([&](SiteBook& b) { return b.journalEntry(f.siteId, 3); });
    QVERIFY(verdict.endsWith(QStringLiteral("пломба 3:") + third.digest.left(4).toUpper() + QLatin1Char('-') +
                             third.digest.mid(4, 4).toUpper() + QLatin1Char('-') +
                             third.digest.mid(8, 4).toUpper()));
    QVERIFY(window.Verdict->styleSheet().contains(QStringLiteral("#c00000")));
    QCOMPARE(window.chain().brokenSeq, 4);
    // The entries are still listed, the edited one as it now reads.
    QCOMPARE(window.Entries->rowCount(), 6);
    // Six entries are listed, so row 2 holds entry 6 - 2 = 4.
    QCOMPARE(cell(window.Entries, 2, 7), resultName(Result::NoAnswer));
}

void TestJournalWindow::pinMarksInstalledAndIsJournalled() {
    Fixture f(3);
    JournalWindow window(f.writer, f.siteId);
    QCOMPARE(window.Configurations->rowCount(), 3);
    // Row 1 of three, newest first, is the second read, whose image starts with 02. The id is
    // taken from column 0 before the click, so that the book can be asked about the same snapshot
    // afterwards.
    window.Configurations->setCurrentCell(1, 0);
    const qint64 id = cell(window.Configurations, 1, 0).toLongLong();
    QVERIFY(cell(window.Configurations, 1, 5).isEmpty());
    QVERIFY(window.PinButton->isEnabled());
    window.PinButton->click();
    QCOMPARE(cell(window.Configurations, 1, 5), QStringLiteral("установлена"));
    // Pinning refreshes the tables but must keep the selection. The button goes off because the
    // selected configuration is now the installed one.
    QCOMPARE(window.Configurations->currentRow(), 1);
    QVERIFY(!window.PinButton->isEnabled());
    QVERIFY(f.writer.call([&](SiteBook& b) { return b.snapshot(id)->installed; }));
    // The window shows the new entry at the top, and the chain still holds.
    QCOMPARE(window.Entries->rowCount(), 5);
    // Pinning is itself journalled: the four entries become five, and the new one carries the
    // pinned image as its state after.
    QCOMPARE(window.entryAt(0).operation, Operation::Pinned);
    QCOMPARE(window.entryAt(0).program, Program::Window);
    QCOMPARE(window.entryAt(0).after, std::optional<ImageBytes>(changed(0, 2)));
    QVERIFY(window.Verdict->text().startsWith(QStringLiteral("Журнал цел: 5 записей")));
}

void TestJournalWindow::signalsCarryTheSelectedImage() {
    Fixture f(3);
    JournalWindow window(f.writer, f.siteId);
    struct Heard {
        // Tells the two signals apart, since both carry the same arguments: true for openInEditor,
        // false for compareWithEditor.
        bool open;
        ImageBytes image;
        int variant;
        QString title;
    };
    std::vector<Heard> heard;
    connect(&window, &JournalWindow::openInEditor, this,
            [&](const ImageBytes& image, int variant, const QString& title) {
                heard.push_back({true, image, variant, title});
            });
    connect(&window, &JournalWindow::compareWithEditor, this,
            [&](const ImageBytes& image, int variant, const QString& title) {
                heard.push_back({false, image, variant, title});
            });
    // Newest first: row 2 holds the first read.
    window.Configurations->setCurrentCell(2, 0);
    window.OpenButton->click();
    window.Configurations->setCurrentCell(0, 0);
    window.CompareButton->click();
    // Row 0 of the configurations (image 03) is still selected, yet the entry buttons must send
    // the image of entry 3, which is 02. This shows that they follow the entries table.
    window.Entries->setCurrentCell(1, 0);
    window.EntryCompareButton->click();
    window.EntryOpenButton->click();
    QCOMPARE(heard.size(), 4u);
    QVERIFY(heard[0].open);
    QCOMPARE(heard[0].image, changed(0, 1));
    QCOMPARE(heard[0].title, QStringLiteral("чтение 1"));
    QVERIFY(!heard[1].open);
    QCOMPARE(heard[1].image, changed(0, 3));
    QCOMPARE(heard[1].variant, 1);
    QVERIFY(!heard[2].open);
    QCOMPARE(heard[2].image, changed(0, 2));
    QVERIFY(heard[2].title.contains(QStringLiteral("№ 3")));
    QVERIFY(heard[3].open);
    QCOMPARE(heard[3].image, changed(0, 2));
}

void TestJournalWindow::pdfHoldsTheSiteAndTheSeal() {
    Fixture f(3);
    JournalWindow window(f.writer, f.siteId);
    const QString pdf = f.dir.filePath(QStringLiteral("journal.pdf"));
    // Counts the modal dialogs that appear: none for a successful export, one for the path that
    // cannot be written.
    ModalAnswerer answerer;
    QVERIFY(window.exportPdfTo(pdf));
    QCOMPARE(answerer.count(), 0);
    // The exported journal must be neither readable nor writable by the group or by others.
    QCOMPARE(QFile::permissions(pdf) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions{});
    // Runs of white space collapse to single spaces, so line breaks in the extracted text cannot
    // split the phrases looked for below.
    const QString text = pdfText(pdf).simplified();
    const Seal seal = f.writer.call([&](SiteBook& b) { return b.latestSeal(f.siteId); });
    QVERIFY2(text.contains(QStringLiteral("Журнал объекта «Школа № 5»")), qPrintable(text.left(500)));
    QVERIFY(text.contains(QStringLiteral("Адрес: ул. Ленина, 1")));
    QVERIFY(text.contains(QStringLiteral("Журнал цел: 4 записи, пломба ") + seal.text()));
    QVERIFY(text.contains(operationName(Operation::SiteAdded)));
    QVERIFY(text.contains(QStringLiteral("Пломба: ") + seal.text()));
    // A folder that is not there: the installer is told, nothing is written.
    const QString nowhere = f.dir.filePath(QStringLiteral("no/such/journal.pdf"));
    QVERIFY(!window.exportPdfTo(nowhere));
    QCOMPARE(answerer.count(), 1);
    QVERIFY(answerer.texts().constFirst().startsWith(QStringLiteral("Не удалось записать файл ")));
}

// Beyond the first page: the file holds every entry, oldest first, behind a byte order mark.
void TestJournalWindow::csvExportWritesTheWholeJournal() {
    // 150 reads and the creation make 151 entries, more than the one page the window has loaded,
    // so the export cannot come from the table's rows alone.
    Fixture f(150);
    JournalWindow window(f.writer, f.siteId);
    QCOMPARE(window.Entries->rowCount(), JournalWindow::PageSize);
    const QString csv = f.dir.filePath(QStringLiteral("journal.csv"));
    ModalAnswerer answerer;
    QVERIFY(window.exportCsvTo(csv));
    QCOMPARE(answerer.count(), 0);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF" + csvHeader().toUtf8()));
    // Records end with CRLF; a line break inside a cell (the changes) is a bare LF.
    QByteArrayList records = bytes.split('\r');
    // Splitting at CR leaves the LF of each CRLF at the head of the next piece. That is why the
    // last piece is a lone LF and why records[seq] starts with LF and its number. A CR inside any
    // cell would upset this count.
    QCOMPARE(records.size(), 1 + 151 + 1); // the header, the entries, nothing after the last CRLF
    QCOMPARE(records.takeLast(), QByteArray("\n"));
    for (int seq = 1; seq <= 151; ++seq) {
        QVERIFY(records[seq].startsWith("\n" + QByteArray::number(seq) + ','));
    }
}

QTEST_MAIN(TestJournalWindow)
#include "tst_journal_window.moc"
