#include "platform/qt/UiMessageTarget.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <thread>

namespace quill {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSenderSpin = std::chrono::microseconds(50);
constexpr auto kUiLinger = std::chrono::microseconds(50);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

struct CUiMessageTarget::Request {
    uint32_t message;
    uintptr_t first;
    void* second;
    intptr_t result = 0;
    std::atomic<bool> done{false};
};


struct CUiMessageTarget::Shared {
    explicit Shared(MessageHandler h) : handler(std::move(h)) {}
    void Drain();
    void Run(Request& request);

    MessageHandler handler;
    std::atomic<Request*> pending{nullptr};
    std::atomic<bool> lingering{false};  // the UI thread is spinning for the next request
    std::atomic<bool> dead{false};       // the target is gone: requests complete unhandled
    std::mutex doneMutex;
    std::condition_variable doneCv;
};

CUiMessageTarget::CUiMessageTarget(QObject* context, MessageHandler handler)
    : context_(context), shared_(std::make_shared<Shared>(std::move(handler))) {}

CUiMessageTarget::~CUiMessageTarget() {
    Abandon();
}

void CUiMessageTarget::Abandon() {
    // A sender still waiting must not wait for a receiver that is gone.
    shared_->dead.store(true);
    if (Request* request = shared_->pending.exchange(nullptr)) {
        {
            std::lock_guard lock(shared_->doneMutex);
            request->done.store(true, std::memory_order_release);
        }
        shared_->doneCv.notify_all();
    }
}

intptr_t CUiMessageTarget::Send(uint32_t message, uintptr_t first, void* second) {
    QObject* context = context_.data();
    Shared& shared = *shared_;
    if (context == nullptr || shared.dead.load()) {
        return 0;
    }
    if (QThread::currentThread() == context->thread()) {
        return shared.handler(message, first, second);
    }
    std::lock_guard senderTurn(sendMutex_);
    Request request{message, first, second};
    shared.pending.store(&request);
    if (shared.dead.load()) {
        Request* expected = &request;
        if (shared.pending.compare_exchange_strong(expected, nullptr)) {
            return 0;
        }
    } else if (!shared.lingering.load()) {
        std::weak_ptr<Shared> weak = shared_;
        QMetaObject::invokeMethod(
            context,
            [weak] {
                if (auto alive = weak.lock()) {
                    alive->Drain();
                }
            },
            Qt::QueuedConnection);
    }
    const auto spinUntil = Clock::now() + kSenderSpin;
    while (!request.done.load(std::memory_order_acquire) && Clock::now() < spinUntil) {
        CpuRelax();
    }
    if (!request.done.load(std::memory_order_acquire)) {
        std::unique_lock lock(shared.doneMutex);
        shared.doneCv.wait(lock, [&] { return request.done.load(std::memory_order_acquire); });
    }
    return request.result;
}

void CUiMessageTarget::Shared::Run(Request& request) {
    request.result = handler(request.message, request.first, request.second);
    {
        std::lock_guard lock(doneMutex);
        request.done.store(true, std::memory_order_release);
    }
    doneCv.notify_all();
}

void CUiMessageTarget::Shared::Drain() {
    if (dead.load()) {
        return;
    }
    lingering.store(true);
    auto lingerUntil = Clock::now() + kUiLinger;
    for (;;) {
        if (Request* request = pending.exchange(nullptr)) {
            Run(*request);
            lingerUntil = Clock::now() + kUiLinger;
            continue;
        }
        if (Clock::now() < lingerUntil) {
            CpuRelax();
            continue;
        }
        // Stop lingering, then look once more: a sender that saw us lingering
        // posted nothing and relies on this look.
        lingering.store(false);
        if (Request* request = pending.exchange(nullptr)) {
            lingering.store(true);
            Run(*request);
            lingerUntil = Clock::now() + kUiLinger;
            continue;
        }
        return;
    }
}

}  // namespace quill
