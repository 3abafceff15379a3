// The jumper view and the view switch: the fourteen jumper fields are the editing master of the
// image; every change in the options view goes through them.
#include "app/app_texts.h"
#include "app/main_window.h"
#include "config/config_texts.h"
#include "ui/message_box.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabWidget>

namespace ppkop {

bool TForm1::ParseJumperFields() {
    JumperTexts typed;
    for (std::size_t f = 0; f < JumperFields.size(); ++f) {
        typed[f] = JumperFields[f]->text();
    }
    const int bad = parseJumperFields(typed, Image);
    if (bad < 0) {
        return true;
    }
    showErrorBox(this, texts::DataError);
    QLineEdit* field = JumperFields[static_cast<std::size_t>(bad)];
    if (field->isVisibleTo(this)) {
        field->setFocus(Qt::OtherFocusReason);
    } else {
        // The jumper view is hidden ("Стоп" hid it): the focus moves there when it shows again.
        focusWhenShown_ = field;
    }
    return false;
}

void TForm1::RefreshDisplay() {
    const JumperTexts rendered = renderJumperFields(Image);
    for (std::size_t f = 0; f < JumperFields.size(); ++f) {
        JumperFields[f]->setText(rendered[f]);
    }
    refreshCurrentPage();
}

void TForm1::ExpandImage() {
    const ExpandedImage e = expandImage(Image);
    InvertedImage = e.inverted;
    JumperFlags = e.flags;
}

void TForm1::mDefaultClick() {
    Image = DefaultImage;
    Panel1->show();
    PageControl1->show();
    mSave->setEnabled(true);
    mWrite->setEnabled(Link->portOpen());
    RefreshDisplay();
}

void TForm1::Button2Click() {
    if (!ParseJumperFields()) {
        return;
    }
    if (JumperViewShown == 1) {
        PageControl1->raise();
        Panel1->hide();
    } else {
        Panel1->raise();
        Panel1->show();
        CurrentPage = PageControl1->currentIndex();
        PageControl1->hide();
    }
    JumperViewShown = JumperViewShown ? 0 : 1;
    RefreshDisplay();
    {
        // Setting the page from code is not a page change by the user.
        const QSignalBlocker quiet(PageControl1);
        PageControl1->setCurrentIndex(CurrentPage);
        pageShown_ = CurrentPage;
    }
    if (JumperViewShown == 0) {
        PageControl1->show();
    }
}

void TForm1::refreshCurrentPage() {
    switch (CurrentPage) {
    case 0:
        RefreshGeneralPage();
        break;
    case 1:
        RefreshTransmissionPage();
        break;
    case 2:
        RefreshLoopsPage();
        break;
    default: // the key page has no image to show
        break;
    }
}

bool TForm1::PageControl1Changing() {
    return !Keys->operationRunning();
}

void TForm1::PageControl1Change() {
    CurrentPage = PageControl1->currentIndex();
    Keys->Button7Click(); // the last key operation's result goes with the page, as its "ОК" takes it
    refreshCurrentPage();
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

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::Show && focusWhenShown_) {
        focusWhenShown_->setFocus(Qt::OtherFocusReason);
        focusWhenShown_ = nullptr;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace ppkop
