#pragma once

#include <QString>

class QWidget;

namespace ppkop {

// Every message box of the program goes through here, so that they all look alike and tests can find
// and answer them (they are ordinary modal QMessageBox windows named "messageBox").
enum class BoxButtons { Ok, OkCancel };
enum class BoxIcon { None, Information, Error };

// Shows a modal box and returns true when it was closed with OK. A box with an empty title is titled
// with the program's name.
bool showMessageBox(QWidget* parent, const QString& text, const QString& title,
                    BoxButtons buttons = BoxButtons::Ok, BoxIcon icon = BoxIcon::None);

// "Ошибка" box with OK, for input and output failures.
void showErrorBox(QWidget* parent, const QString& text);

} // namespace ppkop
