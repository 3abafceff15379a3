#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// The programs' command lines in their own words: QCommandLineParser tells a bad command line in
// English and builds its help with English headings, so the programs say both themselves.
namespace ppkop {

// Why the parser refused its arguments, in Russian: an unknown option,
// an option without its value, a value after an option that takes none. Qt's own text for anything
// else.
QString commandLineErrorText(const QCommandLineParser& parser);

// "Параметры:" and each option with its value's name and description.
QString optionsHelpText(const QList<QCommandLineOption>& options);

// A program's help: "Использование: PROGRAM USAGE", the description, the options, the positional
// arguments (name, what it is).
QString programHelpText(const QString& program, const QString& usage, const QString& description,
                        const QList<QCommandLineOption>& options,
                        const QList<std::pair<QString, QString>>& positional = {});

// An argument that must name a file or folder and is empty ("-o ''", "-o \"$OUT\"" with OUT unset):
// the refusal's text, naming the option; empty when the value is not empty.
QString emptyPathError(const QString& option, const QString& value);

} // namespace ppkop
