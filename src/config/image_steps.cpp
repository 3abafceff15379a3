// Undo and redo of the image: every change the installer makes is one step holding the image, and the
// option controls' states, from before and after it.
#include "config/config_editor.h"
#include "config/config_texts.h"
#include "ui/radio_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QUndoStack>
#include <algorithm>
#include <array>
#include <utility>

namespace ppkop {

// Puts back whole snapshots instead of running a handler again, so the result does not depend on
// what the handlers would do now. It keeps plain pointers to the editor and, in the states, to the
// controls; they must exist for as long as the step can be taken.
class ImageStep : public QUndoCommand {
public:
    ImageStep(ConfigEditor* editor, const QString& text, const ImageBytes& before,
              ConfigEditor::ControlStates beforeStates, const ImageBytes& after,
              ConfigEditor::ControlStates afterStates)
        : QUndoCommand(text), editor_(editor), before_(before), after_(after),
          beforeStates_(std::move(beforeStates)), afterStates_(std::move(afterStates)) {}

    void undo() override { editor_->restoreStep(before_, beforeStates_); }
    void redo() override {
        // Pushed once the change has been made.
        if (pushed_) {
            // QUndoStack::push() calls redo() at once. Restoring then would redraw the jumper
            // fields and wipe text typed in another field that commitJumperFields() has not
            // reached yet.
            pushed_ = false;
            return;
        }
        editor_->restoreStep(after_, afterStates_);
    }

private:
    ConfigEditor* editor_;
    ImageBytes before_;
    ImageBytes after_;
    ConfigEditor::ControlStates beforeStates_;
    ConfigEditor::ControlStates afterStates_;
    bool pushed_ = true;
};

namespace {

// Differs from -1, which a combo box gives when nothing is selected.
constexpr int NoValue = -2;

// Hidden or disabled by the option rules, not because a container is.
bool hiddenItself(const QWidget* w) {
    // isHidden() is also true of a child that has not been shown yet; the second flag is set only
    // by an explicit show or hide.
    return w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
}
bool disabledItself(const QWidget* w) {
    // Set by disabling the widget itself, not by disabling its parent. With isEnabled(), a page
    // greyed by setEditable() would make all its controls look disabled by the rules.
    return w->testAttribute(Qt::WA_ForceDisabled);
}

int valueOf(const QWidget* w) {
    if (const auto* group = qobject_cast<const RadioGroup*>(w)) {
        return group->itemIndex();
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(w)) {
        return box->isChecked() ? 1 : 0;
    }
    if (const auto* list = qobject_cast<const QComboBox*>(w)) {
        return list->currentIndex();
    }
    return NoValue;
}

} // namespace

void ConfigEditor::recordStep(const QString& text, const std::function<void()>& change) {
    // A nested change joins the step already running, whose snapshots cover it; a push of its own
    // would make one action take two undos.
    if (recording_ || refreshDepth_ > 0) {
        change();
        return;
    }
    const ImageBytes before = Image;
    ControlStates beforeStates = controlStates();
    recording_ = true;
    change();
    recording_ = false;
    // A change that leaves the seven bytes as they were adds no step, and so does not discard
    // steps waiting to be redone, as a push would.
    if (Image != before) {
        undoStack_->push(new ImageStep(this, text, before, std::move(beforeStates), Image, controlStates()));
    }
}

ConfigEditor::ControlStates ConfigEditor::controlStates() const {
    ControlStates states;
    states.reserve(optionControls_.size());
    // The hash has no fixed order; each state carries its control, so none is needed.
    for (QWidget* w : optionControls_) {
        states.append({w, hiddenItself(w), disabledItself(w), valueOf(w)});
    }
    return states;
}

void ConfigEditor::restoreStep(const ImageBytes& image, const ControlStates& states) {
    // Raised so that nothing run by the restore pushes a step while the stack is in the middle of
    // its own undo or redo.
    recording_ = true;
    Image = image;
    // Set back quietly: no handler runs for a state being put back.
    for (const ControlState& s : states) {
        const QSignalBlocker quiet(s.control);
        if (hiddenItself(s.control) != s.hidden) {
            s.control->setVisible(!s.hidden);
        }
        if (disabledItself(s.control) != s.disabled) {
            s.control->setEnabled(!s.disabled);
        }
        if (auto* group = qobject_cast<RadioGroup*>(s.control)) {
            group->setItemIndex(s.value);
        } else if (auto* box = qobject_cast<QCheckBox*>(s.control)) {
            box->setChecked(s.value != 0);
        } else if (auto* list = qobject_cast<QComboBox*>(s.control)) {
            list->setCurrentIndex(s.value);
        }
    }
    // Comes after the states, because an option click takes its "before" states when the control
    // already shows the new choice. The refresh of the current page then works from the restored
    // image.
    RefreshDisplay();
    recording_ = false;
}

bool ConfigEditor::undo() {
    // Text typed and not left yet is pushed first, which makes it the latest step and thus the one
    // taken back.
    if (!undoStack_->canUndo() || !commitJumperFields()) {
        return false;
    }
    undoStack_->undo();
    return true;
}

bool ConfigEditor::redo() {
    // The commit comes before the question: a step pushed for a typed field discards the steps
    // that could have been redone.
    if (!commitJumperFields() || !undoStack_->canRedo()) {
        return false;
    }
    undoStack_->redo();
    return true;
}

void ConfigEditor::optionClicked(QWidget* control, const std::function<void()>& handler) {
    // recordStep() makes the same test; made here too, it saves building a name nobody would see.
    if (recording_ || refreshDepth_ > 0) {
        handler();
        return;
    }
    // The control already shows the installer's choice.
    recordStep(describeOption(control), handler);
}

QString ConfigEditor::describeOption(QWidget* control) const {
    QString what;
    QString value;
    if (const auto* group = qobject_cast<const RadioGroup*>(control)) {
        what = group->title();
        const QRadioButton* item = group->button(group->itemIndex());
        value = item ? item->text() : QString();
    } else if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        what = box->text();
        value = box->isChecked() ? texts::MarkSet : texts::MarkClear;
        // A box's caption alone ("ШС2", "ПЦН1") says little without the box it lies in.
        const auto* in = qobject_cast<const QGroupBox*>(box->parentWidget());
        // The loop boxes are left out since the loop's name is added below; otherwise a box lying
        // directly in one would name its loop twice.
        if (in && !in->title().trimmed().isEmpty() &&
            !std::ranges::count(std::array{GroupBox4, GroupBox5, GroupBox6, GroupBox7}, in)) {
            what = texts::StepPlace.arg(in->title().simplified(), what);
        }
    } else if (const auto* list = qobject_cast<const QComboBox*>(control)) {
        what = list->accessibleName();
        value = list->currentText();
    }
    const std::array loops{GroupBox4, GroupBox5, GroupBox6, GroupBox7};
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (loops[i]->isAncestorOf(control)) {
            what = texts::StepPlace.arg(texts::LoopNames.at(static_cast<qsizetype>(i)), what);
        }
    }
    return texts::StepOption.arg(what.simplified(), value.simplified());
}

