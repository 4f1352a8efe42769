/*
 * Drives one IRC session for the tests: a worker thread runs Connect and then the receive loop,
 * while the test's thread sends commands and waits for recorded events. Two futures carry the
 * worker's results back, one for Connect and one for the loop, and the second also tells when the
 * worker can be joined. Login adds a wait for the welcome event, and JoinChannel uses Sync to know
 * that the server's answer has been handled.
 */
#include "e2e/support/EngineClient.h"

#include "irc/NetworkWorker.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/CodePage.h"
#include "events/IrcEvent.h"

namespace quill::e2e {

namespace {

std::vector<std::string> ToUtf8(const std::vector<WideString>& wide) {
    std::vector<std::string> out;
    for (const WideString& w : wide) {
        out.push_back(WideToUtf8(w));
    }
    return out;
}

}  // namespace

std::string UniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + std::to_string(++counter);
}

CEngineClient::CEngineClient() {
    session_.Bind(events_.Target(), WM_IRCEVENT, CP_UTF8_PAGE);
    RegisterWorkerHandlers(session_);  // the program's own table
}

CEngineClient::~CEngineClient() {
    if (!worker_.joinable()) {
        return;
    }
    session_.Disconnect();
    if (!WaitLoopEnd(5000).has_value()) {
        std::fprintf(stderr, "the network worker did not return after Disconnect\n");
        std::abort();
    }
    worker_.join();
}

// Waits for the worker but does not disconnect it, so the old connection must already be ending
// when Connect is called again; otherwise the program aborts after 5 seconds.
void CEngineClient::Join() {
    if (worker_.joinable()) {
        if (!WaitLoopEnd(5000).has_value()) {
            std::fprintf(stderr, "the network worker is still running\n");
            std::abort();
        }
        worker_.join();
    }
}

int CEngineClient::Connect(const EngineLogin& login, int timeoutMs) {
    // Assigning to a std::thread that is still joinable would end the program, so the old worker
    // is joined first.
    Join();
    session_.ClearMembers();
    session_.SetTlsMode(login.tls);
    session_.SetLoginOptions(login.extras);  // read by Connect on the worker, started below
    std::promise<int> connected;
    std::promise<int> loop;
    connectResult_ = connected.get_future();
    // Shared, because WaitLoopEnd may read the result many times, while a plain future gives it up
    // once.
    loopResult_ = loop.get_future().share();
    // The login is copied into the worker, which may outlive this call when the wait below times
    // out.
    worker_ = std::thread([this, login, connected = std::move(connected),
                           loop = std::move(loop)]() mutable {
        const int result =
            session_.Connect(login.host.c_str(), login.port, login.nick.c_str(), login.user.c_str(),
                             login.fullName.c_str(), login.password.c_str());
        connected.set_value(result);
        // A failed Connect leaves no loop to run; 1 is what ReceiveLoop
        // would report for a closed connection.
        loop.set_value(result == 0 ? session_.ReceiveLoop() : 1);
    });
    if (connectResult_.wait_for(std::chrono::milliseconds(timeoutMs)) !=
        std::future_status::ready) {
        return -1;
    }
    return connectResult_.get();
}

bool CEngineClient::Login(const EngineLogin& login, int timeoutMs) {
    // The welcome names the nick, which tells it from one of an earlier login.
    const std::string start = login.nick + " ";
    // Each of the two waits gets the full time, so 5000 can mean up to 10 seconds.
    return Connect(login, timeoutMs) == 0 && events_
                                                 .WaitFor(
                                                     [&start](const RecordedEvent& e) {
                                                         return e.code == EV_WELCOME &&
                                                                e.text.rfind(start, 0) == 0;
                                                     },
                                                     timeoutMs)
                                                 .has_value();
}

std::optional<int> CEngineClient::WaitLoopEnd(int timeoutMs) {
    // Before the first Connect there is no shared state, and waiting on such a future is
    // undefined.
    if (!loopResult_.valid()) {
        return std::nullopt;
    }
    if (loopResult_.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
        return std::nullopt;
    }
    return loopResult_.get();
}

bool CEngineClient::LoopEnded() {
    return loopResult_.valid() &&
           loopResult_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool CEngineClient::Sync(int timeoutMs) {
    // The count makes each token new ("quill-sync-1", then "quill-sync-2"), so a late answer to a
    // Sync that timed out cannot satisfy the next one.
    const std::string token = "quill-sync-" + std::to_string(++syncCount_);
    if (session_.SendRaw(("PING :" + token).c_str()) <= 0) {
        return false;
    }
    return events_
        .WaitFor(
            [&token](const RecordedEvent& e) { return e.code == EV_STATUS_TEXT && e.raw == token; },
            timeoutMs)
        .has_value();
}

bool CEngineClient::JoinChannel(const std::string& channel, int timeoutMs) {
    return session_.SendJoin(channel.c_str()) > 0 && Sync(timeoutMs);
}

std::vector<std::string> CEngineClient::Members(const std::string& channel, bool withMarks) const {
    return ToUtf8(session_.ListChannelMembers(channel.c_str(), CP_UTF8_PAGE, withMarks));
}

std::vector<std::string> CEngineClient::ChannelsOf(const std::string& nick) const {
    return ToUtf8(session_.ListMemberChannels(nick.c_str(), CP_UTF8_PAGE));
}

}  // namespace quill::e2e
