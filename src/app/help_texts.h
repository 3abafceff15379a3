#pragma once

#include <QString>

// The help window's texts, exactly as the installer sees them.
namespace ppkop::texts {

inline const QString MenuGuide = QStringLiteral("Руководство пользователя");
inline const QString GuideTitle = QStringLiteral("Руководство пользователя");
inline const QString GuideBack = QStringLiteral("Назад");
inline const QString GuideForward = QStringLiteral("Вперёд");
inline const QString GuideContents = QStringLiteral("Содержание");
inline const QString GuideSearchPlaceholder = QStringLiteral("Поиск в руководстве");
inline const QString GuideFoundIn = QStringLiteral("Найдено в разделах:");
inline const QString GuideNotFound = QStringLiteral("Не найдено: «%1»");
// No guide where the program looks for it: %1 is the folders it looked in, one a line.
inline const QString GuideMissing =
    QStringLiteral("Руководство пользователя не найдено. Программа искала его в папках:\n%1\n"
                   "Руководство устанавливается вместе с пакетом ppkop-config.");

} // namespace ppkop::texts
