#pragma once

#include <QObject>

class QSocketNotifier;

namespace ppkop::cli {

// Ctrl+C (SIGINT) and SIGTERM while the program waits for the panel: the handler only writes the
// signal's number into a pipe (all it may safely do), and a notifier on the pipe's other end tells
// the event loop, which the link's waits keep running. One at a time; the signals' previous handling
// comes back when it goes.
class InterruptWatch : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatch(QObject* parent = nullptr);
    ~InterruptWatch() override;

    // The signal that arrived, or 0. Set by the handler itself, so it is seen also between waits.
    static int received();

Q_SIGNALS:
    void interrupted(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace ppkop::cli
