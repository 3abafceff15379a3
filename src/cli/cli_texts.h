/*
 * Gives the command line its messages as ready QString constants, which callers complete with
 * QString::arg. The number of a %n slot, not its place in the sentence, decides which value goes
 * in, so a reworded text must keep each number with its meaning. A slot added or dropped needs the
 * same change at the arg call: the compiler does not check it, and a mismatch shows only at run
 * time. Texts in lower case without a full stop read as part of a longer line. Limits quoted in
 * the texts are plain words and do not follow the checks they describe.
 */
#pragma once

#include <QString>

// Texts of ppkop-cli, in one place. Russian, as the configurator speaks.
namespace ppkop::cli::texts {

inline const QString ProgramName = QStringLiteral("ppkop-cli");

// The reason stands last with nothing after it, so a system message that brings its own full stop
// still reads well. The next text has the same three slots in the same order, for a port that
// fails on being opened again.
inline const QString CannotOpenPort = QStringLiteral("Невозможно открыть %1 (%2): %3");
inline const QString PortFailedLater = QStringLiteral("Невозможно снова открыть %1 (%2): %3");
// Seconds, ticks, tick length and rounds are separate slots and nothing is calculated here, so the
// caller must pass figures that agree with each other.
inline const QString NoAnswerRead =
    QStringLiteral("Нет связи с прибором: за %1 с (%2 тактов по %3 мс, кругов: %4) образ не получен.");
// For a write during which the panel reported no image at all. A panel that did answer, but with
// another image, gets WriteRefused, so the user can tell a dead link from a refusal.
inline const QString NoAnswerWrite = QStringLiteral(
    "Нет связи с прибором: за %1 попыток по %2 тактов (кругов: %3) прибор не сообщил свой образ.");
// Here the link works: %2 is the image the panel reported last, which lets the user compare it
// with the one that was sent.
inline const QString WriteRefused =
    QStringLiteral("Прибор не принял запись: во всех попытках (%1) он сообщал другой образ, последний — %2.");
inline const QString Interrupted = QStringLiteral("Прервано; порт закрыт.");
inline const QString NoAnswerShort = QStringLiteral("прибор не ответил");
// The exchange length goes with the variant: variant 0 leaves out byte 6. The advice to
// power-cycle the link unit is part of the text because the port has just been closed and
// reopened.
inline const QString VariantSwitched = QStringLiteral(
    "Вариант прошивки прибора: %1 (обмен %2 байт); порт закрыт и открыт снова. Если прибор не отвечает, "
    "выключите и включите блок связи.");
// %2 counts up to %3. The write text below has two such pairs, attempt and then round, so swapping
// its arguments would still compile and give a plausible but false line.
inline const QString ProgressRead = QStringLiteral("Чтение с %1: ожидание образа прибора, круг %2 из %3");
inline const QString ProgressWrite = QStringLiteral("Запись в %1: попытка %2 из %3, круг %4 из %5");

inline const QString ReadImage = QStringLiteral("Образ прибора: %1");
inline const QString ReadVariant = QStringLiteral("Вариант прошивки: %1 (обмен %2 байт)");
// Bytes are counted from 0, so byte 6 is the seventh and last of the 14-digit image. With variant
// 0 its value comes from the factory setting and not from the panel; %1 shows that value so that
// it is not taken for a reading.
inline const QString SeventhByteNote =
    QStringLiteral("Прибор с вариантом прошивки 0 не передаёт байт 6: в образе он заводской (%1).");
// The write counterpart: %1 is the byte in the image, which did not reach the panel. The panel
// keeps its former value, so image and panel may differ there even after a successful write.
inline const QString WrittenSeventhByteNote =
    QStringLiteral("Прибор с вариантом прошивки 0 не передаёт байт 6: он не записан (в образе %1), в приборе "
                   "остался прежний.");
// Limits what an equal result means for variant 0: it covers bytes 0 to 5 only.
inline const QString VerifySeventhByteNote =
    QStringLiteral("Прибор с вариантом прошивки 0 не передаёт байт 6: он не сравнивался.");
inline const QString Saved = QStringLiteral("Сохранено в файл %1");
inline const QString CannotSave = QStringLiteral("Файл %1 не записан: %2");
inline const QString Written = QStringLiteral("Данные записаны в прибор");
inline const QString VerifyEqual = QStringLiteral("Прибор и файл совпадают.");
// The arrow fixes the order of the sides: the file on the left, the panel on the right. The
// comparison printed under this heading must be built in the same order, or each change reads
// backwards. The image and A → B headings below follow the same rule.
inline const QString VerifyDifferent = QStringLiteral("Прибор и файл различаются (файл → прибор):");
inline const QString VerifyEqualImage = QStringLiteral("Прибор и образ совпадают.");
inline const QString VerifyDifferentImage = QStringLiteral("Прибор и образ различаются (образ → прибор):");
inline const QString DiffEqual = QStringLiteral("Конфигурации совпадают.");
inline const QString DiffDifferent = QStringLiteral("Различия (A → B):");

inline const QString DescribeHeading = QStringLiteral("Образ %1, вариант прошивки %2");
// Indented by two spaces to line up with the option rows, because describeText prints it in their
// place.
inline const QString PageHidden =
    QStringLiteral("  (страница скрыта: прибор с вариантом прошивки 0 не передаёт байт 6)");
inline const QString JumpersHeading = QStringLiteral("Перемычки");

inline const QString OutputFailed = QStringLiteral("Не удаётся записать в стандартный вывод: %1");

inline const QString FileOk = QStringLiteral("Файл в порядке: образ %1");
inline const QString FileBroken = QStringLiteral("Нарушен формат файла %1: %2");
inline const QString FileUnreadable = QStringLiteral("Не удаётся прочитать файл %1: %2");
// After FileUnreadable for a name of hexadecimal digits only, of the wrong count for an image.
inline const QString ImageDigitsHint =
    QStringLiteral("Если это образ: ожидается 14 шестнадцатеричных цифр, дано %1.");

// Why a parameter file was refused.
inline const QString FaultTooLarge = QStringLiteral("файл больше 10067 байт");
// Two digits make a byte, so 12 digits spell bytes 0 to 5 and 14 digits add byte 6. Both lengths
// are accepted; 13, for example, is not.
inline const QString FaultImageLine =
    QStringLiteral("предпоследняя строка (образ) длиной не 12 и не 14 символов");
// 64 hexadecimal digits are 32 bytes. This text is about length only; wrong characters and a wrong
// value have their own texts below.
inline const QString FaultDigestLine =
    QStringLiteral("последняя строка (контрольная сумма) длиной не 64 символа");
inline const QString FaultNotHex =
    QStringLiteral("в строке образа или контрольной суммы не шестнадцатеричные цифры");
inline const QString FaultDigest = QStringLiteral("контрольная сумма не совпадает с содержимым файла");

// ppkop-cli monitor. %1 the port's name, %2 its device, %3 seconds.
inline const QString MonitorStarted = QStringLiteral("Связь на %1 (%2) запущена; Ctrl+C — закончить.");
inline const QString MonitorSummary = QStringLiteral("Итог, %1 (%2), %3 с:");
// %1 is the number of events dropped when the log overflowed, so a gap in the output is visible to
// the user.
inline const QString MonitorLost = QStringLiteral("… событий не показано (журнал переполнен): %1");
// The port lost while watching, and back: %1 the port's name, %2 seconds without it.
inline const QString MonitorPortBack = QStringLiteral("%1: связь восстановлена, без связи %2 с");
// The summary's row: %1 losses, %2 returns, %3 seconds without the port in all.
inline const QString MonitorLossesName = QStringLiteral("Потери связи с портом");
inline const QString MonitorLosses = QStringLiteral("%1 (восстановлена: %2; без связи всего %3 с)");

inline const QString UnknownCommand =
    QStringLiteral("неизвестная команда: %1 (ppkop-cli --help — список команд)");
inline const QString MissingCommand = QStringLiteral("не указана команда (ppkop-cli --help — список команд)");
inline const QString PortRequired = QStringLiteral("не указан порт: --port N");
// --site without --port, and the site's card has no panel address; %1 the site.
inline const QString PortRequiredNoPanel = QStringLiteral(
    "не указан порт: --port N, а у объекта «%1» нет адреса прибора (его задаёт ppkop-cli site edit НАЗВАНИЕ "
    "--panel АДРЕС)");
// A site card's panel address the link's parsers do not take (stored by other means); %1 the address,
// %2 what is wrong with it.
inline const QString BadPanelAddress =
    QStringLiteral("адрес прибора «%1» в карточке объекта не подходит: %2");
inline const QString PortOnce = QStringLiteral("--port можно указать только один раз");
// Three spellings are accepted: a bare number, COMn, or N=DEVICE, which ties a number to a device.
// The rejected argument is echoed last, as in the other range messages here.
inline const QString BadPort =
    QStringLiteral("--port: ожидается номер от 1 до 256 (или COMn, или N=УСТРОЙСТВО): %1");
inline const QString BadRounds = QStringLiteral("--rounds: ожидается число от 1 до 100: %1");
// The fraction is written with a point, not the Russian comma; the lower limit of 0.001 is one
// millisecond.
inline const QString BadSeconds = QStringLiteral("--seconds: ожидается число секунд от 0.001 до 1000000: %1");
inline const QString BadVariant = QStringLiteral("--variant: ожидается 0 или 1: %1");
// The title is not echoed, so control characters in it do not reach the terminal through this
// message.
inline const QString BadTitle = QStringLiteral(
    "--title: не больше 255 символов, без управляющих символов (перевод строки, Ctrl+Z и т. п.)");
// %1 lists the characters that Windows-1251 cannot hold. With --lossy each of them becomes a
// question mark, and the original character cannot be recovered from the file.
inline const QString TitleOutsideWindows1251 = QStringLiteral(
    "--title: в кодировке файла (Windows-1251) нет символов: %1; с --lossy они будут записаны знаком «?»");
inline const QString TitleWithoutFile = QStringLiteral("--title имеет смысл только вместе с -o");
inline const QString ArgumentCount = QStringLiteral("ожидается аргументов: %1, дано: %2");
inline const QString NotAFile = QStringLiteral("ожидается файл .vqd: %1");

// The site book: ppkop-cli site and --site of read, write and verify.
inline const QString UnknownSubcommand =
    QStringLiteral("неизвестная команда группы %1: %2 (ppkop-cli %1 --help — список команд)");
inline const QString BookWithoutSite = QStringLiteral("--book имеет смысл только вместе с --site");
inline const QString SiteOnce = QStringLiteral("--site можно указать только один раз");
inline const QString SiteUnknownForPanel =
    QStringLiteral("Объекта «%1» нет в книге %2; прибор не опрашивался (ppkop-cli site list — список).");
// %1 must be a whole sentence with its own full stop, since a new sentence follows it directly.
// StaleCopy below works the other way and supplies the full stop itself.
inline const QString BookUnusableForPanel = QStringLiteral("%1 Прибор не опрашивался.");
inline const QString JournalNotStored = QStringLiteral("Запись в журнал объекта «%1» не сохранена: %2");
inline const QString BadLimit = QStringLiteral("--limit: ожидается число от 1 до 100000: %1");
inline const QString BadBefore = QStringLiteral("--before: ожидается номер записи от 1: %1");
// The seal in the text only shows the shape: a number, a colon and three groups of four
// hexadecimal digits.
inline const QString BadSeal = QStringLiteral("--seal: ожидается пломба вида 17:3F9A-C27B-11D0: %1");
inline const QString NothingToEdit =
    QStringLiteral("не указано, что изменить (--name, --address, --customer, --phone, --notes)");
inline const QString ExportSaved = QStringLiteral("Журнал объекта «%1» (%2 записей) сохранён в файл %3");
inline const QString BackupSaved = QStringLiteral("Копия книги сохранена в файл %1");
inline const QString SiteAddedText = QStringLiteral("Объект «%1» добавлен в книгу %2");
inline const QString CardSaved = QStringLiteral("Карточка объекта «%1» сохранена");
inline const QString PortNotOpened = QStringLiteral("порт не открылся: %1");
inline const QString WriteRefusedReason = QStringLiteral("прибор сообщал другой образ: %1");
inline const QString InterruptedReason = QStringLiteral("прервано (сигнал %1)");

inline const QString ChainIntact = QStringLiteral("Журнал объекта «%1» цел: записей %2, пломба %3");
inline const QString ChainIntactEmpty = QStringLiteral("Журнал объекта «%1» пуст.");
// %2 is the first bad entry and %4 the count of good ones before it; %3, the reason, stands in
// mid-sentence and so needs no full stop.
inline const QString ChainBroken =
    QStringLiteral("Журнал объекта «%1» нарушен начиная с записи № %2: %3 (целых записей до неё: %4)");
inline const QString SealHolds = QStringLiteral("Пломба %1 подтверждается: запись № %2 на месте, "
                                                "журнал от неё до конца цел.");
// The journal has no entry with the seal's number, for example entry 17 when only 12 are stored;
// %3 gives that total for comparison.
inline const QString SealEntryMissing =
    QStringLiteral("Пломба %1 не подтверждается: записи № %2 в журнале нет (в журнале записей: %3)");
// The entry exists, but its present seal %3 is not the %1 the user gave.
inline const QString SealDigestDiffers =
    QStringLiteral("Пломба %1 не подтверждается: запись № %2 теперь другая (её пломба %3)");
// %2 takes one of the three words below, and %4 is where the break lies. For a seal on entry 17
// and a break at entry 20 the word is "после".
inline const QString SealChainBroken =
    QStringLiteral("Пломба %1 не подтверждается: журнал нарушен %2 записи № %3 (нарушение в записи № %4)");
// These three words must fit before "записи" in SealChainBroken, whose form suits all of them; a
// replacement has to agree with it too.
inline const QString SealBrokenBefore = QStringLiteral("до");
inline const QString SealBrokenAfter = QStringLiteral("после");
inline const QString SealBrokenAt = QStringLiteral("в самой");

// A team's book on a PostgreSQL server: ppkop-cli site init-server, site sync, the local copy.
inline const QString InitServerNeedsServer = QStringLiteral(
    "книгу на сервере создаёт владелец базы данных по её адресу postgresql://ВЛАДЕЛЕЦ@СЕРВЕР/БАЗА, а «%1» — "
    "файл книги на этом компьютере (он создаётся сам при первой записи)");
inline const QString InitServerDone = QStringLiteral("Книга объектов на сервере %1 готова.");
inline const QString SyncFileBook =
    QStringLiteral("Книга %1 — файл на этом компьютере: отправлять на сервер нечего.");
// The three counts are separate: entries sent now, entries the server already had, and entries
// still queued. A nonzero %4 means the sync did not empty the queue.
inline const QString SyncDone = QStringLiteral(
    "Сервер %1: отправлено записей журнала — %2, уже были на сервере — %3, ждут отправки — %4.");
inline const QString SyncStillWaiting = QStringLiteral("Записей журнала ждут отправки: %1.");
inline const QString StaleCopy = QStringLiteral("%1. Показана копия от %2.");
// With no server copy to show, only local work is listed, so entries made by others may be absent.
inline const QString StaleCopyNever =
    QStringLiteral("%1. Копии книги с сервера ещё нет: показано только сделанное на этом компьютере.");
inline const QString JournalQueued =
    QStringLiteral("Запись журнала ждёт отправки на сервер (в очереди: %1).");
inline const QString WaitingMark = QStringLiteral("ждёт отправки");
// A team book's entry: the role that stored it on the server, and when the server received it.
inline const QString ServerReceipt = QStringLiteral("На сервере: %1, получена %2");

} // namespace ppkop::cli::texts
