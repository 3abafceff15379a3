#pragma once

namespace ppkop::cli {

// The program's exit status, as its --help and the manual page list them.
enum class ExitCode {
    Done = 0,       // done, or equal
    Different = 1,  // different; a write the panel refused
    Usage = 2,      // a bad command line
    PortFailed = 3, // the port cannot be opened
    NoAnswer = 4,   // no answer from the panel within the budget
    BadFile = 5,    // a bad or unreadable file, a file or standard output that cannot be written
    // The team book's server cannot be reached where only the server will do (site sync, site
    // init-server, adding or editing a site).
    ServerUnreachable = 6,
    // An interrupted wait ends with 128 + the signal's number (130 for Ctrl+C, 143 for SIGTERM).
    Interrupted = 128,
};

inline int exitStatus(ExitCode code, int signalNumber = 0) {
    return static_cast<int>(code) + (code == ExitCode::Interrupted ? signalNumber : 0);
}

} // namespace ppkop::cli
