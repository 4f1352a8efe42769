#pragma once
// A receiver of window messages. Send runs the receiver on the thread that owns
// it and returns only when the receiver has finished with the message, so the
// sender may pass pointers to its own stack.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quill {

class CMessageTarget {
public:
    virtual ~CMessageTarget() = default;
    virtual intptr_t Send(uint32_t message, uintptr_t first, void* second) = 0;
};

using MessageHandler = std::function<intptr_t(uint32_t message, uintptr_t first, void* second)>;

// Runs the handler on the sending thread.
class CInlineMessageTarget final : public CMessageTarget {
public:
    explicit CInlineMessageTarget(MessageHandler handler) : handler_(std::move(handler)) {}
    intptr_t Send(uint32_t message, uintptr_t first, void* second) override {
        return handler_(message, first, second);
    }

private:
    MessageHandler handler_;
};

// Owns a thread of its own that handles one message at a time; senders from
// any thread wait for their turn and for the result. Sending from the owner
// thread itself runs the handler at once.
class CThreadMessageTarget final : public CMessageTarget {
public:
    explicit CThreadMessageTarget(MessageHandler handler);
    ~CThreadMessageTarget() override;
    CThreadMessageTarget(const CThreadMessageTarget&) = delete;
    CThreadMessageTarget& operator=(const CThreadMessageTarget&) = delete;

    intptr_t Send(uint32_t message, uintptr_t first, void* second) override;
    std::thread::id OwnerThread() const { return thread_.get_id(); }

private:
    void Run();

    MessageHandler handler_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool busy_ = false;  // a sender's message is in the slot
    bool done_ = false;  // the receiver has handled it
    bool stopping_ = false;
    uint32_t message_ = 0;
    uintptr_t first_ = 0;
    void* second_ = nullptr;
    intptr_t result_ = 0;
    std::thread thread_;
};

}  // namespace quill
