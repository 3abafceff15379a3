#pragma once

// The options view decoded from the image, and the jumper edits the option controls make.
// Plain rules: the pages' widgets only apply them, and a command-line tool can print them.

#include "config/image.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ppkop {

// Entry 8b+k is Jb.k: 1 when bit k of image byte b is 0 (its jumper is installed).
using JumperFlagArray = std::array<std::uint8_t, ImageSize * 8>;

constexpr int jumperFlag(const JumperFlagArray& flags, int byte, int bit) {
    return flags[static_cast<std::size_t>(8 * byte + bit)];
}

// Loops ШС1..ШС4 are numbered 1 to 4 and live in image bytes 2 to 5.
constexpr int loopByte(int loop) {
    return loop + 1;
}

// A loop is a fire loop when the jumper of bit 0 of its byte is installed. A panic loop is not one.
bool isFireLoop(const JumperFlagArray& flags, int loop);

// The item of the loop's "Тип" group: loops 1 and 4 have three types, loops 2 and 3 four.
int loopTypeItem(const JumperFlagArray& flags, int loop);

// "Управление": 0 button, 1 external key, 2 electronic keys, 3 keys and button.
int controlMode(const JumperFlagArray& flags);

// Whether output ПЦН1 carries at least one loop and only fire loops: then its state is edited as the
// normal state of a fire output (RadioGroup3); otherwise as its disarmed state (RadioGroup4).
bool pcn1CarriesOnlyFireLoops(const JumperFlagArray& flags);

// The transmission-system variant of byte 6: 0 direct or ОРБИС-3, 1 ОРБИС-20, 2 КАЛИПС-3, 3 ОРБИС-6.
int transmissionVariant(const JumperFlagArray& flags);

// What a page refresh does to one control. An empty member is left as the control had it.
// `value` is a radio group's or a drop-down list's item, or a check box's mark (1 marked).
struct ControlView {
    std::string_view name; // the control's object name
    std::optional<int> value;
    std::optional<bool> visible;
    std::optional<bool> enabled;
    bool loopSet = false; // one of the boxes of the loop set, set while LoopSetGuard is raised
};

// Every control a page refresh sets, in the order it sets them; the same controls in the same order
// whatever the flags, so that a refresh interrupted by a nested one can go on from the new flags.
using PageView = std::vector<ControlView>;
PageView generalPageView(const JumperFlagArray& flags);
PageView transmissionPageView(const JumperFlagArray& flags);
PageView loopsPageView(const JumperFlagArray& flags);

const ControlView* findControl(const PageView& view, std::string_view name);

// Characters that one option writes into one jumper field (0 to 13 for Edit1 to Edit14).
struct FieldEdit {
    int field = -1;
    std::array<char, 4> chars{}; // position p+1 gets chars[p]; 0 leaves it as it is
    bool wholeText = false;      // the field becomes exactly these four characters
};
using OptionEdit = std::vector<FieldEdit>;

// The edit made by choosing `value` (an item, or a mark as 0/1) in the named control of pages 0 to 2.
// The check boxes of the loop set write the whole set: `value` is then the four marks, loop 1 in bit 0.
// Empty for a control that edits nothing (an unknown name, or no item selected).
OptionEdit optionEdit(std::string_view control, int value);

// Writes the edit's characters into a field's text. A position beyond the end of the text is not
// written and the text keeps its length.
QString applyFieldEdit(const QString& text, const FieldEdit& edit);

// Whether every position the edit writes lies within the text.
bool fieldEditFits(const QString& text, const FieldEdit& edit);

} // namespace ppkop
