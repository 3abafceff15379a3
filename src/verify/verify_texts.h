#pragma once

#include <QString>

// Texts of the check of sites' panels against their records, exactly as the installer sees them.
namespace ppkop::texts {

// A site's result, in a word or two.
inline const QString VerifyMatches = QStringLiteral("совпадает");
inline const QString VerifyDiffers = QStringLiteral("отличается");
inline const QString VerifyUnreachable = QStringLiteral("нет связи");
inline const QString VerifyNoAddress = QStringLiteral("нет адреса");
inline const QString VerifyNothingToCompare = QStringLiteral("не с чем сравнить");
inline const QString VerifySkipped = QStringLiteral("пропущен");

// Where the expectation came from.
inline const QString VerifyFromInstalled = QStringLiteral("с конфигурацией «как установлено»");
inline const QString VerifyFromLastPanelImage = QStringLiteral("с последней записанной конфигурацией прибора");
inline const QString VerifyFromNothing = QStringLiteral("ни с чем: у объекта нет записанной конфигурации");

// Why a panel counts as out of reach once its line is up. %1 seconds.
inline const QString VerifyPanelSilent = QStringLiteral("прибор молчит: за %1 с ни одного байта");
inline const QString VerifyNoDataFrame = QStringLiteral("за %1 с не пришло ни одного кадра данных прибора");
// An address that is neither a network address nor a COM number. %1 the address.
inline const QString VerifyBadAddress =
    QStringLiteral("адрес прибора «%1» не годится: нужен сетевой адрес (tcp://, rfc2217://) или номер COM-порта");
// %1 the port (COM3, or a network address).
inline const QString VerifyPortBusy = QStringLiteral("порт %1 занят связью этой программы");

} // namespace ppkop::texts

namespace ppkop::texts {

// A check's journal entry: its subject (%1 the verdict, %2 where the expectation came from, %3 the
// run's id) and the reason of a site that was not reached for want of an address.
inline const QString VerifySubject = QStringLiteral("%1; сравнение %2; проверка %3");
inline const QString VerifyNoAddressReason = QStringLiteral("в карточке объекта нет адреса прибора");

} // namespace ppkop::texts
