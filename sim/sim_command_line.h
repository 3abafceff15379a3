#pragma once

#include "sim/panel_simulator.h"

#include <QString>
#include <QStringList>

namespace ppkop::sim {

struct SimStartOptions {
    PanelSimOptions panel;
    // Panels behind network converters (--listen) in place of the pseudo-terminal.
    bool listen = false;
    QString listenHost; // an address as given, without brackets
    int listenPort = 0; // the first panel's port; 0: the simulator finds free ones
    int panels = 1;
    QString panelsFile;
    QString panelsOut;
    int silentEvery = 0;
    int changedEvery = 0;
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

// Fourteen hexadecimal digits, the seven bytes of an image.
bool parseImageText(const QString& text, LinkImage* image);

// Commands read from standard input while the simulator runs, one a line. Returns the reply to
// print (empty when there is none); sets *quit for "quit".
QString runSimCommand(PanelSimulator& sim, const QString& line, bool* quit);

} // namespace ppkop::sim
