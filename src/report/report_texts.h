/*
 * Holds the Russian wording that the report commands put into menus, dialogs, message boxes and
 * the configuration sheet. Some strings are templates whose %1, %2 and %3 are filled with
 * QString::arg, so adding, dropping or renumbering a marker means changing the call that fills it
 * too. The constants are set up during static initialization, so constructors of global objects in
 * other source files cannot count on them being ready.
 */
#pragma once

#include <QString>

// Texts of the comparison and of the configuration sheet, exactly as the installer sees them.
namespace ppkop::texts {

// --- The commands in "Файл", and their hints in the status line ------------------------------------
inline const QString MenuCompare = QStringLiteral("Сравнить");
inline const QString MenuCompareDevice = QStringLiteral("Сравнить с прибором");
inline const QString MenuCompareFile = QStringLiteral("Сравнить с файлом…");
inline const QString MenuCompareDefault = QStringLiteral("Сравнить с параметрами по умолчанию");
inline const QString MenuPrint = QStringLiteral("Печать…");
inline const QString MenuPdf = QStringLiteral("Сохранить в PDF…");
// ReportCommands::addMenuCommands sets each hint both as the action's status tip and as its
// tooltip, so the wording has to read well in either place.
inline const QString HintCompareDevice =
    QStringLiteral("Показать, чем конфигурация в программе отличается от последней переданной прибором");
inline const QString HintCompareFile =
    QStringLiteral("Показать, чем конфигурация в программе отличается от файла параметров");
inline const QString HintCompareDefault =
    QStringLiteral("Показать, чем конфигурация в программе отличается от заводской");
inline const QString HintPrint =
    QStringLiteral("Просмотреть и напечатать лист конфигурации: параметры, перемычки, образ");
inline const QString HintPdf = QStringLiteral("Сохранить лист конфигурации в файл PDF");

// --- The comparison ----------------------------------------------------------------------------------
inline const QString CompareCaption = QStringLiteral("Сравнение конфигураций");
inline const QString ComparePageColumn = QStringLiteral("Страница");
inline const QString CompareOptionColumn = QStringLiteral("Параметр");
inline const QString CompareHereColumn = QStringLiteral("Здесь");
// This heading and the two below open the matching explanations (CompareDeviceIs, CompareFileIs,
// CompareDefaultIs). Reword both together, or the line above the list no longer names a column the
// installer can see.
inline const QString CompareDeviceColumn = QStringLiteral("В приборе");
inline const QString CompareFileColumn = QStringLiteral("В файле");
inline const QString CompareDefaultColumn = QStringLiteral("По умолчанию");
// What is compared with what, above the list: "Здесь" is always the program's configuration.
inline const QString CompareHereIs = QStringLiteral("Здесь — конфигурация в программе.");
// %1 is the link's DeviceVariant as a number: variant 2 ends the line with «(вариант прошивки 2).»
inline const QString CompareDeviceIs =
    QStringLiteral("В приборе — конфигурация, которую прибор передал последней (вариант прошивки %1).");
inline const QString CompareFileIs = QStringLiteral("В файле — файл %1.");
inline const QString CompareStoredColumn = QStringLiteral("В объекте");
inline const QString CompareStoredIs = QStringLiteral("В объекте — сохранённая конфигурация «%1».");
inline const QString CompareDefaultIs = QStringLiteral("По умолчанию — заводская конфигурация прибора.");
// Added by compareWithDevice as a third line only when the variant is 0; without it, a list with
// no differences could be taken to cover the СПИ parameters too.
inline const QString CompareVariant0Note =
    QStringLiteral("Прибор с вариантом прошивки 0 не передаёт параметры СПИ: они не сравниваются.");
inline const QString CompareEqual = QStringLiteral("Конфигурации совпадают");
// %1 counts options and %2 jumper fields, kept apart: 3 and 1 give «Различаются параметры: 3, поля
// перемычек: 1.»
inline const QString CompareDifferences = QStringLiteral("Различаются параметры: %1, поля перемычек: %2.");
inline const QString CompareJumperPage = QStringLiteral("Перемычки");
inline const QString CompareTableName = QStringLiteral("Различия конфигураций");
inline const QString CompareClose = QStringLiteral("Закрыть");
// Shown in place of the comparison while DeviceImageReported is false, as there is no panel image
// to compare with yet. The text quotes two commands by their captions, so it has to follow when
// those are renamed.
inline const QString DeviceNeverReported =
    QStringLiteral("Прибор ещё не передал свою конфигурацию.\r"
                   "Нажмите «Пуск», дождитесь связи с прибором и повторите сравнение "
                   "(или прочитайте конфигурацию командой «Прочитать из прибора»).");

// --- The configuration sheet -------------------------------------------------------------------------
inline const QString SheetDefaultTitle = QStringLiteral("Конфигурация ППКОП «Зельвар-4», «Кромис исп.3.00»");
inline const QString SheetPrinted = QStringLiteral("Дата и время: %1");
inline const QString SheetProgram = QStringLiteral("Программа конфигурирования ППКОП, версия %1");
// currentSheet fills in the file name only while the editor's image equals the one last held by
// the file; once an edit makes them differ, the name stays empty.
inline const QString SheetFile = QStringLiteral("Файл: %1");
inline const QString SheetVariant = QStringLiteral("Вариант прошивки прибора: %1");
inline const QString SheetOptions = QStringLiteral("Параметры");
inline const QString SheetTransmissionNotExchanged = QStringLiteral(
    "Прибор с вариантом прошивки 0 не принимает эти параметры; они хранятся в файле параметров.");
inline const QString SheetJumpers = QStringLiteral("Перемычки");
inline const QString SheetJumpersExplained =
    QStringLiteral("Поля П1–П4 в каждой группе: верхнее — при снятой П5, нижнее — при установленной П5.");
inline const QString SheetInstalled = QStringLiteral("установлена («1»)");
inline const QString SheetRemoved = QStringLiteral("снята («0»)");
inline const QString SheetImage = QStringLiteral("Образ конфигурации (байты 0–6): %1");
inline const QString SheetChangedLegend =
    QStringLiteral("* — значение отличается от заводской установки (выделено полужирным)");
// %2 is the total, so the page count has to be known before the first page's number is painted.
inline const QString SheetPageNumber = QStringLiteral("Лист %1 из %2");
inline const QString JumperName = QStringLiteral("П%1");
// The current site from its card, and who made the sheet (user@host).
inline const QString SheetSite = QStringLiteral("Объект: %1");
inline const QString SheetSiteAddress = QStringLiteral("Адрес: %1");
inline const QString SheetSiteCustomer = QStringLiteral("Заказчик: %1");
inline const QString SheetPrintedBy = QStringLiteral("Лист составил: %1");
// The current site's journal, sealed on the sheet: the site's name, the seal, its date and time.
inline const QString SheetJournalSeal = QStringLiteral("Пломба журнала объекта «%1»: %2 от %3");

// --- Printing and PDF --------------------------------------------------------------------------------
inline const QString PdfDialogTitle = QStringLiteral("Сохранение листа конфигурации в PDF");
// QFileDialog reads the pattern inside the parentheses as the filter, so a rewording must keep
// (*.pdf) intact.
inline const QString PdfFilter = QStringLiteral("Документы PDF (*.pdf)");
inline const QString PdfExtension = QStringLiteral("pdf");
// For a sheet that could not be painted in memory: saving has not begun, so the target file is
// untouched.
inline const QString PdfNotWritten = QStringLiteral("Не удалось записать файл %1");
// %2 the reason: the system's message ("No space left on device"), or that the target is no file.
inline const QString PdfNotWrittenBecause = QStringLiteral("Не удалось записать файл %1: %2");
inline const QString PreviewCaption = QStringLiteral("Лист конфигурации: просмотр и печать");

} // namespace ppkop::texts
