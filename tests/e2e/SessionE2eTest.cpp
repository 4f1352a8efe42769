// The engine over plain TCP against real servers: login, keep-alive, channel
// and member tracking, messages, and the ways a connection ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "e2e/support/EngineClient.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/ScriptedClient.h"
#include "events/IrcEvent.h"

namespace quill::e2e {
namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Limit for the receive loop to end after the server closes the connection. The test that calls
// Disconnect itself uses shorter limits.
constexpr int WAIT_MS = 5000;

// Runs each test once per server kind. LogIn or StartRoom picks the server and stores it in
// server_, and the peer helpers then connect to that same one. The helpers return AssertionResult,
// so a failure deep inside one reaches the test's ASSERT_TRUE with its message and the events or
// transcript.
class SessionE2e : public ::testing::TestWithParam<ServerKind> {
protected:
    static void TearDownTestSuite() { StopSharedServers(); }

    // Logs the engine in with a fresh nick to the server with these options.
    AssertionResult LogIn(CEngineClient& engine, EngineLogin& login,
                          const ServerOptions& options = {}) {
        // Stored before anything connects, because StartPeer and the tests read the port and other
        // facts from server_ afterwards.
        server_ = SharedServer(GetParam(), options);
        if (server_ == nullptr) {
            return AssertionFailure() << "no server";
        }
        // Port, nick and password are written into the caller's login, overwriting what was there.
        // The caller reads the nick back from it, through Me() or, in the KILL test, directly.
        login.port = server_->Port();
        login.nick = UniqueName("qe");
        login.password = options.password;
        if (!engine.Login(login)) {
            return AssertionFailure() << "login of " << login.nick << " failed; events:\n"
                                      << engine.Events().Dump();
        }
        return AssertionSuccess();
    }
    AssertionResult LogIn(const ServerOptions& options = {}) {
        return LogIn(engine_, login_, options);
    }

    // Needs server_ to be set, so LogIn or StartRoom has to come first.
    AssertionResult StartPeer(CScriptedClient& peer) {
        if (!peer.Connect(server_->Port())) {
            return AssertionFailure() << "peer cannot connect";
        }
        if (!peer.Register(UniqueName("qp"))) {
            return AssertionFailure() << "peer not welcomed:\n" << peer.Transcript();
        }
        return AssertionSuccess();
    }

    // Numeric 366 ends the names list that follows a JOIN, so the peer is in the channel once it
    // arrives. The channel name is part of the match because a 366 from an earlier join may
    // already be in the transcript.
    static AssertionResult PeerJoin(CScriptedClient& peer, const std::string& channel) {
        peer.Send("JOIN " + channel);
        if (!peer.WaitLineWith({" 366 ", channel})) {
            return AssertionFailure() << "peer did not join " << channel << ":\n"
                                      << peer.Transcript();
        }
        return AssertionSuccess();
    }

    // The engine creates the channel, and so is its operator; then the peer
    // joins and the engine has processed that JOIN.
    AssertionResult ShareChannel(CScriptedClient& peer, const std::string& channel) {
        if (!engine_.JoinChannel(channel)) {
            return AssertionFailure() << "engine did not join " << channel;
        }
        if (AssertionResult joined = PeerJoin(peer, channel); !joined) {
            return joined;
        }
        // Nick and channel must both match: when the two already share a room, an EV_JOIN of the
        // same peer for that other channel has been recorded before.
        const auto join = engine_.Events().WaitFor([&](const RecordedEvent& e) {
            return e.code == EV_JOIN && e.nick == peer.Nick() &&
                   e.text.find(channel) != std::string::npos;
        });
        if (!join || !engine_.Sync()) {
            return AssertionFailure() << "engine did not see the peer join; events:\n"
                                      << engine_.Events().Dump();
        }
        return AssertionSuccess();
    }

