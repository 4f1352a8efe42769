// The hold recognizer on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include "platform/qt/HoldRecognizer.h"

using namespace quill;

namespace {

// Recognize() returns only once the gesture is decided, so a test must schedule its mouse input on
// a timer before the call; the callback then runs during the wait.
class HoldTest : public ::testing::Test {
protected:
    HoldTest() {
        window_->resize(200, 200);
        window_->show();
    }
    // The window may already be deleted by the test, which then leaves null here; deleting null
    // does nothing.
    ~HoldTest() override { delete window_; }

    void SendMouse(QEvent::Type type, const QPoint& local, Qt::MouseButton button,
                   Qt::MouseButtons buttons) {
        // Carries the position in both window and screen coordinates, matching the screen point
        // that Recognize() passes as the press. sendEvent delivers before it returns, so the event
        // can live on the stack.
        QMouseEvent event(type, QPointF(local), QPointF(window_->mapToGlobal(local)), button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(window_, &event);
    }
    HoldResult Recognize(const QPoint& local = QPoint(50, 50)) {
        return RecognizeHold(window_, window_->mapToGlobal(local), Qt::LeftButton);
    }

    QWidget* window_ = new QWidget;
    QElapsedTimer clock_;
};

TEST_F(HoldTest, ReleaseBeforeTheHoldTimeIsATap) {
    QTimer::singleShot(50, window_, [this] {
        SendMouse(QEvent::MouseButtonRelease, QPoint(50, 50), Qt::LeftButton, Qt::NoButton);
    });
    clock_.start();
    EXPECT_EQ(Recognize(), HoldResult::Tap);
    EXPECT_LT(clock_.elapsed(), HOLD_TIME_MS);
}

TEST_F(HoldTest, HeldStillIsTheContextGesture) {
    // A small wobble within the drag distance still counts as held.
    QTimer::singleShot(50, window_, [this] {
        SendMouse(QEvent::MouseMove, QPoint(52, 51), Qt::NoButton, Qt::LeftButton);
    });
    clock_.start();
    EXPECT_EQ(Recognize(), HoldResult::ContextMenu);
    // The 10 ms of slack allows for a coarse Qt timer, which may fire slightly early.
    EXPECT_GE(clock_.elapsed(), HOLD_TIME_MS - 10);
}

TEST_F(HoldTest, MovingAwayIsADrag) {
    QTimer::singleShot(50, window_, [this] {
        // 40 pixels from the press at (50, 50), against 2 across and 1 down in the wobble test.
        SendMouse(QEvent::MouseMove, QPoint(90, 50), Qt::NoButton, Qt::LeftButton);
    });
    clock_.start();
    EXPECT_EQ(Recognize(), HoldResult::Drag);
    EXPECT_LT(clock_.elapsed(), HOLD_TIME_MS);
}

TEST_F(HoldTest, RightButtonAnswersAtOnce) {
    clock_.start();
    // No input is scheduled, so the answer has to come without any event.
    EXPECT_EQ(RecognizeHold(window_, QPoint(0, 0), Qt::RightButton), HoldResult::ContextMenu);
    EXPECT_LT(clock_.elapsed(), 100);
}

TEST_F(HoldTest, WindowClosedDuringTheWaitEndsAsATap) {
    QTimer::singleShot(50, [this] {
        delete window_;
        // Keeps the fixture's destructor from deleting the window a second time.
        window_ = nullptr;
    });
    clock_.start();
    EXPECT_EQ(Recognize(), HoldResult::Tap);
    EXPECT_LT(clock_.elapsed(), HOLD_TIME_MS);
}

}  // namespace
