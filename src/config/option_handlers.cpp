// The option handlers of the three pages. None of them touches the image: each one writes the jumper
// characters of its option into the fields, exactly as the installer would move jumpers, re-reads all
// fields into the image and redraws both views from it.
#include "app/main_window.h"
#include "ui/message_box.h"
#include "ui/radio_group.h"
#include "config/config_texts.h"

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

void TForm1::editJumperFields(const OptionEdit& edit, bool refuseShortField) {
    if (refuseShortField) {
        for (const FieldEdit& e : edit) {
            QLineEdit* field = JumperFields[static_cast<std::size_t>(e.field)];
            if (fieldEditFits(field->text(), e)) {
                continue;
            }
            // A field the installer shortened in the jumper view: writing part of a parameter would
            // change its meaning, so the fields and the image stay as they are and the page shows
            // the image again. Only the transmission page refuses, and only its key groups re-enter.
            showErrorBox(this, texts::DataError);
            if (field->isVisibleTo(this)) {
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
void TForm1::RadioGroup1Click() {
    if (RefreshGuard) {
        return;
    }
    editJumperFields(optionEdit("RadioGroup1", RadioGroup1->itemIndex()), false);
}

void TForm1::RadioGroup2Click() {
    if (RefreshGuard) {
        return;
    }
    editJumperFields(optionEdit("RadioGroup2", RadioGroup2->itemIndex()), false);
}

void TForm1::RadioGroup3Click() {
    editJumperFields(optionEdit("RadioGroup3", RadioGroup3->itemIndex()), false);
}
void TForm1::RadioGroup4Click() {
    editJumperFields(optionEdit("RadioGroup4", RadioGroup4->itemIndex()), false);
}
void TForm1::RadioGroup5Click() {
    editJumperFields(optionEdit("RadioGroup5", RadioGroup5->itemIndex()), false);
}
void TForm1::RadioGroup6Click() {
    editJumperFields(optionEdit("RadioGroup6", RadioGroup6->itemIndex()), false);
}
void TForm1::RadioGroup7Click() {
    editJumperFields(optionEdit("RadioGroup7", RadioGroup7->itemIndex()), false);
}
void TForm1::RadioGroup8Click() {
    editJumperFields(optionEdit("RadioGroup8", RadioGroup8->itemIndex()), false);
}
void TForm1::RadioGroup9Click() {
    editJumperFields(optionEdit("RadioGroup9", RadioGroup9->itemIndex()), false);
}
void TForm1::RadioGroup10Click() {
    editJumperFields(optionEdit("RadioGroup10", RadioGroup10->itemIndex()), false);
}
void TForm1::RadioGroup11Click() {
    editJumperFields(optionEdit("RadioGroup11", RadioGroup11->itemIndex()), false);
}

// The loop set: a click on any box of the shown set writes the whole set. The refresh marks the boxes
// one by one; a handler run in between would write a half-updated set.
void TForm1::CheckBox1Click() {
    if (LoopSetGuard) {
        return;
    }
    editJumperFields(optionEdit("CheckBox1", marks(CheckBox1, CheckBox2, CheckBox3, CheckBox4)), false);
}

void TForm1::CheckBox5Click() {
    if (LoopSetGuard) {
        return;
    }
    editJumperFields(optionEdit("CheckBox5", marks(CheckBox5, CheckBox6, CheckBox7, CheckBox8)), false);
}

// Page 2, ШС1.
void TForm1::RadioGroup12Click() {
    editJumperFields(optionEdit("RadioGroup12", RadioGroup12->itemIndex()), false);
}
void TForm1::RadioGroup13Click() {
    editJumperFields(optionEdit("RadioGroup13", RadioGroup13->itemIndex()), false);
}
void TForm1::RadioGroup14Click() {
    editJumperFields(optionEdit("RadioGroup14", RadioGroup14->itemIndex()), false);
}
// No guard: when loop 2 stops being a fire loop, the refresh's fall-back to fire by one loop is
// written into the image too.
void TForm1::RadioGroup15Click() {
    editJumperFields(optionEdit("RadioGroup15", RadioGroup15->itemIndex()), false);
}
void TForm1::RadioGroup16Click() {
    editJumperFields(optionEdit("RadioGroup16", RadioGroup16->itemIndex()), false);
}
void TForm1::CheckBox9Click() {
    editJumperFields(optionEdit("CheckBox9", mark(CheckBox9)), false);
}
void TForm1::CheckBox10Click() {
    editJumperFields(optionEdit("CheckBox10", mark(CheckBox10)), false);
}
void TForm1::CheckBox11Click() {
    editJumperFields(optionEdit("CheckBox11", mark(CheckBox11)), false);
}

// ШС2.
void TForm1::RadioGroup17Click() {
    editJumperFields(optionEdit("RadioGroup17", RadioGroup17->itemIndex()), false);
}
void TForm1::RadioGroup18Click() {
    editJumperFields(optionEdit("RadioGroup18", RadioGroup18->itemIndex()), false);
}
void TForm1::RadioGroup20Click() {
    editJumperFields(optionEdit("RadioGroup20", RadioGroup20->itemIndex()), false);
}
void TForm1::CheckBox12Click() {
    editJumperFields(optionEdit("CheckBox12", mark(CheckBox12)), false);
}
void TForm1::CheckBox13Click() {
    editJumperFields(optionEdit("CheckBox13", mark(CheckBox13)), false);
}
// "Перепроверка пожарного" and "Блокировка на вход/выход" are two meanings of one jumper.
void TForm1::CheckBox14Click(QObject* sender) {
    editJumperFields(optionEdit("CheckBox14", mark(static_cast<QCheckBox*>(sender))), false);
}

// ШС3.
void TForm1::RadioGroup21Click() {
    editJumperFields(optionEdit("RadioGroup21", RadioGroup21->itemIndex()), false);
}
void TForm1::RadioGroup22Click() {
    editJumperFields(optionEdit("RadioGroup22", RadioGroup22->itemIndex()), false);
}
void TForm1::RadioGroup23Click() {
    editJumperFields(optionEdit("RadioGroup23", RadioGroup23->itemIndex()), false);
}
void TForm1::RadioGroup24Click() {
    editJumperFields(optionEdit("RadioGroup24", RadioGroup24->itemIndex()), false);
}
void TForm1::CheckBox18Click() {
    editJumperFields(optionEdit("CheckBox18", mark(CheckBox18)), false);
}
void TForm1::CheckBox19Click() {
    editJumperFields(optionEdit("CheckBox19", mark(CheckBox19)), false);
}
void TForm1::CheckBox17Click(QObject* sender) {
    editJumperFields(optionEdit("CheckBox17", mark(static_cast<QCheckBox*>(sender))), false);
}

// ШС4.
void TForm1::RadioGroup25Click() {
    editJumperFields(optionEdit("RadioGroup25", RadioGroup25->itemIndex()), false);
}
void TForm1::RadioGroup26Click() {
    editJumperFields(optionEdit("RadioGroup26", RadioGroup26->itemIndex()), false);
}
void TForm1::RadioGroup28Click() {
    editJumperFields(optionEdit("RadioGroup28", RadioGroup28->itemIndex()), false);
}
void TForm1::CheckBox20Click() {
    editJumperFields(optionEdit("CheckBox20", mark(CheckBox20)), false);
}
void TForm1::CheckBox21Click() {
    editJumperFields(optionEdit("CheckBox21", mark(CheckBox21)), false);
}
void TForm1::CheckBox23Click(QObject* sender) {
    editJumperFields(optionEdit("CheckBox23", mark(static_cast<QCheckBox*>(sender))), false);
}

// Page 1, the transmission system.
void TForm1::RadioGroup27Click() {
    if (RefreshGuard) {
        return; // the refresh shows the decoded variant; no preset runs then
    }
    const int item = RadioGroup27->itemIndex();
    GroupBox12->setVisible(item == 2);
    GroupBox13->setVisible(item == 3);
    editJumperFields(optionEdit("RadioGroup27", item), true);
}

void TForm1::ComboBox3Change() {
    editJumperFields(optionEdit("ComboBox3", ComboBox3->currentIndex()), true);
}
void TForm1::ComboBox4Change() {
    editJumperFields(optionEdit("ComboBox4", ComboBox4->currentIndex()), true);
}
void TForm1::RadioGroup29Click() {
    editJumperFields(optionEdit("RadioGroup29", RadioGroup29->itemIndex()), true);
}
void TForm1::RadioGroup30Click() {
    editJumperFields(optionEdit("RadioGroup30", RadioGroup30->itemIndex()), true);
}

} // namespace ppkop
