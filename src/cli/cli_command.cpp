/*
 * Turns the values of a parsed command line into what the commands run with: link settings, a
 * round count, an image and a first read of the panel. A bad option value leaves as a thrown
 * UsageError, while image faults and interrupts are printed here and come back as an empty
 * optional or an exit code. Both link settings functions build the port map first and then choose
 * the port number, and each returns a complete Settings object. The shared options are
 * function-local statics, so a command's option list and the later lookups in its parser use the
 * same definitions.
 */
#include "cli/cli_command.h"

#include "cli/cli_output.h"
#include "cli/cli_texts.h"
#include "cli/image_source.h"
#include "link/network_address.h"
#include "link/port_options.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace ppkop::cli {

const QCommandLineOption& helpOption() {
    static const QCommandLineOption option({QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("Показать эту справку."));
    return option;
}

const QCommandLineOption& jsonOption() {
    static const QCommandLineOption option(QStringLiteral("json"),
                                           QStringLiteral("Вывод в JSON для сценариев."));
    return option;
}

const QCommandLineOption& portNumberOption() {
    static const QCommandLineOption option(
        QStringLiteral("port"),
        QStringLiteral(
            "Порт прибора: номер COM (3 или COM3), или N=УСТРОЙСТВО (3=/dev/ttyUSB0) — номер и его "
            "устройство."),
        QStringLiteral("N"));
    return option;
}

// The default of "1" lets roundsValue() read the option without asking whether it was given.
const QCommandLineOption& roundsOption() {
    static const QCommandLineOption option(QStringLiteral("rounds"),
                                           QStringLiteral("Сколько кругов ожидания, 1–100 (1): столько раз "
                                                          "окно программы спросило бы «Повторить»."),
                                           QStringLiteral("N"), QStringLiteral("1"));
    return option;
}

// The width of 2 keeps the leading zero, so 10 becomes "0A"; arg() writes lower-case digits, hence
// toUpper().
QString hexByte(std::uint8_t byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

int roundsValue(const QCommandLineParser& p) {
    bool ok = false;
    const int n = p.value(roundsOption()).toInt(&ok);
    // Text that is no integer, such as "1.5", clears ok and is refused just like 0 or 101, with
    // the typed text quoted back.
    if (!ok || n < 1 || n > 100) {
        throw UsageError{texts::BadRounds.arg(p.value(roundsOption()))};
    }
    return n;
}

PortMap portMapFrom(const QCommandLineParser& p, const QStringList& overrides) {
    PortMap ports;
    QString error;
    const QCommandLineOption dir = portFolderOption();
    if (!applyPortOptions(ports, p.isSet(dir) ? std::optional(p.value(dir)) : std::nullopt, overrides,
                          &error)) {
        // The port folder's own refusal names its option.
        throw UsageError{error.startsWith(QLatin1String("--")) ? error : QStringLiteral("--port: ") + error};
    }
    return ports;
}

PanelLink::Settings linkSettings(const QCommandLineParser& p, bool withRounds) {
    const QStringList values = p.values(portNumberOption());
    if (values.isEmpty()) {
        throw UsageError{texts::PortRequired};
    }
    // value() would return the last of several --port options without a word, so a repeated one is
    // refused first.
    if (values.size() > 1) {
        throw UsageError{texts::PortOnce};
    }
    const QString value = values.constFirst().trimmed();
    PanelLink::Settings s;
    if (value.contains(QLatin1Char('='))) {
        s.ports = portMapFrom(p, {value});
        // The result is dereferenced unchecked: this relies on portMapFrom() above having thrown
        // for an override that cannot be parsed, so the two lines must keep their order.
        s.portNumber = PortMap::parseOverride(value, nullptr)->first;
    } else {
        s.ports = portMapFrom(p, {});
        const std::optional<int> number = PortMap::parsePortName(value);
        if (!number) {
            throw UsageError{texts::BadPort.arg(value)};
        }
        s.portNumber = *number;
    }
    // A command without --rounds passes withRounds as false: for an option its parser does not
    // know, value() is empty and roundsValue() would throw.
    s.rounds = withRounds ? roundsValue(p) : 1;
    s.progress = stderrIsTerminal();
    return s;
}

PanelLink::Settings linkSettingsAt(const QCommandLineParser& p, const QString& panelAddress,
                                   bool withRounds) {
    PanelLink::Settings s;
    s.ports = portMapFrom(p, {});
    QString why;
    if (isNetworkPortName(panelAddress)) {
        const std::optional<NetworkAddress> address = parseNetworkAddress(panelAddress, &why);
        if (!address) {
            throw UsageError{texts::BadPanelAddress.arg(panelAddress, why)};
        }
        // The link opens a numbered port: the last number stands for the address, which names it.
        s.portNumber = PortMap::LastPort;
        // The override and the name both take the text rebuilt from the parsed address, not
        // panelAddress as it was given.
        s.ports.setOverride(s.portNumber, address->text());
        s.name = address->text();
    } else {
        const std::optional<int> number = PortMap::parsePortName(panelAddress, &why);
        if (!number) {
            throw UsageError{texts::BadPanelAddress.arg(panelAddress, why)};
        }
        s.portNumber = *number;
    }
    s.rounds = withRounds ? roundsValue(p) : 1;
    s.progress = stderrIsTerminal();
    return s;
}

std::optional<ImageBytes> imageFrom(const QString& argument, bool fileOnly) {
    const ImageSource source = readImageSource(argument, fileOnly);
    if (source.ok()) {
        return source.image;
    }
    const QString name = QDir::toNativeSeparators(argument);
    printError(source.load.fault == ParameterFileFault::CannotRead
                   ? texts::FileUnreadable.arg(name, faultText(source.load))
                   : texts::FileBroken.arg(name, faultText(source.load)));
    // A mistyped image reads as a file name that is not there: say what an image would be.
    static const QRegularExpression hexOnly(QStringLiteral("^[0-9A-Fa-f\\s]+$"));
    // The hint follows the first message only when no such file exists; a file that is there but
    // cannot be opened gets no hint, even if its name is all hexadecimal digits.
    if (!fileOnly && source.load.fault == ParameterFileFault::CannotRead &&
        hexOnly.match(argument).hasMatch() && !QFileInfo::exists(argument)) {
        // Spaces are dropped before counting, so "01 02 03 04 05" counts as 10 digits and gets the
        // hint, while "BEEF" with 4 does not.
        const qsizetype digits = QString(argument).remove(QRegularExpression(QStringLiteral("\\s"))).size();
        if (digits >= 8 && digits <= 20) {
            printError(texts::ImageDigitsHint.arg(digits));
        }
    }
    return std::nullopt;
}

ExitCode interrupted() {
    printError(texts::Interrupted);
    return ExitCode::Interrupted;
}

// An empty result means success and a filled `r`, so the caller goes on; a code means the command
// should end with it. Only an interrupt prints a message here. When start() fails, `r` is left
// untouched.
std::optional<ExitCode> readPanel(PanelLink& link, PanelLink::ReadResult& r) {
    if (const ExitCode c = link.start(); c != ExitCode::Done) {
        return c == ExitCode::Interrupted ? interrupted() : c;
    }
    r = link.read();
    if (r.code == ExitCode::Interrupted) {
        return interrupted();
    }
    if (r.code != ExitCode::Done) {
        return r.code;
    }
    return std::nullopt;
}

} // namespace ppkop::cli
