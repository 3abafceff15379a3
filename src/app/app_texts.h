/*
 * Holds the wording of the window and the about box as inline constants, so every source file that
 * includes the header shares one object for each text. Most are finished captions, two are lists
 * of lines, and the two file error messages are templates whose %1 and %2 the caller fills with
 * QString::arg. Nothing changes them after they are built at start-up.
 */
#pragma once

#include <QString>
#include <QStringList>

// The main window's and the about box's own texts, exactly as the installer sees them.
namespace ppkop::texts {

// The device names are spelled out again in AboutProduct, so a rename has to touch both.
inline const QString MainCaption =
    QStringLiteral("Программа конфигурирования ППКОП \"Зельвар-4\" и \"Кромис исп. 3.00\"");

// The menu captions hold no ampersand, which Qt would read as the mark of a shortcut letter.
inline const QString MenuFile = QStringLiteral("Файл");
inline const QString MenuLoad = QStringLiteral("Загрузить из файла");
inline const QString MenuSave = QStringLiteral("Сохранить в файл");
inline const QString MenuDefault = QStringLiteral("Параметры по умолчанию");
inline const QString MenuRecent = QStringLiteral("Последние файлы");
inline const QString MenuExit = QStringLiteral("Выход");
inline const QString MenuDevice = QStringLiteral("Прибор");
inline const QString MenuWrite = QStringLiteral("Записать в прибор");
inline const QString MenuRead = QStringLiteral("Прочитать из прибора");
inline const QString MenuHelp = QStringLiteral("Справка");
inline const QString MenuAbout = QStringLiteral("О программе");

inline const QString PortLabel = QStringLiteral("COM");
inline const QString PortHint = QStringLiteral("Выбор номера COM-порта, к которому подключен прибор");
inline const QString StartButton = QStringLiteral("Пуск");
inline const QString StartHint =
    QStringLiteral("Включение выбранного COM-порта (разрешение обмена с прибором)");
inline const QString StopButton = QStringLiteral("Стоп");
inline const QString StopHint =
    QStringLiteral("Выключение выбранного COM-порта (запрещение обмена с прибором)");
inline const QString SwitchViewButton = QStringLiteral("Переключить вид");
inline const QString HintsOffButton = QStringLiteral("Выключить подсказки");

// Quotes the caption of StartButton word for word; if that caption changes, this sentence has to
// follow.
inline const QString Notice = QStringLiteral(
    "Для связи с прибором выберите COM-порт, к которому подключен прибор, и \"кликните\" по кнопке \"Пуск\"");
// Three notes, one list item each. The first two are split into two quoted pieces that the
// compiler joins, so the space before the closing quote of a first piece is what keeps the words
// apart.
inline const QStringList NoticeRedNotes = {
    QStringLiteral("Программа работает только с приборами,  микроконтроллеры которых имеют маркировку "
                   "\"v5\" или более."),
    QStringLiteral("Программирование параметров СПИ возможно только для приборов,  микроконтроллеры "
                   "которых имеют маркировку \"v6\" или более."),
    QStringLiteral("Выпуск приборов с версиями \"v5\" и \"v6\" начат с третьего квартала 2006 г."),
};

// Undo steps that replace the whole image ("Параметры по умолчанию" is named as its command).
inline const QString StepRead = QStringLiteral("Чтение из прибора");
// The openInEditor handler in TForm1::wireBook passes this to recordStep as the name of the step
// that puts a stored image into the editor.
inline const QString StepFromJournal = QStringLiteral("Конфигурация из журнала объекта");

inline const QString PageKeys = QStringLiteral("Ввод электронных ключей");

// Accessible names of controls that have no caption of their own.
inline const QString PortListName = QStringLiteral("Номер COM-порта");
inline const QString PortDeviceName = QStringLiteral("Устройство выбранного COM-порта");
inline const QString OptionsViewName = QStringLiteral("Параметры");
inline const QString NoticeName = QStringLiteral("Указания по подключению");

// Reported when "options.bin" cannot be read or written.
inline const QString SettingsReadFailed = QStringLiteral("Ошибка чтения файла «%1»: %2");
// %1 is the file name and %2 the reason. Both go into a single arg call, so a percent sign
// followed by a digit inside the name or the reason is not taken for a marker.
inline const QString SettingsWriteFailed = QStringLiteral("Ошибка записи файла «%1»: %2");
// Worded without a capital or a full stop so that it can follow the colon as the %2 of
// SettingsReadFailed.
inline const QString SettingsTooShort = QStringLiteral("файл короче четырёх байтов");

// The about box.
inline const QString AboutCaption = QStringLiteral("О программе");
inline const QString AboutLine1 = QStringLiteral("Программа конфигурирования ");
inline const QString AboutProduct = QStringLiteral("ППКОП \"Зельвар-4\", \"Кромис исп.3.00\" (Тиверин)");
// The trailing space matters: the about box appends AboutVersion directly, giving "версия ПО:
// 2.02".
inline const QString AboutVersionLabel = QStringLiteral("версия ПО: ");
inline const QString AboutVersion = QStringLiteral("2.02");
inline const QString AboutSystems = QStringLiteral("Операционные системы: Windows 95, 98, XP, 2000");
// The about box joins these twelve items with line feeds into one text, so the leading spaces are
// the indentation of the two sub-items. The first item also serves as the accessible name of that
// text and has to stay first. The last two are one sentence broken by hand.
inline const QStringList AboutFunctions = {
    QStringLiteral("Утилита обеспечивает выполнение следующих функций:"),
    QStringLiteral("- формирование набора конфигурационных данных прибора в двух видах:"),
    QStringLiteral("   - в виде набора переключаемых опций (снабженных всплывающими комментариями);"),
    QStringLiteral("   - в виде набора перемычек (как при автономном программировании прибора);   "),
    QStringLiteral("- запись данных в прибор;"),
    QStringLiteral("- чтение запрограммированных данных из прибора;"),
    QStringLiteral("- сохранение данных в файл;"),
    QStringLiteral("- загрузку данных из ранее записанного файла; "),
    QStringLiteral("- загрузку заводских установок прибора;"),
    QStringLiteral("- ввод и стирание электронных ключей пользователей;"),
    QStringLiteral("- сохранение в текстовом файле списка введенных электронных ключей и фамилий "),
    QStringLiteral("пользователей."),
};
inline const QString AboutOk = QStringLiteral("OK");

// A fixed name for the status line's label; what it currently shows goes into the accessible
// description, which showSiteIndicator renews together with the text.
inline const QString SiteIndicatorName = QStringLiteral("Текущий объект");
// Why a write is journalled as refused.
inline const QString WriteRefusedByPanel = QStringLiteral("прибор сообщил другую конфигурацию");

} // namespace ppkop::texts
