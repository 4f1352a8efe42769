/*
 * Checks how resolved addresses are ordered and how ConnectFirst races connection attempts over
 * them. Most race tests run on a fake connector with its own clock: each test scripts when an
 * address answers, ConnectFirst drives the fake through Begin, Wait and Close, and the test then
 * reads what was started, when, and what was closed. Waiting moves the fake's clock instead of
 * sleeping, so a deadline of many seconds costs no real time. The last test runs the socket
 * connector over loopback, with a real listener and a wake event.
 */
#include "platform/Connector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/Net.h"
#include "support/LoopbackSocket.h"

using namespace quill;
using namespace quill::net;

namespace {

// The text has to be a numeric IPv4 literal, as inet_pton looks up no names. The port is stored in
// network byte order.
SocketAddress V4(const char* text, uint16_t port = 6667) {
    SocketAddress a;
    auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    inet_pton(AF_INET, text, &in->sin_addr);
    a.length = sizeof(sockaddr_in);
    return a;
}

SocketAddress V6(const char* text, uint16_t port = 6667) {
    SocketAddress a;
    auto* in = reinterpret_cast<sockaddr_in6*>(&a.storage);
    in->sin6_family = AF_INET6;
    in->sin6_port = htons(port);
    inet_pton(AF_INET6, text, &in->sin6_addr);
    a.length = sizeof(sockaddr_in6);
    return a;
}

std::vector<std::string> Texts(const std::vector<SocketAddress>& addresses) {
    std::vector<std::string> out;
    for (const auto& a : addresses) {
        out.push_back(a.Text());
    }
    return out;
}

// Attempts that answer after a scripted time on a clock of the fake's own.
class CFakeConnector : public IConnector {
public:
    // An address without a script gets this default through the map's operator[] and so stays
    // silent. A script written as {100, true} connects after 100 ms and leaves failsAtOnce false.
    struct Script {
        int64_t answersAfterMs = -1;  // -1: never answers
        bool connects = false;
        bool failsAtOnce = false;
    };

    // Keyed by the address text including the port; a key without ":6667" would match nothing.
    std::map<std::string, Script> scripts;
    // Holds attempts that failed at once as well, since Begin records before it looks at the
    // script.
    std::vector<std::pair<int64_t, std::string>> started;  // time, address
    std::vector<std::string> closed;

    // A handle is an index into handles_, whose entries stay for the life of the fake, so no
    // handle is used twice. An attempt that fails at once gets no handle and cannot turn up in
    // closed through one.
    int Begin(const SocketAddress& address, int& error) override {
        const std::string text = address.Text();
        started.emplace_back(now_, text);
        if (scripts[text].failsAtOnce) {
            error = ENETUNREACH;
            return -1;
        }
        const int handle = static_cast<int>(handles_.size());
        handles_.push_back({text, now_});
        return handle;
    }

    // Jumps the clock to the next event: the earliest answer, or the end of the timeout. With
    // attempts started at 0 (answers after 900) and at 250 (answers after 50), the candidates are
    // 900 and 300, so the clock goes to 300 and the second attempt completes.
    std::vector<Completion> Wait(const std::vector<int>& pending, int timeoutMs,
                                 bool& aborted) override {
        aborted = false;
        // The earliest answer among the pending attempts, if it comes in time.
        int64_t earliest = -1;
        for (int h : pending) {
            const Script& s = scripts[handles_[h].address];
            if (s.answersAfterMs >= 0) {
                const int64_t at = handles_[h].startedAt + s.answersAfterMs;
                earliest = earliest < 0 ? at : std::min(earliest, at);
            }
        }
        // An answer due exactly at the end of the timeout still counts, as only a later one is
        // left out. A negative timeout means no limit.
        if (earliest < 0 || (timeoutMs >= 0 && earliest > now_ + timeoutMs)) {
            if (timeoutMs < 0) {
                aborted = true;  // would wait forever: the test's way of giving up
                return {};
            }
            now_ += timeoutMs;
            return {};
        }
        now_ = std::max(now_, earliest);
        std::vector<Completion> done;
        // Attempts due at the same millisecond come back together, in the order of pending.
        for (int h : pending) {
            const Script& s = scripts[handles_[h].address];
            if (s.answersAfterMs >= 0 && handles_[h].startedAt + s.answersAfterMs == now_) {
                done.push_back({h, s.connects, s.connects ? 0 : ECONNREFUSED});
            }
        }
        return done;
    }

