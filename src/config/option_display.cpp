// The option pages shown from the image. Each refresh starts from the expanded image and sets the
// page's controls one by one; setting a control may run its handler (radio groups and check boxes
// notify on a change from code), which is why the refresh raises RefreshGuard and LoopSetGuard.
#include "config/config_editor.h"
#include "ui/radio_group.h"

#include <QCheckBox>
#include <QComboBox>

namespace ppkop {

void ConfigEditor::RefreshGeneralPage() {
    applyPageView(&generalPageView);
}

void ConfigEditor::RefreshTransmissionPage() {
    applyPageView(&transmissionPageView);
}

void ConfigEditor::RefreshLoopsPage() {
    applyPageView(&loopsPageView);
}

void ConfigEditor::applyPageView(PageView (*view)(const JumperFlagArray&)) {
    // RefreshGuard is cleared by a nested refresh; the depth tells a handler run by any refresh from
    // one the installer started.
    ++refreshDepth_;
    RefreshGuard = 1;
    ExpandImage();
    JumperFlagArray seen = JumperFlags;
    PageView controls = view(seen);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // A handler run by an earlier control may have changed the image and refreshed the page in a
        // nested refresh: the rest of the page follows the flags as they are now.
        if (JumperFlags != seen) {
            seen = JumperFlags;
            controls = view(seen);
        }
        const ControlView& c = controls[i];
        QWidget* w =
            optionControls_.value(QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size())));
        Q_ASSERT(w);
        if (c.visible) {
            w->setVisible(*c.visible);
        }
        if (c.enabled) {
            w->setEnabled(*c.enabled);
        }
        if (!c.value) {
            continue;
        }
        if (auto* group = qobject_cast<RadioGroup*>(w)) {
            group->setItemIndex(*c.value);
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            if (c.loopSet) {
                LoopSetGuard = 1;
            }
            box->setChecked(*c.value != 0);
            if (c.loopSet) {
                LoopSetGuard = 0;
            }
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            list->setCurrentIndex(*c.value); // raises no user-choice notification
        }
    }
    RefreshGuard = 0;
    --refreshDepth_;
}

} // namespace ppkop
