// The site book on real SQLite files: the schema, sites and cards, the journal and its chain, stored
// configurations, key holders, and files that are not books.

#include "book/book_writer.h"
#include "book/journal_chain.h"
#include "book/site_book.h"
#include "read_only_folder.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace ppkop;
using namespace ppkop::book;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

JournalEntry entry(Operation op, Result result = Result::Done, qint64 siteId = 0) {
    JournalEntry e = newEntry(Program::CommandLine, op);
    e.siteId = siteId;
    e.result = result;
    e.port = QStringLiteral("COM3");
    e.device = QStringLiteral("/dev/ttyUSB0");
    e.variant = 1;
    return e;
}

// Runs one statement on the book's file through a connection of its own, as someone editing the file
// by hand would.
void tamper(const QString& path, const QString& statement) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString& one : statement.split(QLatin1Char(';'))) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(one), qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
}

SiteCard named(const QString& name, const QString& address = {}) {
    SiteCard card;
    card.name = name;
    card.address = address;
    return card;
}

constexpr ImageBytes Factory{0xA2, 0x0F, 0xD1, 0x93, 0xD3, 0xA6, 0x01};

} // namespace

class TestSiteBook : public QObject {
    Q_OBJECT
private slots:
    void newBookIsCreatedPrivateAndVersioned();
    void sitesAndCards();
    void journalAppendsPagesAndStoresConfigurations();
    void chainFindsEveryKindOfTampering_data();
    void chainFindsEveryKindOfTampering();
    void sealsParseAndPrint();
    void keyHoldersComeBack();
    void filesThatAreNotBooksAreLeftAlone_data();
    void filesThatAreNotBooksAreLeftAlone();
    void readOnlyBookReadsButRefusesWrites();
    void backupIsAConsistentBook();
    void writerStoresOffTheCallersThread();
};

void TestSiteBook::newBookIsCreatedPrivateAndVersioned() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/folder/book.sqlite"));
    {
        SiteBook book;
        const BookError e = book.open(path);
        QVERIFY2(!e, qPrintable(e.text));
        QCOMPARE(book.schemaVersion(), CurrentSchemaVersion);
        QVERIFY(book.readOnlyReason().isEmpty());
    }
    QCOMPARE(QFile::permissions(path) &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions{});
    // Opened again, the book is not set up a second time.
    SiteBook again;
    QVERIFY(!again.open(path));
    QCOMPARE(again.schemaVersion(), CurrentSchemaVersion);
}

void TestSiteBook::sitesAndCards() {
    QTemporaryDir dir;
    SiteBook book;
    QVERIFY(!book.open(dir.filePath(QStringLiteral("b.sqlite"))));
    SiteCard school = named(QStringLiteral("  Школа № 5 "), QStringLiteral("ул. Ленина, 1"));
    {
        const BookError e = book.addSite(school, entry(Operation::SiteAdded));
        QVERIFY2(!e, qPrintable(e.text));
    }
    QCOMPARE(school.name, QStringLiteral("Школа № 5"));
    QVERIFY(school.id > 0);
    QVERIFY(!school.uid.isEmpty());

    SiteCard twin = named(QStringLiteral("Школа № 5"));
    QCOMPARE(book.addSite(twin, entry(Operation::SiteAdded)).kind, BookError::Conflict);
    SiteCard unnamed = named(QStringLiteral("   "));
    QCOMPARE(book.addSite(unnamed, entry(Operation::SiteAdded)).kind, BookError::Conflict);

    // Two people edit the same card: the second save is refused with the first one's card.
    SiteCard mine = *book.site(QStringLiteral("Школа № 5"));
    SiteCard theirs = mine;
    theirs.phone = QStringLiteral("+7 900 000-00-00");
    QVERIFY(!book.saveCard(theirs, entry(Operation::CardEdited)));
    mine.customer = QStringLiteral("Гороно");
    SiteCard current;
    QCOMPARE(book.saveCard(mine, entry(Operation::CardEdited), &current).kind, BookError::Conflict);
    QCOMPARE(current.phone, theirs.phone);
    QCOMPARE(book.site(QStringLiteral("Школа № 5"))->customer, QString());

    SiteCard other = named(QStringLiteral("Аптека"));
    QVERIFY(!book.addSite(other, entry(Operation::SiteAdded)));
    other.name = QStringLiteral("Школа № 5");
    QCOMPARE(book.saveCard(other, entry(Operation::CardEdited)).kind, BookError::Conflict);

    std::vector<QDateTime> last;
    const std::vector<SiteCard> list = book.sites(nullptr, &last);
    QCOMPARE(list.size(), 2u);
    QCOMPARE(list[0].name, QStringLiteral("Аптека"));
    QVERIFY(last[0].isValid());
    // The edit is in the journal with what it changed.
    const std::vector<JournalEntry> j = book.journalPage(school.id, 0, 10);
    QCOMPARE(j.size(), 2u);
    QCOMPARE(j[0].operation, Operation::CardEdited);
    QVERIFY(j[0].subject.contains(QStringLiteral("+7 900 000-00-00")));
    QVERIFY(book.checkChain(school.id).intact);
}

