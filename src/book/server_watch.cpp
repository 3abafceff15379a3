#include "book/server_watch.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace ppkop::book {

namespace {

// How often a call under way is looked at.
constexpr std::chrono::milliseconds LookEvery(100);

} // namespace

ServerWatch::ServerWatch(int boundMs) : boundMs_(boundMs) {}

ServerWatch::~ServerWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ServerWatch::setSocket(int fd) {
    {
        std::lock_guard lock(mutex_);
        fd_ = fd;
        tripped_ = Tripped::No;
        if (fd_ >= 0 && givenUp_) {
            shutDownLocked(Tripped::GivenUp); // a connection made while the guard was told to give up
        }
    }
    // A call that made the connection itself is watched from here on.
    wake_.notify_all();
}

ServerWatch::Call::Call(ServerWatch* watch) : watch_(watch) {
    if (!watch_) {
        return;
    }
    {
        std::lock_guard lock(watch_->mutex_);
        if (watch_->calls_++ == 0) {
            watch_->callStart_ = std::chrono::steady_clock::now();
        }
        if (!watch_->thread_.joinable()) {
            watch_->thread_ = std::thread([w = watch_] { w->run(); });
        }
    }
    watch_->wake_.notify_all();
}

ServerWatch::Call::~Call() {
    if (watch_) {
        std::lock_guard lock(watch_->mutex_);
        --watch_->calls_;
    }
}

void ServerWatch::giveUp() {
    std::lock_guard lock(mutex_);
    givenUp_ = true;
    if (fd_ >= 0) {
        shutDownLocked(Tripped::GivenUp);
    }
}

void ServerWatch::resume() {
    std::lock_guard lock(mutex_);
    givenUp_ = false;
}

bool ServerWatch::givenUp() const {
    std::lock_guard lock(mutex_);
    return givenUp_;
}

ServerWatch::Tripped ServerWatch::tripped() const {
    std::lock_guard lock(mutex_);
    return tripped_;
}

void ServerWatch::shutDownLocked(Tripped why) {
    if (tripped_ != Tripped::No) {
        return;
    }
    // The descriptor stays open (it is libpq's to close): the blocking call on it returns, and every
    // later one fails at once.
    ::shutdown(fd_, SHUT_RDWR);
    tripped_ = why;
}

void ServerWatch::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (calls_ == 0 || fd_ < 0 || tripped_ != Tripped::No) {
            wake_.wait(lock);
            continue;
        }
        wake_.wait_for(lock, LookEvery);
        if (stop_ || calls_ == 0 || fd_ < 0 || tripped_ != Tripped::No) {
            continue;
        }
        // Silent since the call began, or since the server last sent anything during it.
        long long silentMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - callStart_)
                                 .count();
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
            silentMs = std::min<long long>(silentMs, info.tcpi_last_data_recv);
        }
        if (silentMs >= boundMs_) {
            shutDownLocked(Tripped::Silent);
        }
    }
}

} // namespace ppkop::book
