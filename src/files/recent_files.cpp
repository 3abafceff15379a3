/*
 * Keeps a short list of file paths in the program's settings, with no copy in memory: a change
 * reads the stored list, tidies it, edits it and writes it back whole. Comparisons work on path
 * text, so each path goes through absolute() first.
 */
#include "files/recent_files.h"

#include <QFileInfo>
#include <QSettings>

namespace ppkop {

namespace {

constexpr char RecentFilesKey[] = "files/recent";

QSettings settings() {
    // Each call makes a temporary object; changes made through it are written out after it is
    // destroyed, with no explicit sync.
    return QSettings(QStringLiteral("ppkop-config"), QStringLiteral("ppkop-config"));
}

// The file need not exist, so a path that has gone can still be matched. Symbolic links are not
// resolved.
QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

void store(const QStringList& paths) {
    settings().setValue(QLatin1String(RecentFilesKey), paths);
}

} // namespace

QStringList recentParameterFiles() {
    // The settings file may have been edited by hand: the list is read as the rules above would keep it.
    QStringList paths;
    const QStringList stored = settings().value(QLatin1String(RecentFilesKey)).toStringList();
    for (const QString& path : stored) {
        if (paths.size() == RecentParameterFilesLimit) {
            break;
        }
        if (path.isEmpty()) {
            continue;
        }
        const QString full = absolute(path);
        if (!paths.contains(full)) {
            paths.append(full);
        }
    }
    return paths;
}

void rememberParameterFile(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const QString full = absolute(path);
    QStringList paths = recentParameterFiles();
    // Removing before prepending moves a listed path up without a duplicate. A new path on a full
    // list makes nine, and the last one drops.
    paths.removeAll(full);
    paths.prepend(full);
    while (paths.size() > RecentParameterFilesLimit) {
        paths.removeLast();
    }
    store(paths);
}

void forgetParameterFile(const QString& path) {
    QStringList paths = recentParameterFiles();
    if (paths.removeAll(absolute(path)) > 0) {
        store(paths);
    }
}

} // namespace ppkop
