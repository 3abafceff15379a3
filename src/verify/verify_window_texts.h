#pragma once

#include <QString>
#include <QStringList>

// Texts of the window that checks the sites' panels, exactly as the installer sees them.
namespace ppkop::texts {

inline const QString VerifyWindowTitle = QStringLiteral("Проверка объектов");
// The book's sites, above; the results, below.
inline const QString VerifySitesCaption = QStringLiteral("Объекты книги и адреса их приборов:");
inline const QStringList VerifySiteColumns = {QStringLiteral("Объект"), QStringLiteral("Адрес прибора"),
                                              QStringLiteral("Сравнивается с")};
inline const QString VerifyResultsCaption = QStringLiteral("Результаты (двойной щелчок — запись в журнале объекта):");
inline const QStringList VerifyResultColumns = {QStringLiteral("Объект"), QStringLiteral("Результат"),
                                                QStringLiteral("Различия"), QStringLiteral("Время")};
// What the site's panel would be compared with, in the list of sites.
inline const QString VerifyWithInstalled = QStringLiteral("«как установлено»");
inline const QString VerifyWithLastPanelImage = QStringLiteral("последней записанной с прибора");
inline const QString VerifyWithNothing = QStringLiteral("ни с чем");
// The button names what it checks: the sites selected in the list, or, with none selected, all.
inline const QString VerifyCheckSelected = QStringLiteral("Проверить выбранные (%1)");
inline const QString VerifyCheckAll = QStringLiteral("Проверить все (%1)");
inline const QString VerifyCancel = QStringLiteral("Отменить");
inline const QString VerifyClose = QStringLiteral("Закрыть");
// The line under the results. %1 done, %2 of, %3 differing, %4 out of reach.
inline const QString VerifyProgressLine =
    QStringLiteral("Проверено %1 из %2; отличается: %3; нет связи: %4");
inline const QString VerifyCancelledLine = QStringLiteral("Проверка отменена: проверено %1 из %2.");
// %1 seconds with one decimal.
inline const QString VerifySeconds = QStringLiteral("%1 с");
// The differing options in the result's row: "Страница: параметр: было → стало", separated by "; ".
inline const QString VerifyChangeItem = QStringLiteral("%1: %2: %3 → %4");
inline const QString VerifyBookUnreadable = QStringLiteral("Не удалось прочитать книгу объектов: %1");

} // namespace ppkop::texts
