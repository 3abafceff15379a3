/*
 * Relays bytes between clients on loopback and one server port, from a single thread that polls
 * the listening socket, a wake-up pipe and both sockets of each relayed connection. The
 * constructor opens the sockets and starts the thread; the destructor sets the stop flag, writes
 * to the pipe and joins. The relayed connections belong to that thread alone. The test's thread
 * steers it through atomics and a trigger text kept under a mutex.
 */
#include "tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Pair {
    int client = -1;
    int server = -1;
};

int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Writes all of it (the proxy's sockets block: a test's traffic is small).
bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error here; without it SIGPIPE would
        // end the whole test process.
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

TcpProxy::TcpProxy(quint16 serverPort) : serverPort_(serverPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname() then writes the chosen port back into `a`. The
    // members are set only once every step has succeeded, so after a failure listener_ stays -1
    // and there is no thread to join.
    socklen_t length = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    listener_ = fd;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy() {
    if (thread_.joinable()) {
        stop_ = true;
        const char byte = 0;
        // Wakes poll() at once. The result may be ignored, as poll() returns within 200 ms anyway
        // and the loop then reads stop_.
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    for (const int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TcpProxy::stopForwarding() {
    forwarding_ = false;
}

void TcpProxy::resumeForwarding() {
    forwarding_ = true;
}

void TcpProxy::stopForwardingOn(const QByteArray& bytes) {
    // run() searches and clears the same QByteArray on its own thread.
    const std::lock_guard lock(triggerMutex_);
    trigger_ = bytes;
}

void TcpProxy::run() {
    std::vector<Pair> pairs;
    const auto drop = [](Pair& p) {
        ::close(p.client);
        ::close(p.server);
        p.client = p.server = -1;
    };
    while (!stop_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 200) < 0) {
            continue;
        }
        const size_t polled = pairs.size(); // a connection accepted now is looked at next time
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Counted before the server is tried, so a client that is closed because the
                // server refused counts too.
                ++accepted_;
                const int server = connectTo(serverPort_);
                if (server < 0) {
                    ::close(client);
                } else {
                    const int one = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    pairs.push_back({client, server});
                }
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            Pair& p = pairs[i];
            // Slots 0 and 1 are the listener and the pipe, so pair 0 has slots 2 and 3, pair 1 has
            // 4 and 5.
            const pollfd& fromClient = fds[2 + 2 * i];
            const pollfd& fromServer = fds[3 + 2 * i];
            for (const pollfd* from : {&fromClient, &fromServer}) {
                // The client's direction may just have dropped the pair; its descriptors are then
                // closed and must not be read.
                if (p.client < 0 || !(from->revents & (POLLIN | POLLHUP | POLLERR))) {
                    continue;
                }
                char buffer[16384];
                const ssize_t n = ::recv(from->fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    // An end or error on either side closes both; a half-closed connection is not
                    // kept.
                    drop(p);
                    continue;
                }
                if (from == &fromClient) {
                    const std::lock_guard lock(triggerMutex_);
                    if (!trigger_.isEmpty() && QByteArrayView(buffer, n).contains(trigger_)) {
                        // The trigger works once: after resumeForwarding() the same text passes.
                        // Clearing forwarding_ before the check below holds back the very chunk
                        // that carried it.
                        trigger_.clear();
                        forwarding_ = false;
                    }
                }
                if (!forwarding_) {
                    if (from == &fromClient) {
                        // Only counted, not stored: resumeForwarding() does not deliver these
                        // bytes later.
                        held_ += n;
                    }
                    continue; // taken, and kept from the other side
                }
                if (!writeAll(from == &fromClient ? p.server : p.client, buffer, n)) {
                    drop(p);
                }
            }
        }
        // Erased only after the loop, since the slots in `fds` are matched to pairs by index.
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    for (Pair& p : pairs) {
        drop(p);
    }
}
