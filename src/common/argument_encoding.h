#pragma once

#include <QByteArray>
#include <QString>

// The programs read their arguments and write their output in UTF-8 (Qt reads every argument as
// UTF-8 on this system, whatever the locale says). An argument that is not UTF-8 would reach the
// program changed (its bad bytes as U+FFFD) and be stored or used as another name than given, so it
// is refused instead; a locale of another encoding is told, since the output would not be legible
// in it.
namespace ppkop {

// The refusal of the first argument (argv[1] on) that is not valid UTF-8, naming it by its place and,
// when it follows an option, by the option; empty when every argument is valid.
QString undecodableArgument(int argc, const char* const* argv);

// The locale's character set when it is neither UTF-8 nor plain ASCII (the "C" locale); empty otherwise.
QByteArray nonUtf8Codeset();
// The refusal for such a locale, and the same text in the locale's own encoding where this Qt can
// write it (UTF-8 otherwise), ready for standard error.
QString nonUtf8LocaleText(const QString& program, const QByteArray& codeset);
QByteArray inLocaleEncoding(const QString& text, const QByteArray& codeset);

// What each program checks before it reads its command line as text: the locale's encoding first, then
// every argument. `text` says why the command line cannot be read (empty when it can); `bytes` is
// "program: text" and a newline as standard error takes it (in the locale's encoding for a refused
// locale). The program then ends with its usage status and does nothing else.
struct CommandLineRefusal {
    QString text;
    QByteArray bytes;
};
CommandLineRefusal unreadableCommandLine(const QString& program, int argc, const char* const* argv);

} // namespace ppkop
