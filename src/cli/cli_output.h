#pragma once

#include <QJsonObject>
#include <QString>

// Standard output and standard error, in UTF-8, written at once (a script or a test reads them as
// they come).
namespace ppkop::cli {

// Called first thing in main(), before anything opens a file: a standard stream the program was
// started without (closed, as by ">&-") gets a stand-in that refuses every write, so that output
// fails as it should instead of going into the next file, port or event descriptor opened, which
// would take the free number. A closed pipe is no signal either (SIGPIPE is ignored): a write to it
// fails like any other.
void guardStandardStreams();

// Standard output. A write that fails (a full disk, a closed descriptor, a pipe nobody reads) is
// remembered, and nothing more is written after it, so that a reader never gets output with a gap in
// it.
void printOut(const QString& text);
// True while everything printed has reached standard output.
bool outputOk();
// The last flush of standard output; false, with the reason told on standard error, when anything
// printed was not written.
bool finishOutput();

void printErr(const QString& text);
// One line on standard error, with the program's name in front.
void printError(const QString& text);
void printJson(const QJsonObject& object);
bool stderrIsTerminal();

} // namespace ppkop::cli