void TestSiteBook::journalAppendsPagesAndStoresConfigurations() {
    QTemporaryDir dir;
    SiteBook book;
    QVERIFY(!book.open(dir.filePath(QStringLiteral("b.sqlite"))));
    SiteCard site = named(QStringLiteral("Склад"));
    QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));

    ImageBytes changed = Factory;
    changed[2] ^= 0x0F;
    BookRecord read{entry(Operation::Read, Result::Done, site.id),
                    SnapshotDraft{SnapshotSource::PanelRead, QStringLiteral("из прибора")},
                    {}};
    read.entry.before = Factory;
    read.entry.after = changed;
    read.entry.changes = optionChanges(Factory, changed, 1);
    QVERIFY(!read.entry.changes.empty());
    qint64 shot = 0;
    QVERIFY(!book.append(read, &shot));
    QCOMPARE(read.entry.seq, 2);
    QVERIFY(shot > 0);

    for (int i = 0; i < 120; ++i) {
        BookRecord r{entry(Operation::Verify, i % 2 ? Result::NoAnswer : Result::Done, site.id), {}, {}};
        QVERIFY(!book.append(r));
    }
    QCOMPARE(book.journalCount(site.id), 122);
    const std::vector<JournalEntry> first = book.journalPage(site.id, 0, 50);
    QCOMPARE(first.size(), 50u);
    QCOMPARE(first.front().seq, 122);
    const std::vector<JournalEntry> second = book.journalPage(site.id, first.back().seq, 50);
    QCOMPARE(second.front().seq, 72);
    const std::vector<JournalEntry> tail = book.journalPage(site.id, 3, 50);
    QCOMPARE(tail.size(), 2u);

    // What was stored comes back as it was written, and the site remembers its port and variant.
    const JournalEntry back = *book.journalEntry(site.id, 2);
    QCOMPARE(back, read.entry);
    QCOMPARE(book.site(QStringLiteral("Склад"))->lastDevice, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(book.site(QStringLiteral("Склад"))->lastVariant, 1);

    std::vector<Snapshot> shots = book.snapshots(site.id);
    QCOMPARE(shots.size(), 1u);
    QCOMPARE(shots[0].image, changed);
    QCOMPARE(shots[0].journalSeq, 2);
    QVERIFY(!shots[0].installed);
    QVERIFY(!book.pin(site.id, shot, entry(Operation::Pinned)));
    QVERIFY(book.snapshot(shot)->installed);
    QCOMPARE(book.pin(site.id, shot + 100, entry(Operation::Pinned)).kind, BookError::NotFound);

    const ChainCheck check = book.checkChain(site.id);
    QVERIFY2(check.intact, qPrintable(check.why));
    QCOMPARE(check.entries, 123);
    QCOMPARE(check.latest.seq, 123);
    QCOMPARE(book.latestSeal(site.id).code, check.latest.code);
}

void TestSiteBook::chainFindsEveryKindOfTampering_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<qint64>("broken");
    QTest::addColumn<QString>("why");
    QTest::newRow("an entry's result edited")
        << "UPDATE journal SET result = 'done' WHERE seq = 2" << qint64(2) << "изменена";
    QTest::newRow("an image edited") << "UPDATE journal SET image_after = 'A20FD193D3A601' WHERE seq = 4"
                                     << qint64(4) << "изменена";
    QTest::newRow("an entry deleted") << "DELETE FROM journal WHERE seq = 3" << qint64(3) << "отсутствует";
    QTest::newRow("first entry deleted") << "DELETE FROM journal WHERE seq = 1" << qint64(1) << "отсутствует";
    QTest::newRow("two entries swapped")
        << "UPDATE journal SET seq = -1 WHERE seq = 3; UPDATE journal SET seq = 3 WHERE seq = 4; "
           "UPDATE journal SET seq = 4 WHERE seq = -1"
        << qint64(3) << "не ссылается";
    // Someone who edits an entry and writes its new digest breaks the link to it from the next one.
    QTest::newRow("edited with its digest recomputed")
        << "UPDATE journal SET digest = '0000000000000000000000000000000000000000000000000000000000000000' "
           "WHERE seq = 2"
        << qint64(2) << "изменена";
}

