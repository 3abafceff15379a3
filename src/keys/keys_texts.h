#pragma once

#include <QString>
#include <QStringList>

// Texts of the key page, exactly as the installer sees them.
namespace ppkop::texts {

// The user selector's accessible name.
inline const QString UserListSelectorName = QStringLiteral("Номер пользователя");

inline const QString UserNumberLabel = QStringLiteral("Номер пользователя: ");
inline const QString RightsCaption = QStringLiteral("Права пользователя");
inline const QStringList RightsItems = {QStringLiteral("Постановка на охрану"),
                                        QStringLiteral("Снятие с охраны"),
                                        QStringLiteral("Постановка и снятие")};
inline const QString UserDataLabel = QStringLiteral("Данные пользователя:");
inline const QString EnrolButton = QStringLiteral("Ввести ключ");
inline const QString EraseButton = QStringLiteral("Стереть ключ");
inline const QString PresentKey = QStringLiteral("Поднесите ключ к считывателю");
inline const QString CancelKeyOp = QStringLiteral("Отменить");
inline const QString KeyEnrolled = QStringLiteral("Ключ введен");
inline const QString KeyResultOk = QStringLiteral("ОК");
inline const QString KeyErased = QStringLiteral("Ключ стерт");
inline const QString Erasing = QStringLiteral("Идет стирание ключа");
inline const QString EraseQuestion = QStringLiteral("Вы действительно хотите стереть ключ?");
inline const QString EraseQuestionCaption = QStringLiteral("Подтверждение");

// The user list: each line is a user's 13-character item, one of these 15-character middles and the
// recorded text, so that the arrows stand in one column.
inline const QString UserListLabel = QStringLiteral("Список пользователей");
inline const QString MasterLineMiddle = QStringLiteral("            -> ");
inline const QString ArmLineMiddle = QStringLiteral(" Постановка -> ");
inline const QString DisarmLineMiddle = QStringLiteral(" Снятие     -> ");
inline const QString NamesJoint = QStringLiteral(" / ");
inline const QString ClearUsersButton = QStringLiteral("Очистить список пользователей");

// The user list export.
inline const QString ExportHeaderLabel = QStringLiteral("Заголовок");
inline const QString ExportButton = QStringLiteral("Вывести список пользователей в файл");
inline const QString ExportDialogTitle = QStringLiteral("Укажите файл для вывода списка пользователей");
inline const QString UserListExtension = QStringLiteral("txt");
// An export without the Windows-1251 converter (a Qt built without it): nothing is written.
inline const QString ExportConverterMissing = QStringLiteral(
    "Список пользователей не выведен в файл: в системе нет преобразователя текста в кодировку Windows-1251.");
// An export with characters that Windows-1251 lacks (%1 names them): OK writes them as "?", Cancel
// writes nothing.
inline const QString ExportLossyQuestion = QStringLiteral(
    "В кодировке файла (Windows-1251) нет символов: %1.\rВ файле они будут заменены знаком «?». "
    "Вывести список пользователей в файл?");
inline const QString ExportLossyCaption = QStringLiteral("Подтверждение");
// The export dialog's filters (the first description ends in a space). "All files" is "*", not "*.*",
// which would skip names without a dot.
inline QStringList userListNameFilters() {
    return {QStringLiteral("Текстовые файлы  (*.txt)"), QStringLiteral("Все файлы (*)")};
}

// Accessible names of controls with no caption of their own.
inline const QString UserListName = QStringLiteral("Список пользователей");
inline const QString KeyOperationName = QStringLiteral("Операция с ключом");
inline const QString KeyResultName = QStringLiteral("Результат операции с ключом");

} // namespace ppkop::texts
