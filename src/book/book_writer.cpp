#include "book/book_writer.h"

#include "book/book_texts.h"
#include "book/journal_chain.h"
#include "book/panel_history.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace ppkop::book {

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
    QEventLoop loop;
    std::atomic<bool> done{false};
    QMetaObject::invokeMethod(worker_, [this, &job, &loop, &done] {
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
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!done) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The job may end before the loop first runs: what it told this object (the team book's state
    // among it) is delivered before the caller reads it.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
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
            runThere([&](SiteBook&) {
                teamBook_ = new TeamBook;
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
    teamBook_->sync(StepCopyBudget);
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
    QMetaObject::invokeMethod(worker_, [this, ticket, panel, record = std::move(record)]() mutable {
        if (panel) {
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
        const BookError error =
            teamBook_ ? teamBook_->append(record, &snapshotId, &queued) : book_->append(record, &snapshotId);
        const qint64 waiting = queued ? teamBook_->copy().queuedCount() : 0;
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
