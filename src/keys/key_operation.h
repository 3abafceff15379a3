#pragma once

#include "keys/user_table.h"

#include <QString>
#include <cstdint>

// Enrolment and erasure of keys as the panel's key reader carries them out. The state is the
// key-operation byte KeyOp of the main window: the link sends KeyOp + 1 to the panel in every data
// answer, and the panel's key status byte confirms each step. Nothing here waits: the main window sets
// the first command and the tick that brings a confirmation moves the operation on.
namespace ppkop {

inline constexpr std::uint8_t KeyOpNone = 0;     // no key operation since the last configuration write
inline constexpr std::uint8_t KeyOpEnded = 1;    // the last operation ended, by success or cancellation
inline constexpr std::uint8_t KeyOpEnrol = 0x80; // + key position
inline constexpr std::uint8_t KeyOpErase = 0x40; // + key position
inline constexpr std::uint8_t KeyPositionBits = 0x3F;

enum class KeyOpKind { Enrol, Erase };

// True while KeyOp names a command that waits for the panel.
constexpr bool keyOperationRunning(std::uint8_t keyOp) {
    return (keyOp & (KeyOpEnrol | KeyOpErase)) != 0;
}

// The rights an operation records: the master has a single key and no rights.
constexpr int keyOperationRights(int user, int rights) {
    return user == 0 ? RightsArm : rights;
}

// The first command for a user (0 to 24) and rights (0 to 2): the key of the line that shows them.
// With rights 2 that is the arming key; the disarming key follows once the panel has confirmed it.
std::uint8_t firstKeyCommand(KeyOpKind kind, int user, int rights);

enum class KeyStepResult {
    Ignored,   // no operation runs, or the status byte confirms something else: keep waiting
    SecondKey, // the arming key of a two-key operation is done: KeyOp now names the disarming key
    Done,      // the operation has succeeded: KeyOp is KeyOpEnded
};

struct KeyStep {
    KeyStepResult result = KeyStepResult::Ignored;
    std::uint8_t keyOp = KeyOpNone; // the new KeyOp
    KeyOpKind kind = KeyOpKind::Enrol;
};

// One key status byte from an accepted data frame, for the operation in `keyOp` started with
// `keyOpRights`. A step is confirmed only by a status with the position bits of the command just sent
// and the panel's mark of that kind of command: 01 in the top bits for an enrolment, 11 for an erasure.
KeyStep keyStatusStep(std::uint8_t keyOp, int keyOpRights, std::uint8_t status);

// Records a successful operation in the table: the keys of `user` that `rights` concern are marked
// enrolled with `name`, or cleared with their texts.
void recordKeyOperation(UserTable& users, KeyOpKind kind, int user, int rights, const QString& name);

} // namespace ppkop
