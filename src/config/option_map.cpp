/*
 * Translates between the jumper flags and the controls of the option pages, in both directions and
 * without touching a widget. The page view functions decode the flags into an ordered list of
 * control states, and optionEdit turns a chosen item or mark back into jumper characters for the
 * text fields. applyFieldEdit and fieldEditFits then work on the text of one field. The two
 * directions must stay exact inverses, because after an edit the fields are parsed and the pages
 * are redrawn from the result. Nothing here keeps state between calls.
 */
#include "config/option_map.h"

namespace ppkop {

namespace {

// The options that show and write exactly one jumper: the item (or the mark) is the jumper flag.
struct BitOption {
    std::string_view control;
    int byte;
    int bit;
};

// Two names with the same byte and bit are two readings of one jumper. The page views give a value
// to at most one of such a pair, so the unused control is not set and its handler does not run.
constexpr std::array BitOptions = {
    // Page 0. RadioGroup3 and RadioGroup4 are two meanings of the same jumper.
    BitOption{"RadioGroup3", 0, 4},
    BitOption{"RadioGroup4", 0, 4},
    BitOption{"RadioGroup5", 0, 5},
    BitOption{"RadioGroup6", 0, 6},
    BitOption{"RadioGroup7", 0, 7},
    BitOption{"RadioGroup8", 1, 0},
    BitOption{"RadioGroup9", 1, 1},
    BitOption{"RadioGroup10", 1, 2},
    BitOption{"RadioGroup11", 1, 3},
    // ШС1.
    BitOption{"RadioGroup13", 2, 1},
    BitOption{"RadioGroup14", 2, 2},
    BitOption{"RadioGroup15", 2, 2},
    BitOption{"RadioGroup16", 2, 3},
    BitOption{"CheckBox9", 2, 4},
    BitOption{"CheckBox10", 2, 5},
    BitOption{"CheckBox11", 2, 6},
    // ШС2.
    BitOption{"RadioGroup18", 3, 2},
    BitOption{"RadioGroup20", 3, 3},
    BitOption{"CheckBox12", 3, 4},
    BitOption{"CheckBox13", 3, 5},
    BitOption{"CheckBox14", 3, 6},
    BitOption{"CheckBox15", 3, 6},
    // ШС3.
    BitOption{"RadioGroup22", 4, 2},
    BitOption{"RadioGroup23", 4, 2},
    BitOption{"RadioGroup24", 4, 3},
    BitOption{"CheckBox18", 4, 4},
    BitOption{"CheckBox19", 4, 5},
    BitOption{"CheckBox16", 4, 6},
    BitOption{"CheckBox17", 4, 6},
    // ШС4.
    BitOption{"RadioGroup26", 5, 2},
    BitOption{"RadioGroup28", 5, 3},
    BitOption{"CheckBox20", 5, 4},
    BitOption{"CheckBox21", 5, 5},
    BitOption{"CheckBox22", 5, 6},
    BitOption{"CheckBox23", 5, 6},
};

// The pointer refers to the static table and stays valid. Null means the control has no single
// jumper of its own, which optionEdit uses to go on to the options that write several.
const BitOption* findBitOption(std::string_view control) {
    for (const BitOption& o : BitOptions) {
        if (o.control == control) {
            return &o;
        }
    }
    return nullptr;
}

// The name must be listed in BitOptions, as the lookup result is used without a check.
int flagOf(const JumperFlagArray& flags, std::string_view control) {
    const BitOption* o = findBitOption(control);
    return jumperFlag(flags, o->byte, o->bit);
}

// The field and character position (0 to 3) that hold a bit.
constexpr int fieldOf(int byte, int bit) {
    return 2 * byte + bit / 4;
}
constexpr int positionOf(int bit) {
    return bit % 4;
}

constexpr char digit(int v) {
    return static_cast<char>('0' + v);
}

// Visibility and enabling stay unset, so applyPageView leaves both as they are on the widget.
ControlView valueOf(std::string_view name, int value) {
    return ControlView{name, value, {}, {}, false};
}

ControlView bitValue(const JumperFlagArray& flags, std::string_view name) {
    return valueOf(name, flagOf(flags, name));
}

// Loops 2 and 3: panic loops keep the "Блокировка на вход/выход" box visible but frozen; fire loops show
// "Перепроверка пожарного" in its place. Both boxes show the same jumper.
void addLockOrRecheck(PageView& view, const JumperFlagArray& flags, int loop, std::string_view recheck,
                      std::string_view lock) {
    // Both branches push the same two names in the same order. applyPageView may recompute the
    // view halfway and carry on at the same index, so the length and order of a page must not
    // depend on the flags.
    const int type = loopTypeItem(flags, loop);
    const int mark = jumperFlag(flags, loopByte(loop), 6);
    if (type >= 2) {
        view.push_back({recheck, mark, true, {}, false});
        view.push_back({lock, {}, false, {}, false});
    } else {
        view.push_back({recheck, {}, false, {}, false});
        // Only type 0 gets a value and can be clicked. For type 1 the box is disabled and keeps
        // the mark it last showed.
        view.push_back({lock, type == 0 ? std::optional<int>(mark) : std::nullopt, true, type == 0, false});
    }
}

// "Состояние ПОЖАР" by two loops needs the partner loop to be a fire loop too; otherwise it shows fire
// by one loop whatever the jumper says.
ControlView fireByTwoLoops(const JumperFlagArray& flags, std::string_view name, int loop, int partner) {
    const bool fire = isFireLoop(flags, loop);
    // Item 0 is a real value, not a missing one: if the group showed 1, setting it to 0 is a
    // change and can run its handler.
    const int item = isFireLoop(flags, partner) ? flagOf(flags, name) : 0;
    return ControlView{name, fire ? std::optional<int>(item) : std::nullopt, fire, {}, false};
}

// Positions that are not listed keep the initial value of FieldEdit; applyFieldEdit writes only
// nonzero characters, so the digit '0' is written while a zero char means keep.
FieldEdit positions(int field, std::initializer_list<std::pair<int, char>> writes) {
    FieldEdit e;
    e.field = field;
    for (const auto& [position, c] : writes) {
        e.chars[static_cast<std::size_t>(position)] = c;
    }
    return e;
}

// The text must hold at least four characters, since all four are read without a length check.
FieldEdit wholeText(int field, std::string_view text) {
    FieldEdit e;
    e.field = field;
    e.wholeText = true;
    for (std::size_t p = 0; p < 4; ++p) {
        e.chars[p] = text[p];
    }
    return e;
}

// Zero-based field indexes that must agree with fieldOf: Edit4 is 3, which is byte 1, bits 4 to 7,
// and Edit14 is 13, which is byte 6, bits 4 to 7.
constexpr int Edit1 = 0;
constexpr int Edit4 = 3;
constexpr int Edit5 = 4;
constexpr int Edit7 = 6;
constexpr int Edit9 = 8;
constexpr int Edit11 = 10;
constexpr int Edit13 = 12;
constexpr int Edit14 = 13;

} // namespace

bool isFireLoop(const JumperFlagArray& flags, int loop) {
    return jumperFlag(flags, loopByte(loop), 0) == 1;
}

// Loops 1 and 4 have three types: jumper 0 open gives item 0 whatever jumper 1 holds, and jumpers
// 1,1 give item 2. Loops 2 and 3 use both jumpers for four types, so 1,0 gives item 2 and items 2
// and 3 are the fire types. optionEdit reverses both codings.
int loopTypeItem(const JumperFlagArray& flags, int loop) {
    const int byte = loopByte(loop);
    const int j0 = jumperFlag(flags, byte, 0);
    const int j1 = jumperFlag(flags, byte, 1);
    if (loop == 1 || loop == 4) {
        return j0 ? 1 + j1 : 0;
    }
    return 2 * j0 + j1;
}

int controlMode(const JumperFlagArray& flags) {
    return jumperFlag(flags, 0, 2) + 2 * jumperFlag(flags, 0, 3);
}

// One carried loop that is not a fire loop decides the answer at once. If no loop has jumper 4 set
// the result is false, so the general page then shows RadioGroup4 instead of RadioGroup3.
bool pcn1CarriesOnlyFireLoops(const JumperFlagArray& flags) {
    bool carriesAny = false;
    for (int loop = 1; loop <= 4; ++loop) {
        if (jumperFlag(flags, loopByte(loop), 4)) {
            if (!isFireLoop(flags, loop)) {
                return false;
            }
            carriesAny = true;
        }
    }
    return carriesAny;
}

int transmissionVariant(const JumperFlagArray& flags) {
    int byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // The byte holds the inverted flags: a set jumper gives a 0 bit. The value 0x01 below
        // therefore means jumper 0 is clear and jumpers 1 to 7 are set, the same pattern
        // optionEdit writes for item 0.
        byte |= (jumperFlag(flags, 6, bit) ? 0 : 1) << bit;
    }
    if (byte == 0x01) {
        return 0;
    }
    // This has to follow the test for 0x01, which also has jumper 0 clear and would otherwise be
    // taken for variant 2.
    if (jumperFlag(flags, 6, 0) == 0) {
        return 2;
    }
    if (jumperFlag(flags, 6, 1) == 1) {
        return 3;
    }
    return 1;
}