bool ConfigEditor::commitJumperField(int field) {
    QLineEdit* edit = JumperFields[static_cast<std::size_t>(field)];
    // Counts as done, so callers go on, but the image stays untouched while editing is off.
    if (edit->isReadOnly()) {
        return true;
    }
    const QString typed = edit->text();
    if (!parseJumperField(typed)) {
        return false; // told at the next parse of the fields
    }
    const QString held = renderJumperField(Image, field);
    // Leaving a field or pressing Enter without a change ends here.
    if (typed == held) {
        return true;
    }
    const QString text = texts::StepJumperField.arg(
        texts::JumperGroups.at(jumperFieldByte(field)),
        jumperFieldIsHigh(field) ? texts::StepLowerField : texts::StepUpperField, held, typed);
    // Starts from the image, not from the other fields, so their uncommitted or bad text cannot
    // get into this step or stop the parse. Capturing `typed` by reference works because
    // recordStep() runs the change before it returns.
    recordStep(text, [this, field, &typed] {
        JumperTexts fields = renderJumperFields(Image);
        fields[static_cast<std::size_t>(field)] = typed;
        parseJumperFields(fields, Image);
    });
    return true;
}

bool ConfigEditor::takeJumperFields() {
    for (int f = 0; f < JumperFieldCount; ++f) {
        commitJumperField(f); // a bad one is left for the parse to report
    }
    return ParseJumperFields();
}

bool ConfigEditor::commitJumperFields() {
    bool bad = false;
    for (int f = 0; f < JumperFieldCount; ++f) {
        // The call stands before the "||" so that it runs for each field, even after a bad one.
        bad = !commitJumperField(f) || bad;
    }
    if (bad) {
        ParseJumperFields(); // its box, and the focus to the field
    }
    return !bad;
}

} // namespace ppkop
