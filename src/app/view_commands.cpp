// The views of the configuration: the factory settings, the view switch and the page control. The
// editor fills the views; which one is in front, and which page, is the window's.
#include "app/app_texts.h"
#include "app/main_window.h"

#include <QAction>
#include <QFrame>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QUndoStack>

namespace ppkop {

void TForm1::mDefaultClick() {
    const ImageBytes before = Editor->Image;
    Editor->recordStep(texts::MenuDefault, [this] {
        Editor->Image = Editor->DefaultImage;
        revealViews();
        Editor->RefreshDisplay();
    });
    Q_EMIT defaultsLoaded(before, Editor->Image);
}

void TForm1::setImageEditable(bool editable) {
    Editor->setEditable(editable);
    mDefault->setEnabled(editable);
    mLoad->setEnabled(editable);
    imageEditable_ = editable;
}

void TForm1::Button2Click() {
    if (!Editor->takeJumperFields()) {
        return;
    }
    if (JumperViewShown == 1) {
        PageControl1->raise();
        Editor->Panel1->hide();
    } else {
        Editor->Panel1->raise();
        Editor->Panel1->show();
        Editor->CurrentPage = PageControl1->currentIndex();
        PageControl1->hide();
    }
    JumperViewShown = JumperViewShown ? 0 : 1;
    Editor->RefreshDisplay();
    {
        // Setting the page from code is not a page change by the user.
        const QSignalBlocker quiet(PageControl1);
        PageControl1->setCurrentIndex(Editor->CurrentPage);
        pageShown_ = Editor->CurrentPage;
    }
    if (JumperViewShown == 0) {
        PageControl1->show();
    }
}

bool TForm1::PageControl1Changing() {
    return !Keys->operationRunning();
}

void TForm1::PageControl1Change() {
    Editor->CurrentPage = PageControl1->currentIndex();
    Keys->Button7Click(); // the last key operation's result goes with the page, as its "ОК" takes it
    Editor->refreshCurrentPage();
}

// Qt has no page-change request: the change has happened when we hear of it, so a refused change
// is put back before anything else sees it.
void TForm1::pageControlChanged(int index) {
    if (index == pageShown_) {
        return;
    }
    if (!PageControl1Changing()) {
        const QSignalBlocker quiet(PageControl1);
        PageControl1->setCurrentIndex(pageShown_);
        return;
    }
    pageShown_ = index;
    PageControl1Change();
}

} // namespace ppkop
