#pragma once

#include <QJsonObject>
#include <QString>

// Standard output and standard error, in UTF-8, written at once (a script or a test reads them as
// they come).
namespace ppkop::cli {

void printOut(const QString& text);
void printErr(const QString& text);
// One line on standard error, with the program's name in front.
void printError(const QString& text);
void printJson(const QJsonObject& object);
bool stderrIsTerminal();

} // namespace ppkop::cli
