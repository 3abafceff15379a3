/*
 * Builds the 13-character label; padding keeps every branch that wide, so user 9 gives " 9 (группа
 * 1)" with a right-aligned number.
 */
#include "keys/user_numbers.h"

namespace ppkop {

QString userItemText(int number) {
    if (number == 0) {
        return QStringLiteral("\"Мастер\"     ");
    }
    if (number <= 8) {
        return QStringLiteral(" %1 (общий)   ").arg(number);
    }
    const QString group = number <= 16 ? QStringLiteral("(группа 1)") : QStringLiteral("(группа 2)");
    return QStringLiteral("%1 ").arg(number, 2) + group;
}

} // namespace ppkop
