#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Every SQL statement of the site book, in this one place. The schema is written once for all engines;
// where an engine needs its own words (a key column, how a writer takes the book, a copy of a live
// book) the statement has one form per engine. Schema versions are numbered; a book is brought from its
// version to the current one by the steps after it, each in one transaction.
namespace ppkop::book {

enum class Engine { Sqlite, Postgres };

inline constexpr int CurrentSchemaVersion = 5;
// A server's book: from version 4 its installers append through the owner's functions.
inline constexpr int ServerSchemaVersion = 5;
inline constexpr int currentSchemaVersion(Engine engine) {
    return engine == Engine::Postgres ? ServerSchemaVersion : CurrentSchemaVersion;
}
// What the book_meta row "format" holds in every site book: a database without it is not one.
inline constexpr const char* BookFormat = "ppkop-config site book";

struct SchemaStep {
    int toVersion = 0;
    QStringList statements;
};
// The steps from an empty database to the current schema, in order.
std::vector<SchemaStep> schemaSteps(Engine engine);
// A server's functions through which its installers add to the book (made by the owner, run with the
// owner's rights): what they may call, and the helpers nobody but the owner calls.
QStringList serverFunctions();
inline const QStringList InstallersFunctions = {QStringLiteral("book_append"), QStringLiteral("book_add_site"),
                                                QStringLiteral("book_save_card")};
inline const QStringList OwnersFunctions = {QStringLiteral("book_field"), QStringLiteral("book_entry_digest")};

// Engine-specific statements (empty where the engine needs none).
struct EngineStatements {
    QStringList afterOpen; // settings of every connection
    QString beginWrite;    // a transaction that will write: taken at once, so two writers queue
    QString lockSite;      // inside it: serialises the appends of one site (bound :site)
    QString tableExists;   // bound :name; returns a row when the table exists
    QString anyTable;      // returns a row when the database has any table of its own
};
EngineStatements engineStatements(Engine engine);

// The statements every engine shares. Named bind values (:name) throughout.
namespace sql {
inline const QString MetaGet = QStringLiteral("SELECT value FROM book_meta WHERE name = :name");
inline const QString MetaSet = QStringLiteral("UPDATE book_meta SET value = :value WHERE name = :name");

inline const QString SiteColumns = QStringLiteral(
    "s.id, s.uid, s.name, s.address, s.customer, s.phone, s.notes, s.last_port, s.last_device, "
    "s.last_variant, s.created_at, s.changed_at, s.revision, s.panel_address");
inline const QString SiteInsert = QStringLiteral(
    "INSERT INTO sites (uid, name, address, customer, phone, notes, last_port, last_device, last_variant, "
    "created_at, changed_at, revision, panel_address) VALUES (:uid, :name, :address, :customer, :phone, "
    ":notes, :last_port, :last_device, :last_variant, :created_at, :changed_at, 1, :panel_address) "
    "RETURNING id");
inline const QString SiteUpdateCard = QStringLiteral(
    "UPDATE sites SET name = :name, address = :address, customer = :customer, phone = :phone, notes = "
    ":notes, panel_address = :panel_address, "
    "changed_at = :changed_at, revision = revision + 1 WHERE id = :id AND revision = :revision");
inline const QString SiteUpdateLastSeen = QStringLiteral(
    "UPDATE sites SET last_port = :last_port, last_device = :last_device, last_variant = :last_variant, "
    "changed_at = :changed_at WHERE id = :id");
inline const QString SiteByName = QStringLiteral("SELECT %1 FROM sites s WHERE s.name = :name");
inline const QString SiteById = QStringLiteral("SELECT %1 FROM sites s WHERE s.id = :id");
inline const QString SiteNameTaken = QStringLiteral("SELECT id FROM sites WHERE name = :name AND id <> :id");
// The list, with each site's latest journal time (one step down the site's journal index each), after the
// card's columns.
inline const QString SiteList = QStringLiteral(
    "SELECT %1, (SELECT j.at_utc FROM journal j WHERE j.site_id = s.id ORDER BY j.seq DESC LIMIT 1) "
    "FROM sites s ORDER BY s.name");

inline const QString JournalColumns = QStringLiteral(
    "site_id, seq, at_utc, os_user, host, program, operation, subject, port, device, result, reason, "
    "image_before, image_after, variant, changes, prev_digest, digest, entry_uid, server_role, received_at");
inline const QString JournalInsert = QStringLiteral(
    "INSERT INTO journal (site_id, seq, at_utc, os_user, host, program, operation, subject, port, device, "
    "result, reason, image_before, image_after, variant, changes, prev_digest, digest, entry_uid, layout, "
    "server_role, received_at) "
    "VALUES (:site_id, :seq, :at_utc, :os_user, :host, :program, :operation, :subject, :port, :device, "
    ":result, :reason, :image_before, :image_after, :variant, :changes, :prev_digest, :digest, :entry_uid, "
    ":layout, :server_role, :received_at)");
// The rows as stored, for the chain's check and for a copy of the book (journal_chain.h's Stored*): a
// site's journal, and what its entries stored with them, of the entries :from to :upto.
inline const QString JournalStoredColumns = QStringLiteral(
    "seq, at_utc, os_user, host, program, operation, subject, port, device, result, reason, image_before, "
    "image_after, variant, changes, entry_uid, prev_digest, digest, layout, server_role, received_at");
inline const QString JournalStored = QStringLiteral(
    "SELECT %1 FROM journal WHERE site_id = :site AND seq > :after ORDER BY seq LIMIT :limit");
inline const QString SnapshotsStored = QStringLiteral(
    "SELECT id, taken_at, source, image, variant, title, journal_seq FROM snapshots WHERE site_id = :site "
    "AND journal_seq >= :from AND journal_seq <= :upto ORDER BY id");
inline const QString PinsStored = QStringLiteral(
    "SELECT id, snapshot_id, pinned_at, journal_seq FROM pins WHERE site_id = :site AND journal_seq >= "
    ":from AND journal_seq <= :upto ORDER BY id");
inline const QString KeyListsStored = QStringLiteral(
    "SELECT id, saved_at, journal_seq FROM key_lists WHERE site_id = :site AND journal_seq >= :from AND "
    "journal_seq <= :upto ORDER BY id");
inline const QString KeyHoldersStored = QStringLiteral(
    "SELECT h.list_id, h.user_number, h.arm_key, h.disarm_key, h.arm_name, h.disarm_name FROM key_holders h "
    "JOIN key_lists k ON k.id = h.list_id WHERE k.site_id = :site AND k.journal_seq >= :from AND "
    "k.journal_seq <= :upto ORDER BY h.list_id, h.user_number");
// A copy takes them with the ids they have.
inline const QString CopyPutSnapshot = QStringLiteral(
    "INSERT INTO snapshots (id, site_id, taken_at, source, image, variant, title, journal_seq) VALUES (:id, "
    ":site_id, :taken_at, :source, :image, :variant, :title, :journal_seq)");
inline const QString CopyPutPin = QStringLiteral(
    "INSERT INTO pins (id, site_id, snapshot_id, pinned_at, journal_seq) VALUES (:id, :site_id, "
    ":snapshot_id, :pinned_at, :journal_seq)");
inline const QString CopyPutKeyList = QStringLiteral(
    "INSERT INTO key_lists (id, site_id, saved_at, journal_seq) VALUES (:id, :site_id, :saved_at, "
    ":journal_seq)");
inline const QString JournalByUid = QStringLiteral("SELECT seq, digest FROM journal WHERE entry_uid = :uid");
// The entries after :after, oldest first: what a local copy of a server's book lacks.
inline const QString JournalAfter =
    QStringLiteral("SELECT %1 FROM journal WHERE site_id = :site AND seq > :after ORDER BY seq LIMIT :limit");
inline const QString JournalLast =
    QStringLiteral("SELECT seq, digest, layout FROM journal WHERE site_id = :site ORDER BY seq DESC LIMIT 1");
inline const QString JournalCount = QStringLiteral("SELECT COUNT(*) FROM journal WHERE site_id = :site");
// A page, newest first, of the entries before :before (the journal's end for the first page).
inline const QString JournalPage = QStringLiteral(
    "SELECT %1 FROM journal WHERE site_id = :site AND seq < :before ORDER BY seq DESC LIMIT :limit");
inline const QString JournalOne =
    QStringLiteral("SELECT %1 FROM journal WHERE site_id = :site AND seq = :seq");
inline const QString JournalAll = QStringLiteral("SELECT %1 FROM journal WHERE site_id = :site ORDER BY seq");

inline const QString SnapshotColumns =
    QStringLiteral("n.id, n.site_id, n.taken_at, n.source, n.image, n.variant, n.title, n.journal_seq");
inline const QString SnapshotInsert = QStringLiteral(
    "INSERT INTO snapshots (site_id, taken_at, source, image, variant, title, journal_seq) VALUES (:site_id, "
    ":taken_at, :source, :image, :variant, :title, :journal_seq) RETURNING id");
inline const QString SnapshotList =
    QStringLiteral("SELECT %1 FROM snapshots n WHERE n.site_id = :site ORDER BY n.id DESC");
inline const QString SnapshotOne = QStringLiteral("SELECT %1 FROM snapshots n WHERE n.id = :id");
inline const QString PinInsert = QStringLiteral(
    "INSERT INTO pins (site_id, snapshot_id, pinned_at, journal_seq) VALUES (:site_id, :snapshot_id, "
    ":pinned_at, :journal_seq) RETURNING id");
inline const QString PinLatest =
    QStringLiteral("SELECT snapshot_id FROM pins WHERE site_id = :site ORDER BY id DESC LIMIT 1");

inline const QString KeyListInsert = QStringLiteral(
    "INSERT INTO key_lists (site_id, saved_at, journal_seq) VALUES (:site_id, :saved_at, :journal_seq) "
    "RETURNING id");
inline const QString KeyHolderInsert = QStringLiteral(
    "INSERT INTO key_holders (list_id, user_number, arm_key, disarm_key, arm_name, disarm_name) VALUES "
    "(:list_id, :user_number, :arm_key, :disarm_key, :arm_name, :disarm_name)");
inline const QString KeyListLatest =
    QStringLiteral("SELECT id FROM key_lists WHERE site_id = :site ORDER BY id DESC LIMIT 1");
inline const QString KeyHolders = QStringLiteral(
    "SELECT user_number, arm_key, disarm_key, arm_name, disarm_name FROM key_holders WHERE list_id = :list");

// A book table on a server whose owner the connected role does not act for: the role may not set the
// book up. (The server would let it run GRANT and REVOKE, changing nothing and only warning.)
inline const QString BookTableNotOwned = QStringLiteral(
    "SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = current_schema() AND c.relname IN ('book_meta', 'sites', 'journal', 'snapshots', "
    "'pins', 'key_lists', 'key_holders') AND NOT pg_has_role(current_user, c.relowner, 'USAGE') LIMIT 1");

inline const QString MetaPut = QStringLiteral(
    "INSERT INTO book_meta (name, value) VALUES (:name, :value) ON CONFLICT (name) DO UPDATE SET value = "
    "excluded.value");

// A local copy of a server's book: its sites with the server's ids, its journal as the server has it,
// and the outbox of entries made while the server could not be reached, in the order they were made.
inline const QString CopyFreeNames = QStringLiteral("UPDATE sites SET name = uid");
inline const QString CopyPutSite = QStringLiteral(
    "INSERT INTO sites (id, uid, name, address, customer, phone, notes, last_port, last_device, "
    "last_variant, created_at, changed_at, revision, panel_address) VALUES (:id, :uid, :name, :address, "
    ":customer, :phone, :notes, :last_port, :last_device, :last_variant, :created_at, :changed_at, "
    ":revision, :panel_address) ON CONFLICT (id) "
    "DO UPDATE SET name = excluded.name, address = excluded.address, customer = excluded.customer, phone = "
    "excluded.phone, notes = excluded.notes, last_port = excluded.last_port, last_device = "
    "excluded.last_device, last_variant = excluded.last_variant, changed_at = excluded.changed_at, "
    "revision = excluded.revision, panel_address = excluded.panel_address");
inline const QString OutboxInsert = QStringLiteral(
    "INSERT INTO outbox (site_id, site_uid, entry_uid, queued_at, record) VALUES (:site_id, :site_uid, "
    ":entry_uid, :queued_at, :record)");
inline const QString OutboxFirst =
    QStringLiteral("SELECT id, site_uid, record FROM outbox ORDER BY id LIMIT :limit");
inline const QString OutboxForSite =
    QStringLiteral("SELECT id, site_uid, record FROM outbox WHERE site_id = :site ORDER BY id");
inline const QString OutboxDelete = QStringLiteral("DELETE FROM outbox WHERE id = :id");
inline const QString OutboxCount = QStringLiteral("SELECT COUNT(*) FROM outbox");
// Every site, for journalling a book's upgrade in each.
inline const QString SiteUids = QStringLiteral("SELECT id, uid FROM sites ORDER BY id");
// A copy's journal forgotten (its sites and outbox stay), to be brought over again from the server.
inline const QStringList CopyForgetJournal = {
    QStringLiteral("DELETE FROM key_holders"), QStringLiteral("DELETE FROM key_lists"),
    QStringLiteral("DELETE FROM pins"),        QStringLiteral("DELETE FROM snapshots"),
    QStringLiteral("DELETE FROM journal"),
};
// The copy started anew: what it held of the server's book goes, children first.
inline const QStringList CopyClear = {
    QStringLiteral("DELETE FROM key_holders"), QStringLiteral("DELETE FROM key_lists"),
    QStringLiteral("DELETE FROM pins"),        QStringLiteral("DELETE FROM snapshots"),
    QStringLiteral("DELETE FROM journal"),     QStringLiteral("DELETE FROM sites"),
};
// A server's book (schema 4): an entry, a site, a card, through the owner's functions. Each answers with
// one row (see serverFunctions()).
inline const QString ServerEntryParams = QStringLiteral(
    ":at_utc, :os_user, :host, :program, :operation, :subject, :port, :device, :result, :reason, "
    ":image_before, :image_after, :variant, :changes, :entry_uid");
inline const QString ServerAppend = QStringLiteral(
    "SELECT out_seq, out_prev_digest, out_digest, out_snapshot, out_already, out_received_at, out_role, "
    "out_pin, out_list FROM "
    "book_append(:site, %1, :snapshot_source, :snapshot_title, :pin, CAST(:keys AS jsonb), NULL, NULL)");
inline const QString ServerAddSite = QStringLiteral(
    "SELECT out_id, out_uid, out_created_at, out_seq, out_digest FROM book_add_site(:name, :address, "
    ":customer, :phone, :notes, :panel_address, :last_port, :last_device, :last_variant, %1)");
inline const QString ServerSaveCard = QStringLiteral(
    "SELECT out_revision, out_changed_at, out_seq, out_digest FROM book_save_card(:id, :revision, :name, "
    ":address, :customer, :phone, :notes, :panel_address, %1)");
// Who stored an entry on the server, and when it arrived there.
inline const QString ServerReceipts = QStringLiteral(
    "SELECT seq, server_role, received_at FROM journal WHERE site_id = :site AND seq >= :from AND seq <= :upto");
// Whether the server is still there.
inline const QString Ping = QStringLiteral("SELECT 1");
} // namespace sql

} // namespace ppkop::book