void TestSiteBook::chainFindsEveryKindOfTampering() {
    QFETCH(QString, statement);
    QFETCH(qint64, broken);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.sqlite"));
    qint64 siteId = 0;
    {
        SiteBook book;
        QVERIFY(!book.open(path));
        SiteCard site = named(QStringLiteral("Гараж"));
        QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));
        siteId = site.id;
        for (Result r : {Result::Refused, Result::Done, Result::Done, Result::Cancelled}) {
            BookRecord rec{entry(Operation::Write, r, siteId), {}, {}};
            rec.entry.after = Factory;
            rec.entry.after->at(0) = 0x00;
            QVERIFY(!book.append(rec));
        }
        QVERIFY(book.checkChain(siteId).intact);
    }
    tamper(path, statement);
    SiteBook book;
    QVERIFY(!book.open(path));
    const ChainCheck check = book.checkChain(siteId);
    QVERIFY(!check.intact);
    QCOMPARE(check.brokenSeq, broken);
    QVERIFY2(check.why.contains(why), qPrintable(check.why));
    QCOMPARE(check.latest.seq, broken - 1);
}

void TestSiteBook::sealsParseAndPrint() {
    const Seal seal{17, QStringLiteral("3F9AC27B11D0"), {}};
    QCOMPARE(seal.text(), QStringLiteral("17:3F9A-C27B-11D0"));
    for (const QString& text : {QStringLiteral("17:3F9A-C27B-11D0"), QStringLiteral(" 17 : 3f9a c27b 11d0"),
                                QStringLiteral("17:3F9AC27B11D0")}) {
        const std::optional<Seal> parsed = parseSeal(text);
        QVERIFY2(parsed, qPrintable(text));
        QCOMPARE(parsed->seq, 17);
        QCOMPARE(parsed->code, seal.code);
    }
    for (const QString& bad : {QStringLiteral("3F9A-C27B-11D0"), QStringLiteral("17:3F9A-C27B-11D"),
                               QStringLiteral("0:3F9AC27B11D0"), QStringLiteral("17:3F9AC27B11DG")}) {
        QVERIFY2(!parseSeal(bad), qPrintable(bad));
    }
}

void TestSiteBook::keyHoldersComeBack() {
    QTemporaryDir dir;
    SiteBook book;
    QVERIFY(!book.open(dir.filePath(QStringLiteral("b.sqlite"))));
    SiteCard site = named(QStringLiteral("Офис"));
    QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));
    QVERIFY(!book.keyHolders(site.id));
    UserTable users;
    clearUserTable(users);
    users[0] = {1, 0, QStringLiteral("Мастер Иванов"), {}};
    users[3] = {1, 1, QStringLiteral("кв. 12"), QStringLiteral("Петрова, кв. 12")};
    users[24] = {0, 1, {}, QStringLiteral("охрана")};
    BookRecord rec{entry(Operation::KeyEnrol, Result::Done, site.id), {}, users};
    QVERIFY(!book.append(rec));
    QCOMPARE(*book.keyHolders(site.id), users);
    users[3] = {};
    BookRecord erase{entry(Operation::KeyErase, Result::Done, site.id), {}, users};
    QVERIFY(!book.append(erase));
    QCOMPARE(*book.keyHolders(site.id), users);
}

void TestSiteBook::filesThatAreNotBooksAreLeftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");
    QTest::newRow("text file") << "text" << int(BookError::NotABook);
    QTest::newRow("another program's database") << "foreign" << int(BookError::NotABook);
    QTest::newRow("truncated book") << "truncated" << int(BookError::Damaged);
    QTest::newRow("book with a page overwritten") << "scribbled" << int(BookError::Damaged);
    QTest::newRow("a folder") << "folder" << int(BookError::NotABook);
}

