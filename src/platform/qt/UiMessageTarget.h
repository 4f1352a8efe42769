#pragma once
// The main window's message target: Send from any thread runs the handler on
// the thread of the context object (the UI thread) and returns its result once
// it has run. A send from the UI thread itself runs at once.

#include <QObject>
#include <QPointer>

#include "platform/MessageTarget.h"

namespace quill {

class CUiMessageTarget final : public CMessageTarget {
public:
    // The context object must live on the UI thread.
    CUiMessageTarget(QObject* context, MessageHandler handler);
    intptr_t Send(uint32_t message, uintptr_t first, void* second) override;

private:
    QPointer<QObject> context_;
    MessageHandler handler_;
};

}  // namespace quill
