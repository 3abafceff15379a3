#pragma once

#include <QRect>
#include <QSize>
#include <functional>

class QLineEdit;
class QWidget;

namespace ppkop {

// Where a window may lie: the available area (the screen less its task bars and docks) of the screen
// `window` is on, or of the primary screen; an empty rectangle without a screen.
QRect availableArea(const QWidget* window);

// The size a window asks for when it is placed.
struct WindowFit {
    QSize size;
    bool withFrame = false; // `size` is the outer size, frame and title bar included
    bool centre = false;    // centred in the available area, not left where the window system put it
};

// Gives the top-level `window` the size `fit` asks for, but no more than its frame leaves of the
// available area, and moves it so that the whole window, frame and title bar included, lies inside that
// area: a window already inside stays where it is, one that is not is pushed in from the edge it
// crossed (or centred). A window whose own minimum is larger still is placed at the area's top left,
// so that its title bar and the start of its buttons are on the screen.
void fitOnScreen(QWidget* window, const WindowFit& fit);

// Fits `window` as `fit` says when it is first shown, once its screen is known, and again when the
// window system first tells its frame (a window manager adds the frame after the window is shown);
// later shows keep the size and place the installer gave it.
void fitWhenShown(QWidget* window, std::function<WindowFit()> fit);
// The same for an inner size known now; the window has that size until it is shown.
void fitWhenShown(QWidget* window, QSize wanted);

// Never lets `edit` be so narrow that its placeholder (set before) is cut: its text, the line's own
// margin of 2 pixels on either side, the frame, and a pixel for the cursor.
void keepPlaceholderWhole(QLineEdit* edit);

} // namespace ppkop
