// ppkop-cli: the panel's configuration from the command line. The same link session as the
// configurator's window, without a window: read, write, verify, describe, compare, check.
#include "cli/cli_commands.h"
#include "cli/cli_output.h"
#include "ppkop_version.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    ppkop::cli::guardStandardStreams(); // before the application opens its first descriptor
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ppkop-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PPKOP_VERSION));
    return ppkop::cli::runCli(QCoreApplication::arguments());
}
