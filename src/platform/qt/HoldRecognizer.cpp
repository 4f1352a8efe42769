/*
 * Waits in a nested event loop for whichever comes first: the timer, a release or far move seen by
 * an application-wide event filter, or the end of the window. The watcher's two flags then tell
 * the cases apart, and neither being set means that the time ran out with the press still held.
 */
#include "platform/qt/HoldRecognizer.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

namespace quill {

namespace {

class CHoldWatcher final : public QObject {
public:
    CHoldWatcher(QEventLoop& loop, const QPoint& start, int distance)
        : loop_(loop), start_(start), distance_(distance) {}

    bool released() const { return released_; }
    bool moved() const { return moved_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
                EndAsTap();
                break;
            case QEvent::MouseMove: {
                const auto* move = static_cast<QMouseEvent*>(event);
                // The distance is the sum of both axes: with a limit of 10, a move of 6 across and
                // 5 down gives 11 and is a drag, while 5 and 5 is still a hold.
                if ((move->globalPosition().toPoint() - start_).manhattanLength() > distance_) {
                    moved_ = true;
                    EndAsTap();
                }
                break;
            }
            default:
                break;
        }
        // The base class returns false, so watched events still reach their receivers.
        return QObject::eventFilter(watched, event);
    }

    void EndAsTap() {
        // Also set for a drag, where moved_ makes the difference.
        released_ = true;
        loop_.quit();
    }

private:
    QEventLoop& loop_;
    QPoint start_;
    int distance_;
    bool released_ = false;
    bool moved_ = false;
};

}  // namespace

HoldResult RecognizeHold(QWidget* window, const QPoint& screenPoint, Qt::MouseButton button) {
    if (button == Qt::RightButton)
        return HoldResult::ContextMenu;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr)
        return HoldResult::Tap;

    QEventLoop loop;
    CHoldWatcher watcher(loop, screenPoint, QGuiApplication::styleHints()->startDragDistance());
    const QPointer<QWidget> alive(window);
    // The loop is the context, so the connection ends with this call and cannot reach a watcher
    // that is gone.
    if (window != nullptr)
        QObject::connect(window, &QObject::destroyed, &loop, [&watcher] { watcher.EndAsTap(); });
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    app->installEventFilter(&watcher);
    timer.start(HOLD_TIME_MS);
    loop.exec();
    app->removeEventFilter(&watcher);
    // Tested first: a window that is gone gives a tap even if a move or the timer ended the wait.
    if (window != nullptr && alive.isNull())
        return HoldResult::Tap;
    if (watcher.released())
        return watcher.moved() ? HoldResult::Drag : HoldResult::Tap;
    return HoldResult::ContextMenu;
}

}  // namespace quill
