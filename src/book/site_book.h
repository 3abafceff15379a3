#pragma once

#include "book/book_schema.h"
#include "book/book_types.h"
#include "keys/user_table.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QSqlQuery;

namespace ppkop::book {

// What one operation leaves in the book, stored in one transaction: its journal entry, and with it the
// configuration it produced and the key holders' list it left, when it did.
struct BookRecord {
    JournalEntry entry;
    std::optional<SnapshotDraft> snapshot;
    std::optional<UserTable> keyHolders;
};

// The site book on one connection. A connection belongs to the thread that opened it; the window and
// the command line write through a BookWriter (its own thread and connection) and read through one of
// these on their own thread.
class SiteBook {
public:
    // How long a writer waits for another one before giving up.
    static constexpr int BusyTimeoutMs = 5000;

    SiteBook();
    ~SiteBook();
    SiteBook(const SiteBook&) = delete;
    SiteBook& operator=(const SiteBook&) = delete;

    // Opens the book at `path`, creating it (and its folder) when there is none; a new book's file may be
    // read and written by its owner only. A file that is not a site book, a damaged book or one of a newer
    // schema is refused and left exactly as it was. A book that may only be read opens for reading: its
    // readOnlyReason() says why every write will fail.
    BookError open(const QString& path);
    void close();
    bool isOpen() const;
    QString path() const { return path_; }
    QString readOnlyReason() const { return readOnlyReason_; }
    int schemaVersion() const { return schemaVersion_; }

    // Sites. A new site gets its uid, id and times here; its creation is journalled (`entry`, filled in
    // here but for its who-and-where fields).
    BookError addSite(SiteCard& card, JournalEntry entry);
    // Saves the card's own fields (name, address, customer, phone, notes) over `card.revision`: a card
    // changed meanwhile is refused as a Conflict with the stored card in *current.
    BookError saveCard(SiteCard& card, JournalEntry entry, SiteCard* current = nullptr);
    std::vector<SiteCard> sites(BookError* error = nullptr, std::vector<QDateTime>* lastEntry = nullptr);
    std::optional<SiteCard> site(const QString& name, BookError* error = nullptr);
    std::optional<SiteCard> siteById(qint64 id, BookError* error = nullptr);

    // Appends the record's entry to its site's journal (filling in seq, the chain and the digest), with
    // its configuration and key holders. The site's last port, device and variant follow the entry.
    BookError append(BookRecord& record, qint64* snapshotId = nullptr);

    qint64 journalCount(qint64 siteId, BookError* error = nullptr);
    // Newest first: the `limit` entries before `beforeSeq` (0: from the newest).
    std::vector<JournalEntry> journalPage(qint64 siteId, qint64 beforeSeq, int limit,
                                          BookError* error = nullptr);
    std::optional<JournalEntry> journalEntry(qint64 siteId, qint64 seq, BookError* error = nullptr);
    // Calls `visit` with every entry from the first, stopping when it returns false.
    BookError forEachEntry(qint64 siteId, const std::function<bool(const JournalEntry&)>& visit);

    // Walks the site's journal from the first entry and checks every link of its chain.
    ChainCheck checkChain(qint64 siteId, BookError* error = nullptr);
    Seal latestSeal(qint64 siteId, BookError* error = nullptr);

    std::vector<Snapshot> snapshots(qint64 siteId, BookError* error = nullptr);
    std::optional<Snapshot> snapshot(qint64 id, BookError* error = nullptr);
    // Pins a stored configuration as installed; journalled with `entry`.
    BookError pin(qint64 siteId, qint64 snapshotId, JournalEntry entry);

    std::optional<UserTable> keyHolders(qint64 siteId, BookError* error = nullptr);

    // A consistent copy of the book as it is now, also while others write to it, into `target` (which
    // must not exist yet).
    BookError backup(const QString& target);

    Engine engine() const { return engine_; }

private:
    BookError check(const QString& path);
    BookError migrate();
    BookError begin();
    BookError commit();
    void rollback();
    BookError appendIn(BookRecord& record, const QString& siteUid, qint64* snapshotId);
    BookError failure(const QSqlQuery& query) const;
    BookError run(QSqlQuery& query) const;
    QSqlQuery prepared(const QString& statement) const;
    // Runs a query for one row: the row read by `read`, none for no row or a failure (told in *err).
    template <typename Read>
    auto fetchOne(QSqlQuery& query, BookError* err, Read read) -> std::optional<decltype(read(query))>;

    Engine engine_ = Engine::Sqlite;
    QString connection_;
    QString path_;
    QString readOnlyReason_;
    int schemaVersion_ = 0;
};

// The entry's who and where: now, the operating-system user, the host and the program.
JournalEntry newEntry(Program program, Operation operation);

// The book's file when none is named: PPKOP_BOOK, else the program's data folder.
QString defaultBookPath();

} // namespace ppkop::book
