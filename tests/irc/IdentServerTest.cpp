/*
 * Runs CIdentServer on real loopback sockets, and calls its static BuildReply directly where no
 * socket is needed. A socket test picks a free port, starts the responder there, sends requests
 * through Ask and compares the bytes that come back. The Recorder handed to the responder gathers
 * its events under a mutex; tests that compare the event list call Stop before taking it, so that
 * nothing is still being added.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "base/CodePage.h"
#include "events/IrcEvent.h"
#include "irc/IdentServer.h"
#include "support/LoopbackSocket.h"

using namespace quill;

namespace {

// Connects to the responder, retrying while its thread binds the port.
int ConnectTo(uint16_t port, bool overIPv6 = false) {
    // At most 100 tries with 20 ms pauses, so about two seconds of waiting before -1 is returned.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = test::ConnectToLoopback(port, overIPv6);
        if (fd >= 0) {
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Sends a request and reads until the responder closes (bounded).
std::string Ask(uint16_t port, const std::string& request, bool overIPv6 = false) {
    const int fd = ConnectTo(port, overIPv6);
    if (fd < 0) {
        return "<no connection>";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 3 second limit holds for each wait, not for the whole reply. The marker is appended
        // to what was read, so a correct reply on a connection that stays open still fails an
        // exact comparison.
        if (::poll(&p, 1, 3000) != 1) {
            reply += "<timeout>";
            break;
        }
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is an orderly close and a negative value an error; both end the reply without a
        // marker.
        if (n <= 0) {
            break;
        }
        reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

// Keeps code and text of each IRC event. The target's callback captures this, so a Recorder must
// not move and has to outlive the server that posts to it; tests declare it before the
// CIdentServer for that reason.
struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<int32_t, std::string>> events;
    CThreadMessageTarget target{[this](uint32_t message, uintptr_t, void* e) -> intptr_t {
        if (message == WM_IRCEVENT) {
            auto* ev = static_cast<CIrcEvent*>(e);
            std::lock_guard lock(mutex);
            // Raw text wins when the pointer is set, even if it is empty; then non-empty wide text
            // as UTF-8; "<null>" marks an event with neither.
            events.emplace_back(ev->code, ev->rawText != nullptr ? ev->rawText
                                          : !ev->text.empty()    ? WideToUtf8(ev->text)
                                                                 : "<null>");
        }
        return 0;
    }};
    // Waits (bounded) until n events arrived.
    bool WaitCount(size_t n) {
        // 300 rounds of 10 ms, about three seconds. The lock is released before each sleep so that
        // the callback can append in the meantime.
        for (int i = 0; i < 300; ++i) {
            {
                std::lock_guard lock(mutex);
                if (events.size() >= n) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<std::pair<int32_t, std::string>> Take() {
        std::lock_guard lock(mutex);
        // Leaves the list empty, so a second Take returns only what arrived after the first.
        return std::exchange(events, {});
    }
};

TEST(IdentServer, AnswersEachRequestWithItsPortsAndReports) {
    Recorder recorder;
    CIdentServer ident(&recorder.target);
    const uint16_t port = test::FreeLoopbackPort();
    ident.Start(u"me", u"UNIX", port);
    EXPECT_EQ(Ask(port, "52311 , 6667\r\n"), "52311, 6667 : USERID : UNIX : me\r\n");
    EXPECT_EQ(Ask(port, "113,40000\r\n"), "113, 40000 : USERID : UNIX : me\r\n");
    ident.Stop();
    const auto events = recorder.Take();
    // The request is reported as received, spaces and CR LF included, while the reply is reported
    // without the CR LF that the client reads on the wire.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {EV_IDENT_REQUEST, "52311 , 6667\r\n"},
        {EV_IDENT_REPLY, "52311, 6667 : USERID : UNIX : me"},
        {EV_IDENT_REQUEST, "113,40000\r\n"},
        {EV_IDENT_REPLY, "113, 40000 : USERID : UNIX : me"},
    };
    EXPECT_EQ(events, expected);
}

TEST(IdentServer, AnswersOverBothFamilies) {
    Recorder recorder;
    CIdentServer ident(&recorder.target);
    const uint16_t port = test::FreeLoopbackPort();
    ident.Start(u"me", u"UNIX", port);
    // One Start has to serve both families: IPv6 is asked first, then IPv4 on the same port.
    EXPECT_EQ(Ask(port, "1,2\r\n", true), "1, 2 : USERID : UNIX : me\r\n");
    EXPECT_EQ(Ask(port, "3,4\r\n", false), "3, 4 : USERID : UNIX : me\r\n");
    ident.Stop();
}

TEST(IdentServer, RequestsWithoutTwoValidPortsGetTheErrorReply) {
    // Valid ports run from 1 to 65535, so 0 and 65536 sit just outside. 99999999999 does not fit
    // 32 bits, and cut to 16 bits it would become 59391 and pass as a port. Text after the first
    // line end is ignored, and a refused request is echoed in front of the error.
    const std::pair<const char*, const char*> cases[] = {
        {"6193, 23", "6193, 23 : USERID : UNIX : me"},
        {" 6193 ,23 \r\nrest", "6193, 23 : USERID : UNIX : me"},
        {"0, 23", "0, 23 : ERROR : INVALID-PORT"},
        {"6193, 65536", "6193, 65536 : ERROR : INVALID-PORT"},
        {"99999999999, 1", "99999999999, 1 : ERROR : INVALID-PORT"},
        {"6193", "6193 : ERROR : INVALID-PORT"},
        {"a, b\r\n", "a, b : ERROR : INVALID-PORT"},
        {"1, 2, 3", "1, 2, 3 : ERROR : INVALID-PORT"},
        {"-1, 2", "-1, 2 : ERROR : INVALID-PORT"},
        {"\r\n", " : ERROR : INVALID-PORT"},
    };
    for (const auto& [request, reply] : cases) {
        EXPECT_EQ(CIdentServer::BuildReply(request, "UNIX", "me"), reply) << request;
    }
}

TEST(IdentServer, ReadsAtMostOneBufferOfARequest) {
    Recorder recorder;
    CIdentServer ident(&recorder.target);
    const uint16_t port = test::FreeLoopbackPort();
    ident.Start(u"me", u"UNIX", port);
    // 3000 digits without a line end: the responder has to answer after a limited read instead of
    // waiting for CR LF.
    const std::string reply = Ask(port, std::string(3000, '7'));
    EXPECT_EQ(reply.substr(reply.size() - 25), " : ERROR : INVALID-PORT\r\n");
    ident.Stop();
    const auto events = recorder.Take();
    // An assertion that ends the test, because events[0] is read next.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_LE(events[0].second.size(), 1000u);
}

TEST(IdentServer, RepliesStayWithinOneProtocolLine) {
    Recorder recorder;
    CIdentServer ident(&recorder.target);
    const uint16_t port = test::FreeLoopbackPort();
    ident.Start(u"me", u"UNIX", port);
    // 600 is over the 512 byte line but under the 1000 byte read limit; 1100 is over both. Echoed
    // whole, 600 digits would make a 625 byte reply.
    for (const size_t length : {600u, 1100u}) {
        // No CR LF: the whole request would be the port pair echoed back.
        const std::string reply = Ask(port, std::string(length, '7'));
        EXPECT_LE(reply.size(), 512u) << length;
        // Keeps size() - 25 from wrapping below zero: "<no connection>", for example, has only 15
        // characters.
        ASSERT_GE(reply.size(), 25u);
        EXPECT_EQ(reply.substr(reply.size() - 25), " : ERROR : INVALID-PORT\r\n") << length;
    }
    ident.Stop();
    for (const auto& [code, raw] : recorder.Take()) {
        // 510 is the 512 byte line less its CR LF, which the reply event does not carry.
        EXPECT_LE(raw.size(), code == EV_IDENT_REQUEST ? 1000u : 510u);
    }
    // A long user id is cut as well; an embedded NUL ends the request.
    EXPECT_EQ(CIdentServer::BuildReply("1,2", "UNIX", std::string(900, 'u')).size(), 510u);
    // The explicit length 9 keeps the NUL and the text behind it in the string; built from the
    // literal alone it would end at "1,2".
    EXPECT_EQ(CIdentServer::BuildReply(std::string("1,2\0 junk", 9), "UNIX", "me"),
              "1, 2 : USERID : UNIX : me");
}

TEST(IdentServer, UserIdInTheLocaleCharacterSet) {
    // The same user id in two character sets: UTF-8 bytes, and "?" where
    // plain ASCII cannot hold a letter.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    const std::pair<const char*, std::string> cases[] = {
        {"C.UTF-8", "1, 2 : USERID : OTHER : jos\xC3\xA9\r\n"},
        {"C", "1, 2 : USERID : OTHER : jos?\r\n"},
    };
    for (const auto& [locale, reply] : cases) {
        // The locale is set before Start and holds until the reply is read, so the check does not
        // depend on when the user id is converted.
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
        Recorder recorder;
        CIdentServer ident(&recorder.target);
        const uint16_t port = test::FreeLoopbackPort();
        ident.Start(u"jos\u00e9", u"OTHER", port);
        EXPECT_EQ(Ask(port, "1,2\r\n"), reply) << locale;
    }
    // The locale belongs to the whole process, so it is put back for later tests. The name was
    // copied into a std::string because a later setlocale may overwrite the one returned.
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(IdentServer, ARestartAnswersWithTheNewUserId) {
    Recorder recorder;
    CIdentServer ident(&recorder.target);
    const uint16_t port = test::FreeLoopbackPort();
    ident.Start(u"first", u"UNIX", port);
    EXPECT_EQ(Ask(port, "1,2\r\n"), "1, 2 : USERID : UNIX : first\r\n");
    // There is no Stop in between: Start on a running responder must replace it, on the same port.
    ident.Start(u"second", u"UNIX", port);
    EXPECT_EQ(Ask(port, "1,2\r\n"), "1, 2 : USERID : UNIX : second\r\n");
}

TEST(IdentServer, StopWakesABlockedAcceptAndABlockedRead) {
    Recorder recorder;
    CIdentServer ident(&recorder.target);
    const uint16_t port = test::FreeLoopbackPort();
    ident.Start(u"me", u"UNIX", port);
    const int silent = ConnectTo(port);  // connects and never writes
    ASSERT_GE(silent, 0);
    // Gives the responder time to accept the silent connection and block reading from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto stopped = std::async(std::launch::async, [&] { ident.Stop(); });
    // Stop runs on its own thread so that it can be held to a time limit. The silent socket is
    // closed only afterwards, so the client's close cannot be what ends the read.
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    ::close(silent);
    EXPECT_TRUE(recorder.Take().empty());  // a request closed before any byte: nothing shown

    ident.Start(u"me", u"UNIX", port);  // restart on the same port, then stop in accept
    EXPECT_EQ(Ask(port, "5,6\r\n"), "5, 6 : USERID : UNIX : me\r\n");
    auto again = std::async(std::launch::async, [&] { ident.Stop(); });
    EXPECT_EQ(again.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_LT(test::ConnectToLoopback(port), 0);  // nothing listens any more
}

TEST(IdentServer, PortInUseSaysSoOnceAndTheAttemptGoesOn) {
    uint16_t taken = 0;
    // Holds the port for the whole test, so that the responder's attempt to listen there fails
    // with EADDRINUSE.
    const int holder = test::ListenOnFreePort(taken, test::ListenAddress::Any);
    ASSERT_GE(holder, 0);
    const std::string line = "* Ident is off: cannot listen on port " + std::to_string(taken) +
                             " (" + std::strerror(EADDRINUSE) + ")";
    Recorder recorder;
    // Declared before ident, which receives its address, so it is destroyed after it.
    std::atomic<uint64_t> shown{0};
    CIdentServer ident(&recorder.target, &shown);
    ident.Start(u"me", u"UNIX", taken);
    ASSERT_TRUE(recorder.WaitCount(1));
    auto stopped = std::async(std::launch::async, [&] { ident.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    // Compared after Stop, so a failure reported twice would show up as an extra entry.
    EXPECT_EQ(recorder.Take(),
              (std::vector<std::pair<int32_t, std::string>>{{EV_STATUS_TEXT, line}}));

    // Once listening worked, the same failure is news again.
    const uint16_t port = test::FreeLoopbackPort();
    ident.Start(u"me", u"UNIX", port);
    EXPECT_EQ(Ask(port, "1,2\r\n"), "1, 2 : USERID : UNIX : me\r\n");
    ident.Stop();
    // Drops the request and reply events just recorded; otherwise WaitCount(1) below would succeed
    // at once without a new failure line.
    recorder.Take();
    ident.Start(u"me", u"UNIX", taken);
    EXPECT_TRUE(recorder.WaitCount(1));
    ident.Stop();
    EXPECT_EQ(recorder.Take().size(), 1u);
    ::close(holder);
}

}  // namespace
