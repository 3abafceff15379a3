#include "book/team_book.h"

#include "book/book_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <map>

namespace ppkop::book {

namespace {

// How many records one sending takes from the outbox at a time, and entries the copy takes at a time.
constexpr int OutboxBatch = 100;
constexpr int CopyBatch = 1000;
// Entries copied while opening: the first start with a long journal on the server is not kept waiting.
constexpr int OpenCopyBudget = 2000;

} // namespace

QString teamCopyPath(const ServerAddress& address) {
    QString name = address.shortName();
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9@._-]"));
    name.replace(unsafe, QStringLiteral("_"));
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/ppkop-config/servers/%1.sqlite").arg(name);
}

BookError TeamBook::open(const QString& address, const QString& copyPath) {
    QString why;
    const std::optional<ServerAddress> a = parseServerAddress(address, &why);
    if (!a) {
        return BookError{BookError::CannotOpen, texts::BookCannotOpen.arg(shownAddress(address), why)};
    }
    address_ = *a;
    copy_.setLocalCopy(true);
    if (BookError e = copy_.open(copyPath)) {
        return e;
    }
    if (BookError e = connect(); e && e.kind != BookError::Unreachable) {
        return e;
    }
    if (online_) {
        // What waits goes now; the copy follows in steps (BookWriter goes on with them).
        opening_ = sync(OpenCopyBudget);
        const SyncReport& first = opening_;
        if (first.error && first.error.kind != BookError::Unreachable) {
            return first.error;
        }
    }
    return {};
}

BookError TeamBook::connect() {
    const BookError e = server_.open(address_.text);
    if (e) {
        goOffline(e.text);
        return e;
    }
    online_ = true;
    reason_.clear();
    copy_.standInFor(QString(), QString());
    return {};
}

void TeamBook::goOffline(const QString& why) {
    online_ = false;
    reason_ = why;
    server_.close();
    copy_.standInFor(address_.shortName(), why);
}

void TeamBook::beforeCall() {
    if (online_ && !server_.stillConnected()) {
        goOffline(lostText());
    }
    commitsBefore_ = server_.commitCount();
}

QString TeamBook::lostText() const {
    const QString why = server_.lostReason();
    return texts::ServerLost.arg(why.isEmpty() ? QStringLiteral("сервер перестал отвечать") : why);
}

void TeamBook::afterCall() {
    if (online_ && server_.connectionLost()) {
        goOffline(lostText());
    }
    if (online_ && server_.commitCount() != commitsBefore_) {
        BookError e;
        const std::vector<SiteCard> sites = server_.sites(&e);
        if (!e) {
            refreshSites(sites); // else the next sending brings the copy up to date
        }
    }
}

TeamState TeamBook::state() {
    TeamState s;
    s.team = true;
    s.online = online_;
    s.server = address_.shortName();
    s.reason = reason_;
    s.waiting = copy_.queuedCount();
    s.copiedAt = copy_.copiedAt();
    return s;
}

