#pragma once
// An event that stays signalled until it is reset, for threads that wait
// without also waiting on a socket.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quill {

class CManualResetEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    void Wait();
    // False when the time ran out before the event was set.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

}  // namespace quill
