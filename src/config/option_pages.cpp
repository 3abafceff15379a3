// The controls of the three option pages, with the items and marks they carry until the first refresh.
#include "config/config_editor.h"
#include "config/config_texts.h"
#include "ui/radio_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ppkop {

namespace {

// Returns the pointer with its own type, so a construction can be wrapped in the call and the
// result assigned straight to a member. The object name is more than a label: it becomes the
// control's key in optionControls_ once the pages are built.
template <typename W> W* named(W* w, const char* name, const QString& accessibleName) {
    w->setObjectName(QLatin1String(name));
    w->setAccessibleName(accessibleName);
    return w;
}

// An empty accessibleName falls back to the caption. The loop page passes its own names, because
// the same captions recur in all four loop boxes and the caption alone would not tell them apart.
RadioGroup* radioGroup(QWidget* parent, const char* name, const QString& caption, const QStringList& items,
                       int item, const QString& accessibleName = {}) {
    auto* g = named(new RadioGroup(caption, items, parent), name,
                    accessibleName.isEmpty() ? caption : accessibleName);
    // Set here while nothing is connected to the group yet, so giving it its starting item runs no
    // click handler. An item of -1 leaves the group without a selection.
    g->setItemIndex(item);
    return g;
}

// The mark is set before buildOptionPages connects the toggled signal, so a box that starts marked
// edits no jumper field.
QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption, bool marked,
                    const QString& accessibleName) {
    auto* b = named(new QCheckBox(caption, parent), name, accessibleName);
    b->setChecked(marked);
    return b;
}

// Two short items side by side, so that the pages fit the window without squeezing the longer groups.
void sideBySide(RadioGroup* g) {
    // A group whose layout is no box layout gives null here and keeps its arrangement. The stretch
    // added after the items takes the spare width, so they stay together at the left instead of
    // spreading across the group.
    if (auto* box = qobject_cast<QBoxLayout*>(g->layout())) {
        box->setDirection(QBoxLayout::LeftToRight);
        box->addStretch(1);
    }
}

// Without an accessible name of its own, the box is announced by its caption with the outer spaces
// removed; the visible title keeps them.
QGroupBox* groupBox(QWidget* parent, const char* name, const QString& caption,
                    const QString& accessibleName = {}) {
    return named(new QGroupBox(caption, parent), name,
                 accessibleName.isEmpty() ? caption.trimmed() : accessibleName);
}

} // namespace

