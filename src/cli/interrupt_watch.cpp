/*
 * Carries SIGINT and SIGTERM from a signal handler into the Qt event loop through a pipe. The
 * constructor makes the pipe before it installs the handlers, and the destructor undoes this in
 * reverse. Pipe, last signal and saved handlers are shared by the whole process.
 */
#include "cli/interrupt_watch.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ppkop::cli {

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalSeen = 0;
struct sigaction previousInt {};
struct sigaction previousTerm {};

void onSignal(int number) {
    signalSeen = number;
    const char byte = static_cast<char>(number);
    // The pipe does not block, so a full one drops the byte; those already waiting wake the
    // notifier.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

InterruptWatch::InterruptWatch(QObject* parent) : QObject(parent) {
    signalSeen = 0;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return; // the signals keep their default: the program ends at once
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Emptied completely, or the notifier would fire again; several quick signals may give one
        // emission.
        while (::read(signalPipe[0], &byte, 1) == 1) {
        }
        Q_EMIT interrupted(signalSeen);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

InterruptWatch::~InterruptWatch() {
    if (signalPipe[0] < 0) {
        return;
    }
    // Restored before the pipe closes, so that no later signal writes to a closed descriptor.
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    delete notifier_;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

int InterruptWatch::received() {
    return signalSeen;
}

} // namespace ppkop::cli
