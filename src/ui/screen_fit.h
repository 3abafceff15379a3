#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace ppkop {

// Where a window may lie: the available area (the screen less its task bars and docks) of the screen
// `window` is on, or of the primary screen; an empty rectangle without a screen.
QRect availableArea(const QWidget* window);

// Gives the top-level `window` the inner size `wanted`, but no more than its frame leaves of the
// available area, and moves it so that the whole window, frame and title bar included, lies inside that
// area: a window already inside stays where it is, one that is not is centred in it when `centre`, or
// pushed in from the edge it crossed. A window whose own minimum is larger still is placed at the
// area's top left, so that its title bar and the start of its buttons are on the screen.
void fitOnScreen(QWidget* window, QSize wanted, bool centre = false);

// Sizes `window` to `wanted` now, and fitOnScreen(window, wanted) the first time it is shown, once its
// screen and frame are known; later shows keep the size and place the installer gave it.
void fitWhenShown(QWidget* window, QSize wanted);

} // namespace ppkop
