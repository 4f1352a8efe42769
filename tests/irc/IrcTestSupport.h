/*
 * Supplies what surrounds a client session in a test: CEventLog is the message target its events
 * go to, and CLoopbackPeer plays the server. A test binds the log's target, connects to the peer's
 * port, calls Accept, then scripts the exchange with Send and the waiting methods. Events are
 * guarded by a mutex since they may arrive on another thread; the peer has no lock and should be
 * driven from one thread.
 */
#pragma once
// Helpers for engine tests: a recorder of delivered events and a one-client
// TCP peer on 127.0.0.1.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "events/IrcEvent.h"
#include "irc/IrcMessage.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "platform/MessageTarget.h"
#include "support/LoopbackSocket.h"

namespace quill::test {

// Owns copies of all its text, so it stays valid after the delivered event and its message are
// gone.
struct RecordedEvent {
    int32_t code = 0;
    // Tells an event without a message, whose four fields stay empty, from a message with null
    // fields, which read "<null>".
    bool hasMessage = false;
    std::string nick, user, host, target;  // from the message, when there is one
    std::string raw;                       // raw text, "<null>" when absent
    std::u16string wideNick, wideTarget, wideText;
};

inline std::string Str(const char* s) {
    return s != nullptr ? std::string(s) : std::string("<null>");
}

// Records every event delivered to it, on the delivering thread.
class CEventLog {
public:
    CEventLog()
        : target_([this](uint32_t message, uintptr_t, void* second) -> intptr_t {
              if (message != WM_IRCEVENT || second == nullptr) {
                  return 0;
              }
              const auto* e = static_cast<const CIrcEvent*>(second);
              RecordedEvent r;
              r.code = e->code;
              r.raw = Str(e->rawText);
              if (e->message != nullptr) {
                  r.hasMessage = true;
                  r.nick = Str(e->message->nick);
                  r.user = Str(e->message->user);
                  r.host = Str(e->message->host);
                  r.target = Str(e->message->target);
              }
              r.wideNick = e->nick;
              r.wideTarget = e->target;
              r.wideText = e->text;
              // Taken only once the copy is complete, so the lock covers just the append.
              std::lock_guard lock(mutex_);
              events_.push_back(std::move(r));
              return 0;
          }) {}

    CMessageTarget* Target() { return &target_; }
    std::vector<RecordedEvent> Events() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so a test can walk it while more events are recorded.
        return events_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    // Declared last, so the mutex and the list its callback uses are built before it and destroyed
    // after it.
    CInlineMessageTarget target_;
};

// Listens on 127.0.0.1, accepts one client and talks to it with bounded waits.
class CLoopbackPeer {
public:
    // Done in the body because port_ is filled by reference: from the initializer list, port_'s
    // own default of 0 would be applied afterwards and wipe it.
    CLoopbackPeer() { listen_ = ListenOnLoopback(port_); }
    ~CLoopbackPeer() {
        CloseClient();
        ::close(listen_);
    }
    // Owns two descriptors, which a copy would close a second time.
    CLoopbackPeer(const CLoopbackPeer&) = delete;
    CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

    uint16_t Port() const { return port_; }

    // The kernel completes a connection from the listen queue, so a client's connect can return
    // before this is called on the same thread.
    bool Accept(int timeoutMs = 3000) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) {
            return false;
        }
        client_ = ::accept(listen_, nullptr, nullptr);
        return client_ >= 0;
    }
    void Send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed client into an error instead of a SIGPIPE that
        // would end the test program.
        [[maybe_unused]] ssize_t n = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Reads until the received text holds `what` or the time runs out.
    bool WaitFor(const std::string& what, int timeoutMs = 3000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Searches everything received since the start, so text that came earlier matches at once.
        // The deadline is shared: if data arrives after 1000 of 3000 ms, the next read waits at
        // most 2000.
        while (received_.find(what) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadOnce(static_cast<int>(left.count()))) {
                return false;
            }
        }
        return true;
    }
    // Everything received so far, after draining what is waiting.
    const std::string& Received() {
        // Stops after 50 ms of silence, or when the client has closed.
        while (ReadOnce(50)) {
        }
        return received_;
    }
    // True when the client closed its side within the time.
    bool WaitClosed(int timeoutMs = 3000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{client_, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) {
                char buf[512];
                const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
                // A reset counts as closed too; bytes that come before the close are kept for
                // later searches.
                if (n <= 0) {
                    return true;
                }
                received_.append(buf, static_cast<size_t>(n));
            }
        }
        return false;
    }
    void CloseClient() {
        if (client_ >= 0) {
            ::close(client_);
            // Makes a second call harmless, as when a test closes the client and the destructor
            // runs later.
            client_ = -1;
        }
    }

private:
    bool ReadOnce(int timeoutMs) {
        pollfd p{client_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) {
            return false;
        }
        char buf[4096];
        const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
        if (n <= 0) {
            return false;
        }
        received_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int listen_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    std::string received_;
};

}  // namespace quill::test