void TestSiteBook::filesThatAreNotBooksAreLeftAlone() {
    QFETCH(QString, kind);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.sqlite"));
    auto makeBook = [&] {
        SiteBook book;
        QVERIFY(!book.open(path));
        SiteCard site = named(QStringLiteral("Объект"));
        QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));
        for (int i = 0; i < 300; ++i) {
            BookRecord r{entry(Operation::Read, Result::Done, site.id), {}, {}};
            r.entry.subject = QString(200, QLatin1Char('x'));
            QVERIFY(!book.append(r));
        }
        book.close();
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
    };
    if (kind == QLatin1String("text")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Параметры программирования\r\nA20FD193D3A601\r\n");
    } else if (kind == QLatin1String("foreign")) {
        tamper(path, QStringLiteral("CREATE TABLE contacts (name TEXT)"));
    } else if (kind == QLatin1String("truncated")) {
        makeBook();
        QFile f(path);
        QVERIFY(f.resize(f.size() / 2));
    } else if (kind == QLatin1String("scribbled")) {
        makeBook();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(4096 * 2 + 10)); // inside the tables' pages, past the header page
        f.write(QByteArray(3000, '\x5A'));
    } else {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.sqlite")));
    }
    const QByteArray before = QFileInfo(path).isDir() ? QByteArray() : fileBytes(path);
    SiteBook book;
    const BookError e = book.open(path);
    QVERIFY2(int(e.kind) == expected, qPrintable(e.text));
    QVERIFY(e.text.contains(path));
    QVERIFY(!book.isOpen());
    if (!QFileInfo(path).isDir()) {
        QCOMPARE(fileBytes(path), before);
    }
    // Reading a book through SQLite may leave an empty side file; nothing is ever written into one.
    QCOMPARE(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
}

void TestSiteBook::readOnlyBookReadsButRefusesWrites() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/b.sqlite");
    qint64 siteId = 0;
    {
        SiteBook book;
        QVERIFY(!book.open(path));
        SiteCard site = named(QStringLiteral("Банк"));
        QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));
        siteId = site.id;
    }
    const QByteArray before = fileBytes(path);
    ReadOnlyFolder readOnly(folder);
    QVERIFY2(readOnly.isValid(), qPrintable(readOnly.error()));
    SiteBook book;
    const BookError e = book.open(path);
    QVERIFY2(!e, qPrintable(e.text));
    QVERIFY(!book.readOnlyReason().isEmpty());
    QCOMPARE(book.sites().size(), 1u);
    BookRecord r{entry(Operation::Read, Result::Done, siteId), {}, {}};
    QCOMPARE(book.append(r).kind, BookError::ReadOnly);
    QCOMPARE(fileBytes(path), before);
}

void TestSiteBook::backupIsAConsistentBook() {
    QTemporaryDir dir;
    SiteBook book;
    QVERIFY(!book.open(dir.filePath(QStringLiteral("b.sqlite"))));
    SiteCard site = named(QStringLiteral("Кафе"));
    QVERIFY(!book.addSite(site, entry(Operation::SiteAdded)));
    const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
    QVERIFY(!book.backup(copy));
    QCOMPARE(book.backup(copy).kind, BookError::Conflict); // an existing file is never replaced
    QCOMPARE(QFile::permissions(copy) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{});
    SiteBook restored;
    QVERIFY(!restored.open(copy));
    QVERIFY(restored.checkChain(restored.site(QStringLiteral("Кафе"))->id).intact);
}

void TestSiteBook::writerStoresOffTheCallersThread() {
    QTemporaryDir dir;
    BookWriter writer;
    QVERIFY(!writer.open(dir.filePath(QStringLiteral("b.sqlite"))));
    SiteCard site = named(QStringLiteral("Почта"));
    QVERIFY(!writer.call([&](SiteBook& b) { return b.addSite(site, entry(Operation::SiteAdded)); }));
    QSignalSpy stored(&writer, &BookWriter::stored);
    QSignalSpy failed(&writer, &BookWriter::notStored);
    ImageBytes after = Factory;
    after[0] ^= 0x01;
    BookRecord r{
        entry(Operation::Write), SnapshotDraft{SnapshotSource::PanelWrite, QStringLiteral("в прибор")}, {}};
    r.entry.siteId = site.id;
    r.entry.before = Factory;
    r.entry.after = after;
    writer.submit(r);
    r.entry.siteId = site.id + 1000; // no such site
    writer.submit(r);
    QVERIFY(writer.waitForIdle(10000));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(failed.size(), 1);
    // The changed options were worked out on the book's thread.
    const JournalEntry back = writer.call([&](SiteBook& b) { return *b.journalEntry(site.id, 2); });
    QCOMPARE(back.changes, optionChanges(Factory, after, 1));
    QVERIFY(!back.changes.empty());
}

QTEST_GUILESS_MAIN(TestSiteBook)
#include "tst_site_book.moc"
