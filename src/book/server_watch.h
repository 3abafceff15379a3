#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// A team book's guard against a server that takes the connection and then says nothing. libpq waits
// for an answer in a blocking call that neither its own timeouts nor TCP's end while the far side (a
// proxy, a firewall that keeps the connection's state) still acknowledges what is sent. While a call to
// the server is under way and nothing has come from it for the bound, the guard shuts the connection's
// socket down from a thread of its own: the blocking call returns at once with the connection lost, and
// the server counts as unreachable. The same is done on request (giveUp()), when the installer cancels
// the wait or the program ends.
namespace ppkop::book {

class ServerWatch {
public:
    // How long a call may go without a word from the server.
    static constexpr int BoundMs = 10000;

    explicit ServerWatch(int boundMs = BoundMs);
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // On the connection's thread: the open connection's socket, and -1 before that socket is closed
    // (so that the guard never touches a number reused since).
    void setSocket(int fd);

    // On the connection's thread, for the time of calls to the server.
    class Call {
    public:
        explicit Call(ServerWatch* watch);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        ServerWatch* watch_;
    };

    // From any thread: the call under way fails now, and so does every call after it, no new connection
    // being tried, until resume().
    void giveUp();
    void resume();
    bool givenUp() const;

    // Why the guard shut the open connection down: empty when it did not.
    enum class Tripped { No, Silent, GivenUp };
    Tripped tripped() const;
    int boundMs() const { return boundMs_; }

private:
    void run();
    void shutDownLocked(Tripped why);

    const int boundMs_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    int fd_ = -1;
    int calls_ = 0;
    std::chrono::steady_clock::time_point callStart_;
    Tripped tripped_ = Tripped::No;
    bool givenUp_ = false;
    bool stop_ = false;
    std::thread thread_; // started with the first call
};

} // namespace ppkop::book
