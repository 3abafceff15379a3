/*
 * Builds the ports command, which lists the serial ports with their COM numbers and openability as
 * text or JSON. portsCommand hands the command-line layer a Command whose last field is runPorts.
 * runPorts turns the parsed options into a port map and a probe mode, has gatherPortListing do all
 * the looking, and only then picks an output form, so both forms come from the same listing.
 */
#include "cli/cli_command.h"
#include "cli/cli_output.h"
#include "cli/port_listing.h"
#include "link/port_options.h"

// ppkop-cli ports: the serial ports, their COM numbers and whether they can be opened.
namespace ppkop::cli {

namespace {

// The same option object is registered in portsCommand and read in runPorts, so the two cannot
// drift apart. Being repeatable, it is read with values(), not value().
const QCommandLineOption PortMapOption(
    QStringLiteral("port"),
    QStringLiteral("Устройство для COM-порта с номером N, например 1=/dev/ttyUSB0. Можно повторять."),
    QStringLiteral("N=УСТРОЙСТВО"));

const QCommandLineOption OpenOption(
    QStringLiteral("open"),
    QStringLiteral("Проверить открытием, как кнопка «Проверить открытием» окна «Диагностика связи»: каждый "
                   "свободный порт открывается на мгновение, чтобы сказал своё драйвер. Без этого порты "
                   "только осматриваются (устройство, права, блокировки) и не открываются, как при "
                   "обновлении списка в окне. Внимание: открытие, как у любой программы, на мгновение "
                   "поднимает модемные линии DTR и RTS настоящего порта, и подключённое к нему устройство "
                   "может на это отозваться. У псевдотерминалов модемных линий нет."));

// Returns Done whatever state the listing reports: a busy or inaccessible port is a result to
// print, not a failure of the command. Without --open the probe is PortProbe::Look; --open
// switches it to LookAndOpen for the whole listing.
ExitCode runPorts(const QCommandLineParser& p, const QStringList&) {
    const PortListing listing =
        gatherPortListing(portMapFrom(p, p.values(PortMapOption)),
                          p.isSet(OpenOption) ? PortProbe::LookAndOpen : PortProbe::Look);
    if (p.isSet(jsonOption())) {
        printJson(portListingJson(listing));
    } else {
        printOut(portListingText(listing));
    }
    return ExitCode::Done;
}

} // namespace

Command portsCommand() {
    return {
        QStringLiteral("ports"),
        QStringLiteral("последовательные порты системы, какой номер COM какое устройство открывает и можно "
                       "ли его открыть"),
        QStringLiteral("[--port N=УСТРОЙСТВО]... [--port-dir ПАПКА] [--open] [--json]"),
        QStringLiteral(
            "Показывает последовательные порты системы (устройство, описание, изготовитель, USB "
            "VID:PID, серийный номер) и номера COM, как их сопоставляет окно программы: --port, "
            "затем ссылка COMn в папке портов, затем /dev/ttyS(n−1). О каждом порте — можно ли его "
            "открыть, как в окне «Диагностика связи»: можно открыть; занят (с процессом, когда система "
            "его называет); нет доступа (с группой устройства и командой sudo usermod -aG ГРУППА "
            "ПОЛЬЗОВАТЕЛЬ, после которой нужно выйти из системы и войти снова); нет устройства; или "
            "сообщение системы.\n"),
        {helpOption(), PortMapOption, portFolderOption(), OpenOption, jsonOption()},
        {},
        false,
        runPorts};
}

} // namespace ppkop::cli
