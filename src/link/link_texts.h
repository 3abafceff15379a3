#pragma once

#include <QString>
#include <QStringList>

// Texts of the device link, exactly as the installer sees them.
namespace ppkop::texts {

inline const QString CannotOpenPort = QStringLiteral("Невозможно открыть ");

// Shown when the panel's firmware variant changes under the link.
inline const QString PowerCycleLinkUnit = QStringLiteral("Выключите и включите блок связи");

// The connection-lost dialog.
inline const QString LinkLostCaption = QStringLiteral("Ошибка");
inline const QString LinkLostHeading = QStringLiteral("Нет связи с прибором !");
inline const QString LinkLostIntro =
    QStringLiteral("Для ввода прибора в режим программирования от ПК необходимо:");
inline const QString LinkLostStepOff = QStringLiteral("Выключить прибор.");
// Done with the panel switched off; shown indented.
inline const QStringList LinkLostInnerSteps = {
    QStringLiteral("Нарушить датчик вскрытия."),
    QStringLiteral("Нажать кнопку ОХРАНА."),
    QStringLiteral("Установить перемычку П6."),
    QStringLiteral("Снять перемычки П1-П5."),
};
inline const QString LinkLostStepOn = QStringLiteral("Включить прибор.");
inline const QString RetryButton = QStringLiteral("Повторить");
inline const QString CancelButton = QStringLiteral("Отменить");

inline const QString DataWritten = QStringLiteral("Данные записаны в прибор");
// Added under "Данные записаны в прибор" for a panel of firmware variant 0.
inline const QString SeventhByteNotWritten =
    QStringLiteral("Прибор с вариантом прошивки 0 не принимает байт 6: параметры СПИ не записаны.");
// A write ended by a change of the panel's firmware variant.
inline const QString WriteEndedByVariantSwitch =
    QStringLiteral("Данные не записаны: прибор сменил вариант прошивки. Прочитайте данные из прибора, "
                   "проверьте их и запишите снова.");
inline const QString DataRead = QStringLiteral("Данные прочитаны из прибора");

// Shown in the status bar while the configurator waits for the panel.
inline const QString Writing = QStringLiteral("Запись данных в прибор…");
inline const QString Reading = QStringLiteral("Чтение данных из прибора…");
inline const QString ExchangeInProgress = QStringLiteral("Дождитесь окончания обмена с прибором");

// The link indicator in the status line. %1 is the port's name (COM3), %2 the firmware variant.
inline const QString LinkPortClosed = QStringLiteral("Порт закрыт");
inline const QString LinkWaiting = QStringLiteral("%1: ожидание прибора");
inline const QString LinkAnswering = QStringLiteral("%1: прибор на связи (вариант прошивки %2)");
// %1 the port's name, %2 the network address being connected.
inline const QString LinkConnecting = QStringLiteral("%1: соединение с %2…");
inline const QString LinkPortGone = QStringLiteral("%1: порт отключён, ожидание его возвращения");
// The same for a network port; %2 is its address.
inline const QString LinkNetworkGone = QStringLiteral("%1: нет соединения с %2, повторное соединение…");
// %3 is why, in a word or two (the short verdict).
inline const QString LinkNetworkGoneBecause =
    QStringLiteral("%1: нет соединения с %2 (%3), повторное соединение…");
inline const QString LinkIndicatorName = QStringLiteral("Состояние связи с прибором");
inline const QString LinkIndicatorHint =
    QStringLiteral("Состояние связи с прибором: порт закрыт, ожидание прибора, прибор на связи или порт "
                   "отключён (например, вынут USB-адаптер; связь возобновится сама, когда он вернётся)");

// Whether a port can be opened (the diagnostics window, the port row after a failed opening).
inline const QString VerdictCanOpen = QStringLiteral("можно открыть");
inline const QString VerdictOpenHere = QStringLiteral("открыт этой программой");
inline const QString VerdictInUse = QStringLiteral("занят");
inline const QString VerdictNoPermission = QStringLiteral("нет доступа");
inline const QString VerdictNoDevice = QStringLiteral("нет устройства");
inline const QString VerdictOther = QStringLiteral("ошибка");
// Verdicts on a network port (tcp://, rfc2217://): the short word, then the sentence.
inline const QString VerdictNetNameNotFound = QStringLiteral("имя не найдено");
inline const QString VerdictNetRefused = QStringLiteral("отказ в соединении");
inline const QString VerdictNetNoAnswer = QStringLiteral("нет ответа");
inline const QString VerdictNetClosed = QStringLiteral("соединение закрыто");
inline const QString VerdictNetOptionRefused = QStringLiteral("RFC 2217 не принят");
inline const QString VerdictNetNotChecked = QStringLiteral("сетевой порт");
inline const QString VerdictNetMisbehaving = QStringLiteral("преобразователь ведёт себя неправильно");
inline const QString NetNameNotFound =
    QStringLiteral("имя узла не найдено: проверьте адрес (имя или IP-адрес преобразователя)");
inline const QString NetRefused =
    QStringLiteral("в соединении отказано: на этом узле никто не ждёт соединений на этом порту (проверьте номер "
                   "порта и что преобразователь или ser2net запущен)");
// %1 seconds.
inline const QString NetNoAnswer =
    QStringLiteral("нет ответа за %1 с: узел недоступен, выключен или соединение не пропускает сеть");
inline const QString NetClosed = QStringLiteral(
    "соединение закрыто удалённой стороной (порт преобразователя может быть занят другой программой)");
// %1 what the far side said.
inline const QString NetClosedSaying = QStringLiteral("соединение закрыто удалённой стороной: «%1»");
inline const QString NetOptionRefused =
    QStringLiteral("преобразователь не принимает настройку линии по RFC 2217 (выберите tcp:// или включите "
                   "RFC 2217 в его настройках)");
inline const QString NetNotChecked = QStringLiteral("сетевой порт: проверяется только открытием");
// %1 how (one of the NetFlood… texts below).
inline const QString NetMisbehaving =
    QStringLiteral("преобразователь ведёт себя неправильно: %1; соединение разорвано (проверьте преобразователь "
                   "или программу на том конце)");
// %1 a number of bytes.
inline const QString NetFloodBytes = QStringLiteral("больше %1 байт за секунду");
inline const QString NetFloodUnread = QStringLiteral("не читает то, что ему пишут");
// %1 a number of answers.
inline const QString NetFloodNegotiation = QStringLiteral("больше %1 запросов Telnet, меняющих параметры");
// A setting the converter confirmed otherwise than asked: %1 what was asked, %2 what it set.
inline const QString NetLineRate = QStringLiteral("скорость %1 бод не установлена (установлено: %2)");
inline const QString NetLineDataBits = QStringLiteral("%1 бит данных не установлено (установлено: %2)");
inline const QString NetLineParity = QStringLiteral("чётность «%1» не установлена (установлено: %2)");
inline const QString NetLineStopBits = QStringLiteral("стоповых бит %1 не установлено (установлено: %2)");
inline const QString NetLineFlowControl =
    QStringLiteral("управление потоком «%1» не установлено (установлено: %2)");
// A network port's protocol, as the port lists describe it and the port list offers it.
inline const QString NetProtocolRawTcp = QStringLiteral("TCP (без управления линией)");
inline const QString NetProtocolRfc2217 = QStringLiteral("RFC 2217 (линию настраивает программа)");
// The description of a network port in the port lists; %1 its protocol.
inline const QString NetPortDescription = QStringLiteral("сетевой порт, %1");
inline const QString NetPortBadAddress = QStringLiteral("сетевой порт, неверный адрес");
// %1 the process id, %2 its name.
inline const QString InUseBy = QStringLiteral("занят: процесс %1 (%2)");
// %1 the device's group, %2 the user.
inline const QString NoPermissionRemedy = QStringLiteral(
    "нет доступа: устройство доступно группе %1. Выполните sudo usermod -aG %1 %2, затем выйдите "
    "из системы и войдите снова");
inline const QString NoPermissionNoGroup = QStringLiteral(
    "нет доступа: права устройства не разрешают его открыть пользователю %1 (группа устройства "
    "доступа не даёт)");
inline const QString NotACharacterDevice = QStringLiteral("это не устройство последовательного порта");
inline const QString NoHardwareBehind = QStringLiteral("порта с таким именем в компьютере нет");
inline const QString LinkLoops = QStringLiteral("ссылка ведёт по кругу (%1)");
// %1 the lock file's path, %2 what is there instead ("именованный канал").
inline const QString LockFileNotAFile = QStringLiteral("вместо файла блокировки %1 — %2");

// The link trace: what became of each event.
inline const QString TraceAnswered = QStringLiteral("кадр, отвечен");
inline const QString TraceAnswer = QStringLiteral("ответ");
inline const QString TraceResynchronised = QStringLiteral("пропущены (ресинхронизация)");
inline const QString TraceBadCheck = QStringLiteral("неверный контрольный байт");
inline const QString TraceVariantSwitch = QStringLiteral("смена варианта прошивки, отвечен");

// The diagnostics window.
inline const QString MenuDiagnostics = QStringLiteral("Диагностика связи");
inline const QString DiagTitle = QStringLiteral("Диагностика связи");
inline const QString DiagPortsTab = QStringLiteral("Порты");
inline const QString DiagLinkTab = QStringLiteral("Связь");
inline const QString DiagTraceTab = QStringLiteral("Журнал");
inline const QStringList DiagPortColumns = {
    QStringLiteral("Устройство"),       QStringLiteral("Описание"),       QStringLiteral("Изготовитель"),
    QStringLiteral("USB VID:PID"),      QStringLiteral("Серийный номер"), QStringLiteral("COM"),
    QStringLiteral("Можно ли открыть"),
};
inline const QString DiagNoPorts = QStringLiteral("Последовательных портов не найдено");
inline const QString DiagCheckPorts = QStringLiteral("Проверить открытием");
inline const QString DiagCheckPortsHint =
    QStringLiteral("Открыть на мгновение каждый свободный порт, чтобы услышать ответ драйвера (порт связи не "
                   "затрагивается). Список и так обновляется каждые 2 секунды без открытия портов");
inline const QString DiagPort = QStringLiteral("Порт");
inline const QString DiagVariant = QStringLiteral("Вариант прошивки");
inline const QString DiagFrames = QStringLiteral("Принято кадров");
// %1 polls, %2 and %3 data frames of variants 0 and 1, %4 data frames of neither.
inline const QString DiagFramesValue =
    QStringLiteral("опрос %1, данные: вариант 0 — %2, вариант 1 — %3, с чужим признаком — %4");
inline const QString DiagAnswers = QStringLiteral("Отправлено ответов");
inline const QString DiagResyncs = QStringLiteral("Ресинхронизации приёмника");
inline const QString DiagResyncsValue = QStringLiteral("%1, отброшено байтов %2 из %3 принятых");
inline const QString DiagBadFrames = QStringLiteral("Ошибки контрольного байта");
inline const QString DiagVariantSwitches = QStringLiteral("Смены варианта прошивки");
inline const QString DiagWatchdog = QStringLiteral("Сторожевой таймер");
inline const QString DiagWatchdogValue = QStringLiteral("%1, тиков без ответа прибора %2, срабатываний %3");
inline const QString DiagArmed = QStringLiteral("взведён");
inline const QString DiagDisarmed = QStringLiteral("не взведён");
inline const QString DiagLastFrame = QStringLiteral("Последний принятый кадр");
inline const QString DiagLastAnswer = QStringLiteral("Последний ответ");
inline const QString DiagLatency = QStringLiteral("Задержка ответа");
// %1 median, %2 maximum in ms, %3 frames.
inline const QString DiagLatencyValue =
    QStringLiteral("медиана %1 мс, наибольшая %2 мс (последние %3 кадров, от чтения последнего байта кадра "
                   "до записи ответа)");
inline const QString DiagLastValid = QStringLiteral("Последний верный кадр");
inline const QString DiagNone = QStringLiteral("—");
inline const QString DiagPause = QStringLiteral("Пауза");
inline const QString DiagResume = QStringLiteral("Продолжить");
inline const QString DiagClear = QStringLiteral("Очистить");
inline const QString DiagSave = QStringLiteral("Сохранить…");
inline const QString DiagDefaultFileName = QStringLiteral("ppkop-link-trace.txt");
inline const QString DiagFileFilter = QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)");
// %1 the file, %2 the system's reason.
inline const QString DiagSaveFailed = QStringLiteral("Не удалось сохранить журнал в файл «%1»: %2");

} // namespace ppkop::texts
