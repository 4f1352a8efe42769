#pragma once
// The main window's message target: Send from any thread runs the handler on
// the UI thread and returns its result once it has run. A send from the UI
// thread itself runs at once.
//
// The UI thread is woken through an eventfd its event loop watches, so no data
// travels through the event queue; the sender sleeps until its message was
// handled. Neither side spins: a thread hand-over costs tens of microseconds
// each way, which senders with bursts (a channel flood) save by handing over
// runs of events in one message, not by burning a processor while the other
// side works.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/MessageTarget.h"

class QSocketNotifier;
class QThread;

namespace quill {

class CUiMessageTarget final : public CMessageTarget {
public:
    // Made on the UI thread; context is the receiver's object there.
    CUiMessageTarget(QObject* context, MessageHandler handler);
    ~CUiMessageTarget() override;
    CUiMessageTarget(const CUiMessageTarget&) = delete;
    CUiMessageTarget& operator=(const CUiMessageTarget&) = delete;

    intptr_t Send(uint32_t message, uintptr_t first, void* second) override;

    // On the UI thread, when the receiver goes away while the target may still
    // be sent to: the handler never runs again, a waiting sender gets 0, and
    // later sends return 0 at once. After it the target may be destroyed on
    // any thread; without it, only on the UI thread.
    void Abandon();

private:
    struct Request;
    struct Shared;

    QThread* uiThread_;
    QPointer<QSocketNotifier> notifier_;  // UI thread only
    std::mutex sendMutex_;                // one sender at a time
    std::shared_ptr<Shared> shared_;
};

}  // namespace quill