// Works in three steps whose order matters: create the controls with their starting values, enter
// them by name in optionControls_, then connect the handlers. Connecting earlier would let the
// starting values reach the handlers as if the installer had chosen them. The three tab sheets
// must exist already, and one call is enough: each page takes a single layout.
void ConfigEditor::buildOptionPages() {
    // Page 0: general and additional parameters.
    {
        QWidget* page = TabSheet1;
        RadioGroup1 = radioGroup(page, "RadioGroup1", texts::EntryDelayCaption, texts::EntryDelayItems, 1);
        RadioGroup2 = radioGroup(page, "RadioGroup2", texts::ControlCaption, texts::ControlItems, 3);
        RadioGroup3 = radioGroup(page, "RadioGroup3", texts::Pcn1FireCaption, texts::Pcn1FireItems, 1);
        RadioGroup4 = radioGroup(page, "RadioGroup4", texts::Pcn1DisarmedCaption, texts::AlarmNormalItems, 1);
        // RadioGroup3 and RadioGroup4 edit the state of the same output ПЦН1, one for an output
        // with only fire loops and the other for the rest, so just one of them starts enabled.
        RadioGroup4->setEnabled(false);
        RadioGroup5 = radioGroup(page, "RadioGroup5", texts::Pcn2DisarmedCaption, texts::AlarmNormalItems, 0);
        RadioGroup6 = radioGroup(page, "RadioGroup6", texts::RestoreCaption, texts::RestoreItems, 1);
        RadioGroup7 = radioGroup(page, "RadioGroup7", texts::IndicatorsCaption, texts::IndicatorsItems, 0);
        RadioGroup8 =
            radioGroup(page, "RadioGroup8", texts::SounderDelayCaption, texts::SounderDelayItems, 0);
        RadioGroup9 = radioGroup(page, "RadioGroup9", texts::SounderArmingCaption, texts::NoYesItems, 0);
        RadioGroup10 = radioGroup(page, "RadioGroup10", texts::Pcn1ModeCaption, texts::Pcn1ModeItems, 0);
        RadioGroup11 =
            radioGroup(page, "RadioGroup11", texts::EntryOutputsCaption, texts::AlarmNormalItems, 0);

        // The loop set: two key groups, or the loops of the ОХРАНА button, in one place.
        Panel2 = named(new QFrame(page), "Panel2", texts::KeyGroupsName);
        auto* keyGroups = new QHBoxLayout(Panel2);
        keyGroups->setContentsMargins(0, 0, 0, 0);
        GroupBox1 = groupBox(Panel2, "GroupBox1", texts::KeyGroup1Caption);
        GroupBox2 = groupBox(Panel2, "GroupBox2", texts::KeyGroup2Caption);
        // Addresses of the members, so that the loops below can fill them by index. Entries 0 to 3
        // are the boxes of the two key groups, entries 4 to 7 those of the ОХРАНА button.
        std::array<QCheckBox**, 8> boxes = {&CheckBox1, &CheckBox2, &CheckBox3, &CheckBox4,
                                            &CheckBox5, &CheckBox6, &CheckBox7, &CheckBox8};
        // Must stay in step with the array above: the name at an index has to be that of the
        // member at the same index, or a refresh would set a different box from the one the
        // handlers read.
        static constexpr std::array<const char*, 8> names = {"CheckBox1", "CheckBox2", "CheckBox3",
                                                             "CheckBox4", "CheckBox5", "CheckBox6",
                                                             "CheckBox7", "CheckBox8"};
        for (QGroupBox* g : {GroupBox1, GroupBox2}) {
            // Constructing a layout with a widget installs it on that widget, which then owns it.
            // The pointer need not be kept; the boxes are added through g->layout() below.
            new QVBoxLayout(g);
            keyGroups->addWidget(g);
        }
        for (int i = 0; i < 4; ++i) {
            // Loops 1 and 2 go to the first group, loops 3 and 4 to the second: i = 2 puts
            // CheckBox3, named after loop 3, into GroupBox2.
            QGroupBox* g = i < 2 ? GroupBox1 : GroupBox2;
            *boxes[static_cast<std::size_t>(i)] =
                checkBox(g, names[static_cast<std::size_t>(i)], texts::LoopNames.at(i), false,
                         texts::InGroupName.arg(texts::LoopNames.at(i), g->title()));
            g->layout()->addWidget(*boxes[static_cast<std::size_t>(i)]);
        }
        // Hidden explicitly, so it stays hidden when the page is shown. Otherwise it would be
        // drawn over GroupBox3, which is put into the same grid cell further down.
        Panel2->hide();
        GroupBox3 = groupBox(page, "GroupBox3", texts::ButtonLoopsCaption);
        auto* buttonLoops = new QHBoxLayout(GroupBox3);
        for (int i = 4; i < 8; ++i) {
            // The second four boxes stand for the same four loops again, hence the shift by 4: i =
            // 6 gives CheckBox7 the name at index 2, that of loop 3.
            const QString loop = texts::LoopNames.at(i - 4);
            *boxes[static_cast<std::size_t>(i)] =
                checkBox(GroupBox3, names[static_cast<std::size_t>(i)], loop, true,
                         texts::InGroupName.arg(loop, texts::ButtonLoopsCaption));
            buttonLoops->addWidget(*boxes[static_cast<std::size_t>(i)]);
        }

        // RadioGroup1, RadioGroup2 and RadioGroup10 are left out and keep their items one below
        // the other.
        for (RadioGroup* g : {RadioGroup3, RadioGroup4, RadioGroup5, RadioGroup6, RadioGroup7, RadioGroup8,
                              RadioGroup9, RadioGroup11}) {
            sideBySide(g);
        }
        // The controls already have their parents; the layouts only place them. The order in the
        // two lists below is the order from top to bottom in each column, and the stretch at the
        // end of a column keeps its groups at the top.
        auto* columns = new QHBoxLayout(page);
        auto* left = new QVBoxLayout;
        for (QWidget* w : {RadioGroup1, RadioGroup2, RadioGroup3, RadioGroup4, RadioGroup5}) {
            left->addWidget(w);
        }
        left->addStretch(1);
        auto* right = new QVBoxLayout;
        for (QWidget* w : {RadioGroup6, RadioGroup7, RadioGroup8, RadioGroup9, RadioGroup10, RadioGroup11}) {
            right->addWidget(w);
        }
        // Panel2 and GroupBox3 share one place; at most one of them is shown.
        auto* loopSetPlace = new QGridLayout;
        loopSetPlace->setContentsMargins(0, 0, 0, 0);
        loopSetPlace->addWidget(Panel2, 0, 0, Qt::AlignTop);
        loopSetPlace->addWidget(GroupBox3, 0, 0, Qt::AlignTop);
        right->addLayout(loopSetPlace);
        right->addStretch(1);
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
    }

    // Page 1: the transmission system.
    {
        QWidget* page = TabSheet4;
        RadioGroup27 = radioGroup(page, "RadioGroup27", texts::VariantCaption, texts::VariantItems, 0);

        GroupBox12 = groupBox(page, "GroupBox12", texts::KalipsCaption);
        auto* lists = new QGridLayout(GroupBox12);
        // Makes one labelled row. The items are the numbers from 0 to count - 1, so an item's
        // index equals the number it shows: a count of 8 gives 0 to 7, and 16 gives 0 to 15. Label
        // and list are both children of GroupBox12, which therefore has to exist before the first
        // call.
        auto list = [this](const char* name, const QString& label, int count, int row, QGridLayout* into) {
            auto* caption = new QLabel(label, GroupBox12);
            auto* box = named(new QComboBox(GroupBox12), name, label);
            box->setEditable(false);
            for (int i = 0; i < count; ++i) {
                box->addItem(QString::number(i));
            }
            box->setCurrentIndex(0);
            // Ties the label to its list, so that a mnemonic in the label's text moves the focus
            // to the list.
            caption->setBuddy(box);
            into->addWidget(caption, row, 0);
            into->addWidget(box, row, 1);
            return box;
        };
        ComboBox3 = list("ComboBox3", texts::DeviceTypeLabel, 8, 0, lists);
        ComboBox4 = list("ComboBox4", texts::DirectionCodeLabel, 16, 1, lists);
        // Column 2 holds nothing and takes the spare width, which keeps the labels and lists
        // narrow and at the left.
        lists->setColumnStretch(2, 1);
        GroupBox12->hide();

        GroupBox13 = groupBox(page, "GroupBox13", texts::Orbis6Caption);
        auto* orbis = new QVBoxLayout(GroupBox13);
        // Both groups of this box start with no item selected. Until something selects one there
        // is no value to write: optionEdit gives an empty edit when no item is selected.
        RadioGroup29 =
            radioGroup(GroupBox13, "RadioGroup29", texts::Orbis6KeysCaption, texts::Orbis6KeysItems, -1);
        RadioGroup30 =
            radioGroup(GroupBox13, "RadioGroup30", texts::KeyAlarmCaption, texts::KeyAlarmItems, -1);
        orbis->addWidget(RadioGroup29);
        orbis->addWidget(RadioGroup30);

        auto* grid = new QGridLayout(page);
        grid->addWidget(RadioGroup27, 0, 0);
        // GroupBox12 and GroupBox13 lie in the same cell, so whoever changes their visibility must
        // show at most one of them. The empty row 2 and column 1 take the remaining space and hold
        // everything at the top left.
        grid->addWidget(GroupBox12, 1, 0, Qt::AlignTop);
        grid->addWidget(GroupBox13, 1, 0, Qt::AlignTop);
        grid->setRowStretch(2, 1);
        grid->setColumnStretch(1, 1);
    }

    // Page 2: the four loops, two by two.
    {
        QWidget* page = TabSheet2;
        auto* grid = new QGridLayout(page);
        // As on the first page, pointers to the members let one loop build four similar boxes.
        // Each name array below must follow the order of its member array, since the names are
        // what a refresh looks up.
        const std::array<QGroupBox**, 4> loopBoxes = {&GroupBox4, &GroupBox5, &GroupBox6, &GroupBox7};
        const std::array<QGroupBox**, 4> outputBoxes = {&GroupBox8, &GroupBox9, &GroupBox10, &GroupBox11};
        static constexpr std::array<const char*, 4> loopBoxNames = {"GroupBox4", "GroupBox5", "GroupBox6",
                                                                    "GroupBox7"};
        static constexpr std::array<const char*, 4> outputBoxNames = {"GroupBox8", "GroupBox9", "GroupBox10",
                                                                      "GroupBox11"};
        for (int i = 0; i < 4; ++i) {
            const QString loop = texts::LoopNames.at(i);
            // Adds the loop's name to a caption for the accessible name. It holds a reference to
            // loop, so like the other helpers in this body it may be used only within the same
            // pass and must not be stored or connected to a signal.
            auto in = [&loop](const QString& caption) { return texts::InGroupName.arg(caption, loop); };
            QGroupBox* box =
                groupBox(page, loopBoxNames[static_cast<std::size_t>(i)], texts::LoopBoxCaptions.at(i));
            *loopBoxes[static_cast<std::size_t>(i)] = box;
            QGroupBox* outputs = groupBox(box, outputBoxNames[static_cast<std::size_t>(i)],
                                          texts::OutputsCaption, in(texts::OutputsCaption));
            *outputBoxes[static_cast<std::size_t>(i)] = outputs;
            new QHBoxLayout(outputs);
            auto* cells = new QGridLayout(box);
            // The outputs box has row 2, column 1 in every loop box; the cases below must leave
            // that cell alone.
            cells->addWidget(outputs, 2, 1);
            // Fills the page row by row: i = 2, the third loop, gives row 1, column 0, and i = 3
            // gives row 1, column 1.
            grid->addWidget(box, i / 2, i % 2);

            // Creates the group but does not place it; each case puts it into a cell afterwards.
            // The output and check helpers differ in this, as they also add their box to a layout.
            auto sound = [&](const char* name, const QString& caption, int item) {
                RadioGroup* g = radioGroup(box, name, caption, texts::NoYesItems, item, in(caption));
                sideBySide(g);
                return g;
            };
            auto output = [&](const char* name, const QString& caption, bool marked) {
                auto* b = checkBox(outputs, name, caption, marked, in(caption));
                outputs->layout()->addWidget(b);
                return b;
            };
            auto check = [&](const char* name, const QString& caption, bool marked) {
                auto* b = checkBox(box, name, caption, marked, in(caption));
                // The pair of boxes shares one place: below the type, or for ШС1 below everything.
                if (i == 0) {
                    // In the first loop box RadioGroup14 and RadioGroup15 occupy row 2, column 0,
                    // so its check box goes to a row of its own across both columns.
                    cells->addWidget(b, 3, 0, 1, 2);
                } else {
                    // This cell is free in loops 2 to 4 because their type group spans rows 0 and
                    // 1 only. Two boxes are added here for each of these loops, so one of them has
                    // to be hidden.
                    cells->addWidget(b, 2, 0, Qt::AlignLeft | Qt::AlignBottom);
                }
                return b;
            };
            switch (i) {
            case 0:
                // The list of types must have as many items as loopTypeItem can return for the
                // loop: three for loops 1 and 4, four for loops 2 and 3.
                RadioGroup12 = radioGroup(box, "RadioGroup12", texts::LoopTypeCaption, texts::ThreeLoopTypes,
                                          0, in(texts::LoopTypeCaption));
                RadioGroup13 = sound("RadioGroup13", texts::EntrySoundCaption, 1);
                RadioGroup14 = sound("RadioGroup14", texts::AlarmSoundCaption, 1);
                RadioGroup15 = radioGroup(box, "RadioGroup15", texts::FireStateCaption, texts::FireByLoops12,
                                          1, in(texts::FireStateCaption));
                // It shares row 2, column 0 with RadioGroup14, so one of the two must be hidden.
                // The starting visibility goes with the starting type, item 0, as does that of
                // CheckBox11.
                RadioGroup15->hide();
                RadioGroup16 = sound("RadioGroup16", texts::SounderOnCaption, 1);
                CheckBox9 = output("CheckBox9", texts::Pcn1, false);
                CheckBox10 = output("CheckBox10", texts::Pcn2, true);
                CheckBox11 = check("CheckBox11", texts::FireRecheck, false);
                CheckBox11->hide();
                cells->addWidget(RadioGroup12, 0, 0, 2, 1);
                cells->addWidget(RadioGroup13, 0, 1);
                cells->addWidget(RadioGroup16, 1, 1);
                cells->addWidget(RadioGroup14, 2, 0);
                cells->addWidget(RadioGroup15, 2, 0);
                break;
            case 1:
                RadioGroup17 = radioGroup(box, "RadioGroup17", texts::LoopTypeCaption, texts::FourLoopTypes,
                                          0, in(texts::LoopTypeCaption));
                RadioGroup18 = sound("RadioGroup18", texts::AlarmSoundCaption, 1);
                RadioGroup20 = sound("RadioGroup20", texts::SounderOnCaption, 1);
                CheckBox12 = output("CheckBox12", texts::Pcn1, false);
                CheckBox13 = output("CheckBox13", texts::Pcn2, true);
                CheckBox14 = check("CheckBox14", texts::FireRecheck, false);
                // CheckBox14 and CheckBox15 share one cell; with type item 0 the entry and exit
                // box is the one shown.
                CheckBox14->hide();
                CheckBox15 = check("CheckBox15", texts::EntryExitLock, true);
                cells->addWidget(RadioGroup17, 0, 0, 2, 1, Qt::AlignTop);
                cells->addWidget(RadioGroup18, 0, 1);
                cells->addWidget(RadioGroup20, 1, 1);
                break;
            case 2:
                RadioGroup21 = radioGroup(box, "RadioGroup21", texts::LoopTypeCaption, texts::FourLoopTypes,
                                          0, in(texts::LoopTypeCaption));
                RadioGroup22 = radioGroup(box, "RadioGroup22", texts::FireStateCaption, texts::FireByLoops34,
                                          1, in(texts::FireStateCaption));
                // RadioGroup22 and RadioGroup23 share row 0, column 1. Here the pair sits beside
                // the type group, while in the first loop box it sits below it.
                RadioGroup22->hide();
                RadioGroup23 = sound("RadioGroup23", texts::AlarmSoundCaption, 1);
                RadioGroup24 = sound("RadioGroup24", texts::SounderOnCaption, 1);
                // The control numbers do not follow the pattern of loop 2: here 18 and 19 are the
                // output boxes, and 16 and 17 the pair below the type. The handler tables further
                // down depend on these roles.
                CheckBox18 = output("CheckBox18", texts::Pcn1, false);
                CheckBox19 = output("CheckBox19", texts::Pcn2, true);
                CheckBox16 = check("CheckBox16", texts::FireRecheck, false);
                CheckBox16->hide();
                CheckBox17 = check("CheckBox17", texts::EntryExitLock, false);
                cells->addWidget(RadioGroup21, 0, 0, 2, 1, Qt::AlignTop);
                cells->addWidget(RadioGroup22, 0, 1);
                cells->addWidget(RadioGroup23, 0, 1);
                cells->addWidget(RadioGroup24, 1, 1);
                break;
            default:
                // The fourth loop starts with type item 1 instead of 0, and its other controls
                // differ to match: the recheck box is shown and marked, the entry and exit box and
                // the alarm sound are hidden, and ПЦН1 is marked in place of ПЦН2.
                RadioGroup25 = radioGroup(box, "RadioGroup25", texts::LoopTypeCaption, texts::ThreeLoopTypes,
                                          1, in(texts::LoopTypeCaption));
                RadioGroup26 = sound("RadioGroup26", texts::AlarmSoundCaption, 1);
                RadioGroup26->hide();
                RadioGroup28 = sound("RadioGroup28", texts::SounderOnCaption, 1);
                CheckBox20 = output("CheckBox20", texts::Pcn1, true);
                CheckBox21 = output("CheckBox21", texts::Pcn2, false);
                CheckBox22 = check("CheckBox22", texts::FireRecheck, true);
                CheckBox23 = check("CheckBox23", texts::EntryExitLock, false);
                CheckBox23->hide();
                cells->addWidget(RadioGroup25, 0, 0, 2, 1, Qt::AlignTop);
                cells->addWidget(RadioGroup26, 0, 1);
                cells->addWidget(RadioGroup28, 1, 1);
                break;
            }
            // Row 3 is the last one any case uses, so the empty row 4 takes the spare height and
            // keeps the controls at the top of the box.
            cells->setRowStretch(4, 1);
        }
    }

    // The refresh finds every control it sets by its name.
    for (QWidget* page : {TabSheet1, TabSheet4, TabSheet2}) {
        // The search goes through all levels, so controls inside group boxes are found too.
        // Children without an object name, such as the labels of the two lists, are skipped. A
        // name has to be unique across the three pages, because the lookup has nothing else to
        // tell controls apart.
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->objectName().isEmpty()) {
                optionControls_.insert(w->objectName(), w);
            }
        }
    }
    // Radio groups and check boxes notify on every change, from code too; the lists only on a choice.
    for (auto [group, handler] : std::initializer_list<std::pair<RadioGroup*, void (ConfigEditor::*)()>>{
             {RadioGroup1, &ConfigEditor::RadioGroup1Click},
             {RadioGroup2, &ConfigEditor::RadioGroup2Click},
             {RadioGroup3, &ConfigEditor::RadioGroup3Click},
             {RadioGroup4, &ConfigEditor::RadioGroup4Click},
             {RadioGroup5, &ConfigEditor::RadioGroup5Click},
             {RadioGroup6, &ConfigEditor::RadioGroup6Click},
             {RadioGroup7, &ConfigEditor::RadioGroup7Click},
             {RadioGroup8, &ConfigEditor::RadioGroup8Click},
             {RadioGroup9, &ConfigEditor::RadioGroup9Click},
             {RadioGroup10, &ConfigEditor::RadioGroup10Click},
             {RadioGroup11, &ConfigEditor::RadioGroup11Click},
             {RadioGroup12, &ConfigEditor::RadioGroup12Click},
             {RadioGroup13, &ConfigEditor::RadioGroup13Click},
             {RadioGroup14, &ConfigEditor::RadioGroup14Click},
             {RadioGroup15, &ConfigEditor::RadioGroup15Click},
             {RadioGroup16, &ConfigEditor::RadioGroup16Click},
             {RadioGroup17, &ConfigEditor::RadioGroup17Click},
             {RadioGroup18, &ConfigEditor::RadioGroup18Click},
             {RadioGroup20, &ConfigEditor::RadioGroup20Click},
             {RadioGroup21, &ConfigEditor::RadioGroup21Click},
             {RadioGroup22, &ConfigEditor::RadioGroup22Click},
             {RadioGroup23, &ConfigEditor::RadioGroup23Click},
             {RadioGroup24, &ConfigEditor::RadioGroup24Click},
             {RadioGroup25, &ConfigEditor::RadioGroup25Click},
             {RadioGroup26, &ConfigEditor::RadioGroup26Click},
             {RadioGroup28, &ConfigEditor::RadioGroup28Click},
             {RadioGroup27, &ConfigEditor::RadioGroup27Click},
             {RadioGroup29, &ConfigEditor::RadioGroup29Click},
             {RadioGroup30, &ConfigEditor::RadioGroup30Click}}) {
        // Named copies: clang 14 cannot capture a structured binding.
        RadioGroup* control = group;
        // The lambda copies the control and the member pointer, since the loop variables are gone
        // when the signal fires. The handler is not called directly but handed to optionClicked
        // together with its control, so every option change passes through that one method.
        void (ConfigEditor::*click)() = handler;
        connect(control, &RadioGroup::clicked, this,
                [this, control, click] { optionClicked(control, [this, click] { (this->*click)(); }); });
    }
    // CheckBox1 to CheckBox4 share a handler, and so do CheckBox5 to CheckBox8, because an edit of
    // the loop set writes all four marks at once. With loops 1 and 3 marked the value is 1 + 4 =
    // 5, whichever box was toggled.
    for (auto [box, handler] : std::initializer_list<std::pair<QCheckBox*, void (ConfigEditor::*)()>>{
             {CheckBox1, &ConfigEditor::CheckBox1Click},
             {CheckBox2, &ConfigEditor::CheckBox1Click},
             {CheckBox3, &ConfigEditor::CheckBox1Click},
             {CheckBox4, &ConfigEditor::CheckBox1Click},
             {CheckBox5, &ConfigEditor::CheckBox5Click},
             {CheckBox6, &ConfigEditor::CheckBox5Click},
             {CheckBox7, &ConfigEditor::CheckBox5Click},
             {CheckBox8, &ConfigEditor::CheckBox5Click},
             {CheckBox9, &ConfigEditor::CheckBox9Click},
             {CheckBox10, &ConfigEditor::CheckBox10Click},
             {CheckBox11, &ConfigEditor::CheckBox11Click},
             {CheckBox12, &ConfigEditor::CheckBox12Click},
             {CheckBox13, &ConfigEditor::CheckBox13Click},
             {CheckBox18, &ConfigEditor::CheckBox18Click},
             {CheckBox19, &ConfigEditor::CheckBox19Click},
             {CheckBox20, &ConfigEditor::CheckBox20Click},
             {CheckBox21, &ConfigEditor::CheckBox21Click}}) {
        QCheckBox* control = box;
        void (ConfigEditor::*click)() = handler;
        connect(control, &QCheckBox::toggled, this,
                [this, control, click] { optionClicked(control, [this, click] { (this->*click)(); }); });
    }
    // These boxes are handled in pairs, one pair for each of loops 2 to 4, and the handler
    // receives the box that changed so that it can tell the two apart.
    for (auto [box, handler] : std::initializer_list<std::pair<QCheckBox*, void (ConfigEditor::*)(QObject*)>>{
             {CheckBox14, &ConfigEditor::CheckBox14Click},
             {CheckBox15, &ConfigEditor::CheckBox14Click},
             {CheckBox16, &ConfigEditor::CheckBox17Click},
             {CheckBox17, &ConfigEditor::CheckBox17Click},
             {CheckBox22, &ConfigEditor::CheckBox23Click},
             {CheckBox23, &ConfigEditor::CheckBox23Click}}) {
        QCheckBox* sender = box;
        void (ConfigEditor::*click)(QObject*) = handler;
        connect(box, &QCheckBox::toggled, this, [this, sender, click] {
            optionClicked(sender, [this, sender, click] { (this->*click)(sender); });
        });
    }
    // The activated signal comes only from the user's choice, so a refresh that sets the current
    // item does not come back as an edit. It also comes when the same item is chosen again. The
    // index it carries is dropped here.
    connect(ComboBox3, &QComboBox::activated, this,
            [this] { optionClicked(ComboBox3, [this] { ComboBox3Change(); }); });
    connect(ComboBox4, &QComboBox::activated, this,
            [this] { optionClicked(ComboBox4, [this] { ComboBox4Change(); }); });
}

} // namespace ppkop
