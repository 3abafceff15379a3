#include "link/port_options.h"

#include "common/command_line_text.h"
#include "common/common_texts.h"
#include "common/regular_file.h"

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
        // The folder's links are looked at by every listing and opening: a name that is empty or
        // names a pipe, a device or a file is a mistake on the command line, not an empty folder.
        if (folder->isEmpty()) {
            *error = emptyPathError(QStringLiteral("--port-dir"), *folder);
            return false;
        }
        if (const FileKind kind = fileKindAt(*folder);
            kind != FileKind::Directory && kind != FileKind::Missing && kind != FileKind::Unknown) {
            *error = texts::PortFolderNotAFolder.arg(
                *folder, kind == FileKind::Regular ? texts::KindRegularFile : fileKindName(kind));
            return false;
        }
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
