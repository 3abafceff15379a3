#pragma once

#include "link/port_map.h"

#include <QString>
#include <QStringList>

namespace ppkop {

struct StartOptions {
    PortMap ports;
    bool demo = false; // a simulated panel on COM1
    QString book;      // the site book named with --book; empty: PPKOP_BOOK or the default
    QString file;      // a parameter file to load once the window is up; empty: none
    bool showHelp = false;
    bool showVersion = false;
    QString helpText;
    QString error; // a bad argument: shown to the user, the program does not start
};

// Parses the configurator's own arguments (the first entry is the program name).
StartOptions parseCommandLine(const QStringList& arguments);

} // namespace ppkop
