/*
 * Words a refused command line and a program's help from what QCommandLineParser and the option
 * objects hold. commandLineErrorText() expects a parser that has already parsed and failed.
 * programHelpText() assembles the full help and takes its options section from optionsHelpText(),
 * which also works alone.
 */
#include "common/command_line_text.h"

#include "common/common_texts.h"

#include <QRegularExpression>

namespace ppkop {

namespace {

// The option's name as it was written on the command line.
QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

QString commandLineErrorText(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    // Unknown options come from the parser as a list, so no text has to be read for them, and they
    // are reported ahead of any other error.
    if (!unknown.isEmpty()) {
        QStringList names;
        for (const QString& n : unknown) {
            names << dashed(n);
        }
        return (unknown.size() == 1 ? texts::UnknownOption : texts::UnknownOptions)
            .arg(names.join(QStringLiteral(", ")));
    }
    // The other refusals name the option in quotes; Qt's text is read for the name only (and is used
    // as it is when a translation of Qt's own has already put it into words).
    const QString qt = parser.errorText();
    // These patterns depend on Qt's exact English wording. If it differs, neither matches and Qt's
    // sentence is returned unchanged, so the user still gets a reason.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    if (const QRegularExpressionMatch m = missing.match(qt); m.hasMatch()) {
        return texts::MissingOptionValue.arg(m.captured(1));
    }
    if (const QRegularExpressionMatch m = unexpected.match(qt); m.hasMatch()) {
        return texts::UnexpectedOptionValue.arg(m.captured(1));
    }
    return qt;
}

QString optionsHelpText(const QList<QCommandLineOption>& options) {
    QString out = texts::OptionsHeading + QLatin1Char('\n');
    for (const QCommandLineOption& o : options) {
        QStringList names;
        for (const QString& n : o.names()) {
            // The names of one option share a line: "o" and "output" become "-o, --output".
            names << dashed(n);
        }
        QString line = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty()) {
            line += QLatin1Char(' ') + o.valueName();
        }
        out += line + QStringLiteral("\n      ") + o.description() + QLatin1Char('\n');
    }
    return out;
}

QString programHelpText(const QString& program, const QString& usage, const QString& description,
                        const QList<QCommandLineOption>& options,
                        const QList<std::pair<QString, QString>>& positional) {
    QString out = texts::UsageHeading.arg(program, usage) + QStringLiteral("\n\n") + description;
    // The description may or may not end its last line; either way one newline ends it and the
    // next one makes a blank line before the options.
    if (!description.endsWith(QLatin1Char('\n'))) {
        out += QLatin1Char('\n');
    }
    out += QLatin1Char('\n') + optionsHelpText(options);
    if (!positional.isEmpty()) {
        out += QLatin1Char('\n') + texts::ArgumentsHeading + QLatin1Char('\n');
        for (const auto& [name, what] : positional) {
            // Both strings go in through one arg() call, so a "%2" inside a name stays as text
            // instead of being filled in.
            out += QStringLiteral("  %1\n      %2\n").arg(name, what);
        }
    }
    return out;
}

// An empty result means no objection. Only a value of zero length is refused; one made of spaces
// passes.
QString emptyPathError(const QString& option, const QString& value) {
    return value.isEmpty() ? texts::EmptyPath.arg(option) : QString();
}

} // namespace ppkop
