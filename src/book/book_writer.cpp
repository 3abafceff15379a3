#include "book/book_writer.h"

#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/panel_history.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace ppkop::book {

BookWait::BookWait(BookWriter& writer, const QSemaphore& answered) : writer_(writer), answered_(answered) {
    look_.setInterval(20);
    connect(&look_, &QTimer::timeout, this, [this] {
        if (!finished_ && answered_.available() > 0) {
            finished_ = true;
            look_.stop();
            Q_EMIT finished();
        }
    });
    look_.start();
}

bool BookWait::onServer() const {
    return writer_.teamState().team;
}

QString BookWait::server() const {
    return writer_.teamState().server;
}

void BookWait::cancel() {
    writer_.giveUpServer();
}

BookWriter::BookWriter(QObject* parent) : QObject(parent) {
    qRegisterMetaType<JournalEntry>();
    qRegisterMetaType<BookError>();
    qRegisterMetaType<TeamState>();
    thread_.setObjectName(QStringLiteral("ppkop-book"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    runThere([](SiteBook&) {}); // the book is made on its thread, where its connection lives
}

BookWriter::~BookWriter() {
    waitForIdle(2 * SiteBook::BusyTimeoutMs);
    // The connection is closed on the thread that opened it. Answers still on their way to this object
    // are dropped with it.
    QMetaObject::invokeMethod(
        worker_,
        [this] {
            delete syncTimer_;
            syncTimer_ = nullptr;
            delete teamBook_;
            teamBook_ = nullptr;
            delete book_;
            book_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void BookWriter::runThere(const std::function<void(SiteBook&)>& job) {
    QSemaphore answered;
    // Woken when the job is done, whatever loop this thread is in then.
    QAbstractEventDispatcher* waiting = QThread::currentThread()->eventDispatcher();
    QMetaObject::invokeMethod(worker_, [this, &job, &answered, waiting] {
        {
            const ServerWatch::Call call(watch_.get());
            if (!book_) {
                book_ = new SiteBook;
            }
            if (teamBook_) {
                teamBook_->beforeCall();
            }
            job(teamBook_ ? teamBook_->current() : *book_);
            if (teamBook_) {
                teamBook_->afterCall();
                tellState();
            }
        }
        answered.release(); // the caller may be gone from here on
        if (waiting) {
            waiting->wakeUp();
        }
    });
    waitFor(answered);
    // The job may end before the loop first runs: what it told this object (the team book's state
    // among it) is delivered before the caller reads it.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void BookWriter::waitFor(QSemaphore& answered) {
    if (finishing_) {
        // On the way out no event loop runs here (one would take the application's quit for its own):
        // the answer is waited for as it stands, and a server that keeps it waiting is given up.
        if (!answered.tryAcquire(1, MomentMs)) {
            giveUpServer();
            answered.acquire();
        }
        return;
    }
    QElapsedTimer clock;
    clock.start();
    QTimer moment; // wakes the wait below when the moment is over
    moment.setSingleShot(true);
    moment.setTimerType(Qt::PreciseTimer);
    moment.start(MomentMs);
    bool shown = false;
    while (!answered.tryAcquire()) {
        if (!shown && longWait_ && clock.elapsed() >= MomentMs && !finishing_) {
            shown = true;
            BookWait wait(*this, answered);
            longWait_(wait);
            continue;
        }
        if (finishing_) { // told to finish meanwhile
            if (!answered.tryAcquire(1, MomentMs)) {
                giveUpServer();
                answered.acquire();
            }
            return;
        }
        if (!shown && !moment.isActive()) { // a timer may come a little early
            moment.start(std::max<int>(1, MomentMs - int(clock.elapsed())));
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
}

void BookWriter::giveUpServer() {
    if (watch_) {
        watch_->giveUp();
    }
    if (finishing_) {
        return; // the server is not tried again in this run
    }
    // Taken back once the book's thread has dealt with what was under way and waiting: the next
    // sending tries the server again.
    const std::weak_ptr<ServerWatch> watch = watch_;
    QMetaObject::invokeMethod(worker_, [this, watch] {
        if (const std::shared_ptr<ServerWatch> w = watch.lock(); w && !finishing_) {
            w->resume();
        }
    });
}

bool BookWriter::finish(int ms) {
    finishing_ = true;
    QElapsedTimer clock;
    clock.start();
    // No more sending: what is handed over goes to the server while it answers, or to the outbox.
    QMetaObject::invokeMethod(worker_, [this] {
        if (syncTimer_) {
            syncTimer_->stop();
        }
    });
    if (waitUnanswered(std::min(ms / 2, 2 * MomentMs))) {
        return true;
    }
    giveUpServer();
    return waitUnanswered(std::max(0, ms - int(clock.elapsed())));
}

bool BookWriter::waitUnanswered(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (inWork_.load() > 0) {
        if (clock.elapsed() >= ms) {
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

BookError BookWriter::open(const QString& path) {
    path_ = path;
    BookError e;
    if (isServerAddress(path)) {
        QString why;
        const std::optional<ServerAddress> address = parseServerAddress(path, &why);
        if (!address) {
            e = BookError{BookError::CannotOpen, texts::BookCannotOpen.arg(shownAddress(path), why)};
        } else {
            watch_ = std::make_shared<ServerWatch>();
            runThere([&](SiteBook&) {
                teamBook_ = new TeamBook;
                teamBook_->setWatch(watch_);
                e = teamBook_->open(path, teamCopyPath(*address));
                if (e) {
                    delete teamBook_;
                    teamBook_ = nullptr;
                    return;
                }
                opening_ = teamBook_->openingReport();
                syncTimer_ = new QTimer;
                connect(syncTimer_, &QTimer::timeout, syncTimer_, [this] { syncStep(); });
                syncTimer_->start(DefaultSyncIntervalMs);
                if (teamBook_->copyBehind()) {
                    QTimer::singleShot(StepPauseMs, syncTimer_, [this] { syncStep(); });
                }
            });
        }
    } else {
        e = call([&path](SiteBook& book) { return book.open(path); });
    }
    open_ = !e;
    return e;
}

void BookWriter::syncStep() {
    if (!teamBook_) {
        return;
    }
    {
        const ServerWatch::Call call(watch_.get());
        teamBook_->sync(StepCopyBudget);
    }
    tellState();
    // A journal still being copied goes on in a moment: records handed over and questions asked
    // meanwhile are taken between the steps.
    if (teamBook_->copyBehind() && syncTimer_) {
        QTimer::singleShot(StepPauseMs, syncTimer_, [this] { syncStep(); });
    }
}

void BookWriter::tellState() {
    if (!teamBook_) {
        return;
    }
    const TeamState now = teamBook_->state();
    if (now == toldState_) {
        return;
    }
    toldState_ = now;
    QMetaObject::invokeMethod(this, [this, now] {
        team_ = now;
        emit teamStateChanged(now);
    });
}

SyncReport BookWriter::syncNow() {
    SyncReport report;
    runThere([&](SiteBook&) {
        if (teamBook_) {
            report = teamBook_->sync();
            tellState();
        }
    });
    team_ = report.state.team ? report.state : team_;
    return report;
}

void BookWriter::copySites() {
    runThere([this](SiteBook&) {
        if (teamBook_) {
            teamBook_->copySites();
            tellState();
        }
    });
}

void BookWriter::setSyncInterval(int ms) {
    runThere([this, ms](SiteBook&) {
        if (!syncTimer_) {
            return;
        }
        if (ms > 0) {
            syncTimer_->start(ms);
        } else {
            syncTimer_->stop();
        }
    });
}

quint64 BookWriter::submit(BookRecord record) {
    return submitRecord(std::move(record), false);
}

quint64 BookWriter::submitPanel(BookRecord record) {
    return submitRecord(std::move(record), true);
}

std::optional<BookRecord> BookWriter::outsideChangeFor(BookRecord& record) {
    const qint64 site = record.entry.siteId;
    std::vector<JournalEntry> waiting;
    BookError error;
    if (teamBook_) {
        waiting = teamBook_->copy().queuedFor(site, &error);
    }
    // A journal that cannot be read now knows no image: the record goes on as it is.
    std::optional<PanelImage> last;
    if (!error) {
        // A server gone since it was last asked leaves the copy to answer, and the append that follows
        // to the outbox.
        if (teamBook_) {
            teamBook_->beforeCall();
        }
        last = lastPanelImage(teamBook_ ? teamBook_->current() : *book_, site, waiting, &error);
        if (teamBook_) {
            teamBook_->afterCall();
        }
    }
    return outsideChange(record, error ? std::nullopt : last);
}

quint64 BookWriter::submitRecord(BookRecord record, bool panel) {
    const quint64 ticket = nextTicket_++;
    ++pending_;
    ++inWork_;
    QMetaObject::invokeMethod(worker_, [this, ticket, panel, record = std::move(record)]() mutable {
        if (panel) {
            const ServerWatch::Call call(watch_.get());
            if (std::optional<BookRecord> outside = outsideChangeFor(record)) {
                // Stored or queued as any entry. What keeps it from the book (a full disk, a locked book)
                // keeps the record's own entry too, and that is told.
                qint64 ignored = 0;
                bool queued = false;
                if (teamBook_) {
                    teamBook_->append(*outside, &ignored, &queued);
                } else {
                    book_->append(*outside, &ignored);
                }
            }
        }
        JournalEntry& e = record.entry;
        if (e.changes.empty() && e.before && e.after) {
            e.changes = optionChanges(*e.before, *e.after, e.variant);
        }
        qint64 snapshotId = 0;
        bool queued = false;
        BookError error;
        {
            const ServerWatch::Call call(watch_.get());
            error = teamBook_ ? teamBook_->append(record, &snapshotId, &queued)
                              : book_->append(record, &snapshotId);
        }
        const qint64 waiting = queued ? teamBook_->copy().queuedCount() : 0;
        --inWork_;
        tellState();
        QMetaObject::invokeMethod(this,
                                  [this, ticket, entry = record.entry, error, snapshotId, queued, waiting] {
                                      --pending_;
                                      if (error) {
                                          emit notStored(ticket, entry, error);
                                      } else if (queued) {
                                          emit this->queued(ticket, entry, waiting);
                                      } else {
                                          emit stored(ticket, entry, snapshotId);
                                      }
                                  });
    });
    return ticket;
}

bool BookWriter::waitForIdle(int ms) {
    if (finishing_) {
        return waitUnanswered(ms);
    }
    if (pending_ == 0) {
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pending_ == 0 || clock.elapsed() >= ms) {
            loop.quit();
        }
    });
    poll.start(5);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return pending_ == 0;
}

} // namespace ppkop::book
