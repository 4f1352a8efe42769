#include "platform/qt/UiMessageTarget.h"

#include <QMetaObject>
#include <QThread>

namespace quill {

CUiMessageTarget::CUiMessageTarget(QObject* context, MessageHandler handler)
    : context_(context), handler_(std::move(handler)) {}

intptr_t CUiMessageTarget::Send(uint32_t message, uintptr_t first, void* second) {
    QObject* context = context_.data();
    if (context == nullptr) {
        return 0;
    }
    if (QThread::currentThread() == context->thread()) {
        return handler_(message, first, second);
    }
    intptr_t result = 0;
    QMetaObject::invokeMethod(
        context, [&] { result = handler_(message, first, second); },
        Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace quill
