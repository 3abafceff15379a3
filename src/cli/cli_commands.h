#pragma once

#include <QStringList>

namespace ppkop::cli {

// Runs ppkop-cli with its arguments (the first is the program's name) and returns the exit status.
// Needs a QCoreApplication: the commands that talk to the panel run its events while they wait.
int runCli(const QStringList& arguments);

// The help of the program, or of one command ("read"); empty for an unknown command.
QString helpText(const QString& command = QString());

} // namespace ppkop::cli
