/*
 * Turns the caller's record of enrolled keys into the user list and the user-data text, and
 * converts between a user with rights and a list line. It keeps no state of its own. The two line
 * conversions repeat by arithmetic the order in which the list is built, so the three must change
 * together.
 */
#include "keys/user_table.h"

#include "keys/keys_texts.h"

#include <algorithm>

namespace ppkop {

namespace {

// The flag decides, not the text: a key enrolled with an empty text shows nothing, not "-".
QString recorded(std::uint8_t flag, const QString& name) {
    return flag ? name : QStringLiteral("-");
}

bool bothWithEqualTexts(const UserEntry& e) {
    return e.ArmKey && e.DisarmKey && e.ArmName == e.DisarmName;
}

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString oneLine(const QString& text) {
    if (std::none_of(text.cbegin(), text.cend(), isLineBreak)) {
        return text;
    }
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "a\r\nb" becomes "a b": the CR is skipped and the LF gives the space.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue; // the LF that follows stands for the pair
        }
        line += isLineBreak(text[i]) ? QChar(u' ') : text[i];
    }
    return line;
}

void clearUserTable(UserTable& users) {
    users.fill(UserEntry{});
}

QStringList userListLines(const UserTable& users) {
    QStringList lines;
    lines.reserve(KeySlotCount);
    lines << userItemText(0) + texts::MasterLineMiddle + recorded(users[0].ArmKey, users[0].ArmName);
    for (int n = 1; n < UserCount; ++n) {
        const UserEntry& e = users[static_cast<std::size_t>(n)];
        lines << userItemText(n) + texts::ArmLineMiddle + recorded(e.ArmKey, e.ArmName);
        lines << userItemText(n) + texts::DisarmLineMiddle + recorded(e.DisarmKey, e.DisarmName);
    }
    return lines;
}

QString userDataText(const UserTable& users, int user, int rights) {
    // at() throws std::out_of_range for a user outside the table.
    const UserEntry& e = users.at(static_cast<std::size_t>(user));
    const QString arm = e.ArmKey ? e.ArmName : QString();
    const QString disarm = e.DisarmKey ? e.DisarmName : QString();
    if (user == 0 || rights == RightsArm) {
        return arm;
    }
    if (rights == RightsDisarm) {
        return disarm;
    }
    if (e.ArmKey && e.DisarmKey) {
        return e.ArmName == e.DisarmName ? e.ArmName : e.ArmName + texts::NamesJoint + e.DisarmName;
    }
    return e.ArmKey ? arm : disarm;
}

int userListLine(int user, int rights) {
    if (user == 0) {
        return 0;
    }
    return rights == RightsDisarm ? 2 * user : 2 * user - 1;
}

UserSelection userSelectionForLine(const UserTable& users, int line) {
    if (line <= 0) {
        return {0, std::nullopt};
    }
    const int user = (line - 1) / 2 + 1;
    if (bothWithEqualTexts(users.at(static_cast<std::size_t>(user)))) {
        return {user, RightsBoth};
    }
    return {user, line % 2 == 1 ? RightsArm : RightsDisarm};
}

} // namespace ppkop