    // Notes the address but keeps the entry, so AddressOf still works for a closed handle.
    void Close(int handle) override { closed.push_back(handles_[handle].address); }
    int64_t NowMs() override { return now_; }
    std::string AddressOf(int handle) const { return handles_[handle].address; }

private:
    struct Handle {
        std::string address;
        int64_t startedAt;
    };
    std::vector<Handle> handles_;
    int64_t now_ = 0;
};

const std::vector<SocketAddress> kBoth = {V6("2001:db8::1"), V4("192.0.2.1"), V6("2001:db8::2"),
                                          V4("192.0.2.2")};

TEST(AddressOrder, FamiliesTakeTurnsIPv6First) {
    // IPv4 comes first here, yet IPv6 has to lead. The order inside each family is kept, and the
    // third IPv6 address goes last because no IPv4 is left to pair with it.
    const std::vector<SocketAddress> resolved = {
        V4("192.0.2.1"), V4("192.0.2.2"), V6("2001:db8::1"), V6("2001:db8::2"), V6("2001:db8::3")};
    EXPECT_EQ(
        Texts(InterleaveFamilies(resolved)),
        (std::vector<std::string>{"[2001:db8::1]:6667", "192.0.2.1:6667", "[2001:db8::2]:6667",
                                  "192.0.2.2:6667", "[2001:db8::3]:6667"}));
    EXPECT_EQ(Texts(InterleaveFamilies({V4("192.0.2.1")})),
              (std::vector<std::string>{"192.0.2.1:6667"}));
}

TEST(HappyEyeballs, AFastFirstAddressWinsAlone) {
    CFakeConnector fake;
    // The answer at 100 ms comes before the second attempt would start at 250 ms, so one attempt
    // is all there is.
    fake.scripts["[2001:db8::1]:6667"] = {100, true};
    const ConnectOutcome out = ConnectFirst(kBoth, fake);
    ASSERT_GE(out.handle, 0);
    EXPECT_EQ(fake.AddressOf(out.handle), "[2001:db8::1]:6667");
    EXPECT_EQ(fake.started.size(), 1u);
    EXPECT_TRUE(fake.closed.empty());
}

TEST(HappyEyeballs, TheNextAddressStartsAfterTheDelayAndTheFirstToCompleteWins) {
    CFakeConnector fake;
    fake.scripts["[2001:db8::1]:6667"] = {900, true};  // slow IPv6
    fake.scripts["192.0.2.1:6667"] = {50, true};       // quick IPv4
    // The second attempt starts at 250 and answers at 300, ahead of the first one's 900 and before
    // a third would start at 500.
    const ConnectOutcome out = ConnectFirst(kBoth, fake);
    ASSERT_GE(out.handle, 0);
    EXPECT_EQ(fake.AddressOf(out.handle), "192.0.2.1:6667");
    EXPECT_EQ(out.index, 1u);
    const std::vector<std::pair<int64_t, std::string>> started = {{0, "[2001:db8::1]:6667"},
                                                                  {250, "192.0.2.1:6667"}};
    EXPECT_EQ(fake.started, started);
    EXPECT_EQ(fake.closed, (std::vector<std::string>{"[2001:db8::1]:6667"}));  // the loser
}

TEST(HappyEyeballs, AnAddressThatAcceptsNothingFallsBackAtOnce) {
    CFakeConnector fake;
    fake.scripts["[2001:db8::1]:6667"] = {10, false};  // refused
    fake.scripts["192.0.2.1:6667"] = {10, true};
    const ConnectOutcome out = ConnectFirst(kBoth, fake);
    ASSERT_GE(out.handle, 0);
    EXPECT_EQ(fake.AddressOf(out.handle), "192.0.2.1:6667");
    // The refusal at 10 ms starts the next attempt at 10, not at 250: the delay applies only while
    // the earlier attempt is still open.
    const std::vector<std::pair<int64_t, std::string>> started = {{0, "[2001:db8::1]:6667"},
                                                                  {10, "192.0.2.1:6667"}};
    EXPECT_EQ(fake.started, started);
}

TEST(HappyEyeballs, EveryAddressFailingReportsTheLastError) {
    CFakeConnector fake;
    fake.scripts["[2001:db8::1]:6667"].failsAtOnce = true;
    fake.scripts["192.0.2.1:6667"] = {5, false};
    fake.scripts["[2001:db8::2]:6667"].failsAtOnce = true;
    fake.scripts["192.0.2.2:6667"] = {5, false};
    const ConnectOutcome out = ConnectFirst(kBoth, fake);
    EXPECT_LT(out.handle, 0);
    // Indexes 0 and 2 fail with ENETUNREACH, but index 3 is the last to fail and was refused, so
    // its error and index are the ones reported.
    EXPECT_EQ(out.error, ECONNREFUSED);
    EXPECT_EQ(out.failedIndex, 3u);
    EXPECT_EQ(fake.started.size(), 4u);
}

TEST(HappyEyeballs, AbortClosesEveryRunningAttempt) {
    CFakeConnector fake;  // nothing ever answers; without a deadline the fake gives up
    // The -1 takes away the deadline of the attempts. After the fourth start no timer remains,
    // Wait is called without a limit, and the fake reports an abort.
    const ConnectOutcome out = ConnectFirst(kBoth, fake, CONNECTION_ATTEMPT_DELAY_MS, -1);
    EXPECT_TRUE(out.aborted);
    EXPECT_LT(out.handle, 0);
    EXPECT_EQ(fake.started.size(), 4u);  // 0, 250, 500, 750 ms
    EXPECT_EQ(fake.started.back().first, 750);
    EXPECT_EQ(fake.closed.size(), 4u);
}

TEST(HappyEyeballs, AnAddressThatNeverAnswersFailsAfterItsDeadline) {
    CFakeConnector fake;  // a SYN into the void: neither refused nor answered
    fake.scripts["192.0.2.1:6667"] = {40000, true};  // answers too late to count
    const ConnectOutcome out = ConnectFirst({V4("192.0.2.1")}, fake);
    EXPECT_LT(out.handle, 0);
    EXPECT_FALSE(out.aborted);
    EXPECT_EQ(out.error, ETIMEDOUT);
    // The clock stands exactly at the deadline, so the race did not wait on for the answer at
    // 40000.
    EXPECT_EQ(fake.NowMs(), CONNECTION_ATTEMPT_TIMEOUT_MS);
    EXPECT_EQ(fake.closed, (std::vector<std::string>{"192.0.2.1:6667"}));

    // With two silent addresses each has its own deadline from its own start,
    // and a later one that answers in time still wins.
    CFakeConnector two;
    two.scripts["192.0.2.1:6667"] = {29000, true};
    const ConnectOutcome won = ConnectFirst({V6("2001:db8::1"), V4("192.0.2.1")}, two);
    ASSERT_GE(won.handle, 0);
    EXPECT_EQ(two.AddressOf(won.handle), "192.0.2.1:6667");
    EXPECT_EQ(two.closed, (std::vector<std::string>{"[2001:db8::1]:6667"}));
    // Started at 250 and answered 29000 ms later.
    EXPECT_EQ(two.NowMs(), 29250);
}

TEST(AddressOrder, AfterASilentAddressTheNextComesFirst) {
    const std::vector<SocketAddress> both = {V6("2001:db8::1"), V4("192.0.2.1"), V6("2001:db8::2")};
    EXPECT_EQ(
        Texts(StartAfter(both, "[2001:db8::1]:6667")),
        (std::vector<std::string>{"192.0.2.1:6667", "[2001:db8::2]:6667", "[2001:db8::1]:6667"}));
    // The list is rotated to begin behind the named address. Behind the last one that is the whole
    // list again, and an address that is not in the list changes nothing.
    EXPECT_EQ(Texts(StartAfter(both, "[2001:db8::2]:6667")), Texts(both));
    EXPECT_EQ(Texts(StartAfter(both, "192.0.2.9:6667")), Texts(both));
    EXPECT_EQ(Texts(StartAfter(both, "")), Texts(both));
}

TEST(AddressField, BracketsOfAnIPv6LiteralGo) {
    EXPECT_EQ(HostFromAddressField("[::1]"), "::1");
    EXPECT_EQ(HostFromAddressField("::1"), "::1");
    EXPECT_EQ(HostFromAddressField("irc.example.org"), "irc.example.org");
    // An empty pair of brackets holds no host, so the text stays as typed.
    EXPECT_EQ(HostFromAddressField("[]"), "[]");
}

TEST(Resolve, LiteralsOfBothFamiliesAndLocalhost) {
    std::vector<SocketAddress> out;
    ASSERT_TRUE(ResolveHost("::1", 7000, out));
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"[::1]:7000"}));
    // The vector still holds the result of the call before; the single entry expected below shows
    // that it is replaced, not appended to.
    ASSERT_TRUE(ResolveHost("127.0.0.1", 7001, out));
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"127.0.0.1:7001"}));
    EXPECT_FALSE(ResolveHost("", 1, out));
    // The top-level domain .invalid is reserved and has no hosts, so the lookup has to fail.
    EXPECT_FALSE(ResolveHost("no-such-host.invalid", 1, out));
}

// The real connector over loopback: the IPv6 address accepts nothing, the
// IPv4 one answers, and the connection falls back to it.
TEST(SocketConnector, FallsBackFromARefusingAddress) {
    uint16_t port = 0;
    const int listener = test::ListenOnLoopback(port);
    ASSERT_GE(listener, 0);

    CWakeEvent wake;
    CSocketConnector connector(&wake);
    const ConnectOutcome out = ConnectFirst({V6("::1", port), V4("127.0.0.1", port)}, connector);
    ASSERT_GE(out.handle, 0);
    EXPECT_EQ(out.index, 1u);
    // Taking the connection from the listener's queue shows that the winning handle really reached
    // it. The winner is left open by the race, so the test closes both ends.
    const int accepted = ::accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    ::close(accepted);
    ::close(out.handle);

    // A signalled wake event stops the race, even before an answer is seen.
    wake.Signal();
    // The listener is still open and would take this connection, so the abort can only come from
    // the wake event.
    const ConnectOutcome stopped = ConnectFirst({V4("127.0.0.1", port)}, connector);
    EXPECT_TRUE(stopped.aborted);
    EXPECT_LT(stopped.handle, 0);
    ::close(listener);
}

}  // namespace
