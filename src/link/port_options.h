#pragma once

#include "link/port_map.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <optional>

// The command-line options that say which device a COM number opens, shared by the configurator and
// ppkop-cli, so that both programs reach the same device under the same number.
namespace ppkop {

// --port-dir FOLDER: the port folder in place of $PPKOP_PORT_DIR or the default one.
QCommandLineOption portFolderOption();

// Sets the port folder (when one is given) and the "N=DEVICE" overrides of --port. Returns false,
// with *error set, at the first override that is not N=DEVICE with N from 1 to 256.
bool applyPortOptions(PortMap& ports, const std::optional<QString>& folder, const QStringList& overrides,
                      QString* error);

} // namespace ppkop
