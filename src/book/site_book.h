#pragma once

#include "book/book_schema.h"
#include "book/book_types.h"
#include "book/journal_chain.h"
#include "keys/user_table.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSqlQuery;
class QSqlError;

namespace ppkop::book {

class ServerWatch;

// What one operation leaves in the book, stored in one transaction: its journal entry, and with it the
// configuration it produced and the key holders' list it left, when it did.
struct BookRecord {
    JournalEntry entry;
    std::optional<SnapshotDraft> snapshot;
    std::optional<UserTable> keyHolders;
    qint64 pinSnapshot = 0; // the stored configuration the entry pins as installed (0: none)
};

// A stretch of a site's journal exactly as the book holds it, with what its entries stored: what a local
// copy takes over from the server so that its chain checks as the server's does.
struct StoredJournal {
    qint64 siteId = 0;
    std::vector<StoredEntry> entries;
    StoredRows rows;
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
    // With `already`: an entry whose uid the journal holds is not stored again; *already tells it, and
    // the entry gets its stored seq and digest.
    BookError append(BookRecord& record, qint64* snapshotId = nullptr, bool* already = nullptr);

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

    // A team's book on a PostgreSQL server: open() with a postgresql:// address connects to it. The
    // schema must be there: the database's owner makes it, and the role its installers log in through,
    // with setUpServer(); installers may add to the book but never change or remove what it holds.
    static BookError setUpServer(const QString& address, const QString& installersRole, QStringList* done);
    // The server could not be reached, or went away, during the last thing asked of it.
    bool connectionLost() const { return connectionLost_; }
    // Why, as the last failure told it (empty when that said nothing more than the connection was gone).
    QString lostReason() const { return lostReason_; }
    // Asks the server whether it is still there (one round trip); false when it is gone.
    bool stillConnected();
    // Transactions committed through this connection: whether something was written meanwhile.
    quint64 commitCount() const { return commits_; }
    // The guard of this book's connections to a server (see ServerWatch): told of each connection's
    // socket, and whether it shut one down is the reason a call failed.
    void setWatch(std::shared_ptr<ServerWatch> watch) { watch_ = std::move(watch); }

    // Before open(): the book is the local copy of a server's book. Brought to a new schema, it does not
    // journal the upgrade (the server does, in its own journal): it forgets its journal instead, which the
    // next sending brings over again.
    void setLocalCopy(bool copy) { localCopy_ = copy; }
    // The entries after `afterSeq` (at most `limit`), with what they stored, as stored.
    StoredJournal storedAfter(qint64 siteId, qint64 afterSeq, int limit, BookError* error = nullptr);
    // Puts them in the copy as they are.
    BookError putStored(const StoredJournal& journal);

    // The local copy of a server's book (a file book like any other): the server's sites and journal as
    // last seen, and the outbox of records made while the server could not be reached. While it stands
    // in for the server, whatever would change the book is refused with `why`.
    void standInFor(const QString& server, const QString& why);
    QDateTime copiedAt(BookError* error = nullptr);
    BookError setCopiedAt(const QDateTime& at);
    BookError queue(const BookRecord& record, const QString& siteUid);
    struct Queued {
        qint64 id = 0;
        QString siteUid;
        BookRecord record;
    };
    std::vector<Queued> queued(int limit, BookError* error = nullptr); // oldest first
    std::vector<JournalEntry> queuedFor(qint64 siteId, BookError* error = nullptr);
    BookError unqueue(qint64 id);
    BookError unqueue(const std::vector<qint64>& ids); // in one transaction
    qint64 queuedCount(BookError* error = nullptr);
    // The server's sites, with its ids, over those of the copy.
    BookError putSites(const std::vector<SiteCard>& cards);
    // Forgets the server's sites and journal as last seen (the outbox stays): the copy starts anew.
    BookError clearCopy();
    qint64 lastSeq(qint64 siteId, BookError* error = nullptr);
    // Oldest first: at most `limit` entries after `afterSeq`.
    std::vector<JournalEntry> journalAfter(qint64 siteId, qint64 afterSeq, int limit,
                                           BookError* error = nullptr);

    // A consistent copy of the book as it is now, also while others write to it, into `target` (which
    // must not exist yet).
    BookError backup(const QString& target);

    Engine engine() const { return engine_; }

private:
    BookError openServer(const QString& address, bool setUp, int* found = nullptr);
    BookError serverFailure(const QSqlError& e) const;
    // The server connection's socket, told to the watch (or taken from it before the connection closes).
    void tellServerSocket();
    void forgetServerSocket();
    BookError grantInstallers(const QString& role, QStringList* done);
    BookError check(const QString& path);
    BookError migrate();
    BookError begin();
    // Another site (not `id`) already has this name: the refusal, else none.
    BookError refuseTakenName(const QString& name, qint64 id);
    BookError commit();
    void rollback();
    BookError appendIn(BookRecord& record, const QString& siteUid, qint64* snapshotId,
                       bool* already = nullptr);
    // A server's book (site_book_server.cpp): through the owner's functions, which take the site's lock,
    // give out seq and the chain, and digest what they stored; the program checks the digest by its own
    // layout before the transaction commits.
    BookError appendOnServer(BookRecord& record, const QString& siteUid, qint64* snapshotId, bool* already);
    BookError addSiteOnServer(SiteCard& card, JournalEntry entry);
    BookError saveCardOnServer(SiteCard& card, JournalEntry entry, SiteCard* current);
    BookError checkServerDigest(qint64 siteId, const QString& siteUid, qint64 seq, const QString& digest,
                                StoredRows own = {});
    BookError journalUpgrade(int fromVersion, int toVersion);
    BookError runAll(const QStringList& statements);
    BookError storedRows(qint64 siteId, qint64 fromSeq, qint64 uptoSeq, StoredRows* rows);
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
    mutable bool connectionLost_ = false;
    mutable QString lostReason_;
    quint64 commits_ = 0;
    QString copyOf_;
    QString copyReason_;
    bool copyWriting_ = false; // the copy itself being brought up to date
    bool localCopy_ = false;
    std::shared_ptr<ServerWatch> watch_;
};

// The entry's who and where: now, the operating-system user, the host and the program.
JournalEntry newEntry(Program program, Operation operation);

// The book's file when none is named: PPKOP_BOOK, else the program's data folder.
QString defaultBookPath();

} // namespace ppkop::book
