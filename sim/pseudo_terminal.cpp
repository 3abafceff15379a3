/*
 * Opens the master side of a new pseudo-terminal, unlocks its slave and sets the line raw,
 * returning the descriptor and the slave's path; the caller owns the descriptor.
 */
#include "sim/pseudo_terminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace ppkop::sim {

PseudoTerminal openPseudoTerminal(bool nonBlocking) {
    PseudoTerminal pty;
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | (nonBlocking ? O_NONBLOCK : 0));
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        // The reason is taken before close(), which may change errno.
        pty.error = QString::fromLocal8Bit(strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return pty;
    }
    char name[128] = {};
    if (ptsname_r(fd, name, sizeof name) != 0) {
        pty.error = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        return pty;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    pty.masterFd = fd;
    pty.slavePath = QString::fromLocal8Bit(name);
    return pty;
}

} // namespace ppkop::sim
