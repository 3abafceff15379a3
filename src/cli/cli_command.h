#pragma once

#include "cli/exit_codes.h"
#include "cli/panel_link.h"
#include "config/image.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What the commands of ppkop-cli share: the shape of a command, the options more than one command
// takes, and the helpers for the port, the rounds and the images named on the command line. Each
// command (or group of commands) lives in a file of its own and hands its entry to the command table.
namespace ppkop::cli {

// One command of the program: its help, its options and what it runs. The dispatch parses the
// options, answers --help, checks the number of positional arguments, then calls `run`.
struct Command {
    QString name;
    QString summary;
    QString usage;       // after "ppkop-cli <name> "
    QString description; // what it does, what it prints
    QList<QCommandLineOption> options;
    QStringList positional; // names, for the count
    bool portOptions = false;
    std::function<ExitCode(const QCommandLineParser&, const QStringList&)> run;
    // A group ("site"): its commands, named in full ("site list"); `run` is unused then.
    std::vector<Command> subcommands = {};
    // `positional` names the arguments that must be there; any number more may follow (site verify's
    // sites).
    bool morePositional = false;
};

// A bad command line found by a command: told with the command's name and a pointer to its help,
// exit code 2.
struct UsageError {
    QString text;
};

// The options more than one command takes. Functions, not globals: each is made at its first use,
// so that a table built in another file's static initialiser cannot see it unmade.
const QCommandLineOption& helpOption();
const QCommandLineOption& jsonOption();
const QCommandLineOption& portNumberOption(); // --port N of the commands that talk to the panel
const QCommandLineOption& roundsOption();
const QCommandLineOption& bookOption(); // --book FILE: the site book (site_journal.cpp)

// A byte as two upper-case hexadecimal digits, as images are printed.
QString hexByte(std::uint8_t byte);

int roundsValue(const QCommandLineParser& p);
// --port-dir and the "N=DEVICE" overrides.
PortMap portMapFrom(const QCommandLineParser& p, const QStringList& overrides);
// --port for the commands that talk to the panel: the number, and with it perhaps its device.
PanelLink::Settings linkSettings(const QCommandLineParser& p, bool withRounds = true);
// The link to the panel at a site card's address (book::panelAddressFrom()'s forms) when --port is not
// given: a COM number as --port N takes it, a network address as --port N=ADDRESS would, named by the
// address itself. The address is read again by the link's parsers: nothing else reaches a socket.
PanelLink::Settings linkSettingsAt(const QCommandLineParser& p, const QString& panelAddress,
                                   bool withRounds = true);
// The image an argument names; a bad file has been told about when this returns nothing.
std::optional<ImageBytes> imageFrom(const QString& argument, bool fileOnly = false);
// Tells that the run was interrupted; its exit code.
ExitCode interrupted();
// Starts the link and reads the panel's image into `r`; the exit code when it did not get that far.
std::optional<ExitCode> readPanel(PanelLink& link, PanelLink::ReadResult& r);

// The commands' entries, in their own files.
Command portsCommand();    // cli_ports.cpp
Command monitorCommand();  // cli_monitor.cpp
Command readCommand();     // cli_panel.cpp
Command writeCommand();    // cli_panel.cpp
Command verifyCommand();   // cli_panel.cpp
Command describeCommand(); // cli_image.cpp
Command diffCommand();     // cli_image.cpp
Command checkCommand();    // cli_image.cpp
Command siteCommand();     // cli_site.cpp

} // namespace ppkop::cli
