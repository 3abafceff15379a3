#pragma once

#include "keys/user_numbers.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

// The installer's own record of the keys enrolled or erased through this program during the run, and
// the 49-line user list built from it. The panel never reports which keys it holds.
namespace ppkop {

// One line per key position: the master key, then the arming and disarming keys of users 1 to 24.
// Line i is key position i as the panel numbers it for key commands.
inline constexpr int KeySlotCount = 2 * (UserCount - 1) + 1; // 49

// Rights of the user selector's second control: which of a user's keys an operation concerns.
inline constexpr int RightsArm = 0;    // the arming key
inline constexpr int RightsDisarm = 1; // the disarming key
inline constexpr int RightsBoth = 2;   // both, one after the other

struct UserEntry {
    std::uint8_t ArmKey = 0;    // arming key enrolled; in entry 0, the master key
    std::uint8_t DisarmKey = 0; // disarming key enrolled; never set in entry 0
    QString ArmName;            // empty whenever ArmKey is 0
    QString DisarmName;         // empty whenever DisarmKey is 0

    bool operator==(const UserEntry&) const = default;
};

// Indexed by user number, 0 (the master) to 24.
using UserTable = std::array<UserEntry, UserCount>;

void clearUserTable(UserTable& users);

// The 49 lines of the user list, in key-position order. Every line has the user's 13-character item,
// a 15-character middle ending in "-> " and then the recorded text, or "-" for a key not enrolled.
QStringList userListLines(const UserTable& users);

// A user's text or the list's header as one line: each line break (CR LF counting as one, and VT, FF,
// NEL, U+2028, U+2029 as well as CR and LF) becomes a space. A break kept in such a text would split its
// line of the exported file and shift every line after it.
QString oneLine(const QString& text);

// What the user-data field shows for a user and rights (rights are ignored for the master): the text
// recorded with the key concerned, both texts joined by " / " when rights 2 finds two different ones,
// or nothing.
QString userDataText(const UserTable& users, int user, int rights);

// The list line that shows a user with given rights: line 0 for the master, the arming line for rights
// 0 and 2, the disarming line for rights 1.
int userListLine(int user, int rights);

// What clicking a list line selects. Rights are empty for the master's line (the selector keeps its
// value); otherwise 2 when the user's two keys are enrolled with equal texts, else the key of the line.
struct UserSelection {
    int user = 0;
    std::optional<int> rights;

    bool operator==(const UserSelection&) const = default;
};
UserSelection userSelectionForLine(const UserTable& users, int line);

} // namespace ppkop
