/*
 * Turns a chosen user and rights into a command byte, advances it on matching panel statuses, then
 * records the outcome in the user table. The functions keep no state: the caller stores each
 * returned KeyOp and passes it back with the next status.
 */
#include "keys/key_operation.h"

#include "link/link_tick.h"

namespace ppkop {

namespace {

constexpr std::uint8_t StatusKindBits = 0xC0;
constexpr std::uint8_t StatusEnrolled = 0x40;
constexpr std::uint8_t StatusErased = 0xC0;

} // namespace

std::uint8_t firstKeyCommand(KeyOpKind kind, int user, int rights) {
    const int slot = userListLine(user, keyOperationRights(user, rights));
    return static_cast<std::uint8_t>((kind == KeyOpKind::Enrol ? KeyOpEnrol : KeyOpErase) + slot);
}

KeyStep keyStatusStep(std::uint8_t keyOp, int keyOpRights, std::uint8_t status) {
    KeyStep step;
    // Copied before any return because the caller stores it even for Ignored; the default
    // KeyOpNone would drop a running operation.
    step.keyOp = keyOp;
    if (!keyOperationRunning(keyOp)) {
        return step;
    }
    step.kind = (keyOp & KeyOpEnrol) ? KeyOpKind::Enrol : KeyOpKind::Erase;
    // The panel answers the byte it was sent, which is KeyOp + 1: the position counts from 1 there.
    const std::uint8_t sent = keyOperationByte(keyOp);
    const std::uint8_t mark = step.kind == KeyOpKind::Enrol ? StatusEnrolled : StatusErased;
    // For KeyOp 0x81 the byte sent is 0x82, so only status 0x42 confirms. A repeated 0x42 after
    // the move to 0x82 no longer matches position 3.
    if (((status ^ sent) & KeyPositionBits) != 0 || (status & StatusKindBits) != mark) {
        return step;
    }
    const int slot = keyOp & KeyPositionBits;
    // Odd slots hold the arming key, with its disarming key next; an even slot ends the pair.
    if (keyOpRights == RightsBoth && slot % 2 == 1) {
        step.result = KeyStepResult::SecondKey;
        step.keyOp = static_cast<std::uint8_t>(keyOp + 1);
        return step;
    }
    step.result = KeyStepResult::Done;
    step.keyOp = KeyOpEnded;
    return step;
}

void recordKeyOperation(UserTable& users, KeyOpKind kind, int user, int rights, const QString& name) {
    UserEntry& e = users.at(static_cast<std::size_t>(user));
    const bool enrol = kind == KeyOpKind::Enrol;
    // User 0 changes only the arming fields, whatever rights were passed.
    const int r = keyOperationRights(user, rights);
    if (r == RightsArm || r == RightsBoth) {
        e.ArmKey = enrol ? 1 : 0;
        e.ArmName = enrol ? name : QString();
    }
    if (r == RightsDisarm || r == RightsBoth) {
        e.DisarmKey = enrol ? 1 : 0;
        e.DisarmName = enrol ? name : QString();
    }
}

} // namespace ppkop
