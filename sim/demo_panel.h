#pragma once

#include "link/port_map.h"
#include "sim/panel_simulator.h"

#include <memory>

namespace ppkop::sim {

// The port the demonstration panel is on.
inline constexpr int DemoPortNumber = 1;

// The panel of the configurator's demonstration mode: a simulator in the same process, on COM1 of
// `ports`, already sending its frames. Null, with *error set, when no pseudo-terminal can be had.
std::unique_ptr<PanelSimulator> startDemoPanel(PortMap& ports, QString* error);

} // namespace ppkop::sim
