#pragma once
// Work that the window's first picture does not need waits until that picture is on the screen.

#include <functional>

class QWidget;

namespace ppkop {

// Runs `step` once the window is on the screen and painted: from the event loop, after the window's
// first expose has been handled (its first paint included). Steps run in the order they were given.
// A window that is not being shown when the event loop first runs does not hold the steps back: they
// run then, as zero-timers would. A shown window that the system does not expose (minimised at start)
// gets them after FirstPaintFallbackMs. After the first paint a step waits for the event loop only.
// Nothing runs once the window is gone.
void afterFirstPaint(QWidget* window, std::function<void()> step);

inline constexpr int FirstPaintFallbackMs = 1000;

} // namespace ppkop