PageView generalPageView(const JumperFlagArray& flags) {
    PageView view;
    // RadioGroup1 and RadioGroup2 must stay at the front. Their handlers rely on RefreshGuard, and
    // a later group without a guard can start a nested refresh that clears it.
    view.push_back(valueOf("RadioGroup1", jumperFlag(flags, 0, 0) + 2 * jumperFlag(flags, 0, 1)));
    const int mode = controlMode(flags);
    view.push_back(valueOf("RadioGroup2", mode));

    const bool fireOutput = pcn1CarriesOnlyFireLoops(flags);
    const int pcn1 = jumperFlag(flags, 0, 4);
    // Exactly one of the two groups gets the value and is enabled; the other is disabled and keeps
    // its old item.
    view.push_back(
        {"RadioGroup3", fireOutput ? std::optional<int>(pcn1) : std::nullopt, {}, fireOutput, false});
    view.push_back(
        {"RadioGroup4", fireOutput ? std::nullopt : std::optional<int>(pcn1), {}, !fireOutput, false});

    for (std::string_view name : {"RadioGroup5", "RadioGroup6", "RadioGroup7", "RadioGroup8", "RadioGroup9",
                                  "RadioGroup10", "RadioGroup11"}) {
        view.push_back(bitValue(flags, name));
    }

    view.push_back({"GroupBox3", {}, mode == 3, {}, false});
    view.push_back({"Panel2", {}, mode == 2, {}, false});
    constexpr std::array<std::string_view, 8> loopSet = {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4",
                                                         "CheckBox5", "CheckBox6", "CheckBox7", "CheckBox8"};
    for (int i = 0; i < 8; ++i) {
        // Modes 0 and 1 show neither set, so none of the eight boxes is given a value. In mode 3,
        // i = 5 is CheckBox6, which stands for loop 2 and reads byte 1, bit 5.
        const bool shownSet = (i < 4 && mode == 2) || (i >= 4 && mode == 3);
        const int loop = i % 4 + 1;
        // The final true makes applyPageView raise LoopSetGuard while it marks the box, so the
        // handler does not write a set that is only partly updated.
        view.push_back({loopSet[static_cast<std::size_t>(i)],
                        shownSet ? std::optional<int>(jumperFlag(flags, 1, 3 + loop)) : std::nullopt,
                        {},
                        {},
                        true});
    }
    return view;
}

