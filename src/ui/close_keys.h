#pragma once

class QWidget;

namespace ppkop {

// Esc and Ctrl+W close a window that is not a dialog (a dialog answers Esc by itself), as they close
// the program's dialogs, whichever of the window's controls has the focus.
void closeWithKeys(QWidget* window);

} // namespace ppkop
