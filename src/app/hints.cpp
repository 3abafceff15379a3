// The hints of the options view and the key page, attaching them at start-up, and the hint switch.
#include "app/hints.h"

#include "app/app_texts.h"
#include "app/hint_texts.h"
#include "app/main_window.h"
#include "ui/radio_group.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QToolTip>

namespace ppkop {

namespace {

// Rows go in by the order of the calls below, and each one is found again by control name and
// item, never by its place in the vector. The rows add up to HintRowCount; a row added or dropped
// here needs that constant changed with it.
std::vector<HintRow> buildHintTable() {
    using namespace texts;
    std::vector<HintRow> t;
    t.reserve(HintRowCount);
    // An item's number is its place in the braces, so the texts must stand in the same order as
    // the group's buttons. The two texts of RadioGroup3 become items 0 and 1.
    const auto radio = [&t](const char* group, std::initializer_list<QString> items) {
        int i = 0;
        for (const QString& text : items) {
            t.push_back({QLatin1String(group), i++, text});
        }
    };
    const auto control = [&t](const char* name, const QString& text) {
        t.push_back({QLatin1String(name), -1, text});
    };
    // Fills the loop number into the lowest-numbered place marker, wherever that marker repeats in
    // the text.
    const auto loop = [](const QString& text, int n) { return text.arg(n); };

    // "Общие и дополнительные параметры".
    radio("RadioGroup2",
          {HintControlByButton, HintControlByContact, HintControlByKeys, HintControlByKeysAndButton});
    radio("RadioGroup3", {HintPcn1FireClosed, HintPcn1FireOpen});
    radio("RadioGroup4", {HintPcn1DisarmedAlarm, HintPcn1DisarmedNormal});
    radio("RadioGroup5", {HintPcn2DisarmedAlarm, HintPcn2DisarmedNormal});
    radio("RadioGroup10", {HintPcn1ModeNormal, HintPcn1ModeInverse});
    radio("RadioGroup11", {HintEntryOutputsAlarm, HintEntryOutputsNormal});
    radio("RadioGroup6", {HintRestoreNo, HintRestoreYes});
    control("GroupBox1", HintKeyGroup.arg(KeyGroup1Users));
    control("GroupBox2", HintKeyGroup.arg(KeyGroup2Users));
    control("GroupBox3", HintButtonLoops);
    radio("RadioGroup7", {HintIndicatorsOff, HintIndicatorsOn});
    radio("RadioGroup8", {HintSounderNoDelay, HintSounderDelay});
    radio("RadioGroup9", {HintArmingSignalsNo, HintArmingSignalsYes});

    // "Параметры ШС1..ШС4".
    radio("RadioGroup12", {HintLoop1Burglar, loop(HintLoopSmoke, 1), loop(HintLoopHeat, 1)});
    // These groups have a panic item that RadioGroup12 and RadioGroup25 lack, so the numbers
    // shift: the smoke text is item 2 here and item 1 there.
    for (const auto& [group, n] : {std::pair{"RadioGroup17", 2}, std::pair{"RadioGroup21", 3}}) {
        radio(group, {loop(HintLoopBurglar, n), loop(HintLoopPanic, n), loop(HintLoopSmoke, n),
                      loop(HintLoopHeat, n)});
    }
    radio("RadioGroup25", {loop(HintLoopBurglar, 4), loop(HintLoopSmoke, 4), loop(HintLoopHeat, 4)});
    radio("RadioGroup13", {HintEntrySoundNo, HintEntrySoundYes});
    // ШС2 and ШС3 may be panic loops, ШС1 and ШС4 may not.
    struct AlarmSound {
        const char* group;
        int loop;
        bool panic;
    };
    for (const AlarmSound& s : {AlarmSound{"RadioGroup14", 1, false}, AlarmSound{"RadioGroup18", 2, true},
                                AlarmSound{"RadioGroup23", 3, true}, AlarmSound{"RadioGroup26", 4, false}}) {
        // The two texts are joined before the number goes in, so a marker in either half is
        // filled.
        radio(s.group,
              {loop((s.panic ? HintAlarmSoundPanicNo : HintAlarmSoundNo) + HintFireLoopSounds, s.loop),
               loop((s.panic ? HintAlarmSoundPanicYes : HintAlarmSoundYes) + HintFireLoopSounds, s.loop)});
    }
    // Each arg fills the lowest marker still left: the first call places loop 1, the second loop
    // 2. Swapping the calls would swap the loops in the text.
    radio("RadioGroup15", {HintFireByOneLoop.arg(1).arg(2), HintFireByBothLoops.arg(1).arg(2)});
    radio("RadioGroup22", {HintFireByOneLoop.arg(3).arg(4), HintFireByBothLoops.arg(3).arg(4)});
    int n = 1;
    // The loop number is counted along the list, RadioGroup16 for loop 1 up to RadioGroup28 for
    // loop 4, so the order of the names matters.
    for (const char* group : {"RadioGroup16", "RadioGroup20", "RadioGroup24", "RadioGroup28"}) {
        radio(group, {loop(HintSounderOnNo, n), loop(HintSounderOnYes, n)});
        ++n;
    }
    struct Outputs {
        const char* pcn1;
        const char* pcn2;
        int loop;
    };
    for (const Outputs& o :
         {Outputs{"CheckBox9", "CheckBox10", 1}, Outputs{"CheckBox12", "CheckBox13", 2},
          Outputs{"CheckBox18", "CheckBox19", 3}, Outputs{"CheckBox20", "CheckBox21", 4}}) {
        control(o.pcn1, HintLoopOutput.arg(o.loop).arg(1));
        // The addition is joined after both numbers are in, so it is shown exactly as written.
        control(o.pcn2, HintLoopOutput.arg(o.loop).arg(2) + HintLoopOutput2Faults);
    }
    for (const char* box : {"CheckBox11", "CheckBox14", "CheckBox16", "CheckBox22"}) {
        control(box, HintFireRecheck);
    }
    control("CheckBox15", loop(HintEntryExitLock, 2));
    control("CheckBox17", loop(HintEntryExitLock, 3));
    control("CheckBox23", loop(HintEntryExitLock, 4));

    // "Параметры СПИ".
    radio("RadioGroup27", {HintVariantPlain, HintVariantModule.arg(ModeOrbis20),
                           HintVariantModule.arg(ModeKalips3), HintVariantModule.arg(ModeOrbis6)});

    // "Ввод электронных ключей".
    control("Edit15", HintUserData);
    control("Edit16", HintListHeading);
    return t;
}

// The platform waits longer before a tooltip than the installer should; only that delay differs from
// the application's own style.
class HintTimingStyle : public QProxyStyle {
public:
    // The base style is created afresh from its name, so the proxy does not depend on the style
    // object that setStyle replaces.
    explicit HintTimingStyle(const QString& key) : QProxyStyle(key) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) {
            return ApplicationHints::HintPause;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

const std::vector<HintRow>& hintTable() {
    // Built at the first call and kept, so references to its rows stay valid afterwards.
    static const std::vector<HintRow> table = buildHintTable();
    return table;
}

QString hintDisplayText(const QString& text) {
    QString shown = text;
    // Works on a copy, so the table keeps its CRs. A CR LF pair would come out as two line breaks.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QWidget* hintTarget(const QWidget& form, const HintRow& row) {
    auto* control = form.findChild<QWidget*>(row.control);
    // A missing control leaves here as null, whatever the item.
    if (!control || row.item < 0) {
        return control;
    }
    auto* group = qobject_cast<RadioGroup*>(control);
    // With two buttons, items 0 and 1 give a button and item 2 gives null, as does a control that
    // is not a RadioGroup.
    return group && row.item < group->count() ? group->button(row.item) : nullptr;
}

// The form's controls must exist and carry their object names by now, because the lookup is by
// name. A row without a target is logged and skipped, and the rest are still attached.
void attachHints(TForm1& form) {
    for (const HintRow& row : hintTable()) {
        if (QWidget* target = hintTarget(form, row)) {
            target->setToolTip(hintDisplayText(row.text));
        } else {
            qWarning("No control %s (item %d) for its hint", qPrintable(row.control), row.item);
        }
    }
    ApplicationHints::instance().setShowHint(true);
}

ApplicationHints::ApplicationHints(QObject* parent) : QObject(parent) {}

ApplicationHints& ApplicationHints::instance() {
    // The application owns the object and deletes it; the QPointer then turns null, so a later
    // application in the same process gets a new one instead of a dangling pointer.
    static QPointer<ApplicationHints> hints;
    if (!hints) {
        hints = new ApplicationHints(qApp);
        qApp->installEventFilter(hints);
        QApplication::setStyle(new HintTimingStyle(QApplication::style()->name()));
    }
    return *hints;
}

void ApplicationHints::setShowHint(bool on) {
    showHint_ = on;
    // The switch only affects later requests, so a hint already on screen has to be taken down
    // here.
    if (!on) {
        QToolTip::hideText();
    }
}

bool ApplicationHints::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) {
        return false;
    }
    if (!showHint_) {
        // Accepted, so that no parent shows its hint either.
        event->accept();
        return true;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->toolTip().isEmpty()) {
        // The widget ignores the request and the application passes it to the parent, so a control
        // without a hint of its own shows the nearest hint of its containers.
        return false;
    }
    // The time is passed explicitly because Qt otherwise derives it from the length of the text.
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), widget->toolTip(), widget, QRect(),
                       HintHidePause);
    // Qt stops offering the request to parents only when it is both accepted and reported as
    // handled; otherwise a container's hint could replace this one.
    event->accept();
    return true;
}

// --- The hint switch ---------------------------------------------------------------------------------

void TForm1::Button8Click() {
    ApplicationHints& hints = ApplicationHints::instance();
    hints.setShowHint(!hints.showHint());
    // Read after the switch, so the caption follows the new state: hints just turned on give
    // HintsOffButton.
    Button8->setText(hints.showHint() ? texts::HintsOffButton : texts::HintsOnButton);
}

} // namespace ppkop
