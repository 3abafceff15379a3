#pragma once

#include <QString>
#include <QStringList>

// Texts of the key page, exactly as the installer sees them.
namespace ppkop::texts {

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

} // namespace ppkop::texts
