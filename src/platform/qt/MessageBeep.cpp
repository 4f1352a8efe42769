/*
 * Calls the observer, if one is set, then beeps; the observer lives in a function-local static,
 * empty until set.
 */
#include "platform/qt/MessageBeep.h"

#include <QApplication>
#include <utility>

namespace quill {

namespace {

std::function<void()>& Observer() {
    static std::function<void()> observer;
    return observer;
}

}  // namespace

void MessageBeep() {
    if (Observer()) {
        Observer()();
    }
    QApplication::beep();
}

void SetMessageBeepObserver(std::function<void()> observer) {
    Observer() = std::move(observer);
}

}  // namespace quill
