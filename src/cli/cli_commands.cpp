/*
 * Takes the program's arguments to the run of one command and its exit status, and builds the help
 * texts from the same command table. runCli() calls runArguments(), which answers the top-level
 * help and version, finds the command by the first word and passes the remaining words to
 * runCommand(), for a group by way of runGroup(). runCommand() runs the command only after its
 * options, --help and positional arguments have been dealt with, and turns a thrown UsageError
 * into a message and the usage status. The state of the output is checked last, back in runCli(),
 * where it can still change the status.
 */
#include "cli/cli_commands.h"

#include "cli/cli_command.h"
#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "cli/exit_codes.h"
#include "common/command_line_text.h"
#include "ppkop_version.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace ppkop::cli {

namespace {

// The figures come from LinkSession's constants, so the help follows them when they change. Each
// arg() fills the lowest-numbered marker left, so the calls must stay in the order %1 to %6.
// Dividing by 1000.0 keeps the fraction: 2500 ms reads as 2.5 s, where an integer division would
// give 2.
QString budgetText() {
    return QStringLiteral(
               "Ожидание прибора: чтение ждёт его образ до %1 тактов по %2 мс (%3 с) — один круг "
               "ожидания окна программы; запись делает %4 попыток до %5 тактов (не больше %6 с) — тоже "
               "один круг окна. Окно после круга спрашивает «Повторить»; здесь кругов столько, сколько "
               "--rounds (1 по умолчанию), затем код 4 (нет ответа) или, если прибор всё время сообщал "
               "другой образ, код 1.\n")
        .arg(LinkSession::ReadTicks)
        .arg(LinkSession::TickMs)
        .arg(LinkSession::ReadTicks * LinkSession::TickMs / 1000.0)
        .arg(LinkSession::WriteAttempts)
        .arg(LinkSession::WriteAttemptTicks)
        .arg(LinkSession::WriteAttempts * LinkSession::WriteAttemptTicks * LinkSession::TickMs / 1000.0);
}

// The codes are written out by hand, not taken from ExitCode, so a change there has to be repeated
// in this text.
QString exitCodesText() {
    return QStringLiteral("Коды завершения:\n"
                          "  0    выполнено (или совпадает)\n"
                          "  1    различается; прибор не принял запись\n"
                          "  2    ошибка в командной строке\n"
                          "  3    порт не открывается (с причиной: нет доступа, занят, нет устройства…)\n"
                          "  4    прибор не ответил за отведённое время\n"
                          "  5    файл повреждён, не читается или не записывается; стандартный вывод "
                          "не записывается\n"
                          "  130  прервано Ctrl+C (143 — SIGTERM): порт закрыт, файл не записан; monitor "
                          "печатает итог\n");
}

// What the exit codes mean for the commands that use the site book.
QString bookExitCodesText() {
    // Adds to exitCodesText() and is printed after it: codes 1, 2 and 5 get further meanings here,
    // and 6 is listed only here.
    return QStringLiteral("С книгой объектов (site, --site):\n"
                          "  1    site check: журнал нарушен или пломба не подтверждается\n"
                          "  2    объекта нет в книге; название уже занято; неизвестная команда группы; site "
                          "init-server с книгой-файлом\n"
                          "  5    книга не открывается (не книга объектов, повреждена, более новой "
                          "версии, нет доступа) или не записывается; файл копии или CSV не записывается; "
                          "пароль в адресе сервера; сервер не принял запись (site sync)\n"
                          "  6    сервер книги объектов недоступен (site sync, site init-server, добавить "
                          "объект или изменить карточку); показ копии книги, пока сервер недоступен, — код "
                          "0, с замечанием в стандартном потоке ошибок\n"
                          "Если не сохранилась запись в журнал после операции с прибором (read, write, "
                          "verify), код остаётся кодом операции, а причина сказана в стандартном потоке "
                          "ошибок.\n");
}

// Gives each option two lines: its names, with the value name after the last of them, then the
// indented description. The names "h" and "help" become "-h, --help"; the length of a name decides
// between one dash and two.
QString optionsText(const QList<QCommandLineOption>& options) {
    QString out = QStringLiteral("Параметры:\n");
    for (const QCommandLineOption& o : options) {
        QStringList names;
        for (const QString& n : o.names()) {
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        }
        QString line = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty()) {
            line += QLatin1Char(' ') + o.valueName();
        }
        out += line + QStringLiteral("\n      ") + o.description() + QLatin1Char('\n');
    }
    return out;
}

// The commands in the order the help lists them. Built at the first use, after every file's options
// exist.
const std::vector<Command>& commands() {
    // The list is not changed once built, so the pointers findCommand() returns into it stay valid
    // while the program runs.
    static const std::vector<Command> list = {
        portsCommand(),    monitorCommand(), readCommand(),  writeCommand(), verifyCommand(),
        describeCommand(), diffCommand(),    checkCommand(), siteCommand(),
    };
    return list;
}

