#include "app/first_paint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace ppkop {

namespace {

const char* const QueueName = "ppkopFirstPaint";

// The window's waiting steps. It looks at the window when the event loop first runs: shown and not yet
// exposed, it watches the native window for its first expose and queues the steps behind it, so that
// they run after the expose's paint, not inside it.
class FirstPaintQueue : public QObject {
public:
    explicit FirstPaintQueue(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QLatin1String(QueueName));
        QTimer::singleShot(0, this, [this] { look(); });
    }

    void add(std::function<void()> step) {
        if (painted_) {
            QTimer::singleShot(0, this, std::move(step));
        } else {
            steps_.push_back(std::move(step));
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched == watched_ && watched_ && watched_->isExposed()) {
            QTimer::singleShot(0, this, [this] { runAll(); });
        }
        return false;
    }

private:
    void look() {
        QWindow* handle = window_->windowHandle();
        if (!window_->isVisible() || !handle || handle->isExposed()) {
            runAll();
            return;
        }
        watched_ = handle;
        handle->installEventFilter(this);
        QTimer::singleShot(FirstPaintFallbackMs, this, [this] { runAll(); });
    }

    void runAll() {
        if (painted_) {
            return;
        }
        painted_ = true;
        if (watched_) {
            watched_->removeEventFilter(this);
        }
        const QPointer<FirstPaintQueue> self(this);
        // A step may add steps (they then wait for the event loop) or end the window.
        std::vector<std::function<void()>> steps;
        steps.swap(steps_);
        for (const std::function<void()>& step : steps) {
            step();
            if (!self) {
                return;
            }
        }
    }

    QWidget* window_;
    QPointer<QWindow> watched_;
    std::vector<std::function<void()>> steps_;
    bool painted_ = false;
};

} // namespace

void afterFirstPaint(QWidget* window, std::function<void()> step) {
    auto* queue = dynamic_cast<FirstPaintQueue*>(
        window->findChild<QObject*>(QLatin1String(QueueName), Qt::FindDirectChildrenOnly));
    if (!queue) {
        queue = new FirstPaintQueue(window);
    }
    queue->add(std::move(step));
}

} // namespace ppkop
