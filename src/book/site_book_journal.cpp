// SiteBook: the journal, its entries as stored and its chain (site_book.h, journal_chain.h).
#include "book/site_book.h"

#include "book/book_rows.h"
#include "book/book_texts.h"
#include "book/journal_chain.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <map>

namespace ppkop::book {

using namespace detail;

// Runs one entry as a transaction of its own. The card is read first, for the uid that goes into
// the digest; then appendIn() writes the entry and what it stores, and on engines other than
// PostgreSQL the card's last port, device and variant follow in the same transaction. A failed
// step rolls back, so that no snapshot, pin or key list stays behind without its entry. With
// `already` given, an entry sent before is told there and is no error.
BookError SiteBook::append(BookRecord& record, qint64* snapshotId, bool* already) {
    if (BookError e = begin()) {
        return e;
    }
    BookError readError;
    // A card that could not be read and a card that is not there both end the call, with different
    // errors: the read error goes first, and NotFound is made when the reading itself went well.
    const std::optional<SiteCard> card = siteById(record.entry.siteId, &readError);
    if (readError || !card) {
        rollback();
        return readError ? readError
                         : error(BookError::NotFound, texts::SiteNotFound.arg(record.entry.siteId));
    }
    bool sentBefore = false;
    // The repeat is asked for only on behalf of a caller that can be told of it, hence nullptr
    // when `already` is null.
    if (BookError e = appendIn(record, card->uid, snapshotId, already ? &sentBefore : nullptr)) {
        rollback();
        return e;
    }
    if (already) {
        *already = sentBefore;
    }
    // There is nothing of this call to keep, so the transaction ends by rollback. The record has
    // by now the seq and digest of the entry stored earlier.
    if (sentBefore) {
        rollback();
        return {};
    }
    // On a server, the append itself keeps the site's last port, device and variant.
    if (engine_ != Engine::Postgres && (!record.entry.port.isEmpty() || record.entry.variant >= 0)) {
        // The statement sets the three values together, so what the entry does not say is bound
        // from the card. An entry with no port and variant 2 writes 2 and puts the card's own port
        // and device back.
        QSqlQuery q = prepared(sql::SiteUpdateLastSeen);
        q.bindValue(QStringLiteral(":last_port"),
                    textValue(record.entry.port.isEmpty() ? card->lastPort : record.entry.port));
        // The device goes with the port and is not judged by itself: an entry that names a port
        // brings its device too, even an empty one, so the pair comes from one source.
        q.bindValue(QStringLiteral(":last_device"),
                    textValue(record.entry.port.isEmpty() ? card->lastDevice : record.entry.device));
        q.bindValue(QStringLiteral(":last_variant"),
                    record.entry.variant >= 0 ? record.entry.variant : card->lastVariant);
        q.bindValue(QStringLiteral(":changed_at"), timeText(QDateTime::currentDateTimeUtc()));
        q.bindValue(QStringLiteral(":id"), card->id);
        if (BookError e = run(q)) {
            rollback();
            return e;
        }
    }
    // The record has its seq and digest before this point, so only the returned error tells
    // whether they stand for an entry that was stored.
    return commit();
}

// Works inside the caller's transaction and leaves the rollback to it. The order is fixed: lock,
// last entry, the rows stored with the entry, their ids, the digest over them, and the entry at
// the end. The record gets its uid, time, seq, previous digest and digest on the way, also when a
// later step fails.
BookError SiteBook::appendIn(BookRecord& record, const QString& siteUid, qint64* snapshotId, bool* already) {
    if (engine_ == Engine::Postgres) {
        return appendOnServer(record, siteUid, snapshotId, already);
    }
    JournalEntry& entry = record.entry;
    const EngineStatements s = engineStatements(engine_);
    // The lock comes before the last entry is read. Otherwise two writers could both find 7 as the
    // last seq, and both make an entry 8 on the same previous digest. An engine with no statement
    // for it goes on without.
    if (!s.lockSite.isEmpty()) {
        QSqlQuery lock = prepared(s.lockSite);
        lock.bindValue(QStringLiteral(":site"), entry.siteId);
        if (BookError e = run(lock)) {
            return e;
        }
    }
    // A uid made here is new, so the journal is searched only for one that the caller brought.
    if (entry.uid.isEmpty()) {
        entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    } else if (already) {
        // Sent before, and the answer lost on the way: it is in the journal already, once.
        QSqlQuery known = prepared(sql::JournalByUid);
        known.bindValue(QStringLiteral(":uid"), entry.uid);
        if (BookError e = run(known)) {
            return e;
        }
        if (known.next()) {
            // Of the stored entry just the seq and digest are given back; the previous digest and
            // the snapshot's id stay as the caller had them.
            entry.seq = known.value(0).toLongLong();
            entry.digest = known.value(1).toString();
            *already = true;
            return {};
        }
    }
    // 0 stands for a site with no entry yet. Being below 2, it makes the first entry cover the
    // rows stored before it, as a last entry of layout 1 does.
    int lastLayout = 0;
    {
        QSqlQuery last = prepared(sql::JournalLast);
        last.bindValue(QStringLiteral(":site"), entry.siteId);
        if (BookError e = run(last)) {
            return e;
        }
        // With a last entry of seq 7 and digest D, this one gets seq 8 and previous digest D. With
        // none it gets 1 and an empty previous digest, which is where checkChain() starts from
        // too.
        entry.seq = 1;
        entry.prevDigest.clear();
        if (last.next()) {
            entry.seq = last.value(0).toLongLong() + 1;
            entry.prevDigest = last.value(1).toString();
            lastLayout = last.value(2).toInt();
        }
    }
    if (!entry.at.isValid()) {
        entry.at = QDateTime::currentDateTimeUtc();
    }
    // What is digested must be what is read back: the time to the millisecond, in UTC.
    entry.at = timeFromText(timeText(entry.at));
    // One text serves the entry's rows and the digest over them, so their times cannot differ from
    // each other by a spelling.
    const QString at = timeText(entry.at);
    // What the entry stores goes first, under the entry's seq: the entry's digest covers it as stored (the
    // texts bound here, the ids given). Only what this entry stores: a row someone put under its seq
    // beforehand stays outside the digest, and the check finds it there.
    StoredRows rows;
    // A snapshot needs the image after the operation: one asked for without it is passed over, and
    // the entry is stored alone.
    if (record.snapshot && entry.after) {
        QSqlQuery q = prepared(sql::SnapshotInsert);
        q.bindValue(QStringLiteral(":site_id"), entry.siteId);
        q.bindValue(QStringLiteral(":taken_at"), at);
        q.bindValue(QStringLiteral(":source"), sourceKey(record.snapshot->source));
        q.bindValue(QStringLiteral(":image"), textValue(imageText(entry.after)));
        // A variant below 0 goes into the snapshot as 1, while the entry keeps its own value. The
        // row made for the digest below repeats this choice, and the two have to stay alike.
        q.bindValue(QStringLiteral(":variant"), entry.variant < 0 ? 1 : entry.variant);
        q.bindValue(QStringLiteral(":title"), textValue(record.snapshot->title));
        q.bindValue(QStringLiteral(":journal_seq"), entry.seq);
        if (BookError e = run(q)) {
            return e;
        }
        // The insert answers with the new row's id. The id is part of what is digested, so the
        // entry cannot go on without it.
        if (!q.next()) {
            return failure(q);
        }
        // This must equal what storedRows() will read from the table later, field by field. That
        // is why a null title is put in as an empty text.
        rows.snapshots.push_back({q.value(0).toLongLong(), at, sourceKey(record.snapshot->source),
                                  imageText(entry.after), entry.variant < 0 ? 1 : entry.variant,
                                  record.snapshot->title.isNull() ? QStringLiteral("") : record.snapshot->title,
                                  entry.seq});
        if (snapshotId) {
            *snapshotId = q.value(0).toLongLong();
        }
    }
    // The pin takes the snapshot id the caller gave; the snapshot inserted above is not pinned by
    // this. An id of 0 or less means no pin.
    if (record.pinSnapshot > 0) {
        QSqlQuery q = prepared(sql::PinInsert);
        q.bindValue(QStringLiteral(":site_id"), entry.siteId);
        q.bindValue(QStringLiteral(":snapshot_id"), record.pinSnapshot);
        q.bindValue(QStringLiteral(":pinned_at"), at);
        q.bindValue(QStringLiteral(":journal_seq"), entry.seq);
        if (BookError e = run(q)) {
            return e;
        }
        if (!q.next()) {
            return failure(q);
        }
        rows.pins.push_back({q.value(0).toLongLong(), record.pinSnapshot, at, entry.seq});
    }
    // What counts is whether a list was given: one with no holders in it is stored as a list of
    // none, while an absent one writes nothing.
    if (record.keyHolders) {
        qint64 listId = 0;
        {
            QSqlQuery q = prepared(sql::KeyListInsert);
            q.bindValue(QStringLiteral(":site_id"), entry.siteId);
            q.bindValue(QStringLiteral(":saved_at"), at);
            q.bindValue(QStringLiteral(":journal_seq"), entry.seq);
            if (BookError e = run(q)) {
                return e;
            }
            if (!q.next()) {
                return failure(q);
            }
            listId = q.value(0).toLongLong();
        }
        rows.keyLists.push_back({listId, at, entry.seq, {}});
        // One prepared statement is bound anew for each holder. The user number is the place in
        // the list, counted from 0, so the order of the list is part of what is stored.
        QSqlQuery q = prepared(sql::KeyHolderInsert);
        for (int user = 0; user < int(record.keyHolders->size()); ++user) {
            const UserEntry& u = (*record.keyHolders)[user];
            q.bindValue(QStringLiteral(":list_id"), listId);
            q.bindValue(QStringLiteral(":user_number"), user);
            q.bindValue(QStringLiteral(":arm_key"), int(u.ArmKey));
            q.bindValue(QStringLiteral(":disarm_key"), int(u.DisarmKey));
            q.bindValue(QStringLiteral(":arm_name"), textValue(u.ArmName));
            q.bindValue(QStringLiteral(":disarm_name"), textValue(u.DisarmName));
            if (BookError e = run(q)) {
                return e;
            }
            // The names go through textValue() here as in the binding above, so that the digest
            // sees the text the columns were given.
            rows.keyLists.back().holders.push_back({user, u.ArmKey, u.DisarmKey, textValue(u.ArmName).toString(),
                                                    textValue(u.DisarmName).toString()});
        }
    }
    // The site's first entry of this layout also covers what was stored before it (under layout 1, by
    // nothing), as it is stored: checkChain() looks for it there.
    if (lastLayout < 2) {
        // The range ends at entry.seq - 1, which leaves out a row already lying under this entry's
        // own seq. For a site's first entry, seq 1, that is everything up to 0.
        StoredRows before;
        if (BookError e = storedRows(entry.siteId, std::numeric_limits<qint64>::min(), entry.seq - 1, &before)) {
            return e;
        }
        auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
        rows.snapshots.insert(rows.snapshots.begin(), before.snapshots.begin(), before.snapshots.end());
        rows.pins.insert(rows.pins.begin(), before.pins.begin(), before.pins.end());
        rows.keyLists.insert(rows.keyLists.begin(), before.keyLists.begin(), before.keyLists.end());
        // The digest is taken over the rows in the order of their ids, and checkChain() sorts the
        // same way. Without the earlier rows there is at most one row of a kind, and no sorting is
        // needed.
        std::sort(rows.snapshots.begin(), rows.snapshots.end(), byId);
        std::sort(rows.pins.begin(), rows.pins.end(), byId);
        std::sort(rows.keyLists.begin(), rows.keyLists.end(), byId);
    }
    // The digest is made from the very StoredEntry that bindStored() then binds, so what is
    // digested and what is written come from one place. The layout has to be set before the digest
    // is taken.
    StoredEntry stored = storedEntry(entry);
    stored.layout = CurrentLayout;
    stored.digest = storedDigest(siteUid, stored, rows);
    entry.digest = stored.digest;
    QSqlQuery q = prepared(sql::JournalInsert);
    bindStored(q, entry.siteId, stored);
    return run(q);
}

// Adds to *rows what the site's entries from fromSeq to uptoSeq stored, each key list with its
// holders. What is in *rows already stays, and after an error it may hold a part. The two appends
// and checkChain() all read through here, so they see the columns in one form.
BookError SiteBook::storedRows(qint64 siteId, qint64 fromSeq, qint64 uptoSeq, StoredRows* rows) {
    auto query = [&](const QString& statement, QSqlQuery& q) {
        q = prepared(statement);
        q.bindValue(QStringLiteral(":site"), siteId);
        q.bindValue(QStringLiteral(":from"), fromSeq);
        q.bindValue(QStringLiteral(":upto"), uptoSeq);
        return run(q);
    };
    // Whatever a column holds is taken as it is: a text where a number belongs reads as no number, and the
    // digest over it then differs from the one made when the row was stored.
    auto text = [](const QSqlQuery& q, int column) {
        QString t;
        storedText(q.value(column), &t);
        return t;
    };
    // The smallest qint64 stands for "no number", since a 0 could pass for a stored value. A row
    // whose journal seq reads so is grouped under that smallest number by checkChain(), where the
    // first entry of layout 2 takes it in and its digest no longer fits.
    auto number = [](const QSqlQuery& q, int column) {
        qint64 n = 0;
        if (!storedNumber(q.value(column), &n)) {
            n = std::numeric_limits<qint64>::min();
        }
        return n;
    };
    QSqlQuery q;
    if (BookError e = query(sql::SnapshotsStored, q)) {
        return e;
    }
    while (q.next()) {
        rows->snapshots.push_back({number(q, 0), text(q, 1), text(q, 2), text(q, 3), number(q, 4), text(q, 5),
                                   number(q, 6)});
    }
    if (BookError e = query(sql::PinsStored, q)) {
        return e;
    }
    while (q.next()) {
        rows->pins.push_back({number(q, 0), number(q, 1), text(q, 2), number(q, 3)});
    }
    if (BookError e = query(sql::KeyListsStored, q)) {
        return e;
    }
    // Keeps places in rows->keyLists, not pointers, because push_back() may move the lists. If two
    // lists are there already, the first one read gets place 2.
    std::map<qint64, std::size_t> lists;
    while (q.next()) {
        lists[number(q, 0)] = rows->keyLists.size();
        rows->keyLists.push_back({number(q, 0), text(q, 1), number(q, 2), {}});
    }
    if (BookError e = query(sql::KeyHoldersStored, q)) {
        return e;
    }
    while (q.next()) {
        const auto list = lists.find(number(q, 0));
        if (list != lists.end()) {
            rows->keyLists[list->second].holders.push_back(
                {number(q, 1), number(q, 2), number(q, 3), text(q, 4), text(q, 5)});
        }
    }
    return {};
}

// Gives 0 for an empty journal and for a failed reading alike; err tells them apart, and is left
// untouched when the reading went well.
qint64 SiteBook::journalCount(qint64 siteId, BookError* err) {
    QSqlQuery q = prepared(sql::JournalCount);
    q.bindValue(QStringLiteral(":site"), siteId);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return 0;
    }
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Gives at most `limit` entries before beforeSeq. An empty page can also mean a failed reading,
// which err tells.
std::vector<JournalEntry> SiteBook::journalPage(qint64 siteId, qint64 beforeSeq, int limit, BookError* err) {
    std::vector<JournalEntry> out;
    QSqlQuery q = prepared(sql::JournalPage.arg(sql::JournalColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    // 0 or less asks for the journal's end: the largest qint64 takes its place, so that one
    // statement serves both cases. latestSeal() relies on this.
    q.bindValue(QStringLiteral(":before"), beforeSeq > 0 ? beforeSeq : std::numeric_limits<qint64>::max());
    q.bindValue(QStringLiteral(":limit"), limit);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return out;
    }
    while (q.next()) {
        out.push_back(entryFrom(q));
    }
    return out;
}

std::optional<JournalEntry> SiteBook::journalEntry(qint64 siteId, qint64 seq, BookError* err) {
    // The page, this single entry and forEachEntry() take the same columns, since entryFrom()
    // reads them for all three; a change of the columns has to suit it.
    QSqlQuery q = prepared(sql::JournalOne.arg(sql::JournalColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    q.bindValue(QStringLiteral(":seq"), seq);
    return fetchOne(q, err, entryFrom);
}

// Hands the entries over one by one without gathering them, for journals that may be long. The
// visitor ends the walk by returning false, which is no error.
BookError SiteBook::forEachEntry(qint64 siteId, const std::function<bool(const JournalEntry&)>& visit) {
    QSqlQuery q = prepared(sql::JournalAll.arg(sql::JournalColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    if (BookError e = run(q)) {
        return e;
    }
    while (q.next()) {
        if (!visit(entryFrom(q))) {
            break;
        }
    }
    // next() gives false at the end and on a failed reading alike, so the error is asked for
    // afterwards; otherwise a journal cut short would pass for a whole one.
    if (q.lastError().isValid()) {
        return failure(q);
    }
    return {};
}

// Walks the entries as stored from seq 1 up, makes each digest anew and stops at the first thing
// that does not fit. The result then names that seq and the reason, with the count and seal of the
// good part before it. A broken chain is a result and leaves err alone; err is for a journal that
// could not be read or a site that is not there.
ChainCheck SiteBook::checkChain(qint64 siteId, BookError* err) {
    ChainCheck result;
    BookError readError;
    const std::optional<SiteCard> card = siteById(siteId, &readError);
    if (readError || !card) {
        if (err) {
            *err = readError ? readError : error(BookError::NotFound, texts::SiteNotFound.arg(siteId));
        }
        result.intact = false;
        return result;
    }
    // Everything the site's entries stored, by the entry that stored it: each entry of layout 2 takes its
    // own (the first one also those of the entries before it); whatever is left names an entry that is
    // not there.
    StoredRows all;
    if (BookError e = storedRows(siteId, std::numeric_limits<qint64>::min(),
                                 std::numeric_limits<qint64>::max(), &all)) {
        if (err) {
            *err = e;
        }
        result.intact = false;
        return result;
    }
    // Grouped by the seq that each row names. A group comes into being with its first row, so no
    // group here is empty.
    std::map<qint64, StoredRows> byEntry;
    for (const StoredSnapshot& n : all.snapshots) {
        byEntry[n.journalSeq].snapshots.push_back(n);
    }
    for (const StoredPin& p : all.pins) {
        byEntry[p.journalSeq].pins.push_back(p);
    }
    for (const StoredKeyList& k : all.keyLists) {
        byEntry[k.journalSeq].keyLists.push_back(k);
    }
    // Takes the groups out of byEntry as it gathers them, so that what stays there at the end
    // belongs to no entry. The groups come in the order of seq, and the rows are sorted by id
    // afterwards, as they were when the digest was made.
    auto take = [&](qint64 fromSeq, qint64 uptoSeq) {
        StoredRows rows;
        for (auto it = byEntry.lower_bound(fromSeq); it != byEntry.end() && it->first <= uptoSeq;
             it = byEntry.erase(it)) {
            rows.snapshots.insert(rows.snapshots.end(), it->second.snapshots.begin(), it->second.snapshots.end());
            rows.pins.insert(rows.pins.end(), it->second.pins.begin(), it->second.pins.end());
            rows.keyLists.insert(rows.keyLists.end(), it->second.keyLists.begin(), it->second.keyLists.end());
        }
        auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
        std::sort(rows.snapshots.begin(), rows.snapshots.end(), byId);
        std::sort(rows.pins.begin(), rows.pins.end(), byId);
        std::sort(rows.keyLists.begin(), rows.keyLists.end(), byId);
        return rows;
    };

    qint64 expected = 1;
    QString prev;
    int lastLayout = 0;
    auto broken = [&](qint64 seq, const QString& why) {
        result.intact = false;
        result.brokenSeq = seq;
        result.why = why;
    };
    // The entries are read in their stored form, since the digest covers the texts the columns
    // hold. The lower bound is the smallest qint64, so an entry numbered 0 or less is read too and
    // fails against the expected 1.
    QSqlQuery q = prepared(sql::JournalStored.arg(sql::JournalStoredColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    q.bindValue(QStringLiteral(":after"), std::numeric_limits<qint64>::min());
    q.bindValue(QStringLiteral(":limit"), std::numeric_limits<qint64>::max());
    BookError walk = run(q);
    while (!walk && result.intact && q.next()) {
        QString fault;
        const StoredEntry e = storedFrom(q, &fault);
        const QString number = QString::number(expected);
        // The seq is judged first, as the other messages speak of the expected entry. With entries
        // 1, 2 and 4, the third one read is 4 while 3 is expected, and 3 is told as missing.
        if (e.seq != expected) {
            broken(expected, texts::ChainMissing.arg(expected));
        } else if (!fault.isEmpty()) {
            broken(expected, texts::ChainNotAsStored.arg(number, fault));
        } else if (e.layout != 1 && e.layout != CurrentLayout) {
            // How an entry of another layout is digested is not known here, so the chain cannot be
            // followed past it.
            broken(expected, texts::ChainUnknownLayout.arg(number, QString::number(e.layout)));
        } else if (e.layout < lastLayout) {
            // The layout may rise and never fall: an entry of layout 1 is checked without its
            // rows, so one coming after layout 2 would leave what was stored with it uncovered.
            broken(expected, texts::ChainLayoutBack.arg(expected));
        } else if (e.prevDigest != prev) {
            broken(expected, texts::ChainPrevMismatch.arg(e.seq));
        } else {
            // If entries 1 to 4 are of layout 1 and 5 is the first of layout 2, then 5 takes the
            // rows from the lowest seq up to 5, and entry 6 takes those of 6 alone.
            const StoredRows rows =
                e.layout >= 2 ? take(lastLayout >= 2 ? e.seq : std::numeric_limits<qint64>::min(), e.seq)
                              : StoredRows{};
            // A fault in the rows is told last, when the digest fits in spite of it; with a digest
            // that differs, the mismatch is what gets reported.
            const QString rowsFault = storedRowsFault(rows);
            if (const QString entryFault = storedEntryFault(e); !entryFault.isEmpty()) {
                broken(expected, texts::ChainNotAsStored.arg(number, entryFault));
            } else if (storedDigest(card->uid, e, rows) != e.digest) {
                broken(expected, (e.layout >= 2 ? texts::ChainDigestMismatchWithRows : texts::ChainDigestMismatch)
                                     .arg(e.seq));
            } else if (!rowsFault.isEmpty()) {
                broken(expected, texts::ChainNotAsStored.arg(number, rowsFault));
            }
        }
        if (!result.intact) {
            break;
        }
        // Reached only by an entry that passed, so after a break these still describe the good
        // part. The seal is the first 12 characters of the digest in capitals, cut as in
        // latestSeal() so that the two can be compared.
        ++result.entries;
        result.latest = Seal{e.seq, e.digest.left(12).toUpper(), timeFromText(e.at)};
        prev = e.digest;
        lastLayout = e.layout;
        ++expected;
    }
    if (!walk && q.lastError().isValid()) {
        walk = failure(q);
    }
    if (walk) {
        // A journal that stops being readable counts as broken at the entry expected next, and the
        // reading error goes to err as well.
        broken(expected, texts::ChainUnreadable.arg(QString::number(expected), walk.text));
        if (err) {
            *err = walk;
        }
        return result;
    }
    // What was stored with an entry past the journal's end: the entry was cut off, or the row added.
    if (result.intact && lastLayout >= 2) {
        // After entries 1 to 5, expected is 6, and the first group above 5 is looked for. This is
        // asked only after layout 2, as a journal still in layout 1 covers none of its rows.
        const auto orphan = byEntry.upper_bound(expected - 1);
        if (orphan != byEntry.end()) {
            const StoredRows& rows = orphan->second;
            // One row is enough to name the place. The last choice needs no test, because a group
            // has at least one row: with no snapshot and no pin there is a key list.
            const QString what = !rows.snapshots.empty() ? texts::ChainRowSnapshot.arg(rows.snapshots.front().id)
                                 : !rows.pins.empty()    ? texts::ChainRowPin.arg(rows.pins.front().id)
                                                         : texts::ChainRowKeyList.arg(rows.keyLists.front().id);
            broken(orphan->first, texts::ChainRowWithoutEntry.arg(what, QString::number(orphan->first)));
        }
    }
    return result;
}

// Reads the last entry and shortens its digest, without checking the chain. An empty seal comes
// back for a site with no entries and for a failed reading; err tells which.
Seal SiteBook::latestSeal(qint64 siteId, BookError* err) {
    const std::vector<JournalEntry> last = journalPage(siteId, 0, 1, err);
    if (last.empty()) {
        return {};
    }
    return Seal{last.front().seq, last.front().digest.left(12).toUpper(), last.front().at};
}

} // namespace ppkop::book