    // Engine and peer logged in, sharing a new channel. The two registrations
    // overlap: inspircd completes one only on its next one-second tick.
    AssertionResult StartRoom() {
        channel_ = UniqueName("#qc");
        // Fetched here as well as in LogIn because the peer connects first. Both calls pass the
        // same kind and default options, so engine and peer are meant to meet on one server.
        server_ = SharedServer(GetParam(), {});
        if (server_ == nullptr) {
            return AssertionFailure() << "no server";
        }
        if (!peer_.Connect(server_->Port())) {
            return AssertionFailure() << "peer cannot connect";
        }
        // Only sends the registration lines and does not wait. The engine logs in meanwhile, and
        // WaitWelcome collects the peer's answer afterwards.
        peer_.SendRegistration(UniqueName("qp"));
        if (AssertionResult r = LogIn(); !r) {
            return r;
        }
        if (!peer_.WaitWelcome()) {
            return AssertionFailure() << "peer not welcomed:\n" << peer_.Transcript();
        }
        return ShareChannel(peer_, channel_);
    }

    // The nick asked for at the last LogIn through login_, as a reference. A later NICK does not
    // change it, but another LogIn does.
    const std::string& Me() const { return login_.nick; }

    CIrcServer* server_ = nullptr;
    EngineLogin login_;
    CEngineClient engine_;
    CScriptedClient peer_;
    std::string channel_;
};

TEST_P(SessionE2e, LoginWithoutPasswordIsWelcomed) {
    ASSERT_TRUE(LogIn());
    CIrcSession& session = engine_.Session();
    EXPECT_TRUE(session.IsConnected());
    EXPECT_FALSE(session.IsTlsConnection());
    EXPECT_EQ(session.CurrentNick(), Me());

    // EV_CONNECTED comes from Connect itself, before anything the server says.
    ASSERT_TRUE(engine_.Events().WaitFor(IsEvent(EV_MOTD)));
    const std::vector<RecordedEvent> events = engine_.Events().All();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().code, EV_CONNECTED);
    EXPECT_FALSE(events.front().hasMessage);

    const auto welcome = engine_.Events().WaitFor(IsEvent(EV_WELCOME));
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->nick, SERVER_NAME);
    // The event text starts with the numeric's target, so for nick qe1 it begins with "qe1 :".
    EXPECT_THAT(welcome->text, StartsWith(Me() + " :"));
    // 002 has no handler: it reaches the user as a status line of its text.
    EXPECT_TRUE(engine_.Events().WaitFor([](const RecordedEvent& e) {
        return e.code == EV_STATUS_TEXT && !e.hasMessage && e.raw.rfind("Your host is ", 0) == 0;
    })) << engine_.Events().Dump();
    const auto motd = engine_.Events().WaitFor(IsEvent(EV_MOTD));
    ASSERT_TRUE(motd);
    EXPECT_THAT(motd->text, HasSubstr("Quill test server"));

    // The server took the user name and full name from the USER line.
    ASSERT_TRUE(StartPeer(peer_));
    peer_.Send("WHOIS " + Me());
    // Numeric 311 carries the user name, host and full name. The spaces around the nick keep a
    // longer nick that merely contains it from matching.
    const auto whois = peer_.WaitLineWith({" 311 ", " " + Me() + " "});
    ASSERT_TRUE(whois) << peer_.Transcript();
    EXPECT_THAT(*whois, HasSubstr("quill"));
    EXPECT_THAT(*whois, EndsWith(":Quill e2e"));
}

