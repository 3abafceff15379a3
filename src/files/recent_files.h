#pragma once

#include <QString>
#include <QStringList>

namespace ppkop {

// The parameter files last opened or saved, newest first, kept in the program's settings between runs.
// Each file appears once, by its absolute path.
constexpr int RecentParameterFilesLimit = 8;

QStringList recentParameterFiles();
// `path` goes to the top of the list; the oldest falls off past the limit.
void rememberParameterFile(const QString& path);
// A file that has gone leaves the list.
void forgetParameterFile(const QString& path);

} // namespace ppkop
