/*
 * Passes messages to a handler on its own thread through a single slot guarded by one mutex. A
 * sender claims the slot with busy_, Run sets done_ once the result is stored, and the sender then
 * frees the slot.
 */
#include "platform/MessageTarget.h"

namespace quill {

CThreadMessageTarget::CThreadMessageTarget(MessageHandler handler)
    : handler_(std::move(handler)), thread_([this] { Run(); }) {}

CThreadMessageTarget::~CThreadMessageTarget() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

intptr_t CThreadMessageTarget::Send(uint32_t message, uintptr_t first, void* second) {
    if (std::this_thread::get_id() == thread_.get_id()) {
        return handler_(message, first, second);
    }
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !busy_ || stopping_; });
    if (stopping_) {
        return 0;
    }
    busy_ = true;
    done_ = false;
    message_ = message;
    first_ = first;
    second_ = second;
    cv_.notify_all();
    // busy_ stays set until the result has been copied, so the next sender cannot overwrite it.
    cv_.wait(lock, [this] { return done_; });
    const intptr_t result = result_;
    busy_ = false;
    done_ = false;
    cv_.notify_all();
    return result;
}

void CThreadMessageTarget::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return (busy_ && !done_) || stopping_; });
        // Looked at before stopping_: a message already in the slot is still handled, since its
        // sender waits for done_ alone.
        if (busy_ && !done_) {
            const uint32_t message = message_;
            const uintptr_t first = first_;
            void* second = second_;
            lock.unlock();
            const intptr_t result = handler_(message, first, second);
            lock.lock();
            result_ = result;
            done_ = true;
            cv_.notify_all();
            continue;
        }
        if (stopping_) {
            return;
        }
    }
}

}  // namespace quill
