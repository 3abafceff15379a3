#pragma once

#include <QChar>
#include <QString>

class QMenu;
class QMenuBar;
class QWidget;

namespace ppkop {

// Alt+letter for every menu and button, the way Russian programs mark them: the letter is chosen here,
// where the control is on show, and never stored in the texts, which stay exactly as the installer reads
// them. The first letter of the caption is preferred, then the first letter of a later word, then any
// letter; a letter another item of the same menu or window already has is passed over. A caption that
// marks its own letter keeps it.

// The caption as shown, without its mark ("&&" stays one "&").
QString withoutMnemonic(const QString& text);
// The marked letter in upper case, or a null QChar.
QChar mnemonicOf(const QString& text);

// Marks the menu's items (and those of its submenus), or the bar's menus and all their items.
void addMnemonics(QMenu* menu);
void addMnemonics(QMenuBar* bar);
// Marks the push and tool buttons with a caption inside `window`, not those of its own windows. Two
// buttons share no letter unless they are never on show together (two pages of one tab widget), nor
// with a menu of the window's menu bar.
void addMnemonics(QWidget* window);
// Whether no stack of pages (a tab widget's) keeps `a` and `b` on different pages.
bool mayShowTogether(const QWidget* a, const QWidget* b);

// Marks `window`'s buttons each time it is shown and each time Alt goes down in it, so that a caption
// set anew since (a button that names its state) is marked before the letter comes. A menu is marked
// as it opens, for the same reason.
void keepMnemonics(QWidget* window);
void keepMnemonics(QMenu* menu);
void keepMnemonics(QMenuBar* bar);

} // namespace ppkop
