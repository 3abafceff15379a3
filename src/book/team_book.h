#pragma once

#include "book/server_address.h"
#include "book/server_watch.h"
#include "book/site_book.h"

#include <QDateTime>
#include <QString>
#include <memory>

// A team's book on a PostgreSQL server, as one installer's program works with it: the server while it
// can be reached; otherwise a local copy of it (the server's sites and journal as last seen) to read,
// and an outbox in that copy where the journal's records wait, in the order they were made, until the
// server can be reached again. Sending them is safe to repeat: each record carries its uid, and the
// server stores a record it holds already no second time.
namespace ppkop::book {

struct TeamState {
    bool team = false;   // the book is on a server
    bool online = false; // the server answers
    QString server;      // "ivanov@db.example:5432/book"
    QString reason;      // why the server cannot be reached
    qint64 waiting = 0;  // records in the outbox
    QDateTime copiedAt;  // when the local copy was last brought up to date with the server

    bool operator==(const TeamState&) const = default;
};

struct SyncReport {
    TeamState state;
    int sent = 0;         // records stored on the server by this sending
    int alreadyThere = 0; // records the server held already (the answer to an earlier sending lost)
    QString stuck;        // a record the server refused, and why: the outbox waits behind it
    BookError error;      // the copy could not be read or written, or the book is unusable
};

// Lives on the book's thread, as SiteBook does.
class TeamBook {
public:
    // The guard on the server's connection: a call that the server leaves unanswered fails after its
    // bound, or at once when told to give up (see ServerWatch). Before open().
    void setWatch(std::shared_ptr<ServerWatch> watch) { server_.setWatch(std::move(watch)); }
    // Opens the local copy at `copyPath` (created when there is none) and tries the server; a server that
    // cannot be reached is no error (the copy stands in), a server that refuses to be this program's book
    // (someone else's tables, a newer schema, no book set up) is.
    BookError open(const QString& address, const QString& copyPath);
    // The server while it answers, the local copy otherwise.
    SiteBook& current() { return online_ ? server_ : copy_; }
    SiteBook& copy() { return copy_; }
    TeamState state();

    // Stores the record on the server or, while it cannot be reached or older records still wait, in the
    // outbox (*queued).
    BookError append(BookRecord& record, qint64* snapshotId, bool* queued);
    // Connects when not connected, sends the outbox in order and brings the copy up to date.
    // At most `copyBudget` journal entries are copied by one call (-1: all there are): a long journal not
    // copied yet is brought over in steps, each short, while records and questions keep their turn on the
    // book's thread. copyBehind() says whether more is to come.
    SyncReport sync(int copyBudget = -1);
    bool copyBehind() const { return copyBehind_; }
    // What the sending at open() did.
    const SyncReport& openingReport() const { return opening_; }
    // Before anything asked of current(): a server gone since it was last asked leaves the copy standing
    // in, so that the question is answered from the copy rather than failing.
    void beforeCall();
    // Brings the copy's sites (not their journals) up to date while the server answers: a site chosen
    // now is known to the copy should the server go before the next sending.
    BookError copySites();
    // After anything asked of current(): a server found gone leaves the copy standing in; sites made or
    // changed on the server are put in the copy at once (records made offline for them must find them).
    void afterCall();

private:
    BookError connect();
    void goOffline(const QString& why);
    // The server found gone: why, in the installer's words.
    QString lostText() const;
    BookError refreshCopy(int budget);
    BookError refreshSites(const std::vector<SiteCard>& sites);

    ServerAddress address_;
    SiteBook server_;
    SiteBook copy_;
    bool online_ = false;
    bool copyBehind_ = false;
    SyncReport opening_;
    QString reason_;
    quint64 commitsBefore_ = 0; // the server's commits before the call under way
};

// Where the local copy of a server's book is kept: beside the embedded book, one file per server,
// database and role.
QString teamCopyPath(const ServerAddress& address);

} // namespace ppkop::book
