/*
 * Turns the raw argument list into a StartOptions before the application object is made. The
 * toolkit's options are taken out first, QCommandLineParser reads the rest, and the fields are
 * then filled in a fixed order. The first help request, version request or error ends the work, so
 * the fields handled later keep their defaults. A caller has to look at error, showHelp and
 * showVersion before it uses the rest; helpText is filled in every case.
 */
#include "app/command_line.h"

#include "common/command_line_text.h"
#include "link/port_options.h"

#include <QCommandLineParser>

namespace ppkop {

namespace {

// The toolkit's own options (-style fusion, -platform xcb, -reverse, …), which the application takes
// out of the arguments when it is made: the command line is read before that, so they are left out here.
QStringList withoutToolkitOptions(const QStringList& arguments) {
    // These options take the next argument as their value, so both have to go: a value left behind
    // would be read as the parameter file.
    static const QStringList withValue{QStringLiteral("platform"),
                                       QStringLiteral("platformpluginpath"),
                                       QStringLiteral("platformtheme"),
                                       QStringLiteral("plugin"),
                                       QStringLiteral("qwindowgeometry"),
                                       QStringLiteral("qwindowtitle"),
                                       QStringLiteral("qwindowicon"),
                                       QStringLiteral("display"),
                                       QStringLiteral("geometry"),
                                       QStringLiteral("style"),
                                       QStringLiteral("stylesheet"),
                                       QStringLiteral("session"),
                                       QStringLiteral("title"),
                                       QStringLiteral("name"),
                                       QStringLiteral("fn"),
                                       QStringLiteral("font")};
    static const QStringList flags{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                   QStringLiteral("nograb"), QStringLiteral("dograb"),
                                   QStringLiteral("sync")};
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // Everything after "--" is a plain argument, even if it looks like a toolkit option. The
        // "--" itself is copied too, so that the parser stops looking for options at the same
        // place.
        if (a == QLatin1String("--")) {
            out << arguments.mid(i);
            break;
        }
        // One dash and two are treated alike. An argument without a dash gets an empty name, which
        // is in neither list, and is kept.
        const QString name = a.startsWith(QLatin1String("--")) ? a.mid(2)
                             : a.startsWith(QLatin1Char('-'))  ? a.mid(1)
                                                               : QString();
        // For {ppkop-config, -style, fusion, a.vqd}, i is 1 at the match, moves to 2 here and to 3
        // by the loop, so {ppkop-config, a.vqd} remains. The program name at index 0 is never
        // tested, and an option standing last without a value is left for the parser.
        if (i > 0 && withValue.contains(name) && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        if (i > 0 && flags.contains(name)) {
            continue;
        }
        out << a;
    }
    return out;
}

} // namespace

StartOptions parseCommandLine(const QStringList& givenArguments) {
    const QStringList arguments = withoutToolkitOptions(givenArguments);
    StartOptions result;
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Показать версию программы."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Устройство для COM-порта с номером N, например 1=/dev/ttyUSB0. Можно повторять."),
        QStringLiteral("N=УСТРОЙСТВО"));
    const QCommandLineOption portDir = portFolderOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"), QStringLiteral("Демонстрация: имитатор прибора на COM1 (нажмите \"Пуск\")."));
    const QCommandLineOption book(
        QStringLiteral("book"),
        QStringLiteral("Книга объектов (по умолчанию PPKOP_BOOK или книга в папке данных пользователя)."),
        QStringLiteral("ФАЙЛ"));
    // One list feeds both the parser and the help text, so a new option added here appears in
    // both.
    const QList<QCommandLineOption> options{help, version, port, portDir, demo, book};
    parser.addOptions(options);
    // Qt's own help names no program before an application exists and has English headings.
    result.helpText = programHelpText(
        QStringLiteral("ppkop-config"), QStringLiteral("[ПАРАМЕТРЫ] [ФАЙЛ]"),
        QStringLiteral("Программа конфигурирования ППКОП \"Зельвар-4\" и \"Кромис исп. 3.00\""), options,
        {{QStringLiteral("ФАЙЛ"), QStringLiteral("Файл параметров (*.vqd), загружаемый при запуске.")}});

    // parse() only reports failure; process() would print a message and end the program by itself.
    // An unknown option fails here, before --help is looked at.
    if (!parser.parse(arguments)) {
        result.error = commandLineErrorText(parser);
        return result;
    }
    if (parser.isSet(help)) {
        result.showHelp = true;
        return result;
    }
    if (parser.isSet(version)) {
        result.showVersion = true;
        return result;
    }
    const QStringList files = parser.positionalArguments();
    // With a.vqd, b.vqd and c.vqd given, the message names b.vqd, the first one too many.
    if (files.size() > 1) {
        result.error = QStringLiteral("Лишний аргумент: ") + files.at(1);
        return result;
    }
    if (!files.isEmpty()) {
        result.file = files.constFirst();
        // An empty argument is an error because an empty file field means that none was named: it
        // would otherwise be ignored without a word.
        if (result.file.isEmpty()) {
            result.error = emptyPathError(QStringLiteral("ФАЙЛ"), result.file);
            return result;
        }
    }
    result.demo = parser.isSet(demo);
    result.book = parser.value(book);
    // value() is empty both when --book is absent and when it is given an empty path; isSet()
    // tells the two apart.
    if (parser.isSet(book) && result.book.isEmpty()) {
        result.error = emptyPathError(QStringLiteral("--book"), result.book);
        return result;
    }
    // nullopt stands for a folder option not given, as distinct from one given empty. All repeats
    // of --port are passed on, and a mistake in them is reported through result.error, with the
    // other fields already filled.
    applyPortOptions(result.ports,
                     parser.isSet(portDir) ? std::optional(parser.value(portDir)) : std::nullopt,
                     parser.values(port), &result.error);
    return result;
}

} // namespace ppkop
