#pragma once

#include <QString>

namespace ppkop::sim {

// A new pseudo-terminal pair whose slave side stands in for a serial port. The master side is raw, so
// every byte passes unchanged; on failure masterFd is -1 and error says why.
struct PseudoTerminal {
    int masterFd = -1;
    QString slavePath;
    QString error;
};

PseudoTerminal openPseudoTerminal(bool nonBlocking);

} // namespace ppkop::sim
