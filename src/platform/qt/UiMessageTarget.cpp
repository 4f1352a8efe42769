/*
 * Carries a call from any thread to the UI thread and its result back. Send puts a pointer to a
 * Request on its own stack into `pending`, wakes the UI thread through an eventfd and sleeps on
 * doneCv; the notifier there calls Drain, which runs the handler and marks the request done.
 * Whoever exchanges the pointer out of `pending` owns the request and must finish it. Abandon sets
 * `dead` and finishes a request still waiting.
 */
#include "platform/qt/UiMessageTarget.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>

namespace quill {

// Lives on the sender's stack, so nobody may touch it once `done` is set and doneMutex released. A
// request finished without its handler keeps the result 0.
struct CUiMessageTarget::Request {
    uint32_t message;
    uintptr_t first;
    void* second;
    intptr_t result = 0;
    std::atomic<bool> done{false};
};

struct CUiMessageTarget::Shared {
    explicit Shared(MessageHandler h)
        : handler(std::move(h)), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Shared() {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    void Drain();
    void Run(Request& request);
    void Finish(Request& request);
    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    MessageHandler handler;
    const int wakeFd;
    std::atomic<Request*> pending{nullptr};
    std::atomic<bool> dead{false};  // the target is gone: requests complete unhandled
    std::mutex doneMutex;
    std::condition_variable doneCv;
};

CUiMessageTarget::CUiMessageTarget(QObject* context, MessageHandler handler)
    : uiThread_(context->thread()), shared_(std::make_shared<Shared>(std::move(handler))) {
    notifier_ = new QSocketNotifier(shared_->wakeFd, QSocketNotifier::Read, context);
    Shared* shared = shared_.get();
    QObject::connect(notifier_, &QSocketNotifier::activated, context, [shared] {
        // Reading sets the counter back to zero; otherwise the descriptor would stay readable and
        // the notifier would fire again and again.
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(shared->wakeFd, &count, sizeof count);
        shared->Drain();
    });
}

CUiMessageTarget::~CUiMessageTarget() {
    // A target already abandoned on the UI thread may be destroyed on any
    // thread: nothing of Qt is left to touch then.
    Abandon();
}

void CUiMessageTarget::Abandon() {
    // `dead` is set before `pending` is emptied, while Send fills `pending` before it reads `dead`
    // again. Whichever comes first, one side sees the other and no sender is left asleep.
    shared_->dead.store(true);
    delete notifier_.data();
    // A sender still waiting must not wait for a receiver that is gone.
    if (Request* request = shared_->pending.exchange(nullptr)) {
        shared_->Finish(*request);
    }
}

intptr_t CUiMessageTarget::Send(uint32_t message, uintptr_t first, void* second) {
    Shared& shared = *shared_;
    if (shared.dead.load()) {
        return 0;
    }
    // Waiting here would block the very thread that has to run the handler.
    if (QThread::currentThread() == uiThread_) {
        return shared.handler(message, first, second);
    }
    std::lock_guard senderTurn(sendMutex_);
    Request request{message, first, second};
    shared.pending.store(&request);
    if (shared.dead.load()) {
        Request* expected = &request;
        // Taking the request back means no one else holds it. If that fails, the other side
        // already has the pointer, so this stack frame must stay until `done` is set.
        if (shared.pending.compare_exchange_strong(expected, nullptr)) {
            return 0;
        }
    } else {
        shared.Wake();
    }
    std::unique_lock lock(shared.doneMutex);
    shared.doneCv.wait(lock, [&] { return request.done.load(std::memory_order_acquire); });
    return request.result;
}

void CUiMessageTarget::Shared::Finish(Request& request) {
    {
        // The sender tests `done` under this mutex, so the wake-up cannot fall between its test
        // and its sleep.
        std::lock_guard lock(doneMutex);
        request.done.store(true, std::memory_order_release);
    }
    doneCv.notify_all();
}

void CUiMessageTarget::Shared::Run(Request& request) {
    request.result = handler(request.message, request.first, request.second);
    Finish(request);
}

void CUiMessageTarget::Shared::Drain() {
    if (dead.load()) {
        return;
    }
    // One sender at a time: at most one request waits.
    if (Request* request = pending.exchange(nullptr)) {
        Run(*request);
    }
}

}  // namespace quill
