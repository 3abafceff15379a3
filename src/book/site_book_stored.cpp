// SiteBook: what a site keeps beside its journal: stored configurations, the one pinned as installed,
// the key holders (site_book.h).
#include "book/site_book.h"

#include "book/book_rows.h"
#include "book/book_texts.h"
#include "book/journal_chain.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ppkop::book {

using namespace detail;

namespace {

// Columns are read by position, so 0 to 7 must follow the order of sql::SnapshotColumns. An
// unknown source key becomes ByHand and unreadable image text an empty ImageBytes, so neither
// drops the row. The installed flag is not set here: both callers compare the id with the pin
// themselves.
Snapshot snapshotFrom(const QSqlQuery& q) {
    Snapshot s;
    s.id = q.value(0).toLongLong();
    s.siteId = q.value(1).toLongLong();
    s.takenAt = timeFromText(q.value(2).toString());
    s.source = sourceFromKey(q.value(3).toString()).value_or(SnapshotSource::ByHand);
    s.image = imageFromText(q.value(4).toString()).value_or(ImageBytes{});
    s.variant = q.value(5).toInt();
    s.title = q.value(6).toString();
    s.journalSeq = q.value(7).toLongLong();
    return s;
}

} // namespace

std::vector<Snapshot> SiteBook::snapshots(qint64 siteId, BookError* err) {
    std::vector<Snapshot> out;
    // Stays 0 when the site has no pin row, and then no snapshot with a nonzero id is marked.
    qint64 pinned = 0;
    {
        QSqlQuery p = prepared(sql::PinLatest);
        p.bindValue(QStringLiteral(":site"), siteId);
        if (BookError e = run(p)) {
            if (err) {
                *err = e;
            }
            return out;
        }
        if (p.next()) {
            pinned = p.value(0).toLongLong();
        }
    }
    QSqlQuery q = prepared(sql::SnapshotList.arg(sql::SnapshotColumns));
    q.bindValue(QStringLiteral(":site"), siteId);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return out;
    }
    while (q.next()) {
        out.push_back(snapshotFrom(q));
        // With pin 7 and rows 5, 7, 9, only row 7 is marked installed.
        out.back().installed = out.back().id == pinned;
    }
    return out;
}

// An empty result means either a failed query or no such row; err is written only for the failure.
std::optional<Snapshot> SiteBook::snapshot(qint64 id, BookError* err) {
    QSqlQuery q = prepared(sql::SnapshotOne.arg(sql::SnapshotColumns));
    q.bindValue(QStringLiteral(":id"), id);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return std::nullopt;
    }
    if (!q.next()) {
        return std::nullopt;
    }
    Snapshot s = snapshotFrom(q);
    QSqlQuery p = prepared(sql::PinLatest);
    p.bindValue(QStringLiteral(":site"), s.siteId);
    if (run(p) || !p.next()) {
        return s;
    }
    s.installed = p.value(0).toLongLong() == s.id;
    return s;
}

BookError SiteBook::pin(qint64 siteId, qint64 snapshotId, JournalEntry entry) {
    const std::optional<Snapshot> shot = snapshot(snapshotId);
    // A snapshot of another site is answered exactly like a missing one.
    if (!shot || shot->siteId != siteId) {
        return error(BookError::NotFound, texts::SnapshotNotFound.arg(snapshotId));
    }
    if (BookError e = begin()) {
        return e;
    }
    // The site is read inside the transaction, so from here on each way out must roll back or
    // commit.
    const std::optional<SiteCard> card = siteById(siteId);
    if (!card) {
        rollback();
        return error(BookError::NotFound, texts::SiteNotFound.arg(siteId));
    }
    BookRecord record;
    record.entry = std::move(entry);
    record.entry.siteId = siteId;
    record.entry.operation = Operation::Pinned;
    // Both values go in by one arg call, so a "%1" inside a title is not replaced again. Snapshot
    // 12 titled "Spring" gives "№ 12 Spring".
    record.entry.subject = QStringLiteral("№ %1 %2").arg(QString::number(snapshotId), shot->title);
    record.entry.after = shot->image;
    record.entry.variant = shot->variant;
    record.pinSnapshot = snapshotId;
    if (BookError e = appendIn(record, card->uid, nullptr)) {
        rollback();
        return e;
    }
    return commit();
}

// The newest list is found first, then its rows. No list at all gives nullopt with err untouched,
// while a list without rows gives a cleared table.
std::optional<UserTable> SiteBook::keyHolders(qint64 siteId, BookError* err) {
    qint64 listId = 0;
    {
        QSqlQuery q = prepared(sql::KeyListLatest);
        q.bindValue(QStringLiteral(":site"), siteId);
        if (BookError e = run(q)) {
            if (err) {
                *err = e;
            }
            return std::nullopt;
        }
        if (!q.next()) {
            return std::nullopt;
        }
        listId = q.value(0).toLongLong();
    }
    QSqlQuery q = prepared(sql::KeyHolders);
    q.bindValue(QStringLiteral(":list"), listId);
    if (BookError e = run(q)) {
        if (err) {
            *err = e;
        }
        return std::nullopt;
    }
    UserTable users;
    clearUserTable(users);
    while (q.next()) {
        const int user = q.value(0).toInt();
        // The user number indexes the table directly, so a row outside its bounds is skipped.
        if (user < 0 || user >= int(users.size())) {
            continue;
        }
        UserEntry& u = users[user];
        u.ArmKey = q.value(1).toInt() ? 1 : 0;
        // User 0 gets no disarm key whatever the row says, and a name is kept only beside its key:
        // a row 0, 1, 1, "A", "B" leaves ArmName "A" and DisarmName empty.
        u.DisarmKey = user > 0 && q.value(2).toInt() ? 1 : 0;
        u.ArmName = u.ArmKey ? q.value(3).toString() : QString();
        u.DisarmName = u.DisarmKey ? q.value(4).toString() : QString();
    }
    return users;
}

} // namespace ppkop::book
