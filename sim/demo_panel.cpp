#include "sim/demo_panel.h"

namespace ppkop::sim {

std::unique_ptr<PanelSimulator> startDemoPanel(PortMap& ports, QString* error) {
    PanelSimOptions options;
    // Long enough for the installer to see "Поднесите ключ к считывателю" before the panel confirms.
    options.keyDelayMs = 1500;
    // The configurator may be busy for a moment (a message box opening); a late answer is still its
    // answer.
    options.answerTimeoutMs = 1000;
    auto panel = std::make_unique<PanelSimulator>(options);
    if (!panel->isValid()) {
        *error = panel->errorString();
        return nullptr;
    }
    ports.setOverride(DemoPortNumber, panel->slavePath());
    panel->start();
    return panel;
}

} // namespace ppkop::sim
