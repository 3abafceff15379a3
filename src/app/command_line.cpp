#include "app/command_line.h"

#include "link/port_options.h"

#include <QCommandLineParser>

namespace ppkop {

StartOptions parseCommandLine(const QStringList& arguments) {
    StartOptions result;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Программа конфигурирования ППКОП \"Зельвар-4\" и \"Кромис исп. 3.00\""));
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
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(port);
    parser.addOption(portDir);
    parser.addOption(demo);
    parser.addOption(book);
    parser.addPositionalArgument(QStringLiteral("ФАЙЛ"),
                                 QStringLiteral("Файл параметров (*.vqd), загружаемый при запуске."),
                                 QStringLiteral("[ФАЙЛ]"));
    result.helpText = parser.helpText();

    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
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
    if (files.size() > 1) {
        result.error = QStringLiteral("Лишний аргумент: ") + files.at(1);
        return result;
    }
    if (!files.isEmpty()) {
        result.file = files.constFirst();
    }
    result.demo = parser.isSet(demo);
    result.book = parser.value(book);
    applyPortOptions(result.ports,
                     parser.isSet(portDir) ? std::optional(parser.value(portDir)) : std::nullopt,
                     parser.values(port), &result.error);
    return result;
}

} // namespace ppkop
