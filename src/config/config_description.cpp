/*
 * Turns an image into the lines of text an installer would read on the option pages, and compares
 * two such descriptions. A fixed table lists the controls with their captions and items; the image
 * is expanded to flags, the flags to page views, and each table row is then looked up in the view
 * of its page. The table's order is the order of the lines, and both the factory check and the
 * comparison pair lines by index, relying on that shared order.
 */
#include "config/config_description.h"

#include "config/config_texts.h"

namespace ppkop {

namespace {

// One control of the option pages as the installer reads it. `items` empty: a check box. `boxes` are
// the containers between the control and its page whose visibility the refresh sets.
struct OptionText {
    int page;
    // Must be spelled as the page views name the control, since describeOption finds it by this
    // name and asserts that it exists.
    std::string_view control;
    QString group;
    QString caption;
    QStringList items;
    std::vector<std::string_view> boxes;
};

// Items for lists that show bare numbers: numbers(8) gives "0" to "7", so each item's text equals
// its index.
QStringList numbers(int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) {
        out << QString::number(i);
    }
    return out;
}

// The controls in the pages' reading order: down the left column, then the right one; loop by loop.
const std::vector<OptionText>& optionTexts() {
    static const std::vector<OptionText> table = [] {
        using namespace texts;
        // Rows are filled by position: page, control, group, caption, items, boxes. An empty group
        // means that the caption stands alone, without a box title before it.
        std::vector<OptionText> t = {
            {GeneralPage, "RadioGroup1", {}, EntryDelayCaption, EntryDelayItems, {}},
            {GeneralPage, "RadioGroup2", {}, ControlCaption, ControlItems, {}},
            {GeneralPage, "RadioGroup3", {}, Pcn1FireCaption, Pcn1FireItems, {}},
            {GeneralPage, "RadioGroup4", {}, Pcn1DisarmedCaption, AlarmNormalItems, {}},
            {GeneralPage, "RadioGroup5", {}, Pcn2DisarmedCaption, AlarmNormalItems, {}},
            {GeneralPage, "RadioGroup6", {}, RestoreCaption, RestoreItems, {}},
            {GeneralPage, "RadioGroup7", {}, IndicatorsCaption, IndicatorsItems, {}},
            {GeneralPage, "RadioGroup8", {}, SounderDelayCaption, SounderDelayItems, {}},
            {GeneralPage, "RadioGroup9", {}, SounderArmingCaption, NoYesItems, {}},
            {GeneralPage, "RadioGroup10", {}, Pcn1ModeCaption, Pcn1ModeItems, {}},
            {GeneralPage, "RadioGroup11", {}, EntryOutputsCaption, AlarmNormalItems, {}},
        };
        constexpr std::array<std::string_view, 8> loopSet = {"CheckBox1", "CheckBox2", "CheckBox3",
                                                             "CheckBox4", "CheckBox5", "CheckBox6",
                                                             "CheckBox7", "CheckBox8"};
        // The first four names of loopSet are split between two groups: i = 2 gives CheckBox3
        // under KeyGroup2Caption, with the third loop name as its caption.
        for (int i = 0; i < 4; ++i) {
            t.push_back({GeneralPage,
                         loopSet[static_cast<std::size_t>(i)],
                         i < 2 ? KeyGroup1Caption : KeyGroup2Caption,
                         LoopNames.at(i),
                         {},
                         {"Panel2"}});
        }
        // The other half of loopSet, with the same loop names again: i = 0 gives CheckBox5. Only
        // the group tells these rows from the ones above.
        for (int i = 0; i < 4; ++i) {
            t.push_back({GeneralPage,
                         loopSet[static_cast<std::size_t>(4 + i)],
                         ButtonLoopsCaption,
                         LoopNames.at(i),
                         {},
                         {"GroupBox3"}});
        }

        t.push_back({TransmissionPage, "RadioGroup27", {}, VariantCaption, VariantItems, {}});
        t.push_back(
            {TransmissionPage, "ComboBox3", KalipsCaption, DeviceTypeLabel, numbers(8), {"GroupBox12"}});
        t.push_back(
            {TransmissionPage, "ComboBox4", KalipsCaption, DirectionCodeLabel, numbers(16), {"GroupBox12"}});
        t.push_back({TransmissionPage,
                     "RadioGroup29",
                     Orbis6Caption,
                     Orbis6KeysCaption,
                     Orbis6KeysItems,
                     {"GroupBox13"}});
        t.push_back({TransmissionPage,
                     "RadioGroup30",
                     Orbis6Caption,
                     KeyAlarmCaption,
                     KeyAlarmItems,
                     {"GroupBox13"}});

        // The control names of one loop. A name left empty means that this loop has no such
        // option, and no row is made for it. The fields are filled by position, so the {}
        // placeholders below keep the later names in their places.
        struct Loop {
            std::string_view type, entrySound, alarmSound, fireState, sounderOn, pcn1, pcn2, recheck, lock;
            // The items for the type and fire state groups, which differ between loops. fireItems
            // may be empty only where fireState is empty too; otherwise the radio group would be
            // taken for a check box.
            QStringList types, fireItems;
        };
        const std::array<Loop, 4> loops = {
            Loop{"RadioGroup12",
                 "RadioGroup13",
                 "RadioGroup14",
                 "RadioGroup15",
                 "RadioGroup16",
                 "CheckBox9",
                 "CheckBox10",
                 "CheckBox11",
                 {},
                 ThreeLoopTypes,
                 FireByLoops12},
            Loop{"RadioGroup17",
                 {},
                 "RadioGroup18",
                 {},
                 "RadioGroup20",
                 "CheckBox12",
                 "CheckBox13",
                 "CheckBox14",
                 "CheckBox15",
                 FourLoopTypes,
                 {}},
            Loop{"RadioGroup21",
                 {},
                 "RadioGroup23",
                 "RadioGroup22",
                 "RadioGroup24",
                 "CheckBox18",
                 "CheckBox19",
                 "CheckBox16",
                 "CheckBox17",
                 FourLoopTypes,
                 FireByLoops34},
            Loop{"RadioGroup25",
                 {},
                 "RadioGroup26",
                 {},
                 "RadioGroup28",
                 "CheckBox20",
                 "CheckBox21",
                 "CheckBox22",
                 "CheckBox23",
                 ThreeLoopTypes,
                 {}},
        };
        for (int i = 0; i < 4; ++i) {
            const Loop& l = loops[static_cast<std::size_t>(i)];
            // Trimmed because the caption becomes the group part of a line, where spaces at its
            // ends would show.
            const QString box = LoopBoxCaptions.at(i).trimmed();
            // Skips an option the loop lacks, so all four loops can go through the same list of
            // calls. Empty items make the row a check box.
            auto add = [&](std::string_view control, const QString& caption, const QStringList& items) {
                if (!control.empty()) {
                    t.push_back({LoopsPage, control, box, caption, items, {}});
                }
            };
            // The order of these calls is the order of the lines within a loop. The first loop
            // yields eight rows, as it has no lock; the second yields seven, without entry sound
            // and fire state.
            add(l.type, LoopTypeCaption, l.types);
            add(l.entrySound, EntrySoundCaption, NoYesItems);
            add(l.alarmSound, AlarmSoundCaption, NoYesItems);
            add(l.fireState, FireStateCaption, l.fireItems);
            add(l.sounderOn, SounderOnCaption, NoYesItems);
            add(l.pcn1, OutputCaption.arg(OutputsCaption, Pcn1), {});
            add(l.pcn2, OutputCaption.arg(OutputsCaption, Pcn2), {});
            add(l.recheck, FireRecheck, {});
            add(l.lock, EntryExitLock, {});
        }
        return t;
    }();
    // Built on the first call and shared afterwards. The control names are views of string
    // literals, so they stay valid in every line copied from the table.
    return table;
}

// Joins a table row with the state the page view gives its control. The factory mark keeps its
// default here and is set by describeConfiguration, which has the factory lines to compare with.
OptionLine describeOption(const OptionText& text, const PageView& view) {
    OptionLine line;
    line.page = text.page;
    line.group = text.group;
    line.caption = text.caption;
    line.control = text.control;
    line.isMark = text.items.isEmpty();
    const ControlView* c = findControl(view, text.control);
    Q_ASSERT(c);
    // After a refresh a control is hidden or frozen exactly where the page view says so; the controls
    // whose visibility or state the page view never sets are always shown and usable.
    line.visible = c->visible.value_or(true);
    // One hidden box hides the control, whatever the control's own flag says.
    for (std::string_view box : text.boxes) {
        const ControlView* b = findControl(view, box);
        line.visible = line.visible && b->visible.value_or(true);
    }
    // A hidden control is never reported as enabled, even if its view says so.
    line.enabled = line.visible && c->enabled.value_or(true);
    line.value = c->value;
    // Without a value the text stays empty. For a mark any value but 0 is set; for a list the
    // value is the item's index, and an index outside the list gives an empty text instead of a
    // failure.
    if (line.value) {
        if (line.isMark) {
            line.valueText = *line.value ? texts::MarkSet : texts::MarkClear;
        } else {
            line.valueText = text.items.value(*line.value);
        }
    }
    return line;
}

std::vector<OptionLine> describeOptions(const ImageBytes& image) {
    const JumperFlagArray flags = expandImage(image).flags;
    // Indexed by page number, so the views must stand in the order of the OptionPage values:
    // general 0, transmission 1, loops 2.
    const std::array<PageView, OptionPageCount> views = {generalPageView(flags), transmissionPageView(flags),
                                                         loopsPageView(flags)};
    std::vector<OptionLine> lines;
    for (const OptionText& text : optionTexts()) {
        lines.push_back(describeOption(text, views[static_cast<std::size_t>(text.page)]));
    }
    return lines;
}

} // namespace