// Searches the top level only, with an exact, case-sensitive match; the commands inside a group
// are looked up by runGroup().
const Command* findCommand(const QString& name) {
    for (const Command& c : commands()) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// A group counts as using the book whatever options its commands have. Options are compared by
// their names because QCommandLineOption has no equality operator.
bool usesTheBook(const Command& c) {
    return !c.subcommands.empty() ||
           std::any_of(c.options.begin(), c.options.end(),
                       [](const QCommandLineOption& o) { return o.names() == bookOption().names(); });
}

QString commandHelp(const Command& c) {
    // The two-argument arg() fills both markers in one pass, so a "%1" inside the usage text would
    // be printed as it is and not replaced.
    QString out = QStringLiteral("Использование: ppkop-cli %1 %2\n\n").arg(c.name, c.usage);
    out += c.description + QLatin1Char('\n');
    if (!c.subcommands.empty()) {
        out += QStringLiteral("Команды:\n");
        for (const Command& s : c.subcommands) {
            // leftJustified() pads but does not cut: "site init-server" has 16 characters and gets
            // two spaces, while a name of 18 or more would run straight into its summary.
            out += QStringLiteral("  %1%2\n").arg(s.name.leftJustified(18), s.summary);
        }
        out += QStringLiteral("\nppkop-cli %1 КОМАНДА --help — параметры команды.\n\n").arg(c.name);
    }
    out += optionsText(c.options);
    if (c.portOptions) {
        out += QLatin1Char('\n') + budgetText();
    }
    out += QLatin1Char('\n') + exitCodesText();
    if (usesTheBook(c)) {
        out += bookExitCodesText();
    }
    return out;
}

} // namespace

QString helpText(const QString& command) {
    if (!command.isEmpty()) {
        // An unknown name gives an empty string, and so does a subcommand's full name such as
        // "site list", since findCommand() does not look inside groups.
        const Command* c = findCommand(command);
        return c ? commandHelp(*c) : QString();
    }
    QString out =
        QStringLiteral("Использование: ppkop-cli КОМАНДА [ПАРАМЕТРЫ]\n\n"
                       "Чтение, запись, проверка и описание конфигурации ППКОП «Зельвар-4» и «Кромис "
                       "исп.3.00» из командной строки, тем же обменом с прибором, что и в окне "
                       "программы ppkop-config.\n\n"
                       "Команды:\n");
    for (const Command& c : commands()) {
        out += QStringLiteral("  %1%2\n").arg(c.name.leftJustified(10), c.summary);
    }
    out += QStringLiteral("\nppkop-cli КОМАНДА --help — параметры команды.\n\n");
    // The --version option is made just for this listing; runArguments() recognises the word
    // itself, without a parser.
    out += optionsText({helpOption(), QCommandLineOption(QStringLiteral("version"),
                                                         QStringLiteral("Показать версию программы."))});
    out += QLatin1Char('\n') + budgetText() + QLatin1Char('\n') + exitCodesText() + bookExitCodesText();
    return out;
}

