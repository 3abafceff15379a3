#include "book/book_writer.h"

#include "book/journal_chain.h"

#include <QElapsedTimer>
#include <QTimer>

namespace ppkop::book {

BookWriter::BookWriter(QObject* parent) : QObject(parent) {
    qRegisterMetaType<JournalEntry>();
    qRegisterMetaType<BookError>();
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
        job(*book_);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!done) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

BookError BookWriter::open(const QString& path) {
    path_ = path;
    const BookError e = call([&path](SiteBook& book) { return book.open(path); });
    open_ = !e;
    return e;
}

quint64 BookWriter::submit(BookRecord record) {
    const quint64 ticket = nextTicket_++;
    ++pending_;
    QMetaObject::invokeMethod(worker_, [this, ticket, record = std::move(record)]() mutable {
        JournalEntry& e = record.entry;
        if (e.changes.empty() && e.before && e.after) {
            e.changes = optionChanges(*e.before, *e.after, e.variant);
        }
        qint64 snapshotId = 0;
        const BookError error = book_->append(record, &snapshotId);
        QMetaObject::invokeMethod(this, [this, ticket, entry = record.entry, error, snapshotId] {
            --pending_;
            if (error) {
                emit notStored(ticket, entry, error);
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
