#pragma once

#include "book/server_watch.h"
#include "book/site_book.h"
#include "book/team_book.h"

#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace ppkop::book {

class BookWriter;

// A wait for the book longer than a moment, as the thread that waits shows it (the window: a box with
// «Отменить»): finished() comes once the book has answered; cancel() stops waiting for a team book's
// server, which then counts as unreachable (the answer comes from the local copy, records go to the
// outbox) and answers within a moment.
class BookWait : public QObject {
    Q_OBJECT
public:
    BookWait(BookWriter& writer, const QSemaphore& answered);
    bool isFinished() const { return finished_; }
    // A team book: the wait is for its server, and cancel() ends it.
    bool onServer() const;
    QString server() const;
    void cancel();

Q_SIGNALS:
    void finished();

private:
    BookWriter& writer_;
    const QSemaphore& answered_;
    QTimer look_;
    bool finished_ = false;
};

// The site book on a thread of its own, so that the panel is never answered late because the disk is
// slow or another program holds the book: the window and ppkop-cli hand records over and go on, and
// hear later whether each was stored. Anything else they ask of the book runs there too, while their
// own events (the link's tick among them) go on.
class BookWriter : public QObject {
    Q_OBJECT
public:
    // How often a team book tries its server unless told otherwise.
    static constexpr int DefaultSyncIntervalMs = 30000;

    explicit BookWriter(QObject* parent = nullptr);
    // How long the thread that asks the book waits with the installer's input held back (as during a
    // read): a longer wait is shown (setLongWaitShown) and takes input.
    static constexpr int MomentMs = 1000;

    // Stores what was handed over and not stored yet (waiting at most a few seconds for a locked book)
    // before the thread ends.
    ~BookWriter() override;

    // How a wait longer than a moment is shown: `show` returns once wait.finished() has come (the window
    // runs a box with «Отменить» until then). Without one, the wait goes on with input held back.
    void setLongWaitShown(std::function<void(BookWait& wait)> show) { longWait_ = std::move(show); }
    // Stops waiting for a team book's server now: the call under way and those behind it are answered
    // without it (the local copy stands in, records go to the outbox); it is tried again at the next
    // sending. Nothing for a book file.
    void giveUpServer();
    // The program is ending: from now on nothing here runs an event loop (a question to the book is
    // waited for as it stands, the server given up after a moment), the server is not tried again, and
    // what was handed over is stored, or kept in the outbox, within `ms`. False when something is still
    // unanswered then.
    bool finish(int ms);
    bool finishing() const { return finishing_; }

    // A book file, or a team's book on a server (a postgresql:// address; see TeamBook). A server that
    // cannot be reached is no error: its local copy stands in, and the records wait in its outbox.
    BookError open(const QString& path);
    bool isOpen() const { return open_; }
    QString path() const { return path_; }

    // The team book's state as last heard (a book file's: team false).
    TeamState teamState() const { return team_; }
    // What opening a team book sent of its outbox.
    SyncReport openingReport() const { return opening_; }
    // Sends the outbox now and brings the local copy up to date (a book file: nothing to do).
    SyncReport syncNow();
    // How often a team book tries the server while the program runs: sends what waits and brings the
    // copy up to date. 0 stops it.
    void setSyncInterval(int ms);
    // A team book's copy learns the server's sites now (their journals follow with the sending).
    void copySites();

    // Hands a record over; the answer is stored() or notStored() with the ticket returned here. The
    // entry's option changes are worked out there from its images when it has none.
    quint64 submit(BookRecord record);
    // The same for a read's or a write's record whose images are the panel's (see outsideChange()): a
    // read gets the site's last recorded panel image as its before, and a panel found holding another
    // configuration than that one is journalled first, as changed outside the journal. The answer is
    // about the record's own entry.
    quint64 submitPanel(BookRecord record);
    int pending() const { return pending_.load(); }
    // Lets events run until everything handed over has been answered, at most `ms`; false on time out.
    // Once finishing, no events run: it waits until the book's thread has dealt with all of it.
    bool waitForIdle(int ms);
    // Records handed over that the book's thread has not dealt with yet.
    int unanswered() const { return inWork_.load(); }

    // Runs `fn` with the book on the book's thread and returns what it returns, letting this thread's
    // events run meanwhile (input excepted for a moment: a longer wait is shown, see setLongWaitShown).
    template <typename Fn> auto call(Fn fn) -> std::invoke_result_t<Fn, SiteBook&> {
        using R = std::invoke_result_t<Fn, SiteBook&>;
        std::optional<R> result;
        runThere([&](SiteBook& book) { result.emplace(fn(book)); });
        return std::move(*result);
    }
    // The same with the team book's local copy (its outbox among it), whether or not the server
    // answers; a book file is its own copy.
    template <typename Fn> auto callCopy(Fn fn) -> std::invoke_result_t<Fn, SiteBook&> {
        using R = std::invoke_result_t<Fn, SiteBook&>;
        std::optional<R> result;
        runThere([&](SiteBook& book) { result.emplace(fn(teamBook_ ? teamBook_->copy() : book)); });
        return std::move(*result);
    }

signals:
    void stored(quint64 ticket, const ppkop::book::JournalEntry& entry, qint64 snapshotId);
    void notStored(quint64 ticket, const ppkop::book::JournalEntry& entry,
                   const ppkop::book::BookError& error);
    // Kept in the team book's outbox, to be sent when the server can be reached.
    void queued(quint64 ticket, const ppkop::book::JournalEntry& entry, qint64 waiting);
    void teamStateChanged(const ppkop::book::TeamState& state);

private:
    friend class BookWait;
    quint64 submitRecord(BookRecord record, bool panel);
    // On the book's thread: the entry of a change made outside the journal to store before `record`.
    std::optional<BookRecord> outsideChangeFor(BookRecord& record);
    void runThere(const std::function<void(SiteBook&)>& job);
    // This thread's wait for `answered`, as runThere() describes it.
    void waitFor(QSemaphore& answered);
    // Without events: until the book's thread has dealt with every record, at most `ms`.
    bool waitUnanswered(int ms);
    // On the book's thread: tells the team book's state to this object's thread when it changed.
    void tellState();
    // On the book's thread: one sending of the outbox and one step of bringing the copy up to date.
    void syncStep();
    static constexpr int StepCopyBudget = 2000; // journal entries copied by one step
    static constexpr int StepPauseMs = 20;

    QThread thread_;
    QObject* worker_ = nullptr; // lives on thread_
    SiteBook* book_ = nullptr;  // made, used and destroyed on thread_
    TeamBook* teamBook_ = nullptr; // the same, for a book on a server
    QTimer* syncTimer_ = nullptr;  // on thread_
    TeamState toldState_;          // on thread_: the state last told
    TeamState team_;               // on this object's thread
    SyncReport opening_;
    std::atomic<int> pending_{0};
    std::atomic<int> inWork_{0}; // handed over, not yet stored or queued by the book's thread
    // The team book's guard on its server connection (see ServerWatch); set on open, kept to the end.
    std::shared_ptr<ServerWatch> watch_;
    std::function<void(BookWait&)> longWait_;
    std::atomic<bool> finishing_{false};
    quint64 nextTicket_ = 1;
    bool open_ = false;
    QString path_;
};

} // namespace ppkop::book

Q_DECLARE_METATYPE(ppkop::book::JournalEntry)
Q_DECLARE_METATYPE(ppkop::book::BookError)
Q_DECLARE_METATYPE(ppkop::book::TeamState)
