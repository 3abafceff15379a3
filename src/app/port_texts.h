#pragma once

#include <QString>
#include <QStringList>

// The port row's device line, the list of the system's serial ports and the assignment of a COM
// number to one of them, exactly as the installer sees them. %1 is a port's name (COM3) unless said.
namespace ppkop::texts {

// The button beside the port list that opens the list.
inline const QString PortListButton = QStringLiteral("…");
inline const QString PortListButtonName = QStringLiteral("Назначить COM-порт устройству");
inline const QString PortListHint =
    QStringLiteral("Список последовательных портов системы: назначить выбранному номеру COM-порта "
                   "USB-адаптер или снять назначение");

// The device line beside the port list; %1 here is the device.
inline const QString PortDevice = QStringLiteral("→ %1");
// Added to the device line while the link runs on another port than the one chosen; %1 is that port.
inline const QString PortChoicePending = QStringLiteral(" (связь идёт через %1; выбор вступит в силу после «Стоп» и «Пуск»)");
inline const QString PortDeviceCommandLine = QStringLiteral("→ %1 (задано в командной строке)");
inline const QString PortDeviceCommandLineOverFolder =
    QStringLiteral("→ %1 (задано в командной строке; назначение в папке портов не действует)");
inline const QString PortDeviceMissing = QStringLiteral("→ %1 — нет в системе");
// %2 is the adapter's device.
inline const QString PortDeviceMissingOneAdapter =
    QStringLiteral("→ %1 — нет в системе; подключён USB-адаптер %2");

// The one-click offer of the one adapter plugged in; %2 names the adapter.
inline const QString PortOfferButton = QStringLiteral("Назначить %1");
inline const QString PortOfferHint = QStringLiteral("Назначить %1 USB-адаптеру %2");

// The list.
inline const QString PortListCaption = QStringLiteral("Последовательные порты");
inline const QString PortListIntro =
    QStringLiteral("Выберите порт, к которому подключён прибор, и нажмите «Назначить %1». Назначение "
                   "хранится в папке портов и действует и при следующих запусках программы.");
// %2 is the device.
inline const QString PortListAssigned = QStringLiteral("%1 назначен: %2");
inline const QString PortListMachinePort = QStringLiteral("%1 не назначен и открывает %2");
inline const QString PortListCommandLine =
    QStringLiteral("%1 задан в командной строке: %2. Назначение в папке портов подействует при запуске "
                   "без этого параметра.");
inline const QString PortListNotALink =
    QStringLiteral("%1 в папке портов — не ссылка на устройство, а файл или папка: %2");
inline const QString SerialPortsName = QStringLiteral("Последовательные порты системы");
inline const QStringList PortListColumns = {
    QStringLiteral("Устройство"),  QStringLiteral("Описание"),       QStringLiteral("Изготовитель"),
    QStringLiteral("USB VID:PID"), QStringLiteral("Серийный номер"), QStringLiteral("Назначен"),
};
inline const QString PortListUnlisted = QStringLiteral("нет в списке портов системы");
inline const QString PortListAbsent = QStringLiteral("не подключено");
// %1 here is the path the assignment will name.
inline const QString PortListTarget = QStringLiteral("Назначение укажет на: %1");
inline const QString PortListFolder = QStringLiteral("Папка портов: %1");
inline const QString PortListNoFolder = QStringLiteral("Папка портов не задана");
inline const QString PortListAssign = QStringLiteral("Назначить %1");
inline const QString PortListRemove = QStringLiteral("Снять назначение %1");
inline const QString PortListCancel = QStringLiteral("Отменить");

// A network port for the COM number: a serial-to-Ethernet converter or ser2net.
inline const QString NetworkGroup = QStringLiteral("Сетевой порт");
inline const QString NetworkIntro =
    QStringLiteral("Если прибор подключён через преобразователь интерфейса в Ethernet или ser2net, укажите "
                   "его адрес, номер TCP-порта и протокол и нажмите «Назначить %1 сетевому порту».");
inline const QString NetworkHostLabel = QStringLiteral("Узел:");
inline const QString NetworkHostName = QStringLiteral("Узел сетевого порта");
inline const QString NetworkHostPlaceholder = QStringLiteral("имя или IP-адрес");
inline const QString NetworkPortLabel = QStringLiteral("Порт:");
inline const QString NetworkPortName = QStringLiteral("Номер TCP-порта");
inline const QString NetworkProtocolLabel = QStringLiteral("Протокол:");
inline const QString NetworkProtocolName = QStringLiteral("Протокол сетевого порта");
inline const QString NetworkAssign = QStringLiteral("Назначить %1 сетевому порту");

// Failures. A message is the first sentence, the reason, and the closing sentence.
inline const QString PortAssignFailed = QStringLiteral("Не удалось назначить %1.");
inline const QString PortRemoveFailed = QStringLiteral("Не удалось снять назначение %1.");
inline const QString PortAssignmentKept = QStringLiteral("Назначение %1 не изменено.");
inline const QString PortNoFolder =
    QStringLiteral("Папка портов не задана: укажите её параметром --port-dir.");
// %1 is the folder or the entry, %2 the system's reason.
inline const QString PortFolderNotCreated = QStringLiteral("Нельзя создать папку портов «%1»: %2.");
inline const QString PortNotALinkKept =
    QStringLiteral("«%1» — не ссылка на устройство, а файл или папка; программа его не заменяет. "
                   "Переименуйте или удалите его.");
inline const QString PortNotALinkNotRemoved =
    QStringLiteral("«%1» — не ссылка на устройство, а файл или папка; программа его не удаляет.");
inline const QString PortFolderNotWritten = QStringLiteral("Нельзя записать в папку портов «%1»: %2.");
inline const QString PortLinkNotRemoved = QStringLiteral("Нельзя удалить «%1»: %2.");
// %1 is why the address is refused.
inline const QString PortBadNetworkAddress = QStringLiteral("Сетевой адрес не принят: %1.");

} // namespace ppkop::texts