namespace {

// A file, folder or book named by an empty argument ("-o \"$OUT\"" with OUT unset) is a mistake, never
// "no file": the refusal naming the option or argument, or nothing. What names a path is told by the
// name of its value in the help.
QString emptyPathArgument(const Command& command, const QCommandLineParser& parser,
                          const QStringList& positional) {
    // "A" and "B": the files (or images) diff compares.
    static const QRegularExpression pathName(QStringLiteral("ФАЙЛ|ПАПКА|КНИГА|^[AB]$"));
    // values() holds every repeat of an option, so an empty value is found even beside a good one,
    // as in `-o a -o ""`. isSet() keeps a default value from being judged as if it had been typed.
    for (const QCommandLineOption& o : command.options) {
        if (o.valueName().contains(pathName) && parser.isSet(o) && parser.values(o).contains(QString())) {
            const QString name = o.names().constFirst();
            return emptyPathError((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name, {});
        }
    }
    // Stops at the shorter list: the extra arguments that morePositional allows have no name to
    // tell whether they are paths, so they are not checked here.
    for (qsizetype i = 0; i < positional.size() && i < command.positional.size(); ++i) {
        if (command.positional.at(i).contains(pathName) && positional.at(i).isEmpty()) {
            return emptyPathError(command.positional.at(i), {});
        }
    }
    return {};
}

// One command, given the arguments after its name: its options parsed, its --help answered, its
// positional arguments counted, then run. A bad command line is told with the command's name and a
// pointer to its help.
int runCommand(const Command& command, const QString& program, const QStringList& rest) {
    const QString prefix = command.name + QStringLiteral(": ");
    const QString hint = QStringLiteral(" (ppkop-cli %1 --help)").arg(command.name);
    QCommandLineParser parser;
    // Makes "-port" mean --port; in Qt's default mode it would be read as the one-letter options
    // p, o, r and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(command.options);
    // parse() reports failure to the caller, where process() would print and exit by itself, past
    // the exit codes and the output check in runCli(). It skips the first entry as the program's
    // name, so `program` has to be put back in front.
    if (!parser.parse(QStringList{program} + rest)) {
        printError(prefix + commandLineErrorText(parser) + hint);
        return exitStatus(ExitCode::Usage);
    }
    // Answered before the arguments are counted, so that help can be had without the required
    // ones. The command has to list helpOption() among its options, otherwise parse() has already
    // refused --help as unknown.
    if (parser.isSet(helpOption())) {
        printOut(commandHelp(command));
        return exitStatus(ExitCode::Done);
    }
    const QStringList positional = parser.positionalArguments();
    if (command.morePositional ? positional.size() < command.positional.size()
                               : positional.size() != command.positional.size()) {
        printError(prefix + texts::ArgumentCount.arg(command.positional.size()).arg(positional.size()) +
                   hint);
        return exitStatus(ExitCode::Usage);
    }
    if (const QString empty = emptyPathArgument(command, parser, positional); !empty.isEmpty()) {
        printError(prefix + empty + hint);
        return exitStatus(ExitCode::Usage);
    }
    try {
        const ExitCode code = command.run(parser, positional);
        // The received signal goes along with the code because ExitCode::Interrupted is one value,
        // while the help promises 130 for Ctrl+C and 143 for SIGTERM. Exceptions other than
        // UsageError are not caught here.
        return exitStatus(code, InterruptWatch::received());
    } catch (const UsageError& e) {
        printError(prefix + e.text + hint);
        return exitStatus(ExitCode::Usage);
    }
}

// A group's command: the group's help without one, an error for a name it does not know.
int runGroup(const Command& group, const QString& program, const QStringList& rest) {
    // Only the first word is looked at, so "site list --help" passes on to runCommand() and shows
    // the help of that command.
    if (rest.isEmpty() || rest.constFirst() == QLatin1String("-h") ||
        rest.constFirst() == QLatin1String("--help")) {
        printOut(commandHelp(group));
        return exitStatus(ExitCode::Done);
    }
    // Subcommands carry their full names, so "site" and "list" are joined to "site list" before
    // the search.
    const QString name = group.name + QLatin1Char(' ') + rest.constFirst();
    for (const Command& c : group.subcommands) {
        if (c.name == name) {
            return runCommand(c, program, rest.mid(1));
        }
    }
    printError(texts::UnknownSubcommand.arg(group.name, rest.constFirst()));
    return exitStatus(ExitCode::Usage);
}

int runArguments(const QStringList& arguments) {
    // mid(1) drops the program's name and gives an empty list when there is nothing after it, so
    // the constFirst() calls below are reached only when both the name and a first word exist.
    const QStringList args = arguments.mid(1);
    if (args.isEmpty()) {
        printError(texts::MissingCommand);
        return exitStatus(ExitCode::Usage);
    }
    const QString first = args.constFirst();
    if (first == QLatin1String("-h") || first == QLatin1String("--help")) {
        printOut(helpText());
        return exitStatus(ExitCode::Done);
    }
    if (first == QLatin1String("--version")) {
        // PPKOP_VERSION has to be a string literal macro, as it is joined to its neighbours at
        // compile time.
        printOut(QStringLiteral("ppkop-cli " PPKOP_VERSION "\n"));
        return exitStatus(ExitCode::Done);
    }
    const Command* command = findCommand(first);
    if (!command) {
        printError(texts::UnknownCommand.arg(first));
        return exitStatus(ExitCode::Usage);
    }
    // A group must be caught here, because its `run` is unused and runCommand() would call it.
    if (!command->subcommands.empty()) {
        return runGroup(*command, arguments.constFirst(), args.mid(1));
    }
    return runCommand(*command, arguments.constFirst(), args.mid(1));
}

} // namespace

int runCli(const QStringList& arguments) {
    const int status = runArguments(arguments);
    // Output that did not reach its reader is a failure of its own, reported over a success or a
    // verdict ("different"); the exit of a failure that was told about already stays.
    if (!finishOutput() && status <= exitStatus(ExitCode::Different)) {
        // Replaces only statuses up to ExitCode::Different: after lost output 0 or 1 becomes the
        // bad-file status, while 2 for a usage error or 4 for a silent panel stays. finishOutput()
        // stands first in the condition so that it runs whatever the status is.
        return exitStatus(ExitCode::BadFile);
    }
    return status;
}

} // namespace ppkop::cli
