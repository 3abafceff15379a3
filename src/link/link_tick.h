#pragma once

#include "link/link_frames.h"

#include <cstdint>

// The decisions of one link tick: what a valid data frame does, what a data answer carries, and
// when the link watchdog fires. The main window's timer handler wires them to the port and dialogs.
namespace ppkop {

// Silent ticks the watchdog tolerates; it fires at the next one.
inline constexpr int LinkWatchLimit = 100;

// Counts one tick for the link watchdog. Returns true when the watchdog fires: the count has passed
// the limit, and the watchdog disarms itself so that the ticks nested in the dialog it opens do not
// fire it again.
bool countLinkWatchTick(bool& linkWatch, int& linkWatchTicks);

// What the link sees, as the status line shows it.
enum class LinkState {
    PortClosed,      // the link is stopped, or its port could not be opened again
    WaitingForPanel, // the port is open; no valid frame for a while, or none yet
    PanelAnswering,  // valid frames keep arriving
    PortGone,        // the port's device went away; it is reopened when it is back
};

// Ticks without a valid frame after which a panel no longer counts as answering: the watchdog's
// tolerance, about two seconds.
inline constexpr int PanelSilenceTicks = LinkWatchLimit;
// While the port's device is gone, one look for it every this many ticks (half a second).
inline constexpr int PortRetryTicks = 25;

LinkState linkState(bool portOpen, bool portHungUp, int ticksSinceFrame);

enum class DataFrameAction {
    AnswerOnly,    // image flag set, or a tag of neither variant: answered, nothing else happens
    Accept,        // the panel's image (and key status) for the current variant
    SwitchVariant, // a panel of the other variant: switch, then answer for it
};

DataFrameAction classifyDataFrame(std::uint8_t imageFlag, std::uint8_t tag, int deviceVariant);

// The key-operation byte on the line for the key-operation state `keyOp`: 0 while no operation has
// run since the last write, else keyOp + 1 (2 once an operation has ended).
std::uint8_t keyOperationByte(std::uint8_t keyOp);

// The data answer for the current state. It hands the panel `pendingImage` (image flag 0) while a
// write is in progress and from a key operation until the next write; otherwise it carries no image
// (flag 1, image bytes zero).
LinkFrame buildLinkDataAnswer(int deviceVariant, bool writePending, std::uint8_t keyOp,
                              const LinkImage& pendingImage);

} // namespace ppkop