TEST_P(SessionE2e, ServerPasswordIsSentWithPass) {
    ServerOptions locked;
    locked.password = "letmein";
    struct Case {
        const char* what;
        const char* password;
        bool welcomed;
    };
    const Case cases[] = {
        {"right password", "letmein", true},
        {"no password", "", false},
        {"wrong password", "letmeout", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEngineClient engine;
        EngineLogin login;
        server_ = SharedServer(GetParam(), locked);
        ASSERT_NE(server_, nullptr);
        login.port = server_->Port();
        login.nick = UniqueName("qw");
        login.password = c.password;
        // Connect returns 0 in all three cases: the password is judged by the server only after
        // the TCP connection is up. That is why this test does not use LogIn, which would fail for
        // the two refused cases.
        ASSERT_EQ(engine.Connect(login), 0);
        if (c.welcomed) {
            EXPECT_TRUE(engine.Events().WaitFor(IsEvent(EV_WELCOME))) << engine.Events().Dump();
            EXPECT_TRUE(engine.Sync());
            EXPECT_TRUE(engine.Session().IsConnected());
        } else {
            // The server turns the client away and closes the connection.
            const std::optional<int> loop = engine.WaitLoopEnd(WAIT_MS);
            ASSERT_TRUE(loop) << engine.Events().Dump();
            // The loop ends with 1 when the server closes the connection, the same value the QUIT,
            // KILL and Disconnect tests expect.
            EXPECT_EQ(*loop, 1);
            EXPECT_FALSE(engine.Session().IsConnected());
            EXPECT_TRUE(engine.Events().Matching(IsEvent(EV_WELCOME)).empty());
        }
    }
}

TEST_P(SessionE2e, ServerPingIsAnsweredAndTheConnectionLives) {
    ServerOptions fastPing;
    // A short ping interval keeps the wait for the silent client's deadline short.
    fastPing.pingSeconds = 3;
    ASSERT_TRUE(LogIn(fastPing));
    // A client registered after the engine that never answers PING shows when
    // the server's patience has run out for the engine too.
    CScriptedClient silent;
    silent.SetAnswerPings(false);
    ASSERT_TRUE(StartPeer(silent));
    // Waits four seconds past the server's deadline, converted to milliseconds: a deadline of 6
    // gives 10000. The PING check after it rules out that the connection closed before the server
    // had asked anything.
    EXPECT_TRUE(silent.WaitClosed((server_->SilentClientDeadlineSeconds() + 4) * 1000))
        << silent.Transcript();
    EXPECT_TRUE(silent.SawPing()) << silent.Transcript();

    EXPECT_TRUE(engine_.Session().IsConnected());
    EXPECT_FALSE(engine_.LoopEnded());
    EXPECT_TRUE(engine_.Sync());
    EXPECT_TRUE(engine_.Events().Matching(IsEvent(EV_ERROR)).empty()) << engine_.Events().Dump();
}

TEST_P(SessionE2e, JoinAndNamesReplyAreTracked) {
    ASSERT_TRUE(LogIn());
    ASSERT_TRUE(StartPeer(peer_));
    const std::string& peer = peer_.Nick();
    const std::string mine = UniqueName("#qj");
    const std::string theirs = UniqueName("#qj");

    // Own JOIN on an empty record: the names reply records the creator as operator.
    ASSERT_TRUE(engine_.JoinChannel(mine));
    const auto ownJoin = engine_.Events().WaitFor(IsEventFrom(EV_JOIN, Me()));
    ASSERT_TRUE(ownJoin);
    EXPECT_THAT(ownJoin->text, HasSubstr(mine));
    EXPECT_THAT(engine_.Members(mine), ElementsAre("@" + Me()));

    // Someone else's JOIN is appended.
    ASSERT_TRUE(PeerJoin(peer_, mine));
    ASSERT_TRUE(engine_.Events().WaitFor(IsEventFrom(EV_JOIN, peer)));
    ASSERT_TRUE(engine_.Sync());
    EXPECT_THAT(engine_.Members(mine), ElementsAre("@" + Me(), peer));

    // Joining a channel that has members: the names reply brings them.
    ASSERT_TRUE(PeerJoin(peer_, theirs));
    ASSERT_TRUE(engine_.JoinChannel(theirs));
    // The order within a names reply is the server's choice, so the comparison ignores it. Where
    // the engine was there first, the order is fixed and ElementsAre is used.
    EXPECT_THAT(engine_.Members(theirs), UnorderedElementsAre("@" + peer, Me()));
    // With false the members come back without their marks, so "@" is gone from the creator's
    // entry.
    EXPECT_THAT(engine_.Members(theirs, false), UnorderedElementsAre(peer, Me()));
    std::string upper = theirs;
    // Channel names are looked up without regard to case. The "#" is unaffected by toupper, so
    // only the letters differ from the recorded name.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_THAT(engine_.Members(upper, false), UnorderedElementsAre(peer, Me()));
    // The channels come back in the order they were recorded, and mine was joined before theirs.
    EXPECT_THAT(engine_.ChannelsOf(peer), ElementsAre(mine, theirs));
    EXPECT_THAT(engine_.ChannelsOf(Me()), ElementsAre(mine, theirs));
}

TEST_P(SessionE2e, PrivmsgTravelsBothWays) {
    ASSERT_TRUE(StartRoom());
    const std::string& peer = peer_.Nick();
    struct Case {
        const char* what;
        bool fromEngine;
        bool toChannel;
    };
    const Case cases[] = {
        {"engine to channel", true, true},
        {"engine to peer", true, false},
        {"peer to channel", false, true},
        {"peer to engine", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new text for each case, so a message recorded in an earlier case cannot satisfy the
        // wait of a later one.
        const std::string text = UniqueName("hello there ");
        if (c.fromEngine) {
            const std::string target = c.toChannel ? channel_ : peer;
            // Built only for its length: SendPrivmsg returns the bytes of the whole line,
            // including the line end. For target "#a" and text "hi" that is "PRIVMSG #a :hi" with
            // 14 bytes plus 2, so 16.
            const std::string line = "PRIVMSG " + target + " :" + text + "\r\n";
            EXPECT_EQ(engine_.Session().SendPrivmsg(target.c_str(), text.c_str()),
                      static_cast<intptr_t>(line.size()));
            const auto got = peer_.WaitLineWith({" PRIVMSG " + target + " :" + text});
            ASSERT_TRUE(got) << peer_.Transcript();
            EXPECT_THAT(*got, StartsWith(":" + Me() + "!"));
        } else {
            const std::string target = c.toChannel ? channel_ : Me();
            peer_.Send("PRIVMSG " + target + " :" + text);
            const auto got = engine_.Events().WaitFor([&](const RecordedEvent& e) {
                // The event text keeps the colon that introduces the last parameter on the wire.
                return e.code == EV_PRIVMSG && e.text == ":" + text;
            });
            ASSERT_TRUE(got) << engine_.Events().Dump();
            EXPECT_TRUE(got->hasMessage);
            EXPECT_EQ(got->nick, peer);
            // Only the end is compared, which leaves room for a mark such as "~" that a server may
            // put before the user name.
            EXPECT_THAT(got->user, EndsWith("peer"));
            EXPECT_EQ(got->host, "127.0.0.1");
            // For a private message the target is the engine's own nick, not the sender's, so a
            // reply has to go by got->nick.
            EXPECT_EQ(got->target, target);
        }
    }
}

TEST_P(SessionE2e, NickChangesAreFollowed) {
    ASSERT_TRUE(StartRoom());
    const std::string oldMe = Me();
    const std::string newMe = UniqueName("qn");
    // What the UI finds when EV_NICK reaches it: the members already renamed.
    std::vector<std::string> channelsSeenAtEvent;
    // The lambda refers to locals of this test, so the observer is removed again below, after Sync
    // and before channelsSeenAtEvent is read.
    engine_.Events().SetObserver([&](const RecordedEvent& e) {
        if (e.code == EV_NICK && e.nick == oldMe) {
            channelsSeenAtEvent = engine_.ChannelsOf(newMe);
        }
    });

    ASSERT_GT(engine_.Session().SendNick(newMe.c_str()), 0);
    const auto own = engine_.Events().WaitFor(IsEventFrom(EV_NICK, oldMe));
    ASSERT_TRUE(own) << engine_.Events().Dump();
    // The event's nick is the old one and its text ends with the new one; the observer and the
    // waits rely on that.
    EXPECT_THAT(own->text, EndsWith(newMe));
    EXPECT_EQ(engine_.Session().CurrentNick(), newMe);
    ASSERT_TRUE(engine_.Sync());
    engine_.Events().SetObserver(nullptr);
    EXPECT_THAT(channelsSeenAtEvent, ElementsAre(channel_));
    EXPECT_THAT(engine_.Members(channel_), ElementsAre("@" + newMe, peer_.Nick()));
    EXPECT_THAT(engine_.ChannelsOf(oldMe), IsEmpty());

    const std::string oldPeer = peer_.Nick();
    const std::string newPeer = UniqueName("qn");
    peer_.Send("NICK " + newPeer);
    ASSERT_TRUE(engine_.Events().WaitFor(IsEventFrom(EV_NICK, oldPeer)));
    ASSERT_TRUE(engine_.Sync());
    EXPECT_THAT(engine_.Members(channel_), ElementsAre("@" + newMe, newPeer));
    // Someone else's NICK must rename only the member entry and leave the session's own nick
    // alone.
    EXPECT_EQ(engine_.Session().CurrentNick(), newMe);
}

TEST_P(SessionE2e, OperatorAndVoiceModesAreTracked) {
    ASSERT_TRUE(StartRoom());
    const std::string& peer = peer_.Nick();
    struct Step {
        const char* modes;
        const char* mark;  // the peer's mark afterwards
    };
    // The steps build on each other and must stay in this order. Voice is given first, operator
    // then hides it behind "@", and taking operator away must bring "+" back, which works only if
    // both flags are kept separately. The last step leaves no mark.
    const Step steps[] = {{"+v", "+"}, {"+o", "@"}, {"-o", "+"}, {"-v", ""}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.modes);
        ASSERT_GT(engine_.Session().SendMode(channel_.c_str(), s.modes, peer.c_str()), 0);
        ASSERT_TRUE(peer_.WaitLineWith({" MODE " + channel_ + " " + s.modes + " ", peer}))
            << peer_.Transcript();
        // Each step's mode string occurs once in the list, so this cannot match the event of an
        // earlier step. The space after it ties the match to the mode argument followed by the
        // nick.
        const auto mode = engine_.Events().WaitFor([&](const RecordedEvent& e) {
            return e.code == EV_MODE &&
                   e.text.find(std::string(s.modes) + " ") != std::string::npos;
        });
        ASSERT_TRUE(mode) << engine_.Events().Dump();
        EXPECT_EQ(mode->nick, Me());
        ASSERT_TRUE(engine_.Sync());
        EXPECT_THAT(engine_.Members(channel_), ElementsAre("@" + Me(), s.mark + peer))
            << "MODE line: " << mode->text;
    }
}

TEST_P(SessionE2e, PartRemovesTheMember) {
    ASSERT_TRUE(StartRoom());
    const std::string& peer = peer_.Nick();
    const std::string second = UniqueName("#qp");
    // A second shared channel shows that a PART touches only the channel it names.
    ASSERT_TRUE(ShareChannel(peer_, second));
    // Joined while the record was not empty: the JOIN recorded the user
    // without flags, and the names reply then set them (the creator's "@").
    ASSERT_THAT(engine_.Members(second), ElementsAre("@" + Me(), peer));

    peer_.Send("PART " + channel_ + " :see you");
    const auto part = engine_.Events().WaitFor(IsEventFrom(EV_PART, peer));
    ASSERT_TRUE(part) << engine_.Events().Dump();
    EXPECT_THAT(part->text, HasSubstr(channel_));
    ASSERT_TRUE(engine_.Sync());
    EXPECT_THAT(engine_.Members(channel_), ElementsAre("@" + Me()));
    EXPECT_THAT(engine_.Members(second), ElementsAre("@" + Me(), peer));

    // The user's own PART takes the user's entry; the others stay until the
    // next connection.
    ASSERT_GT(engine_.Session().SendPart(second.c_str()), 0);
    ASSERT_TRUE(engine_.Events().WaitFor(IsEventFrom(EV_PART, Me())));
    ASSERT_TRUE(engine_.Sync());
    EXPECT_THAT(engine_.Members(second), ElementsAre(peer));
    EXPECT_THAT(engine_.ChannelsOf(Me()), ElementsAre(channel_));
}

TEST_P(SessionE2e, QuitReportsEachTrackedChannelOnce) {
    ASSERT_TRUE(StartRoom());
    // A copy, since the name is still compared after the peer has gone.
    const std::string peer = peer_.Nick();
    const std::string second = UniqueName("#qq");
    const std::string alone = UniqueName("#qq");
    ASSERT_TRUE(ShareChannel(peer_, second));
    // The peer never joins this channel, so its QUIT must not be reported for it.
    ASSERT_TRUE(engine_.JoinChannel(alone));

    peer_.Send("QUIT :gone fishing");
    EXPECT_TRUE(peer_.WaitClosed());
    // Waits until two events are there, then Sync gives a surplus one time to arrive before the
    // exact count is checked. The peer sent a single QUIT; the engine turns it into one event per
    // channel it shares with the peer.
    ASSERT_TRUE(engine_.Events().WaitCount(IsEvent(EV_QUIT), 2)) << engine_.Events().Dump();
    ASSERT_TRUE(engine_.Sync());
    const std::vector<RecordedEvent> quits = engine_.Events().Matching(IsEvent(EV_QUIT));
    ASSERT_EQ(quits.size(), 2u) << engine_.Events().Dump();
    const std::string channels[] = {channel_, second};  // in the order they were recorded
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // These events are made per channel, so they carry neither a parsed message nor a raw
        // line. Nick, target and text are all a receiver has to go by.
        EXPECT_FALSE(quits[i].hasMessage);
        EXPECT_FALSE(quits[i].hasRaw);
        EXPECT_EQ(quits[i].nick, peer);
        EXPECT_EQ(quits[i].target, channels[i]);
        EXPECT_THAT(quits[i].text, StartsWith(":"));
        // Checks for the reason anywhere in the text, which allows for words a server may put
        // around it.
        EXPECT_THAT(quits[i].text, HasSubstr("gone fishing"));
    }
    EXPECT_THAT(engine_.ChannelsOf(peer), IsEmpty());
    EXPECT_THAT(engine_.Members(channel_), ElementsAre("@" + Me()));
    // Recorded by the JOIN, its flags set by the names reply that followed.
    EXPECT_THAT(engine_.Members(alone), ElementsAre("@" + Me()));
}

