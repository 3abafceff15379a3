// The local copy of a server's book: the outbox of records made while the server could not be reached,
// and the server's sites and journal as last seen.
#include "book/book_rows.h"
#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/site_book.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlQuery>
#include <limits>

namespace ppkop::book {

using namespace detail;

namespace {

// A record as the outbox keeps it: everything the server needs to append it as if it were made now,
// but for its place in the chain, which the server gives it on arrival.
QString recordText(const BookRecord& r) {
    const JournalEntry& e = r.entry;
    // The site id is written as text because a JSON number read as a double is exact only up to
    // 2^53: 9007199254740993 would come back as 9007199254740992. recordFrom() reads it back from
    // text, and the two functions must keep the same keys.
    QJsonObject o{
        {QStringLiteral("uid"), e.uid},
        {QStringLiteral("site"), QString::number(e.siteId)},
        {QStringLiteral("at"), timeText(e.at)},
        {QStringLiteral("os_user"), e.osUser},
        {QStringLiteral("host"), e.host},
        {QStringLiteral("program"), programKey(e.program)},
        {QStringLiteral("operation"), operationKey(e.operation)},
        {QStringLiteral("subject"), e.subject},
        {QStringLiteral("port"), e.port},
        {QStringLiteral("device"), e.device},
        {QStringLiteral("result"), resultKey(e.result)},
        {QStringLiteral("reason"), e.reason},
        {QStringLiteral("before"), imageText(e.before)},
        {QStringLiteral("after"), imageText(e.after)},
        {QStringLiteral("variant"), e.variant},
        {QStringLiteral("changes"), changesText(e.changes)},
    };
    // The key is written only when the record has a configuration. recordFrom() takes its presence
    // as the sign, so a record without one comes back without one.
    if (r.snapshot) {
        o.insert(QStringLiteral("snapshot"),
                 QJsonObject{{QStringLiteral("source"), sourceKey(r.snapshot->source)},
                             {QStringLiteral("title"), r.snapshot->title}});
    }
    if (r.keyHolders) {
        QJsonArray users;
        for (const UserEntry& u : *r.keyHolders) {
            // Four values by position: arm key, disarm key, arm name, disarm name. The row's place
            // in the outer list is the user's index, so no user may be skipped, even one without
            // keys.
            users.append(QJsonArray{int(u.ArmKey), int(u.DisarmKey), u.ArmName, u.DisarmName});
        }
        o.insert(QStringLiteral("key_holders"), users);
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Reads back what recordText() wrote. None means the text cannot stand for a record; the callers
// decide what that means: queued() stops there, queuedFor() passes over it.
std::optional<BookRecord> recordFrom(const QString& text) {
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    BookRecord r;
    JournalEntry& e = r.entry;
    const auto program = programFromKey(o.value(QStringLiteral("program")).toString());
    const auto operation = operationFromKey(o.value(QStringLiteral("operation")).toString());
    const auto result = resultFromKey(o.value(QStringLiteral("result")).toString());
    e.uid = o.value(QStringLiteral("uid")).toString();
    e.siteId = o.value(QStringLiteral("site")).toString().toLongLong();
    e.at = timeFromText(o.value(QStringLiteral("at")).toString());
    // The fields an entry cannot do without. An unreadable site id becomes 0 in toLongLong() and
    // is caught by the `<= 0` test. The remaining texts may be missing and are then read as empty.
    if (!program || !operation || !result || e.uid.isEmpty() || e.siteId <= 0 || !e.at.isValid()) {
        return std::nullopt;
    }
    e.program = *program;
    e.operation = *operation;
    e.result = *result;
    e.osUser = o.value(QStringLiteral("os_user")).toString();
    e.host = o.value(QStringLiteral("host")).toString();
    e.subject = o.value(QStringLiteral("subject")).toString();
    e.port = o.value(QStringLiteral("port")).toString();
    e.device = o.value(QStringLiteral("device")).toString();
    e.reason = o.value(QStringLiteral("reason")).toString();
    e.before = imageFromText(o.value(QStringLiteral("before")).toString());
    e.after = imageFromText(o.value(QStringLiteral("after")).toString());
    // A missing variant reads as -1, not as 0, which would look like a real value.
    e.variant = o.value(QStringLiteral("variant")).toInt(-1);
    e.changes = changesFromText(o.value(QStringLiteral("changes")).toString());
    if (o.contains(QStringLiteral("snapshot"))) {
        const QJsonObject s = o.value(QStringLiteral("snapshot")).toObject();
        // An unknown source does not refuse the record: the configuration is kept and marked as
        // set by hand.
        r.snapshot = SnapshotDraft{
            sourceFromKey(s.value(QStringLiteral("source")).toString()).value_or(SnapshotSource::ByHand),
            s.value(QStringLiteral("title")).toString()};
    }
    if (o.contains(QStringLiteral("key_holders"))) {
        UserTable users;
        // Cleared first, so that users beyond the end of a shorter stored list have defined, empty
        // places.
        clearUserTable(users);
        const QJsonArray list = o.value(QStringLiteral("key_holders")).toArray();
        // Bounded by both the table and the list: extra rows in the text are ignored, and a short
        // list leaves the rest of the table cleared.
        for (int i = 0; i < int(users.size()) && i < list.size(); ++i) {
            const QJsonArray u = list.at(i).toArray();
            users[i].ArmKey = u.at(0).toInt() ? 1 : 0;
            // The user at index 0 never gets a disarm key. A name is kept only with its key, so
            // [1, 1, "A", "B"] at index 0 gives arm key 1 with the name "A", disarm key 0 and no
            // disarm name.
            users[i].DisarmKey = i > 0 && u.at(1).toInt() ? 1 : 0;
            users[i].ArmName = users[i].ArmKey ? u.at(2).toString() : QString();
            users[i].DisarmName = users[i].DisarmKey ? u.at(3).toString() : QString();
        }
        r.keyHolders = users;
    }
    return r;
}

} // namespace

void SiteBook::standInFor(const QString& server, const QString& why) {
    // An empty `server` ends the standing in, and the reason goes with it, so no old reason
    // outlives the state it explained.
    copyOf_ = server;
    copyReason_ = server.isEmpty() ? QString() : texts::CopyStandsIn.arg(why);
}

// A null time comes back both when no copying was ever noted and when the read failed; *err tells
// which.
QDateTime SiteBook::copiedAt(BookError* err) {
    QSqlQuery q = prepared(sql::MetaGet);
    q.bindValue(QStringLiteral(":name"), QStringLiteral("copied_at"));
    return fetchOne(q, err, [](const QSqlQuery& row) { return timeFromText(row.value(0).toString()); })
        .value_or(QDateTime());
}

BookError SiteBook::setCopiedAt(const QDateTime& at) {
    // Marks the write as upkeep of the copy, not a change to the book, which is refused while the
    // copy stands in for the server. It must be set before begin(), and the guard puts the former
    // value back on every way out, errors included.
    const QScopedValueRollback writing(copyWriting_, true);
    if (BookError e = begin()) {
        return e;
    }
    QSqlQuery q = prepared(sql::MetaPut);
    q.bindValue(QStringLiteral(":name"), QStringLiteral("copied_at"));
    q.bindValue(QStringLiteral(":value"), timeText(at));
    if (BookError e = run(q)) {
        rollback();
        return e;
    }
    return commit();
}

// Keeps the record in a transaction of its own. Site id, site uid and entry uid are stored in
// columns beside the text, so rows can be picked by site without parsing the record.
BookError SiteBook::queue(const BookRecord& record, const QString& siteUid) {
    const QScopedValueRollback writing(copyWriting_, true);
    if (BookError e = begin()) {
        return e;
    }
    QSqlQuery q = prepared(sql::OutboxInsert);
    q.bindValue(QStringLiteral(":site_id"), record.entry.siteId);
    q.bindValue(QStringLiteral(":site_uid"), siteUid);
    q.bindValue(QStringLiteral(":entry_uid"), record.entry.uid);
    // This is the time of queueing. The time of the operation itself travels inside the record as
    // the entry's `at`.
    q.bindValue(QStringLiteral(":queued_at"), timeText(QDateTime::currentDateTimeUtc()));
    q.bindValue(QStringLiteral(":record"), recordText(record));
    if (BookError e = run(q)) {
        rollback();
        return e;
    }
    return commit();
}

std::vector<SiteBook::Queued> SiteBook::queued(int limit, BookError* err) {
    std::vector<Queued> out;
    QSqlQuery q = prepared(sql::OutboxFirst);
    q.bindValue(QStringLiteral(":limit"), limit);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return out;
    }
    while (q.next()) {
        // The first unreadable record ends the list, so nothing after it is sent ahead of it. With
        // five rows and the third unreadable, the first two are returned and *err says Damaged: a
        // caller must look at the error even when the list is not empty.
        std::optional<BookRecord> record = recordFrom(q.value(2).toString());
        if (!record) {
            if (err) {
                *err =
                    error(BookError::Damaged,
                          texts::BookDamaged.arg(path_, QStringLiteral("запись № %1 в очереди на отправку не "
                                                                       "читается")
                                                            .arg(q.value(0).toLongLong())));
            }
            break;
        }
        // The row's id goes along because unqueue() needs it once the record has been dealt with.
        out.push_back(Queued{q.value(0).toLongLong(), q.value(1).toString(), std::move(*record)});
    }
    return out;
}

// Only the entries, for showing a site's waiting operations. They have no place in the chain yet.
// An unreadable record is passed over here without an error; queued() is the one that reports it.
std::vector<JournalEntry> SiteBook::queuedFor(qint64 siteId, BookError* err) {
    std::vector<JournalEntry> out;
    QSqlQuery q = prepared(sql::OutboxForSite);
    q.bindValue(QStringLiteral(":site"), siteId);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return out;
    }
    while (q.next()) {
        if (std::optional<BookRecord> record = recordFrom(q.value(2).toString())) {
            out.push_back(std::move(record->entry));
        }
    }
    return out;
}

BookError SiteBook::unqueue(qint64 id) {
    return unqueue(std::vector<qint64>{id});
}

// All the ids go or none do: a failure at any of them rolls back those already deleted. The count
// of deleted rows is not looked at, so an id that is already gone is no error, and an empty list
// just commits nothing.
BookError SiteBook::unqueue(const std::vector<qint64>& ids) {
    const QScopedValueRollback writing(copyWriting_, true);
    if (BookError e = begin()) {
        return e;
    }
    QSqlQuery q = prepared(sql::OutboxDelete);
    for (const qint64 id : ids) {
        q.bindValue(QStringLiteral(":id"), id);
        if (BookError e = run(q)) {
            rollback();
            return e;
        }
    }
    return commit();
}

// Zero also stands for a failed count, so a caller that takes zero as "nothing waiting" must check
// *err.
qint64 SiteBook::queuedCount(BookError* err) {
    QSqlQuery q = prepared(sql::OutboxCount);
    return fetchOne(q, err, [](const QSqlQuery& row) { return row.value(0).toLongLong(); }).value_or(0);
}

// `cards` should be the server's whole list. Every name is freed first, so a site of the copy left
// out of the list would keep its uid for a name.
BookError SiteBook::putSites(const std::vector<SiteCard>& cards) {
    const QScopedValueRollback writing(copyWriting_, true);
    if (BookError e = begin()) {
        return e;
    }
    // Names move between sites on the server (one renamed, another given its old name): free them all
    // first, each site's own uid standing in until its card is put back.
    QSqlQuery free = prepared(sql::CopyFreeNames);
    // Say site 1 is "A" and site 2 is "B", and the server swapped them. Putting site 1 back as "B"
    // straight away would clash with site 2, which still holds that name; with both freed, either
    // order works.
    if (BookError e = run(free)) {
        rollback();
        return e;
    }
    QSqlQuery q = prepared(sql::CopyPutSite);
    for (const SiteCard& c : cards) {
        // The server's own id is kept, since journal rows, configurations and queued records all
        // name the site by it.
        q.bindValue(QStringLiteral(":id"), c.id);
        q.bindValue(QStringLiteral(":uid"), c.uid);
        q.bindValue(QStringLiteral(":name"), c.name);
        q.bindValue(QStringLiteral(":address"), textValue(c.address));
        q.bindValue(QStringLiteral(":customer"), textValue(c.customer));
        q.bindValue(QStringLiteral(":phone"), textValue(c.phone));
        q.bindValue(QStringLiteral(":notes"), textValue(c.notes));
        q.bindValue(QStringLiteral(":last_port"), textValue(c.lastPort));
        q.bindValue(QStringLiteral(":last_device"), textValue(c.lastDevice));
        q.bindValue(QStringLiteral(":last_variant"), c.lastVariant);
        // Times and revision are the server's, not set anew here: taking a card over is not an
        // edit of it.
        q.bindValue(QStringLiteral(":created_at"), timeText(c.createdAt));
        q.bindValue(QStringLiteral(":changed_at"), timeText(c.changedAt));
        q.bindValue(QStringLiteral(":revision"), c.revision);
        q.bindValue(QStringLiteral(":panel_address"), textValue(c.panelAddress));
        if (BookError e = run(q)) {
            rollback();
            return e;
        }
    }
    return commit();
}

BookError SiteBook::clearCopy() {
    const QScopedValueRollback writing(copyWriting_, true);
    if (BookError e = begin()) {
        return e;
    }
    // One transaction for all the statements, so a failure midway leaves the copy as it was, not
    // half emptied.
    for (const QString& statement : sql::CopyClear) {
        QSqlQuery q = prepared(statement);
        if (BookError e = run(q)) {
            rollback();
            return e;
        }
    }
    return commit();
}

BookError SiteBook::putStored(const StoredJournal& journal) {
    // Nothing to do without entries: storedAfter() fills the rows only when it found entries, so
    // an empty stretch carries none.
    if (journal.entries.empty()) {
        return {};
    }
    const QScopedValueRollback writing(copyWriting_, true);
    if (BookError e = begin()) {
        return e;
    }
    auto fail = [this](BookError e) {
        rollback();
        return e;
    };
    // Every column as the server holds it, so that the copy's chain checks as the server's does.
    const qint64 site = journal.siteId;
    // Configurations go in before pins, because a pin names its configuration by id; the lists of
    // key holders likewise go in before their holders.
    for (const StoredSnapshot& n : journal.rows.snapshots) {
        QSqlQuery q = prepared(sql::CopyPutSnapshot);
        q.bindValue(QStringLiteral(":id"), n.id);
        q.bindValue(QStringLiteral(":site_id"), site);
        // Times, keys and images are bound as the stored texts, without parsing and writing them
        // again. Another spelling of the same value would no longer match the digest the server
        // made over it.
        q.bindValue(QStringLiteral(":taken_at"), textValue(n.takenAt));
        q.bindValue(QStringLiteral(":source"), textValue(n.source));
        q.bindValue(QStringLiteral(":image"), textValue(n.image));
        q.bindValue(QStringLiteral(":variant"), n.variant);
        q.bindValue(QStringLiteral(":title"), textValue(n.title));
        q.bindValue(QStringLiteral(":journal_seq"), n.journalSeq);
        if (BookError e = run(q)) {
            return fail(e);
        }
    }
    for (const StoredPin& p : journal.rows.pins) {
        QSqlQuery q = prepared(sql::CopyPutPin);
        q.bindValue(QStringLiteral(":id"), p.id);
        q.bindValue(QStringLiteral(":site_id"), site);
        q.bindValue(QStringLiteral(":snapshot_id"), p.snapshotId);
        q.bindValue(QStringLiteral(":pinned_at"), textValue(p.pinnedAt));
        q.bindValue(QStringLiteral(":journal_seq"), p.journalSeq);
        if (BookError e = run(q)) {
            return fail(e);
        }
    }
    for (const StoredKeyList& k : journal.rows.keyLists) {
        QSqlQuery q = prepared(sql::CopyPutKeyList);
        q.bindValue(QStringLiteral(":id"), k.id);
        q.bindValue(QStringLiteral(":site_id"), site);
        q.bindValue(QStringLiteral(":saved_at"), textValue(k.savedAt));
        q.bindValue(QStringLiteral(":journal_seq"), k.journalSeq);
        if (BookError e = run(q)) {
            return fail(e);
        }
        // One statement serves all holders of the list and is bound anew for each. Every
        // placeholder is set on every round, so no value of the previous holder stays behind.
        QSqlQuery h = prepared(sql::KeyHolderInsert);
        for (const StoredHolder& u : k.holders) {
            h.bindValue(QStringLiteral(":list_id"), k.id);
            h.bindValue(QStringLiteral(":user_number"), u.userNumber);
            h.bindValue(QStringLiteral(":arm_key"), u.armKey);
            h.bindValue(QStringLiteral(":disarm_key"), u.disarmKey);
            h.bindValue(QStringLiteral(":arm_name"), textValue(u.armName));
            h.bindValue(QStringLiteral(":disarm_name"), textValue(u.disarmName));
            if (BookError e = run(h)) {
                return fail(e);
            }
        }
    }
    QSqlQuery q = prepared(sql::JournalInsert);
    // The entries go in last, in the same transaction as what they stored, so the copy never holds
    // an entry without its rows. A failure at any entry undoes the whole stretch, and the same
    // stretch can be brought over again.
    for (const StoredEntry& entry : journal.entries) {
        bindStored(q, site, entry);
        if (BookError e = run(q)) {
            return fail(e);
        }
    }
    return commit();
}

// Reads a stretch for putStored(). To go on, pass the seq of the last entry received as the next
// `afterSeq`.
StoredJournal SiteBook::storedAfter(qint64 siteId, qint64 afterSeq, int limit, BookError* err) {
    StoredJournal out;
    out.siteId = siteId;
    QSqlQuery q = prepared(sql::JournalStored.arg(sql::JournalStoredColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    q.bindValue(QStringLiteral(":after"), afterSeq);
    q.bindValue(QStringLiteral(":limit"), limit);
    BookError e = run(q);
    while (!e && q.next()) {
        out.entries.push_back(storedFrom(q, nullptr));
    }
    // next() returns false both at the end of the rows and on a failure, so the query's error is
    // asked for. Without this a broken read would pass for a short but complete stretch.
    if (!e && q.lastError().isValid()) {
        e = failure(q);
    }
    // With the first entries also what was stored under no entry's number before them.
    if (!e && !out.entries.empty()) {
        // The upper bound is the last entry really read, not `afterSeq` plus `limit`. After 40
        // with a limit of 100 and 60 entries found, the rows are those of 41 to 100. From 0 the
        // lower bound is the smallest number there is.
        e = storedRows(siteId, afterSeq > 0 ? afterSeq + 1 : std::numeric_limits<qint64>::min(),
                       out.entries.back().seq, &out.rows);
    }
    if (e) {
        if (err) {
            *err = e;
        }
        // On a failure the entries already read are dropped as well, so a caller never gets
        // entries without their rows.
        return {};
    }
    return out;
}

// Zero for a site without entries, which is also the `afterSeq` that reads from the first entry,
// so the result can be passed straight to storedAfter() or journalAfter(). A failure gives zero
// too, so check *err before using it.
qint64 SiteBook::lastSeq(qint64 siteId, BookError* err) {
    QSqlQuery q = prepared(sql::JournalLast);
    q.bindValue(QStringLiteral(":site"), siteId);
    return fetchOne(q, err, [](const QSqlQuery& row) { return row.value(0).toLongLong(); }).value_or(0);
}

// Gives entries parsed for use in the program, unlike storedAfter(), which keeps the columns as
// stored for copying. The last entry's seq is the next call's `afterSeq`.
std::vector<JournalEntry> SiteBook::journalAfter(qint64 siteId, qint64 afterSeq, int limit, BookError* err) {
    std::vector<JournalEntry> out;
    QSqlQuery q = prepared(sql::JournalAfter.arg(sql::JournalColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    q.bindValue(QStringLiteral(":after"), afterSeq);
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

} // namespace ppkop::book