PageView transmissionPageView(const JumperFlagArray& flags) {
    const int variant = transmissionVariant(flags);
    PageView view;
    // Comes first so that it is set while RefreshGuard is still up; its handler would otherwise
    // write a preset over the decoded jumpers.
    view.push_back(valueOf("RadioGroup27", variant));
    view.push_back({"GroupBox12", {}, variant == 2, {}, false});
    view.push_back({"GroupBox13", {}, variant == 3, {}, false});
    auto j = [&flags](int bit) { return jumperFlag(flags, 6, bit); };
    const bool kalips = variant == 2;
    const bool orbis6 = variant == 3;
    // The lowest-numbered jumper is the highest bit: jumpers 1 to 3 holding 1,0,1 give item 5.
    // Item 7 here together with item 15 in ComboBox4 is the pattern transmissionVariant reads as
    // variant 0.
    view.push_back(
        {"ComboBox3", kalips ? std::optional<int>(4 * j(1) + 2 * j(2) + j(3)) : std::nullopt, {}, {}, false});
    view.push_back({"ComboBox4",
                    kalips ? std::optional<int>(8 * j(4) + 4 * j(5) + 2 * j(6) + j(7)) : std::nullopt,
                    {},
                    {},
                    false});
    view.push_back({"RadioGroup30", orbis6 ? std::optional<int>(j(4)) : std::nullopt, {}, {}, false});
    view.push_back(
        {"RadioGroup29", orbis6 ? std::optional<int>(2 * j(6) + j(7)) : std::nullopt, {}, {}, false});
    return view;
}

