#include "ui/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ppkop {

namespace {

// One coordinate of a window `length` long starting at `at`, put within [low, low + room).
int within(int at, int length, int low, int room) {
    if (length >= room) {
        return low;
    }
    return std::clamp(at, low, low + room - length);
}

class FitOnFirstShow : public QObject {
public:
    FitOnFirstShow(QWidget* window, QSize wanted) : QObject(window), wanted_(wanted) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto* window = static_cast<QWidget*>(watched);
            window->removeEventFilter(this);
            fitOnScreen(window, wanted_);
            deleteLater();
        }
        return false;
    }

private:
    QSize wanted_;
};

} // namespace

QRect availableArea(const QWidget* window) {
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect();
}

void fitOnScreen(QWidget* window, QSize wanted, bool centre) {
    const QRect area = availableArea(window);
    if (area.isEmpty()) {
        window->resize(wanted);
        return;
    }
    // The frame the window system adds (none before the window exists, none without a window manager).
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    QSize inner = wanted.boundedTo(area.size() - frame);
    if (const QLayout* layout = window->layout()) {
        // A text that wraps needs more lines in a narrower window: the height for the width it gets.
        if (layout->hasHeightForWidth()) {
            inner.setHeight(qMin(qMax(inner.height(), layout->totalHeightForWidth(inner.width())),
                                 area.height() - frame.height()));
        }
        // A layout keeps its window at least at its minimum: that is the size the window will have.
        if (layout->sizeConstraint() != QLayout::SetNoConstraint) {
            inner = inner.expandedTo(layout->totalMinimumSize());
        }
    }
    inner = inner.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    window->resize(inner);

    const QSize outer = inner + frame;
    const QPoint was = window->frameGeometry().topLeft();
    QPoint at = centre ? area.center() - QPoint(outer.width() / 2, outer.height() / 2) : was;
    at.setX(within(at.x(), outer.width(), area.left(), area.width()));
    at.setY(within(at.y(), outer.height(), area.top(), area.height()));
    // A window left where the window system puts it stays so while it fits there.
    if (centre || at != was) {
        window->move(at);
    }
}

void fitWhenShown(QWidget* window, QSize wanted) {
    window->resize(wanted);
    window->installEventFilter(new FitOnFirstShow(window, wanted));
}

} // namespace ppkop
