// ppkop-cli: the panel's configuration from the command line. The same link session as the
// configurator's window, without a window: read, write, verify, describe, compare, check.
#include "cli/cli_commands.h"
#include "cli/cli_output.h"
#include "cli/exit_codes.h"
#include "common/argument_encoding.h"
#include "ppkop_version.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    ppkop::cli::guardStandardStreams(); // before the application opens its first descriptor
    // Before anything is read as text: what would be changed on the way in is refused (exit 2).
    if (const ppkop::CommandLineRefusal refused =
            ppkop::unreadableCommandLine(QStringLiteral("ppkop-cli"), argc, argv);
        !refused.text.isEmpty()) {
        std::fwrite(refused.bytes.constData(), 1, static_cast<size_t>(refused.bytes.size()), stderr);
        return ppkop::cli::exitStatus(ppkop::cli::ExitCode::Usage);
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ppkop-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PPKOP_VERSION));
    return ppkop::cli::runCli(QCoreApplication::arguments());
}
