#include "platform/qt/CursorBlink.h"

#include <QApplication>
#include <QEvent>

namespace quill {

CCursorBlinkLimit::CCursorBlinkLimit(int blinkMs) : flashMs_(QApplication::cursorFlashTime()) {
    stop_.setSingleShot(true);
    stop_.setInterval(blinkMs);
    connect(&stop_, &QTimer::timeout, this, [this] { Stop(); });
    qApp->installEventFilter(this);
    if (flashMs_ > 0)
        stop_.start();
}

CCursorBlinkLimit::~CCursorBlinkLimit() {
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
        if (flashMs_ > 0)
            QApplication::setCursorFlashTime(flashMs_);
    }
}

bool CCursorBlinkLimit::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::InputMethod:
        case QEvent::FocusIn:
            if (flashMs_ <= 0)
                break;
            // The filter sees an event once for each object it passes:
            // restarting a running timer is all that costs.
            if (!stop_.isActive() && QApplication::cursorFlashTime() == 0)
                QApplication::setCursorFlashTime(flashMs_);
            stop_.start();
            break;
        default:
            break;
    }
    return false;
}

void CCursorBlinkLimit::Stop() {
    QApplication::setCursorFlashTime(0);  // a flash time of 0: the cursor stays lit
}

}  // namespace quill
