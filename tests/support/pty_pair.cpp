/*
 * Holds the master end of a pseudo-terminal and moves raw bytes over it, with reads bounded by
 * time and by size. After hangUp() the object stays usable but is no longer valid.
 */
#include "pty_pair.h"

#include "sim/pseudo_terminal.h"

#include <QElapsedTimer>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

PtyPair::PtyPair() {
    const ppkop::sim::PseudoTerminal pty = ppkop::sim::openPseudoTerminal(false);
    master_ = pty.masterFd;
    slave_ = pty.slavePath;
}

PtyPair::~PtyPair() {
    if (master_ >= 0) {
        ::close(master_);
    }
}

void PtyPair::hangUp() {
    if (master_ >= 0) {
        ::close(master_);
        // Marks the descriptor as closed, so the destructor does not close a number that may
        // belong to another file by then.
        master_ = -1;
    }
}

bool PtyPair::slaveSettings(termios* out) const {
    return tcgetattr(master_, out) == 0;
}

void PtyPair::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any other error drops the rest of the bytes without a report.
            return;
        }
        done += n;
    }
}

QByteArray PtyPair::read(int msecs, int atLeast) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < atLeast) {
        // Measured from one start, so bytes trickling in do not extend the wait.
        const qint64 left = msecs - clock.elapsed();
        if (left <= 0) {
            break;
        }
        // poll() ignores a descriptor of -1, so after hangUp() this just waits out the time and
        // returns nothing.
        pollfd p{master_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready <= 0 || !(p.revents & POLLIN)) {
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready == 0) {
                break;
            }
            // POLLHUP: nobody has the slave open; wait out the rest of the time.
            ::usleep(1000);
            continue;
        }
        char buf[256];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, n);
        }
    }
    return got;
}
