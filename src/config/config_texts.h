#pragma once

#include <QString>
#include <QStringList>

// Texts of the configuration views, exactly as the installer sees them.
namespace ppkop::texts {

inline const QString DataError = QStringLiteral("Ошибка в данных");

// Group labels of the jumper view, one per image byte.
inline const QStringList JumperGroups = {
    QStringLiteral("Общие параметры"), QStringLiteral("Доп параметры"), QStringLiteral("ШС1"),
    QStringLiteral("ШС2"),             QStringLiteral("ШС3"),           QStringLiteral("ШС4"),
    QStringLiteral("Параметры СПИ"),
};
inline const QStringList JumperExplanation = {
    QStringLiteral("Каждое поле ввода  представляет набор установленных перемычек  П1-П4"),
    QStringLiteral("при автономном программировании прибора в соответствие с руководством по "),
    QStringLiteral("эксплуатации. Установленной перемычке соответствует \"1\", снятой - \"0\"."),
    QStringLiteral("Верхнее поле в каждой группе соответствует снятой перемычке П5, "),
    QStringLiteral("нижнее - установленной."),
};
// Accessible names of the jumper fields: the group label, then the row.
inline const QString UpperFieldName = QStringLiteral("%1, верхнее поле (П5 снята)");
inline const QString LowerFieldName = QStringLiteral("%1, нижнее поле (П5 установлена)");

} // namespace ppkop::texts