TEST_P(SessionE2e, ServerClosingTheConnectionEndsTheLoop) {
    struct Case {
        const char* what;
        bool kill;  // an operator kills the engine; otherwise it sends QUIT
    };
    for (const Case c : {Case{"after QUIT", false}, Case{"killed by an operator", true}}) {
        SCOPED_TRACE(c.what);
        CEngineClient engine;
        EngineLogin login;
        // Logs in an engine of this case's own and leaves engine_ alone, but still sets server_,
        // which StartPeer needs for the operator.
        ASSERT_TRUE(LogIn(engine, login));
        CScriptedClient oper;
        if (c.kill) {
            ASSERT_TRUE(StartPeer(oper));
            oper.Send(std::string("OPER ") + OPER_NAME + " " + OPER_PASSWORD);
            // Numeric 381 confirms operator status. KILL is sent only after that, because a server
            // refuses it from an ordinary user.
            ASSERT_TRUE(oper.WaitLineWith({" 381 "})) << oper.Transcript();
            oper.Send("KILL " + login.nick + " :test over");
        } else {
            EXPECT_GT(engine.Session().SendQuit(":done here"), 0);
        }
        const std::optional<int> loop = engine.WaitLoopEnd(WAIT_MS);
        ASSERT_TRUE(loop) << engine.Events().Dump();
        EXPECT_EQ(*loop, 1);
        EXPECT_FALSE(engine.Session().IsConnected());
        // A limit of 0 means no waiting: the server's ERROR must already be recorded by the time
        // the loop has ended.
        EXPECT_TRUE(engine.Events().WaitFor(IsEvent(EV_ERROR), 0)) << engine.Events().Dump();
        // Not connected: nothing is sent.
        EXPECT_EQ(engine.Session().SendPrivmsg("#nowhere", "late"), 1);
    }
}