// Hidden is tested first, since a hidden control is also not enabled and would otherwise read as
// frozen. A control without a value reads like a frozen one.
QString OptionLine::shownText() const {
    if (!visible) {
        return texts::OptionNotShown;
    }
    if (!enabled || !value) {
        return texts::OptionFrozen;
    }
    return valueText;
}

// An empty group is left out, so no doubled separator appears: the result is "page / caption" or
// "page / group / caption".
QString OptionLine::fullCaption() const {
    QStringList parts = {optionPageTitle(page)};
    if (!group.isEmpty()) {
        parts << group;
    }
    parts << caption.trimmed();
    return parts.join(QStringLiteral(" / "));
}

ImageBytes factoryImage() {
    ImageBytes image{};
    parseJumperFields(initialJumperTexts(), image);
    return image;
}

// Any number other than the first two pages gets the title of the loops page.
QString optionPageTitle(int page) {
    switch (page) {
    case GeneralPage:
        return texts::PageGeneral;
    case TransmissionPage:
        return texts::PageTransmission;
    default:
        return texts::PageLoops;
    }
}

QString jumperFieldName(int field) {
    const QString group = texts::JumperGroups.at(jumperFieldByte(field));
    return (jumperFieldIsHigh(field) ? texts::LowerFieldName : texts::UpperFieldName).arg(group);
}

