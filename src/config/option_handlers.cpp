// The option handlers of the three pages. None of them touches the image: each one writes the jumper
// characters of its option into the fields, exactly as the installer would move jumpers, re-reads all
// fields into the image and redraws both views from it.
#include "config/config_editor.h"
#include "config/config_texts.h"
#include "ui/message_box.h"
#include "ui/radio_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace ppkop {

namespace {

int mark(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

int marks(const QCheckBox* l1, const QCheckBox* l2, const QCheckBox* l3, const QCheckBox* l4) {
    return mark(l1) | mark(l2) << 1 | mark(l3) << 2 | mark(l4) << 3;
}

} // namespace

void ConfigEditor::editJumperFields(const OptionEdit& edit, bool refuseShortField) {
    if (refuseShortField) {
        for (const FieldEdit& e : edit) {
            QLineEdit* field = JumperFields[static_cast<std::size_t>(e.field)];
            if (fieldEditFits(field->text(), e)) {
                continue;
            }
            // A field the installer shortened in the jumper view: writing part of a parameter would
            // change its meaning, so the fields and the image stay as they are and the page shows
            // the image again. Only the transmission page refuses, and only its key groups re-enter.
            showErrorBox(Panel1->window(), texts::DataError);
            if (field->isVisibleTo(Panel1->window())) {
                field->setFocus(Qt::OtherFocusReason);
            }
            const QSignalBlocker quiet29(RadioGroup29);
            const QSignalBlocker quiet30(RadioGroup30);
            RefreshTransmissionPage();
            return;
        }
    }
    for (const FieldEdit& e : edit) {
        QLineEdit* field = JumperFields[static_cast<std::size_t>(e.field)];
        field->setText(applyFieldEdit(field->text(), e));
    }
    ParseJumperFields(); // a bad field has been reported; the redraw replaces it
    RefreshDisplay();
}

// Page 0. The first two are set first by the refresh, under its guard.
void ConfigEditor::RadioGroup1Click() {
    if (RefreshGuard) {
        return;
    }
    editJumperFields(optionEdit("RadioGroup1", RadioGroup1->itemIndex()), false);
}

void ConfigEditor::RadioGroup2Click() {
    if (RefreshGuard) {
        return;
    }
    editJumperFields(optionEdit("RadioGroup2", RadioGroup2->itemIndex()), false);
}

void ConfigEditor::RadioGroup3Click() {
    editJumperFields(optionEdit("RadioGroup3", RadioGroup3->itemIndex()), false);
}
void ConfigEditor::RadioGroup4Click() {
    editJumperFields(optionEdit("RadioGroup4", RadioGroup4->itemIndex()), false);
}
void ConfigEditor::RadioGroup5Click() {
    editJumperFields(optionEdit("RadioGroup5", RadioGroup5->itemIndex()), false);
}
void ConfigEditor::RadioGroup6Click() {
    editJumperFields(optionEdit("RadioGroup6", RadioGroup6->itemIndex()), false);
}
void ConfigEditor::RadioGroup7Click() {
    editJumperFields(optionEdit("RadioGroup7", RadioGroup7->itemIndex()), false);
}
void ConfigEditor::RadioGroup8Click() {
    editJumperFields(optionEdit("RadioGroup8", RadioGroup8->itemIndex()), false);
}
void ConfigEditor::RadioGroup9Click() {
    editJumperFields(optionEdit("RadioGroup9", RadioGroup9->itemIndex()), false);
}
void ConfigEditor::RadioGroup10Click() {
    editJumperFields(optionEdit("RadioGroup10", RadioGroup10->itemIndex()), false);
}
void ConfigEditor::RadioGroup11Click() {
    editJumperFields(optionEdit("RadioGroup11", RadioGroup11->itemIndex()), false);
}

// The loop set: a click on any box of the shown set writes the whole set. The refresh marks the boxes
// one by one; a handler run in between would write a half-updated set.
void ConfigEditor::CheckBox1Click() {
    if (LoopSetGuard) {
        return;
    }
    editJumperFields(optionEdit("CheckBox1", marks(CheckBox1, CheckBox2, CheckBox3, CheckBox4)), false);
}

void ConfigEditor::CheckBox5Click() {
    if (LoopSetGuard) {
        return;
    }
    editJumperFields(optionEdit("CheckBox5", marks(CheckBox5, CheckBox6, CheckBox7, CheckBox8)), false);
}

// Page 2, ШС1.
void ConfigEditor::RadioGroup12Click() {
    editJumperFields(optionEdit("RadioGroup12", RadioGroup12->itemIndex()), false);
}
void ConfigEditor::RadioGroup13Click() {
    editJumperFields(optionEdit("RadioGroup13", RadioGroup13->itemIndex()), false);
}
void ConfigEditor::RadioGroup14Click() {
    editJumperFields(optionEdit("RadioGroup14", RadioGroup14->itemIndex()), false);
}
// No guard: when loop 2 stops being a fire loop, the refresh's fall-back to fire by one loop is
// written into the image too.
void ConfigEditor::RadioGroup15Click() {
    editJumperFields(optionEdit("RadioGroup15", RadioGroup15->itemIndex()), false);
}
void ConfigEditor::RadioGroup16Click() {
    editJumperFields(optionEdit("RadioGroup16", RadioGroup16->itemIndex()), false);
}
void ConfigEditor::CheckBox9Click() {
    editJumperFields(optionEdit("CheckBox9", mark(CheckBox9)), false);
}
void ConfigEditor::CheckBox10Click() {
    editJumperFields(optionEdit("CheckBox10", mark(CheckBox10)), false);
}
void ConfigEditor::CheckBox11Click() {
    editJumperFields(optionEdit("CheckBox11", mark(CheckBox11)), false);
}

// ШС2.
void ConfigEditor::RadioGroup17Click() {
    editJumperFields(optionEdit("RadioGroup17", RadioGroup17->itemIndex()), false);
}
void ConfigEditor::RadioGroup18Click() {
    editJumperFields(optionEdit("RadioGroup18", RadioGroup18->itemIndex()), false);
}
void ConfigEditor::RadioGroup20Click() {
    editJumperFields(optionEdit("RadioGroup20", RadioGroup20->itemIndex()), false);
}
void ConfigEditor::CheckBox12Click() {
    editJumperFields(optionEdit("CheckBox12", mark(CheckBox12)), false);
}
void ConfigEditor::CheckBox13Click() {
    editJumperFields(optionEdit("CheckBox13", mark(CheckBox13)), false);
}
// "Перепроверка пожарного" and "Блокировка на вход/выход" are two meanings of one jumper.
void ConfigEditor::CheckBox14Click(QObject* sender) {
    editJumperFields(optionEdit("CheckBox14", mark(static_cast<QCheckBox*>(sender))), false);
}

// ШС3.
void ConfigEditor::RadioGroup21Click() {
    editJumperFields(optionEdit("RadioGroup21", RadioGroup21->itemIndex()), false);
}
void ConfigEditor::RadioGroup22Click() {
    editJumperFields(optionEdit("RadioGroup22", RadioGroup22->itemIndex()), false);
}
void ConfigEditor::RadioGroup23Click() {
    editJumperFields(optionEdit("RadioGroup23", RadioGroup23->itemIndex()), false);
}
void ConfigEditor::RadioGroup24Click() {
    editJumperFields(optionEdit("RadioGroup24", RadioGroup24->itemIndex()), false);
}
void ConfigEditor::CheckBox18Click() {
    editJumperFields(optionEdit("CheckBox18", mark(CheckBox18)), false);
}
void ConfigEditor::CheckBox19Click() {
    editJumperFields(optionEdit("CheckBox19", mark(CheckBox19)), false);
}
void ConfigEditor::CheckBox17Click(QObject* sender) {
    editJumperFields(optionEdit("CheckBox17", mark(static_cast<QCheckBox*>(sender))), false);
}

// ШС4.
void ConfigEditor::RadioGroup25Click() {
    editJumperFields(optionEdit("RadioGroup25", RadioGroup25->itemIndex()), false);
}
void ConfigEditor::RadioGroup26Click() {
    editJumperFields(optionEdit("RadioGroup26", RadioGroup26->itemIndex()), false);
}
void ConfigEditor::RadioGroup28Click() {
    editJumperFields(optionEdit("RadioGroup28", RadioGroup28->itemIndex()), false);
}
void ConfigEditor::CheckBox20Click() {
    editJumperFields(optionEdit("CheckBox20", mark(CheckBox20)), false);
}
void ConfigEditor::CheckBox21Click() {
    editJumperFields(optionEdit("CheckBox21", mark(CheckBox21)), false);
}
void ConfigEditor::CheckBox23Click(QObject* sender) {
    editJumperFields(optionEdit("CheckBox23", mark(static_cast<QCheckBox*>(sender))), false);
}

// Page 1, the transmission system.
void ConfigEditor::RadioGroup27Click() {
    if (RefreshGuard) {
        return; // the refresh shows the decoded variant; no preset runs then
    }
    const int item = RadioGroup27->itemIndex();
    GroupBox12->setVisible(item == 2);
    GroupBox13->setVisible(item == 3);
    editJumperFields(optionEdit("RadioGroup27", item), true);
}

void ConfigEditor::ComboBox3Change() {
    editJumperFields(optionEdit("ComboBox3", ComboBox3->currentIndex()), true);
}
void ConfigEditor::ComboBox4Change() {
    editJumperFields(optionEdit("ComboBox4", ComboBox4->currentIndex()), true);
}
void ConfigEditor::RadioGroup29Click() {
    editJumperFields(optionEdit("RadioGroup29", RadioGroup29->itemIndex()), true);
}
void ConfigEditor::RadioGroup30Click() {
    editJumperFields(optionEdit("RadioGroup30", RadioGroup30->itemIndex()), true);
}

} // namespace ppkop
