#include "ui/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace ppkop {

namespace {

// One coordinate of a window `length` long starting at `at`, put within [low, low + room).
int within(int at, int length, int low, int room) {
    if (length >= room) {
        return low;
    }
    return std::clamp(at, low, low + room - length);
}

QSize frameOf(const QWidget* window) {
    return window->frameGeometry().size() - window->geometry().size();
}

// While a window manager adopts a window the frame it reports may be nonsense for a moment (smaller
// than the window): such a frame is not known yet.
bool frameKnown(QSize frame) {
    return frame.width() >= 0 && frame.height() >= 0 && !frame.isNull();
}

// Fits its window when first shown, then watches for the frame the window system reports later; gone
// once the frame is known.
class FitWhenShown : public QObject {
public:
    FitWhenShown(QWidget* window, std::function<WindowFit()> fit) : QObject(window), fit_(std::move(fit)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(parent());
        if (watched == window && event->type() == QEvent::Show && !shown_) {
            shown_ = true;
            fitOnScreen(window, fit_());
            frame_ = frameOf(window);
            if (frameKnown(frame_)) {
                done(window);
            } else if (QWindow* handle = window->windowHandle()) {
                // The platform's window learns of the frame, and is shown on the screen, later.
                handle_ = handle;
                handle->installEventFilter(this);
            }
        } else if (watched == handle_ && !refitting_ &&
                   (event->type() == QEvent::Expose || event->type() == QEvent::Move ||
                    event->type() == QEvent::Resize) &&
                   frameKnown(frameOf(window)) && frameOf(window) != frame_) {
            // The frame arrived (a window manager adds it once the window is on the screen): the window
            // is fitted again with it, once, out of the event.
            refitting_ = true;
            QTimer::singleShot(0, this, [this, window] {
                fitOnScreen(window, fit_());
                done(window);
            });
        }
        return false;
    }

private:
    void done(QWidget* window) {
        window->removeEventFilter(this);
        if (handle_) {
            handle_->removeEventFilter(this);
        }
        deleteLater();
    }

    std::function<WindowFit()> fit_;
    bool shown_ = false;
    bool refitting_ = false;
    QPointer<QWindow> handle_;
    QSize frame_;
};

} // namespace

QRect availableArea(const QWidget* window) {
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect();
}

void fitOnScreen(QWidget* window, const WindowFit& fit) {
    // The frame the window system adds (none before the window exists, none without a window manager).
    const QSize frame = frameKnown(frameOf(window)) ? frameOf(window) : QSize(0, 0);
    const QRect area = availableArea(window);
    const QSize wanted = fit.withFrame ? fit.size - frame : fit.size;
    if (area.isEmpty()) {
        window->resize(wanted);
        return;
    }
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
    QPoint at = fit.centre ? area.center() - QPoint(outer.width() / 2, outer.height() / 2) : was;
    at.setX(within(at.x(), outer.width(), area.left(), area.width()));
    at.setY(within(at.y(), outer.height(), area.top(), area.height()));
    // A window left where the window system puts it stays so while it fits there.
    if (fit.centre || at != was) {
        window->move(at);
    }
}

void fitWhenShown(QWidget* window, std::function<WindowFit()> fit) {
    window->installEventFilter(new FitWhenShown(window, std::move(fit)));
}

void fitWhenShown(QWidget* window, QSize wanted) {
    window->resize(wanted);
    fitWhenShown(window, [wanted] { return WindowFit{wanted}; });
}

void keepPlaceholderWhole(QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + 4 + 2 * frame + 1);
}

} // namespace ppkop
