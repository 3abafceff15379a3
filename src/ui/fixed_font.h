#pragma once

#include <QFont>

namespace ppkop {

// The font of the jumper fields and the user list, where columns of digits must line up: Courier New
// where the system has it, else the system's fixed-pitch font. Nothing is looked up until the text is
// first drawn, so a window that never shows those views never pays for the font.
QFont fixedPitchFont();

} // namespace ppkop