PageView loopsPageView(const JumperFlagArray& flags) {
    PageView view;

    // ШС1.
    const bool fire1 = isFireLoop(flags, 1);
    view.push_back(valueOf("RadioGroup12", loopTypeItem(flags, 1)));
    // In a fire loop jumper 1 belongs to the loop type, so the group still shows it but cannot be
    // changed there.
    view.push_back({"RadioGroup13", flagOf(flags, "RadioGroup13"), {}, !fire1, false});
    view.push_back({"RadioGroup14",
                    fire1 ? std::nullopt : std::optional<int>(flagOf(flags, "RadioGroup14")),
                    !fire1,
                    {},
                    false});
    // RadioGroup14 and RadioGroup15 share jumper 2, and the loop type decides which of them is
    // visible and set.
    view.push_back(fireByTwoLoops(flags, "RadioGroup15", 1, 2));
    view.push_back(bitValue(flags, "RadioGroup16"));
    view.push_back(bitValue(flags, "CheckBox9"));
    view.push_back(bitValue(flags, "CheckBox10"));
    view.push_back({"CheckBox11", flagOf(flags, "CheckBox11"), fire1, {}, false});

    // ШС2: a fire loop keeps its "Звук в тревоге" visible but frozen.
    view.push_back(valueOf("RadioGroup17", loopTypeItem(flags, 2)));
    view.push_back({"RadioGroup18", flagOf(flags, "RadioGroup18"), {}, !isFireLoop(flags, 2), false});
    view.push_back(bitValue(flags, "RadioGroup20"));
    view.push_back(bitValue(flags, "CheckBox12"));
    view.push_back(bitValue(flags, "CheckBox13"));
    addLockOrRecheck(view, flags, 2, "CheckBox14", "CheckBox15");

    // ШС3: a fire loop shows "Состояние ПОЖАР" in place of "Звук в тревоге".
    const bool fire3 = isFireLoop(flags, 3);
    view.push_back(valueOf("RadioGroup21", loopTypeItem(flags, 3)));
    view.push_back(fireByTwoLoops(flags, "RadioGroup22", 3, 4));
    view.push_back({"RadioGroup23",
                    fire3 ? std::nullopt : std::optional<int>(flagOf(flags, "RadioGroup23")),
                    !fire3,
                    {},
                    false});
    view.push_back(bitValue(flags, "RadioGroup24"));
    view.push_back(bitValue(flags, "CheckBox18"));
    view.push_back(bitValue(flags, "CheckBox19"));
    addLockOrRecheck(view, flags, 3, "CheckBox16", "CheckBox17");

    // ШС4: a fire loop hides its "Звук в тревоге".
    const bool fire4 = isFireLoop(flags, 4);
    view.push_back(valueOf("RadioGroup25", loopTypeItem(flags, 4)));
    // The value is set even while the group is hidden, so it already matches the jumper when the
    // loop stops being a fire loop.
    view.push_back({"RadioGroup26", flagOf(flags, "RadioGroup26"), !fire4, {}, false});
    view.push_back(bitValue(flags, "RadioGroup28"));
    view.push_back(bitValue(flags, "CheckBox20"));
    view.push_back(bitValue(flags, "CheckBox21"));
    const int mark4 = flagOf(flags, "CheckBox22");
    view.push_back({"CheckBox22", fire4 ? std::optional<int>(mark4) : std::nullopt, fire4, {}, false});
    view.push_back({"CheckBox23", fire4 ? std::nullopt : std::optional<int>(mark4), !fire4, {}, false});
    return view;
}

