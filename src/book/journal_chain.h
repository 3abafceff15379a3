#pragma once

#include "book/book_types.h"

#include <QByteArray>

// The journal's chain: every entry's digest covers its own content and the digest of the entry before
// it, so an entry edited, removed, inserted or moved breaks the chain from that entry on. The content is
// laid out field by field, each with its length in front, so no two different entries lay out alike.
namespace ppkop::book {

// Layout 1, the entries of books made before layout 2: the bytes the digest covers are the site's uid,
// then every field of the entry but its own digest and uid, the previous entry's digest last.
QByteArray chainContent(const QString& siteUid, const JournalEntry& entry);
// SHA-256 of chainContent, 64 lower-case hex digits.
QString chainDigest(const QString& siteUid, const JournalEntry& entry);

// The layout every new entry is digested by. An entry keeps the layout it was made with (the journal's
// `layout` column), so that entries made before a later layout still check.
inline constexpr int CurrentLayout = 2;

// A journal row and the rows stored with it, each column's text exactly as the book holds it (numbers
// in decimal). Layout 2 digests these texts, not values read back from them: a row that would read back
// the same but is stored otherwise is a changed row.
struct StoredSnapshot {
    qint64 id = 0;
    QString takenAt;
    QString source;
    QString image;
    qint64 variant = 0;
    QString title;
    qint64 journalSeq = 0;
};
struct StoredPin {
    qint64 id = 0;
    qint64 snapshotId = 0;
    QString pinnedAt;
    qint64 journalSeq = 0;
};
struct StoredHolder {
    qint64 userNumber = 0;
    qint64 armKey = 0;
    qint64 disarmKey = 0;
    QString armName;
    QString disarmName;
};
struct StoredKeyList {
    qint64 id = 0;
    QString savedAt;
    qint64 journalSeq = 0;
    std::vector<StoredHolder> holders; // by user number
};
// What an entry stored with it (each kind by id). The first entry of layout 2 in a site's journal also
// covers every row stored with the entries before it, which their layout 1 did not.
struct StoredRows {
    std::vector<StoredSnapshot> snapshots;
    std::vector<StoredPin> pins;
    std::vector<StoredKeyList> keyLists;
};
struct StoredEntry {
    qint64 seq = 0;
    QString at;
    QString osUser;
    QString host;
    QString program;
    QString operation;
    QString subject;
    QString port;
    QString device;
    QString result;
    QString reason;
    QString before;
    QString after;
    qint64 variant = -1;
    QString changes;
    QString uid;
    QString prevDigest;
    QString digest;
    int layout = CurrentLayout;
    // Who stored the entry on a team book's server, and when the server received it: the server's record,
    // kept in the local copy; empty in a book file. Not digested (the server sets them as it stores).
    QString serverRole;
    QString receivedAt;
};

// The texts the program stores for an entry (its digest as it stands).
StoredEntry storedEntry(const JournalEntry& entry);
// The entry a stored row reads as. Only exact for a row storedEntryFault() finds nothing wrong with.
JournalEntry entryFromStored(qint64 siteId, const StoredEntry& stored);
// What in a stored row does not read back to the same text (an unknown operation, a lower-case image,
// a time spelled otherwise, changes formatted otherwise, …), in words; empty when every column does.
QString storedEntryFault(const StoredEntry& stored);
QString storedRowsFault(const StoredRows& rows);

// Layout 2: "ppkop-journal-2;" then, each as its length in UTF-8 bytes in decimal, ':' and its UTF-8
// bytes, the site's uid and every column of the entry but its digest (seq, at, os_user, host, program,
// operation, subject, port, device, result, reason, image_before, image_after, variant, changes,
// entry_uid, prev_digest); then "snapshots;", their count and per snapshot id, taken_at, source, image,
// variant, title; "pins;", their count and per pin id, snapshot_id, pinned_at; "key_lists;", their count
// and per list id, saved_at, the count of its holders and per holder user_number, arm_key, disarm_key,
// arm_name, disarm_name.
QByteArray chainContent2(const QString& siteUid, const StoredEntry& entry, const StoredRows& rows);
// SHA-256 of the content of the entry's own layout, 64 lower-case hex digits; empty for a layout this
// program does not know.
QString storedDigest(const QString& siteUid, const StoredEntry& entry, const StoredRows& rows);

// The options shown differently for the two images, in the pages' words.
std::vector<OptionChange> optionChanges(const ImageBytes& before, const ImageBytes& after, int variant);

// Changes as stored (a JSON array of {page, option, before, after}) and back; empty text for none.
QString changesText(const std::vector<OptionChange>& changes);
std::vector<OptionChange> changesFromText(const QString& text);

// Times as the book keeps them: UTC, to the millisecond, "2026-12-16T22:40:01.123Z".
QString timeText(const QDateTime& time);
QDateTime timeFromText(const QString& text);

QString imageText(const std::optional<ImageBytes>& image); // 14 upper-case hex digits, or empty
std::optional<ImageBytes> imageFromText(const QString& text);

} // namespace ppkop::book