TEST_P(SessionE2e, DisconnectFromAnotherThreadWakesTheBlockedRead) {
    ASSERT_TRUE(StartRoom());
    // Nothing is due from the server: the worker sits in its read.
    ASSERT_TRUE(engine_.Sync());
    // Sync has just kept the worker busy; the pause gives it time to get back into its blocking
    // read, which is the state this test is about.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(engine_.LoopEnded());

    const auto start = std::chrono::steady_clock::now();
    engine_.Session().Disconnect();
    // The limit is longer than the one second allowed below, so a slow return fails on the
    // measured time and only a loop that never returns fails on the missing result.
    const std::optional<int> loop = engine_.WaitLoopEnd(2000);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(loop) << "ReceiveLoop did not return after Disconnect";
    EXPECT_EQ(*loop, 1);
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_FALSE(engine_.Session().IsConnected());
    // The server saw the connection go.
    EXPECT_TRUE(peer_.WaitLineWith({":" + Me() + "!", " QUIT "})) << peer_.Transcript();

    // The same session connects again.
    ASSERT_TRUE(LogIn());
    // LogIn has reused engine_ with a new nick, so Me() now differs. The check for the peer seeing
    // QUIT therefore has to stay before the second login.
    EXPECT_TRUE(engine_.Sync());
    EXPECT_TRUE(engine_.Session().IsConnected());
}

// Creates the whole suite once per entry of ALL_SERVER_KINDS; ServerParamName supplies the suffix
// that tells the runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(Servers, SessionE2e, ::testing::ValuesIn(ALL_SERVER_KINDS),
                         ServerParamName);

}  // namespace
}  // namespace quill::e2e
