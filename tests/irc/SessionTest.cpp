/*
 * Drives a CIrcSession over real loopback sockets against a scripted peer and checks both the
 * exact bytes it sends and the events it delivers. Most tests connect, let the peer accept, wait
 * for the USER line that ends the login, and then compare what arrives after that point. Incoming
 * data is either handed straight to SplitLines or read by ReceiveLoop on a second thread, which
 * the test ends by closing one side. Later tests cover capability negotiation, delivery of events
 * in runs and the deadline for the server's welcome.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "IrcTestSupport.h"
#include "irc/TrafficCounters.h"

using namespace quill;
using namespace quill::test;

namespace {

// The members are destroyed in reverse order, so the log outlives the session that delivers events
// to it.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { session.Bind(log.Target(), WM_IRCEVENT, CP_UTF8_PAGE); }

    // Connect can return before Accept is called because the kernel completes the handshake for a
    // listening socket. Waiting for the USER line, the last of the login, means a test that then
    // notes the size of Received starts behind the whole login. A failed ASSERT in here leaves
    // only this helper, not the test that called it.
    void ConnectPlain(const char* password = "") {
        ASSERT_EQ(session.Connect("127.0.0.1", peer.Port(), "me", "usr", "Full Name", password), 0);
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(peer.WaitFor("USER usr * 0 :Full Name\r\n"));
    }

    CEventLog log;
    CIrcSession session;
    CLoopbackPeer peer;
};

TEST_F(SessionTest, LoginSendsPassOnlyWithAPassword) {
    ConnectPlain();
    EXPECT_EQ(peer.Received(), "NICK me\r\nUSER usr * 0 :Full Name\r\n");
    EXPECT_EQ(session.CurrentNick(), "me");
    auto events = log.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EV_CONNECTED);
    EXPECT_EQ(session.Connect("127.0.0.1", peer.Port(), "me", "u", "f", ""),
              1);  // already connected
    // ... and nothing was sent for it: the next line follows the first login.
    session.SendRaw("SENTINEL");
    ASSERT_TRUE(peer.WaitFor("SENTINEL\r\n"));
    EXPECT_EQ(peer.Received(), "NICK me\r\nUSER usr * 0 :Full Name\r\nSENTINEL\r\n");
    session.Disconnect();

    // A new peer is a new listener with an empty buffer, and it shows that the same session can
    // connect again after Disconnect. With a password, PASS has to come ahead of NICK and USER.
    CLoopbackPeer second;
    ASSERT_EQ(session.Connect("127.0.0.1", second.Port(), "me", "usr", "F", "s3cret"), 0);
    ASSERT_TRUE(second.Accept());
    ASSERT_TRUE(second.WaitFor("USER"));
    EXPECT_EQ(second.Received(), "PASS s3cret\r\nNICK me\r\nUSER usr * 0 :F\r\n");
}

TEST_F(SessionTest, FailedConnectsReturnOneAndDeliverNothing) {
    // Names under .invalid are reserved and do not resolve, so this fails in the lookup, while the
    // closed port below fails in the connect itself.
    EXPECT_EQ(session.Connect("host.invalid", 6667, "me", "u", "f", ""), 1);
    EXPECT_EQ(session.Connect("", 6667, "me", "u", "f", ""), 1);
    const uint16_t closedPort = FreeLoopbackPort();
    EXPECT_EQ(session.Connect("127.0.0.1", closedPort, "me", "u", "f", ""), 1);
    EXPECT_FALSE(session.IsConnected());
    EXPECT_TRUE(log.Events().empty());
    // A nick that would smuggle a second command fails the login instead.
    EXPECT_EQ(session.Connect("127.0.0.1", peer.Port(), "me", "u\r\nQUIT", "f", ""), 1);
    EXPECT_FALSE(session.IsConnected());
}

TEST_F(SessionTest, NothingIsSentWhileNotConnected) {
    // The return value differs by command when there is no connection: SendPrivmsg and
    // SendUserMode give 1, SendQuit and SendText give 0. Callers cannot use one test for all of
    // them.
    EXPECT_EQ(session.SendPrivmsg("#c", "hi"), 1);
    EXPECT_EQ(session.SendQuit("bye"), 0);
    EXPECT_EQ(session.SendUserMode("+i"), 1);
    EXPECT_EQ(session.SendText("x\r\n", 3), 0);
    session.Disconnect();  // no socket: nothing changes
    EXPECT_FALSE(session.IsConnected());
}

TEST_F(SessionTest, CommandsFormatTheirLines) {
    ConnectPlain();
    session.SetNick("me");
    struct Case {
        // On success these return the bytes sent, line end included: "QUIT bye" gives 10.
        std::function<intptr_t()> send;
        std::string line;
    };
    // A null and an empty argument are not the same for QUIT, where the empty one leaves a
    // trailing space, but both clear the away state with a bare AWAY. A quit text with spaces
    // gains a colon unless it already starts with one.
    const Case cases[] = {
        {[&] { return session.SendQuit("bye"); }, "QUIT bye\r\n"},
        {[&] { return session.SendQuit(nullptr); }, "QUIT\r\n"},
        {[&] { return session.SendQuit(""); }, "QUIT \r\n"},
        {[&] { return session.SendQuit("Quill - bye bye!"); }, "QUIT :Quill - bye bye!\r\n"},
        {[&] { return session.SendQuit(":done here"); }, "QUIT :done here\r\n"},
        {[&] { return session.SendNotice("bob", "hi"); }, "NOTICE bob :hi\r\n"},
        {[&] { return session.SendPrivmsg("#c", "hello there"); }, "PRIVMSG #c :hello there\r\n"},
        {[&] { return session.SendJoin("#a,#b key"); }, "JOIN #a,#b key\r\n"},
        {[&] { return session.SendPart("#c"); }, "PART #c\r\n"},
        {[&] { return session.SendKick("#c", "bob"); }, "KICK #c bob\r\n"},
        {[&] { return session.SendRaw("WHO #c"); }, "WHO #c\r\n"},
        {[&] { return session.SendMode("#c", "+o", "bob"); }, "MODE #c +o bob\r\n"},
        {[&] { return session.SendMode("#c", "+o", nullptr); }, "MODE #c +o\r\n"},
        {[&] { return session.SendInfo("a", "b"); }, "INFO a b\r\n"},
        {[&] { return session.SendNick("newme"); }, "NICK newme\r\n"},
        {[&] { return session.SendAway(""); }, "AWAY\r\n"},
        {[&] { return session.SendAway(nullptr); }, "AWAY\r\n"},
        {[&] { return session.SendAway("lunch"); }, "AWAY :lunch\r\n"},
        {[&] { return session.SendWhois("bob"); }, "WHOIS bob\r\n"},
        {[&] { return session.SendTopic("#c", "new topic"); }, "TOPIC #c :new topic\r\n"},
        {[&] { return session.RequestTopic("#c"); }, "TOPIC #c\r\n"},
    };
    // Each line is compared with everything received since the one before, so stray bytes from any
    // command would show up as a mismatch.
    size_t offset = peer.Received().size();
    for (const Case& c : cases) {
        EXPECT_EQ(c.send(), static_cast<intptr_t>(c.line.size())) << c.line;
        ASSERT_TRUE(peer.WaitFor(c.line)) << c.line;
        EXPECT_EQ(peer.Received().substr(offset), c.line);
        offset = peer.Received().size();
    }
    // Kept out of the table because it returns 0 on success instead of a length, and the line
    // names the session's own nick.
    EXPECT_EQ(session.SendUserMode("+i"), 0);
    ASSERT_TRUE(peer.WaitFor("MODE me +i\r\n"));
}

TEST_F(SessionTest, LineBreaksInArgumentsAreRefusedAndLongLinesCut) {
    ConnectPlain();
    // The final comparison starts here, so it also proves that the three refused lines put nothing
    // on the wire.
    const size_t before = peer.Received().size();
    EXPECT_EQ(session.SendPrivmsg("bob\rPRIVMSG alice", "hi"), SEND_REFUSED);
    EXPECT_EQ(session.SendNotice("bob", "a\nQUIT"), SEND_REFUSED);
    EXPECT_EQ(session.SendRaw("NICK x\r\nQUIT"), SEND_REFUSED);
    EXPECT_TRUE(session.IsConnected());
    const std::string text(3000, 'x');
    // The limit of 2048 bytes includes the line end. "PRIVMSG #c :" takes 12 bytes and CR LF takes
    // 2, which leaves 2034 of the 3000 letters.
    EXPECT_EQ(session.SendPrivmsg("#c", text.c_str()), 2048);
    const std::string expected = "PRIVMSG #c :" + std::string(2046 - 12, 'x') + "\r\n";
    ASSERT_TRUE(peer.WaitFor(expected));
    EXPECT_EQ(peer.Received().substr(before), expected);
}

TEST_F(SessionTest, TheCtcpMarkerLeavesOnlyInsideOneMessageTextFrame) {
    ConnectPlain();
    // The marker is written as an octal escape, which ends after three digits; a hex escape would
    // swallow the A of ACTION or the D of DCC.
    const size_t before = peer.Received().size();
    // Names and tokens the server chose, sent back: refused, the connection kept.
    EXPECT_EQ(session.SendJoin("#ctcp\001x"), SEND_REFUSED);
    EXPECT_EQ(session.SendPart("#ctcp\001x"), SEND_REFUSED);
    EXPECT_EQ(session.SendNotice("ev\001il", "\001VERSION Quill\001"), SEND_REFUSED);
    // A frame is refused when text stands ahead of it, and the next line shows the same for two
    // frames in one message.
    EXPECT_EQ(session.SendPrivmsg("bob", "a \001DCC SEND x 2130706433 22 1\001"), SEND_REFUSED);
    EXPECT_EQ(session.SendPrivmsg("bob", "\001PING 1\001 and \001more\001"), SEND_REFUSED);
    EXPECT_EQ(session.SendRaw("JOIN #a\001"), SEND_REFUSED);
    // The answer to a PING repeats its token, so this one would carry the marker out in a PONG.
    // That reply is dropped and the session stays up.
    session.SplitLines("PING :\001DCC SEND x 2130706433 22 1\001\r\n");
    EXPECT_TRUE(session.IsConnected());
    // One frame at the start of a message text is what CTCP is.
    const std::string action = "PRIVMSG #c :\001ACTION waves\001\r\n";
    EXPECT_EQ(session.SendPrivmsg("#c", "\001ACTION waves\001"),
              static_cast<intptr_t>(action.size()));
    const std::string reply = "NOTICE bob :\001VERSION Quill\001\r\n";
    // The rule looks at the finished line, so a raw NOTICE with a single frame passes just as
    // SendPrivmsg does.
    EXPECT_EQ(session.SendRaw("NOTICE bob :\001VERSION Quill\001"),
              static_cast<intptr_t>(reply.size()));
    ASSERT_TRUE(peer.WaitFor(action + reply));
    EXPECT_EQ(peer.Received().substr(before), action + reply);
}

TEST_F(SessionTest, ARefusedLineIsToldApartFromAFailedSend) {
    ConnectPlain();
    // A refusal is negative like a failure, but it has its own value, because the connection is
    // still usable after it and a caller must not treat it as lost.
    const intptr_t refused = session.SendNick("a\rb");
    EXPECT_NE(refused, -1);  // -1 means the connection was closed
    EXPECT_LT(refused, 0);
    EXPECT_TRUE(session.IsConnected());
    peer.CloseClient();
    intptr_t failed = 0;
    // The first write after the close may still be taken by the kernel.
    for (int i = 0; i < 50 && failed != -1; ++i) {
        failed = session.SendRaw("PING x");
    }
    EXPECT_EQ(failed, -1);
    EXPECT_FALSE(session.IsConnected());
}

TEST_F(SessionTest, PingIsAnsweredAndTrafficCounted) {
    ConnectPlain();
    // The counters belong to the whole process and other tests add to them, so only the difference
    // means anything. The snapshot follows the login, which keeps those lines out of it.
    const uint32_t sentBefore = GlobalTraffic().sessionSent;
    // A bare PING is ignored: no stray PONG goes out.
    session.SplitLines("PING\r\nPING :srv1\r\nPING srv2\r\n");
    ASSERT_TRUE(peer.WaitFor("PONG srv2\r\n"));
    EXPECT_EQ(peer.Received().substr(peer.Received().find("PONG")), "PONG srv1\r\nPONG srv2\r\n");
    // Two replies of 11 bytes each: "PONG srv1" is 9 and the line end 2.
    EXPECT_EQ(GlobalTraffic().sessionSent - sentBefore, 22u);
}

TEST_F(SessionTest, ReceiveLoopEndsWhenTheServerCloses) {
    ConnectPlain();
    session.RegisterHandler("PRIVMSG", EventHandlerFor(EV_PRIVMSG));
    const uint32_t receivedBefore = GlobalTraffic().totalReceived;
    // ReceiveLoop blocks until the connection ends, so it needs a thread of its own while the test
    // plays the server.
    auto loop = std::async(std::launch::async, [&] { return session.ReceiveLoop(); });
    const std::string line = ":a!u@h PRIVMSG me :last words\r\n";
    // The line is sent right before the close, so the loop has to deliver what is still buffered
    // before it reports the end.
    peer.Send(line);
    peer.CloseClient();
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(loop.get(), 1);
    EXPECT_FALSE(session.IsConnected());
    EXPECT_EQ(GlobalTraffic().totalReceived - receivedBefore, line.size());
    // The raw text keeps the colon that opens the last parameter.
    EXPECT_EQ(log.Events().back().raw, ":last words");
    EXPECT_EQ(session.SendPrivmsg("#c", "late"), 1);  // not connected any more
}

TEST_F(SessionTest, SendAfterThePeerClosedFailsAndDisconnects) {
    ConnectPlain();
    peer.CloseClient();
    intptr_t result = 0;
    // The first write after a close may still be accepted by the kernel.
    for (int i = 0; i < 50 && result != -1; ++i) {
        result = session.SendPrivmsg("#c", "anyone?");
        // Gives the peer's reset time to arrive; with 50 tries the loop waits about half a second
        // at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(session.IsConnected());
}

TEST_F(SessionTest, DisconnectFromAnotherThreadWakesABlockedRead) {
    std::promise<int> result;
    std::thread worker([&] {
        // The worker owns the socket: it connects and reads.
        if (session.Connect("127.0.0.1", peer.Port(), "me", "u", "f", "") != 0) {
            // A value ReceiveLoop is not expected to return, so that a failed connect cannot pass
            // for a loop that ended.
            result.set_value(-2);
            return;
        }
        result.set_value(session.ReceiveLoop());
    });
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.WaitFor("USER"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it block in recv
    // Called while the worker is inside its read. The disconnect has to make that read return,
    // after which ReceiveLoop gives 1, the same result as when the server closes.
    session.Disconnect();
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(future.get(), 1);
    worker.join();
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_FALSE(session.IsConnected());
}

}  // namespace

namespace {

TEST_F(SessionTest, CapabilitiesNegotiatedAheadOfTheRegistrationWhenSwitchedOn) {
    CLoginOptions login;
    login.cap.enabled = true;
    // The options have to be in place before Connect, since the CAP line is the first thing the
    // login writes.
    session.SetLoginOptions(login);
    ASSERT_EQ(session.Connect("127.0.0.1", peer.Port(), "me", "usr", "F", "pw"), 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.WaitFor("USER usr * 0 :F\r\n"));
    // CAP LS goes ahead of PASS and NICK, so a server that knows it holds the registration open
    // until CAP END. The client does not wait for an answer before it sends the rest.
    EXPECT_EQ(peer.Received(), "CAP LS 302\r\nPASS pw\r\nNICK me\r\nUSER usr * 0 :F\r\n");
    EXPECT_TRUE(session.Negotiation().Pending());

    session.RegisterHandler("PRIVMSG", EventHandlerFor(EV_PRIVMSG));
    auto loop = std::async(std::launch::async, [&] { return session.ReceiveLoop(); });
    peer.Send(":srv CAP * LS :multi-prefix server-time sasl\r\n");
    // The server also offers sasl, but with these login options it is left out of the request.
    ASSERT_TRUE(peer.WaitFor("CAP REQ :multi-prefix server-time\r\n"));
    peer.Send(":srv CAP me ACK :multi-prefix server-time\r\n");
    ASSERT_TRUE(peer.WaitFor("CAP END\r\n"));
    // With multi-prefix a member carries every mark.
    peer.Send(
        ":srv 353 me = #c :@+erin +frank\r\n@time=2026-12-18T10:00:00Z :a!u@h PRIVMSG #c :x\r\n");
    peer.CloseClient();
    // Once the loop has ended, the lines sent above have been handled, and the member list and the
    // log can be checked without a race.
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    std::vector<std::string> members;
    // The server sent "@+erin", and the list shows just the higher mark, "@erin".
    for (const auto& w : session.ListChannelMembers("#c", CP_UTF8_PAGE, true)) {
        members.push_back(WideToUtf8(w));
    }
    EXPECT_EQ(members, (std::vector<std::string>{"@erin", "+frank"}));
    const auto events = log.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, EV_PRIVMSG);
    EXPECT_EQ(events.back().raw, ":x");
    // The CAP lines themselves never became status lines.
    for (const auto& e : events) {
        EXPECT_EQ(e.raw.find("server-time"), std::string::npos) << e.raw;
    }
}

TEST_F(SessionTest, CapabilitiesOffSendTodaysLines) {
    // Default options leave negotiation off, so the login has no CAP line and nothing is pending
    // afterwards.
    session.SetLoginOptions(CLoginOptions{});
    ASSERT_EQ(session.Connect("127.0.0.1", peer.Port(), "me", "usr", "F", "pw"), 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.WaitFor("USER usr * 0 :F\r\n"));
    EXPECT_EQ(peer.Received(), "PASS pw\r\nNICK me\r\nUSER usr * 0 :F\r\n");
    EXPECT_FALSE(session.Negotiation().Pending());
}

TEST_F(SessionTest, BracketedIPv6LiteralConnects) {
    uint16_t port = 0;
    const int listener = test::ListenOnFreePort(port, test::ListenAddress::LoopbackV6);
    ASSERT_GE(listener, 0);
    // The brackets are only notation around the address, so both spellings have to reach the same
    // listener.
    for (const char* host : {"[::1]", "::1"}) {
        ASSERT_EQ(session.Connect(host, port, "me", "u", "f", ""), 0) << host;
        // Connect has already succeeded, so a connection is waiting in the listener's queue and
        // accept does not block.
        const int client = ::accept(listener, nullptr, nullptr);
        EXPECT_GE(client, 0);
        session.Disconnect();
        ::close(client);
    }
    ::close(listener);
}

}  // namespace

// With runs on, messages and notices reach the window together, in order, and
// every run is handled before a line that changes the members is parsed.
TEST(SessionRunTest, MessagesTravelInRunsThatEndBeforeAnyOtherLine) {
    struct Seen {
        uintptr_t run;  // events in the Send that carried it (0: a single event)
        int32_t code;
        std::string raw;
        bool carolMember;
        std::string time;  // the line's time tag, kept by the run
    };
    std::mutex mutex;
    std::vector<Seen> seen;
    CIrcSession session;
    // With runs on, the first parameter is the number of events in the array that the second
    // points to. A single event arrives with 0, hence the max with 1.
    CInlineMessageTarget target([&](uint32_t, uintptr_t first, void* second) -> intptr_t {
        auto* events = static_cast<CIrcEvent*>(second);
        for (uintptr_t i = 0; i < std::max<uintptr_t>(first, 1); ++i) {
            const int32_t code = events[i].code;
            if (code != EV_PRIVMSG && code != EV_NOTICE && code != EV_MOTD && code != EV_JOIN) {
                continue;  // the connection's own events and the names reply
            }
            bool carol = false;
            // Asked while the event is being handled, so it records what the session knew at that
            // moment. This is how the test can tell whether a JOIN was applied too early.
            for (const WideString& m : session.ListChannelMembers("#c", CP_UTF8_PAGE, false)) {
                carol = carol || m == u"carol";
            }
            const CIrcMessage* m = events[i].message;
            const char* time = m != nullptr && m->tags != nullptr ? m->tags->Find("time") : nullptr;
            std::lock_guard lock(mutex);
            // Text and time are copied into the entry, since the event's pointers are only used
            // during the call.
            seen.push_back(
                Seen{first, code, Str(events[i].rawText), carol, time != nullptr ? time : ""});
        }
        return 0;
    });
    session.Bind(&target, WM_IRCEVENT, CP_UTF8_PAGE);
    session.EnableEventRuns(true);
    session.RegisterHandler("PRIVMSG", EventHandlerFor(EV_PRIVMSG));
    session.RegisterHandler("NOTICE", EventHandlerFor(EV_NOTICE));
    session.RegisterHandler("JOIN", EventHandlerFor(EV_JOIN));
    session.RegisterHandler("372", EventHandlerFor(EV_MOTD));
    CLoopbackPeer peer;
    ASSERT_EQ(session.Connect("127.0.0.1", peer.Port(), "me", "usr", "Full Name", ""), 0);
    ASSERT_TRUE(peer.Accept());
    auto loop = std::async(std::launch::async, [&] { return session.ReceiveLoop(); });
    // The lines go out in a single Send so that one read can pick them up together. The names
    // reply comes first and sets up the channel; then four message lines stand before the JOIN and
    // one after it.
    peer.Send(
        ":srv 353 me = #c :me bob\r\n"
        ":a!u@h PRIVMSG #c :one\r\n@time=2026-12-18T10:00:00Z;msgid=a\\sb :a!u@h NOTICE #c :two\r\n"
        ":srv 372 me :- motd\r\n"
        ":a!u@h PRIVMSG #c :three\r\n"
        ":carol!u@h JOIN #c\r\n"
        ":a!u@h PRIVMSG #c :four\r\n");
    peer.CloseClient();
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);

    std::vector<std::string> order;
    // The loop has finished, so nothing is added any more and the list can be read without the
    // lock.
    for (const Seen& s : seen) {
        order.push_back(s.raw);
    }
    // The numeric's raw text still holds its target, "me", while the PRIVMSG and NOTICE texts
    // start at the message.
    ASSERT_EQ(order,
              (std::vector<std::string>{":one", ":two", "me :- motd", ":three", "#c", ":four"}));
    EXPECT_EQ(seen[0].run, 4u);  // one read, one run up to the JOIN
    EXPECT_EQ(seen[1].code, EV_NOTICE);
    EXPECT_EQ(seen[1].time, "2026-12-18T10:00:00Z");  // the tags outlive their line in the run
    EXPECT_EQ(seen[0].time, "");
    EXPECT_EQ(seen[2].code, EV_MOTD);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(seen[i].carolMember) << i;  // handled before the JOIN was tracked
    }
    EXPECT_EQ(seen[4].run, 0u);  // the JOIN goes alone
    EXPECT_TRUE(seen[4].carolMember);
    EXPECT_TRUE(seen[5].carolMember);  // the last run goes when the connection ends
}

namespace {

// The receive loop ended within a few seconds; one that did not is stopped,
// so that the test fails instead of waiting for it.
template <class Future>
bool EndsInTime(Future& loop, CIrcSession& session) {
    if (loop.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        return true;
    }
    // A future from std::async waits for its task when it is destroyed, so a loop still reading
    // would hang the test on its way out. Disconnect wakes the read and lets the task finish.
    session.Disconnect();
    return false;
}

// A server that takes the connection and never welcomes it loses it at the
// deadline, with a red line that names the address; a welcome ends the wait.
TEST_F(SessionTest, NoWelcomeWithinTheDeadlineEndsTheConnection) {
    // Set ahead of the connect, as the login starts the wait. 300 ms keeps the test short.
    session.SetWelcomeTimeoutMs(300);
    ConnectPlain();
    auto loop = std::async(std::launch::async, [&] { return session.ReceiveLoop(); });
    ASSERT_TRUE(EndsInTime(loop, session));
    EXPECT_EQ(loop.get(), 1);
    EXPECT_FALSE(session.IsConnected());
    EXPECT_TRUE(peer.WaitClosed());
    const auto events = log.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, EV_STATUS_TEXT);
    // The time is shown in whole seconds and rounded up, so 300 ms reads as 1 rather than 0.
    EXPECT_EQ(WideToUtf8(events.back().wideText),
              "* No welcome from 127.0.0.1:" + std::to_string(peer.Port()) +
                  " within 1 seconds: connection closed");
}

TEST_F(SessionTest, AWelcomeInTimeKeepsTheConnection) {
    session.SetWelcomeTimeoutMs(300);
    ConnectPlain();
    auto loop = std::async(std::launch::async, [&] { return session.ReceiveLoop(); });
    // Numeric 001 is the welcome that ends the wait.
    peer.Send(":srv 001 me :Welcome\r\n");
    // Well past the deadline the connection still stands.
    EXPECT_EQ(loop.wait_for(std::chrono::milliseconds(1000)), std::future_status::timeout);
    EXPECT_TRUE(session.IsConnected());
    peer.CloseClient();
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(SessionTest, TheWaitForTheWelcomeStartsAgainAtCapEnd) {
    constexpr int kTimeoutMs = 400;
    session.SetWelcomeTimeoutMs(kTimeoutMs);
    CLoginOptions login;
    login.cap.enabled = true;
    session.SetLoginOptions(login);
    ASSERT_EQ(session.Connect("127.0.0.1", peer.Port(), "me", "usr", "F", ""), 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.WaitFor("USER usr * 0 :F\r\n"));
    auto loop = std::async(std::launch::async, [&] { return session.ReceiveLoop(); });
    // Half of the wait, 200 ms, passes before the server answers. If CAP END did not start the
    // wait again, the connection would end about 200 ms after it and the check on the elapsed time
    // below would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs / 2));
    // Taken before the answer is sent, hence before CAP END, so the measured span can only be
    // longer than the new wait, not shorter.
    const auto capEndAfter = std::chrono::steady_clock::now();
    peer.Send(":srv CAP * LS :nothing-wanted\r\n");  // nothing to ask for: CAP END at once
    ASSERT_TRUE(peer.WaitFor("CAP END\r\n"));
    ASSERT_TRUE(EndsInTime(loop, session));
    EXPECT_GE(std::chrono::steady_clock::now() - capEndAfter,
              std::chrono::milliseconds(kTimeoutMs));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves out the port, which changes from run to run.
    EXPECT_EQ(WideToUtf8(log.Events().back().wideText).rfind("* No welcome from ", 0), 0u);
}

}  // namespace
