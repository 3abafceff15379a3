#pragma once

// The configuration in words: every option the option pages show for an image, with the caption, the
// item or mark, and whether the pages show it, plus the fourteen jumper fields. What the pages show is
// taken from the same page views the refresh applies (option_map.h), so a description, a comparison
// and a printed sheet say what the window would show for the same image.

#include "config/image.h"
#include "config/option_map.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace ppkop {

// The three option pages, in the order of their tabs.
inline constexpr int OptionPageCount = 3;
enum OptionPage { GeneralPage = 0, TransmissionPage = 1, LoopsPage = 2 };

struct OptionLine {
    int page = GeneralPage;
    QString group; // the box the control stands in ("Параметры ШС 1", "Состав группы 1"), or empty
    QString caption; // the radio group's caption, the check box's text, the list's label
    std::string_view control;
    bool isMark = false;      // a check box: the value is its mark
    std::optional<int> value; // the item or the mark; none where the image leaves the control as it was
    QString valueText;        // the item's text, or the mark as "да"/"нет"; empty without a value
    bool visible = true;      // shown on its page (its boxes included)
    bool enabled = true;      // usable, where shown
    bool factory = true;      // shows what it shows for the factory image

    // What an installer reads for the option: the item, "не действует" for a frozen control, "—" for a
    // hidden one.
    QString shownText() const;
    // Page title, group and caption, joined for one line of a list.
    QString fullCaption() const;
};

struct ConfigDescription {
    ImageBytes image{};
    int variant = 1;
    // Variant 0 hides the transmission-system page: its byte is not exchanged with such a panel.
    std::array<bool, OptionPageCount> pageShown{true, true, true};
    std::vector<OptionLine> options; // page by page, in the pages' reading order
    JumperTexts jumperFields;        // Edit1 to Edit14
};

// The factory image, the one the jumper fields' initial texts give.
ImageBytes factoryImage();

QString optionPageTitle(int page);

// The jumper field's name as its group label and row say it: "ШС1, верхнее поле (П5 снята)".
QString jumperFieldName(int field);

ConfigDescription describeConfiguration(const ImageBytes& image, int variant);

struct OptionDifference {
    OptionLine here;
    OptionLine there;
};

struct ConfigComparison {
    std::vector<OptionDifference> options; // the options an installer sees differently, in page order
    std::vector<int> fields;               // the jumper fields whose texts differ
    bool equal() const { return options.empty() && fields.empty(); }
};

// Options shown differently (hidden on both sides is no difference) and jumper fields that differ.
ConfigComparison compareConfigurations(const ConfigDescription& here, const ConfigDescription& there);

// The panel's report compared with the editor: with variant 0 the panel exchanges no byte 6, so the
// panel's image takes the editor's byte 6 and only what the panel holds is compared.
ImageBytes panelImageForComparison(const ImageBytes& panel, const ImageBytes& editor, int variant);

} // namespace ppkop
