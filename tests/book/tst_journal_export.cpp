// The journal as CSV: written from a real book, read back with an RFC 4180 reader.

#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/journal_export.h"
#include "book/site_book.h"
#include "csv_reader.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ppkop;
using namespace ppkop::book;

// Writes a journal into a SQLite book in a temporary folder, exports it with journalCsv, and
// compares what parseCsv reads back with the entries forEachEntry returns. Row 0 of the CSV is the
// header, so row i belongs to stored[i - 1]. addSite has to come before append, because it fills
// the site.id that each record carries.
class TestJournalExport : public QObject {
    Q_OBJECT
private slots:
    void csvOfAWholeJournalParsesBack();
    void entryMadeBeforeThePreviousIsNoted();
};

void TestJournalExport::csvOfAWholeJournalParsesBack() {
    QTemporaryDir dir;
    SiteBook book;
    QVERIFY(!book.open(dir.filePath(QStringLiteral("b.sqlite"))));
    SiteCard site;
    site.name = QStringLiteral("Склад, \"Южный\"");
    QVERIFY(!book.addSite(site, newEntry(Program::Window, Operation::SiteAdded)));

    // Each subject but the last needs quoting in CSV for its own reason: a comma, double quotes, a
    // CRLF, or a lone LF together with a comma and quotes. The last one is plain.
    const QStringList subjects = {QStringLiteral("C:\\Объекты\\склад, корпус 2.vqd"),
                                  QStringLiteral("файл \"новый\""), QStringLiteral("две\r\nстроки"),
                                  QStringLiteral("одна\nстрока, \"и\" ещё"), QStringLiteral("простой")};
    const ImageBytes before{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};
    ImageBytes after = before;
    after[0] = 0xA0;
    for (const QString& subject : subjects) {
        BookRecord r{newEntry(Program::CommandLine, Operation::FileSave), {}, {}};
        r.entry.siteId = site.id;
        r.entry.subject = subject;
        r.entry.result = Result::Error;
        r.entry.reason = QStringLiteral("нет места, \"диск\"\nполон");
        r.entry.before = before;
        r.entry.after = after;
        r.entry.variant = 1;
        r.entry.changes = optionChanges(before, after, 1);
        // This hand-made change goes last, so the summary must end with it. It puts a comma,
        // quotes and a line break into the one cell that joins several changes.
        r.entry.changes.push_back({QStringLiteral("Стр, 2"), QStringLiteral("Шлейф \"1\""),
                                   QStringLiteral("а"), QStringLiteral("б\nв")});
        QVERIFY(!book.append(r));
    }

    BookError error;
    const QByteArray csv = journalCsv(book, site.id, &error);
    QVERIFY2(!error, qPrintable(error.text));
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    bool wellFormed = false;
    // The byte order mark takes three bytes, so the table starts at byte 3.
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(csv.mid(3)), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(rows.size(), 1 + 1 + subjects.size()); // header, the site's creation, the saves
    // The header ends with CRLF, which chopped(2) removes. Splitting on bare commas works only
    // while no column name contains a comma.
    QCOMPARE(rows[0].join(QLatin1Char('|')),
             csvHeader().chopped(2).split(QLatin1Char(',')).join(QLatin1Char('|')));
    std::vector<JournalEntry> stored;
    QVERIFY(!book.forEachEntry(site.id, [&](const JournalEntry& e) {
        stored.push_back(e);
        return true;
    }));
    for (int i = 1; i < rows.size(); ++i) {
        const JournalEntry& e = stored[static_cast<std::size_t>(i - 1)];
        const QStringList& row = rows[i];
        QCOMPARE(row.size(), rows[0].size());
        QCOMPARE(row[0], QString::number(e.seq));
        QCOMPARE(row[1], e.at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(row[5], operationName(e.operation));
        QCOMPARE(row[6], e.subject);
        QCOMPARE(row[9], resultName(e.result));
        QCOMPARE(row[10], e.reason);
        QCOMPARE(row[14], changesSummary(e.changes));
        QCOMPARE(row[16], e.digest);
    }
    // Row 1 is the site's creation and row 2 the first save, so subjects[k] stands in row k + 2.
    QCOMPARE(rows[3][6], subjects[1]);
    QCOMPARE(rows[4][6], QStringLiteral("две\r\nстроки"));
    QCOMPARE(rows[2][12], QStringLiteral("A20FD193D3A601"));
    QCOMPARE(rows[2][13], QStringLiteral("A00FD193D3A601"));
    QVERIFY(rows[2][14].endsWith(QStringLiteral("Стр, 2 / Шлейф \"1\": а → б\nв")));
    // n changes are joined by n - 1 line breaks, and the last change holds one more inside its new
    // value, which makes n.
    QCOMPARE(rows[2][14].count(QLatin1Char('\n')), static_cast<qsizetype>(stored[1].changes.size()));
}

// A book file written from two computers whose clocks differ: entry 3 was made before entry 2. The CSV
// keeps the order of the numbers and notes the entry (both times, and why the order is the numbers');
// a book file has no server receipts, so their cells stay empty.
void TestJournalExport::entryMadeBeforeThePreviousIsNoted() {
    QTemporaryDir dir;
    SiteBook book;
    QVERIFY(!book.open(dir.filePath(QStringLiteral("b.sqlite"))));
    SiteCard site;
    site.name = QStringLiteral("Склад");
    JournalEntry created = newEntry(Program::Window, Operation::SiteAdded);
    // The creation must be older than the save made 300 seconds ago; otherwise entry 2 or 3 would
    // no longer be the only question of order here.
    created.at = created.at.addSecs(-600);
    QVERIFY(!book.addSite(site, created));
    // These become entries 2, 3 and 4. Entry 3 (300 seconds ago) is older than entry 2 (60), so it
    // gets the note; entry 4 (now) is newer than entry 3 and gets none.
    for (const int secondsAgo : {60, 300, 0}) {
        BookRecord r{newEntry(Program::CommandLine, Operation::FileSave), {}, {}};
        r.entry.siteId = site.id;
        r.entry.at = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
        QVERIFY(!book.append(r));
    }
    std::vector<JournalEntry> stored;
    QVERIFY(!book.forEachEntry(site.id, [&](const JournalEntry& e) {
        stored.push_back(e);
        return true;
    }));
    QCOMPARE(stored.size(), 4u);
    const auto local = [](const QDateTime& t) {
        return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    };
    // The arguments are the previous entry's number, this entry's time and the previous entry's
    // time. stored[2] is entry 3 and stored[1] is entry 2.
    const QString note =
        texts::JournalMadeEarlier.arg(QStringLiteral("2"), local(stored[2].at), local(stored[1].at));
    bool wellFormed = false;
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(journalCsv(book, site.id).mid(3)), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(rows.size(), 5);
    const QStringList& header = rows[0];
    for (int i = 1; i < rows.size(); ++i) {
        QCOMPARE(rows[i][0], QString::number(i));
        QCOMPARE(rows[i][header.indexOf(QStringLiteral("Роль на сервере"))], QString());
        QCOMPARE(rows[i][header.indexOf(QStringLiteral("Получена сервером (UTC)"))], QString());
        QCOMPARE(rows[i][header.indexOf(QStringLiteral("Примечание"))], i == 3 ? note : QString());
    }
}

QTEST_GUILESS_MAIN(TestJournalExport)
#include "tst_journal_export.moc"