BookError TeamBook::append(BookRecord& record, qint64* snapshotId, bool* queued) {
    *queued = false;
    if (record.entry.uid.isEmpty()) {
        record.entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    BookError readError;
    if (online_ && copy_.queuedCount(&readError) == 0 && !readError) {
        bool already = false;
        const BookError e = server_.append(record, snapshotId, &already);
        if (!e || e.kind != BookError::Unreachable) {
            return e;
        }
        goOffline(e.text);
    }
    // The site's uid goes with the record: on arrival it must be the same site, not one that merely has
    // its number (a book made anew on the server). A site neither the copy nor the server knows cannot
    // be checked so: refused now rather than sent blind.
    std::optional<SiteCard> site = copy_.siteById(record.entry.siteId, &readError);
    if (!site && !readError && online_) {
        site = server_.siteById(record.entry.siteId);
    }
    if (readError) {
        return readError;
    }
    if (!site) {
        return BookError{BookError::NotFound, texts::SiteNotFound.arg(record.entry.siteId)};
    }
    record.entry.seq = 0;
    record.entry.digest.clear();
    record.entry.prevDigest.clear();
    if (BookError e = copy_.queue(record, site->uid)) {
        return e;
    }
    *queued = true;
    return {};
}

SyncReport TeamBook::sync(int copyBudget) {
    SyncReport report;
    if (!online_) {
        if (BookError e = connect()) {
            report.error = e;
            report.state = state();
            return report;
        }
    }
    // The outbox, oldest first. A record the server refuses for a reason of its own (the site gone, no
    // right) stops the sending: what waits behind it must not arrive before it.
    std::map<qint64, QString> serverSites; // id → uid, as the server has them
    // Taken out of the outbox only once the server has them, a batch at a time: a program stopped in
    // between sends them again, and the server recognises each by its uid.
    std::vector<qint64> sent;
    auto takeOut = [&] {
        if (sent.empty()) {
            return true;
        }
        if (BookError u = copy_.unqueue(sent)) {
            if (!report.error) {
                report.error = u;
            }
            report.stuck = u.text;
            return false;
        }
        sent.clear();
        return true;
    };
    while (online_ && report.stuck.isEmpty()) {
        BookError readError;
        std::vector<SiteBook::Queued> batch = copy_.queued(OutboxBatch, &readError);
        if (readError) {
            report.error = readError;
            break;
        }
        if (batch.empty()) {
            break;
        }
        for (SiteBook::Queued& q : batch) {
            // The same site as the record was made for, not merely one with its number.
            const qint64 siteId = q.record.entry.siteId;
            BookError e;
            if (!serverSites.count(siteId)) {
                const std::optional<SiteCard> site = server_.siteById(siteId, &e);
                if (!e) {
                    serverSites[siteId] = site ? site->uid : QString();
                }
            }
            if (!e && (q.siteUid.isEmpty() || serverSites[siteId] != q.siteUid)) {
                e = BookError{BookError::NotFound, texts::OutboxSiteGone};
            }
            bool already = false;
            if (!e) {
                e = server_.append(q.record, nullptr, &already);
            }
            if (e.kind == BookError::Unreachable) {
                goOffline(e.text);
                report.error = e;
                break;
            }
            if (e) {
                report.stuck = texts::OutboxStuck.arg(
                    operationName(q.record.entry.operation),
                    q.record.entry.at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), e.text);
                break;
            }
            sent.push_back(q.id);
            ++(already ? report.alreadyThere : report.sent);
        }
        if (!takeOut() || report.error) {
            break;
        }
    }
    takeOut();
    if (online_ && !report.error) {
        if (BookError e = refreshCopy(copyBudget)) {
            report.error = e;
            if (e.kind == BookError::Unreachable) {
                goOffline(e.text);
            }
        }
    }
    afterCall();
    report.state = state();
    return report;
}

BookError TeamBook::copySites() {
    if (!online_) {
        return {};
    }
    BookError e;
    const std::vector<SiteCard> sites = server_.sites(&e);
    if (!e) {
        e = refreshSites(sites);
    }
    afterCall();
    return e;
}

BookError TeamBook::refreshSites(const std::vector<SiteCard>& sites) {
    // A copy kept for a book since made anew on the server (a site's number now another site's, a site
    // gone) would mix the two: it starts anew. Its outbox stays; what waits there for the old book's
    // sites is refused on sending (sync()).
    BookError e;
    const std::vector<SiteCard> held = copy_.sites(&e);
    if (e) {
        return e;
    }
    std::map<qint64, QString> uids;
    for (const SiteCard& s : sites) {
        uids[s.id] = s.uid;
    }
    const bool another = std::any_of(held.begin(), held.end(), [&](const SiteCard& s) {
        const auto it = uids.find(s.id);
        return it == uids.end() || it->second != s.uid;
    });
    if (another) {
        if (BookError clear = copy_.clearCopy()) {
            return clear;
        }
    }
    return copy_.putSites(sites);
}

BookError TeamBook::refreshCopy(int budget) {
    copyBehind_ = false;
    BookError e;
    const std::vector<SiteCard> sites = server_.sites(&e);
    if (e) {
        return e;
    }
    if (BookError put = refreshSites(sites)) {
        return put;
    }
    for (const SiteCard& site : sites) {
        for (;;) {
            const qint64 after = copy_.lastSeq(site.id, &e);
            if (e) {
                return e;
            }
            if (budget == 0) {
                copyBehind_ = true;
                return {};
            }
            const int batch = budget < 0 ? CopyBatch : std::min(budget, CopyBatch);
            const StoredJournal stored = server_.storedAfter(site.id, after, batch, &e);
            if (e) {
                return e;
            }
            if (BookError put = copy_.putStored(stored)) {
                return put;
            }
            const int entries = int(stored.entries.size());
            if (budget > 0) {
                budget -= entries;
            }
            if (entries < batch) {
                break;
            }
        }
    }
    // The copy's time is that of a whole copy: one still being brought over is as old as it was.
    return copy_.setCopiedAt(QDateTime::currentDateTimeUtc());
}

} // namespace ppkop::book
