#pragma once
// The engine as the program will run it: a CIrcSession bound to an event
// receiver, the event handlers the network worker registers, and a worker
// thread that connects and then stays in the receive loop.

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/EventRecorder.h"
#include "irc/IrcSession.h"

namespace quill::e2e {

// A nick or channel name not used before in this program, short enough for
// the servers' nick length limit (9).
std::string UniqueName(const std::string& prefix);

struct EngineLogin {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    std::string nick;
    std::string user = "quill";
    std::string fullName = "Quill e2e";
    std::string password;
    bool tls = false;
    CLoginOptions extras;  // capabilities, SASL, client certificate
};

class CEngineClient {
public:
    CEngineClient();
    // Disconnects and waits for the worker; a worker that does not come back
    // within seconds ends the program, since nothing else could free it.
    ~CEngineClient();
    CEngineClient(const CEngineClient&) = delete;
    CEngineClient& operator=(const CEngineClient&) = delete;

    // Starts a worker that runs Connect and, when that succeeds, ReceiveLoop.
    // Returns Connect's result, or -1 when it did not return within the time.
    // The member record is cleared first, as before every connection attempt.
    int Connect(const EngineLogin& login, int timeoutMs = 5000);
    // Connect, then the welcome (001) within the time.
    bool Login(const EngineLogin& login, int timeoutMs = 5000);

    // ReceiveLoop's result once it returned within the time.
    std::optional<int> WaitLoopEnd(int timeoutMs);
    bool LoopEnded();

    // Sends a PING with a fresh token and waits for the server's PONG to come
    // back as a status event; every line the server sent before it has then
    // been processed.
    bool Sync(int timeoutMs = 5000);
    // Joins and waits until the names reply has been processed.
    bool JoinChannel(const std::string& channel, int timeoutMs = 5000);

    // ListChannelMembers as UTF-8, in record order.
    std::vector<std::string> Members(const std::string& channel, bool withMarks = true) const;
    std::vector<std::string> ChannelsOf(const std::string& nick) const;

    CIrcSession& Session() { return session_; }
    CEventRecorder& Events() { return events_; }

private:
    void Join();

    CEventRecorder events_;
    CIrcSession session_;
    std::thread worker_;
    std::future<int> connectResult_;
    std::shared_future<int> loopResult_;
    int syncCount_ = 0;
};

}  // namespace quill::e2e
