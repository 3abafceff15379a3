#pragma once

#include <QString>

namespace ppkop {

inline constexpr int UserCount = 25; // user 0 is the master

// The user selector's item for user `number` (0 to 24): always 13 characters, so that the lines of
// the user list built from it line up.
QString userItemText(int number);

} // namespace ppkop
