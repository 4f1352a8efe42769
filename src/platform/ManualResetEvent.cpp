/*
 * A flag guarded by a mutex, with a condition variable to wake its waiters: Set releases all of
 * them, and later waits return at once until Reset clears the flag.
 */
#include "platform/ManualResetEvent.h"

namespace quill {

void CManualResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void CManualResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool CManualResetEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

void CManualResetEvent::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
}

bool CManualResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return set_; });
}

}  // namespace quill
