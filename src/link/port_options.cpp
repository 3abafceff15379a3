#include "link/port_options.h"

namespace ppkop {

QCommandLineOption portFolderOption() {
    return QCommandLineOption(QStringLiteral("port-dir"),
                              QStringLiteral("Папка со ссылками COM1…COM256 на устройства "
                                             "(по умолчанию $PPKOP_PORT_DIR или ") +
                                  PortMap::defaultPortFolder() + QStringLiteral(")."),
                              QStringLiteral("ПАПКА"));
}

bool applyPortOptions(PortMap& ports, const std::optional<QString>& folder, const QStringList& overrides,
                      QString* error) {
    if (folder) {
        ports.setPortFolder(*folder);
    }
    for (const QString& value : overrides) {
        const auto parsed = PortMap::parseOverride(value, error);
        if (!parsed) {
            return false;
        }
        ports.setOverride(parsed->first, parsed->second);
    }
    return true;
}

} // namespace ppkop
