#pragma once

#include <QByteArray>
#include <QString>
#include <termios.h>

// A real pseudo-terminal for tests: the test holds the master side and plays the panel; the
// configurator opens the slave side by its path, as it would a serial port.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return master_ >= 0; }
    QString slavePath() const { return slave_; }
    int masterFd() const { return master_; }

    // The line settings of the slave side as its opener left them (read through the master).
    bool slaveSettings(termios* out) const;

    // Closes the master side: the slave side hangs up, as a line does when its USB adapter is
    // unplugged, and its device node goes away.
    void hangUp();

    void write(const QByteArray& bytes);
    // Everything that arrives within `msecs` (stops early once `atLeast` bytes are in).
    QByteArray read(int msecs, int atLeast = 1 << 30);

private:
    int master_ = -1;
    QString slave_;
};