// The variant affects only whether the transmission page counts as shown. Its options are
// described in either case, so the list has the same length and order for any image and variant.
ConfigDescription describeConfiguration(const ImageBytes& image, int variant) {
    ConfigDescription d;
    d.image = image;
    d.variant = variant;
    d.pageShown[TransmissionPage] = variant == 1;
    d.options = describeOptions(image);
    d.jumperFields = renderJumperFields(image);
    // Depends on neither argument, so it is made once. It calls describeOptions directly, because
    // going through describeConfiguration would re-enter this initialization.
    static const std::vector<OptionLine> factory = describeOptions(factoryImage());
    for (std::size_t i = 0; i < d.options.size(); ++i) {
        // Compares what is read, not the stored values: an option hidden for both images counts as
        // factory even if the values beneath differ.
        d.options[i].factory = d.options[i].shownText() == factory[i].shownText();
    }
    return d;
}

// Lines are paired by position, so both descriptions must come from describeConfiguration; the
// shorter list ends the loop. The variant and pageShown are not compared.
ConfigComparison compareConfigurations(const ConfigDescription& here, const ConfigDescription& there) {
    ConfigComparison result;
    for (std::size_t i = 0; i < here.options.size() && i < there.options.size(); ++i) {
        const OptionLine& a = here.options[i];
        const OptionLine& b = there.options[i];
        if (a.shownText() != b.shownText()) {
            result.options.push_back({a, b});
        }
    }
    // Checked apart from the options, so a field can be reported even when no option reads
    // differently.
    for (int f = 0; f < JumperFieldCount; ++f) {
        if (here.jumperFields[static_cast<std::size_t>(f)] !=
            there.jumperFields[static_cast<std::size_t>(f)]) {
            result.fields.push_back(f);
        }
    }
    return result;
}

ImageBytes panelImageForComparison(const ImageBytes& panel, const ImageBytes& editor, int variant) {
    ImageBytes result = panel;
    if (variant == 0) {
        // The last byte becomes equal on both sides and cannot count as a difference. For any
        // other variant the panel's image is returned unchanged.
        result[ImageSize - 1] = editor[ImageSize - 1];
    }
    return result;
}

} // namespace ppkop
