#pragma once

#include "sim/panel_simulator.h"

#include <QString>
#include <QStringList>

namespace ppkop::sim {

struct SimStartOptions {
    PanelSimOptions panel;
    int portNumber = 0; // put a COMn link into the port folder (0: none)
    QString portFolder;
    long long frames = 0;                     // stop after this many frames (0: run until told)
    double durationS = 0;                     // stop after this long (0: run until told)
    long long switchVariantAfter = 0;         // change to the other firmware variant after this many frames
    bool switchVariantOldLengthFirst = false; // ... showing the new tag at the old length first
    bool showHelp = false;
    bool showVersion = false;
    QString helpText;
    QString error;
};

SimStartOptions parseSimCommandLine(const QStringList& arguments);

// Commands read from standard input while the simulator runs, one a line. Returns the reply to
// print (empty when there is none); sets *quit for "quit".
QString runSimCommand(PanelSimulator& sim, const QString& line, bool* quit);

} // namespace ppkop::sim
