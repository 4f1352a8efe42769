#pragma once
// A minimal ident (RFC 1413) responder: answers every request with the user id
// and system type it was started with, on a thread of its own, and reports each
// request and reply to the main window.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/WideString.h"
#include "platform/MessageTarget.h"

namespace quill {

class CIdentServer {
public:
    static constexpr size_t REQUEST_BUFFER_SIZE = 1024;
    // The most of a request that is read, as ident responders usually read,
    // and the longest reply line, CR LF included.
    static constexpr size_t REQUEST_MAX_BYTES = 1000;
    static constexpr size_t REPLY_MAX_BYTES = 512;

    // Events go to window with WM_IRCEVENT. When the port cannot be had, one
    // status line says so; lastFailure (optional, shared by the responders of
    // successive attempts) keeps the same failure from being shown again.
    explicit CIdentServer(CMessageTarget* window, std::atomic<uint64_t>* lastFailure = nullptr);
    ~CIdentServer();
    CIdentServer(const CIdentServer&) = delete;
    CIdentServer& operator=(const CIdentServer&) = delete;

    // Starts the responder thread; does not wait for the socket to be bound.
    void Start(const WideString& userId, const WideString& systemType, uint32_t port);
    // Wakes a pending accept or read and returns once the thread has ended.
    void Stop();

    // The reply line (without CR LF, at most REPLY_MAX_BYTES with them) for
    // one request; the request ends at its first CR, LF or NUL.
    static std::string BuildReply(std::string_view request, const std::string& systemType,
                                  const std::string& userId);

private:
    void Run();
    void Answer(int client);
    void DeliverRaw(int32_t code, const char* raw);
    void ReportListenFailure(int error);

    CMessageTarget* window_;
    std::atomic<uint64_t>* lastFailure_;
    std::thread thread_;
    std::mutex mutex_;  // guards the two descriptors against Stop
    int listenSocket_ = -1;
    int clientSocket_ = -1;
    bool stopping_ = false;
    std::string userId_;  // 8-bit, in the locale's character set
    std::string systemType_;
    uint32_t port_ = 0;
};

}  // namespace quill