// The pointer refers into the view and is valid only while that view exists and is not changed.
// Null means the page has no such control.
const ControlView* findControl(const PageView& view, std::string_view name) {
    for (const ControlView& c : view) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

OptionEdit optionEdit(std::string_view control, int value) {
    // A group or list with nothing selected reports a negative index. The empty edit writes no
    // character, and the caller still parses the fields and redraws.
    if (value < 0) {
        return {};
    }
    if (const BitOption* o = findBitOption(control)) {
        if (value > 1) {
            return {};
        }
        return {positions(fieldOf(o->byte, o->bit), {{positionOf(o->bit), digit(value)}})};
    }
    if (control == "RadioGroup1") {
        // The low bit goes first, matching generalPageView: item 2 writes '0' and '1', which reads
        // back as 0 + 2 * 1.
        return {positions(Edit1, {{0, digit(value % 2)}, {1, digit(value / 2 % 2)}})};
    }
    if (control == "RadioGroup2") {
        return {positions(Edit1, {{2, digit(value % 2)}, {3, digit(value / 2 % 2)}})};
    }
    if (control == "CheckBox1" || control == "CheckBox5") {
        // Bit 0 of the value is the first box: boxes 1 and 3 marked give 5 and the text "1010".
        // Writing the whole field also restores one that had been shortened.
        const char text[4] = {digit(value & 1), digit(value >> 1 & 1), digit(value >> 2 & 1),
                              digit(value >> 3 & 1)};
        return {wholeText(Edit4, std::string_view(text, 4))};
    }
    if (control == "RadioGroup12" || control == "RadioGroup25") {
        const int field = control == "RadioGroup12" ? Edit5 : Edit11;
        if (value == 0) {
            // A guard loop: bit 1 is not part of the type and keeps what it held.
            return {positions(field, {{0, '0'}})};
        }
        // Item 2 writes '1' and (2 - 1) % 2 = 1, so loopTypeItem reads 1 + 1 = 2 again.
        return {positions(field, {{0, '1'}, {1, digit((value - 1) % 2)}})};
    }
    if (control == "RadioGroup17" || control == "RadioGroup21") {
        const int field = control == "RadioGroup17" ? Edit7 : Edit9;
        return {positions(field, {{0, digit(value > 1 ? 1 : 0)}, {1, digit(value % 2)}})};
    }
    if (control == "RadioGroup27") {
        // Items 0 and 2 replace both fields. Items 1 and 3 write only the leading characters of
        // Edit13 and keep the rest, so they need that field to be long enough, which fieldEditFits
        // checks.
        switch (value) {
        case 0:
            return {wholeText(Edit13, "0111"), wholeText(Edit14, "1111")};
        case 1:
            return {positions(Edit13, {{0, '1'}, {1, '0'}})};
        case 2:
            return {wholeText(Edit13, "0000"), wholeText(Edit14, "0000")};
        case 3:
            return {positions(Edit13, {{0, '1'}, {1, '1'}, {2, '0'}})};
        default:
            return {};
        }
    }
    if (control == "ComboBox3") {
        return {positions(Edit13,
                          {{1, digit(value >> 2 & 1)}, {2, digit(value >> 1 & 1)}, {3, digit(value & 1)}})};
    }
    if (control == "ComboBox4") {
        return {positions(Edit14, {{0, digit(value >> 3 & 1)},
                                   {1, digit(value >> 2 & 1)},
                                   {2, digit(value >> 1 & 1)},
                                   {3, digit(value & 1)}})};
    }
    if (control == "RadioGroup29") {
        return {positions(Edit14, {{2, digit(value >> 1 & 1)}, {3, digit(value & 1)}})};
    }
    if (control == "RadioGroup30") {
        return {positions(Edit14, {{0, value == 0 ? '0' : '1'}})};
    }
    return {};
}

// Without wholeText the length never changes: characters beyond the end of a short text are
// dropped. For example, '1' at position 1 turns "1010" into "1110" but leaves "1" as it is.
QString applyFieldEdit(const QString& text, const FieldEdit& edit) {
    if (edit.wholeText) {
        return QString::fromLatin1(edit.chars.data(), 4);
    }
    QString result = text;
    for (int p = 0; p < 4 && p < result.size(); ++p) {
        if (const char c = edit.chars[static_cast<std::size_t>(p)]) {
            result[p] = QLatin1Char(c);
        }
    }
    return result;
}

bool fieldEditFits(const QString& text, const FieldEdit& edit) {
    if (edit.wholeText) {
        return true;
    }
    // The highest position written decides. An edit ending at position 2 fits a text of three
    // characters, while one ending at position 3 does not; an edit that writes nothing fits even
    // an empty text.
    for (int p = 3; p >= 0; --p) {
        if (edit.chars[static_cast<std::size_t>(p)]) {
            return p < text.size();
        }
    }
    return true;
}

} // namespace ppkop
