#pragma once

#include <QString>

// Texts of ppkop-cli site verify, exactly as the installer sees them.
namespace ppkop::cli::texts {

inline const QString VerifyNoSites = QStringLiteral("назовите объекты или дайте --all");
inline const QString VerifyAllAndNames =
    QStringLiteral("--all проверяет все объекты: названия с ним не даются");
// %1 the value given.
inline const QString VerifyBadJobs = QStringLiteral("--jobs: нужно число от 1 до %1, дано «%2»");
inline const QString VerifyBadTimeout =
    QStringLiteral("--timeout: нужно число секунд от 1 до 3600, дано «%1»");

// A site's line: %1 the site, %2 the result; then, for a comparison, where the expectation came from.
inline const QString VerifyLine = QStringLiteral("%1: %2");
inline const QString VerifyCompared = QStringLiteral("%1: %2 (сравнение %3)");
// The panel's image when there was nothing to compare it with. %1 its hex digits.
inline const QString VerifyPanelHolds = QStringLiteral("    прибор передал: %1");
// The summary. %1 checked, %2 chosen, %3…%7 the counts, %8 the run's id, %9 seconds.
inline const QString VerifySummary =
    QStringLiteral("Проверено объектов: %1 из %2; совпадает %3, отличается %4, нет связи %5, нет адреса %6, "
                   "не с чем сравнить %7. Проверка %8, %9 с.");
inline const QString VerifyInterrupted = QStringLiteral("Проверка прервана: остальные объекты не проверены.");
// The progress line on a terminal. %1 done, %2 chosen, %3 differing, %4 unreachable, %5 time left.
inline const QString VerifyProgress =
    QStringLiteral("Проверка: %1 из %2, отличается %3, нет связи %4, осталось %5");
inline const QString VerifyTimeLeft = QStringLiteral("≈%1 с");
inline const QString VerifyTimeUnknown = QStringLiteral("—");

} // namespace ppkop::cli::texts
