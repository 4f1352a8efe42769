#include "platform/qt/MessageBeep.h"

#include <QApplication>

namespace quill {

void MessageBeep() {
    QApplication::beep();
}

}  // namespace quill
