// The network worker against a real server: one connection attempt after
// another, as the main window starts them, and the ident exchange with a
// server that asks.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "e2e/support/EventRecorder.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/ScriptedClient.h"
#include "e2e/support/TlsServer.h"
#include "events/IrcEvent.h"
#include "irc/NetworkWorker.h"
#include "irc/TrafficCounters.h"
#include "platform/Net.h"
#include "platform/store/Store.h"
#include "settings/Preferences.h"

using namespace quill;
using namespace quill::e2e;

namespace {

// Runs NetworkWorker on a thread of its own and steers it through the shared host: a test stores
// preferences, binds the session to an event recorder, starts the thread and sets connectEvent for
// each attempt. What the worker does is then read back from the recorded events, from the settings
// store or from a second client on the same server. To stop it, quitRequested is set first, then
// the session is disconnected and connectEvent set, and only then is the thread joined. The whole
// run keeps its settings in a temporary directory that is removed at the end.
class ConfigHome : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = "/tmp/quill-worker-e2e-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and the string holds
        // the real path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Global environments are set up before the first test, so the path is in place before a
        // test opens the store. The final 1 replaces a value inherited from the caller's
        // environment.
        ASSERT_EQ(setenv("XDG_CONFIG_HOME", root_.c_str(), 1), 0);
    }
    void TearDown() override {
        // This runs after the last test, so a server that several tests share stays up between
        // them.
        StopSharedServers();
        std::filesystem::remove_all(root_);
    }

private:
    std::string root_;
};
// The initializer runs before main, early enough to register the environment. gtest takes
// ownership of the object, so it is not deleted here.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new ConfigHome);

// Opens the store afresh, so it reads what was saved and not what the worker holds in memory. A
// missing value gives 0xFFFFFFFF, which keeps "never saved" apart from a saved 0.
uint32_t StoredNumber(const char16_t* name) {
    CStore store(UserStorePath());
    StoreValue value;
    return store.Get(u"Software\\Quill", name, value) ? value.number : 0xFFFFFFFF;
}

class WorkerE2e : public ::testing::Test {
protected:
    // Starts the thread but asks for no connection; that takes Attempt(). Call it once per test,
    // as assigning to a thread that is still joinable ends the program.
    void StartWorker(uint16_t port, const char16_t* nick) {
        // Builds on the current values, so settings that a test stored beforehand, such as the
        // ident ones, survive.
        PreferenceValues values = prefs.GetValues();
        values.servers[0].Server = u"127.0.0.1";
        values.servers[0].Port = port;
        values.aserv = 0;
        values.Nick = nick;
        values.User = u"wuser";
        values.FullName = u"Worker Test";
        prefs.SetValues(values);
        // The session is bound before the thread exists, so the worker cannot use it unbound.
        host.session.Bind(recorder.Target(), WM_IRCEVENT, 0);
        worker = std::thread([this] { workerResult = NetworkWorker(host); });
    }
    void Attempt() {
        // Cleared before the signal: in the other order the worker could wake up and still see the
        // Disconnect of the attempt before.
        host.state.userDisconnected = false;
        host.state.connectEvent.Set();
    }
    void TearDown() override {
        // Not joinable when the test has joined the worker itself or was skipped before starting
        // it.
        if (worker.joinable()) {
            // The flag comes first, so that the worker finds it set whether the disconnect ends a
            // running connection or the event wakes it from waiting for the next attempt.
            host.state.quitRequested = true;
            host.session.Disconnect();
            host.state.connectEvent.Set();
            worker.join();
        }
    }
    size_t Count(int32_t code) { return recorder.Matching(IsEvent(code)).size(); }

    CPreferences prefs;
    CEventRecorder recorder;
    // Declared after prefs and recorder because it is built from them; members are initialized in
    // the order of declaration.
    CNetworkHost host{prefs, recorder.Target()};
    std::thread worker;
    // Written by the worker thread, so read it only after join(). The -1 tells a worker that has
    // not returned from one that returned 0.
    int workerResult = -1;
};

// The first run learns the policy over a plain connection and the second starts with fresh
// objects, so only what was stored can carry the policy over. A third connect then checks that the
// policy also overrides a trusted fingerprint.
TEST(WorkerStsE2e, AnStsPolicyUpgradesAPlainConnectAndIsRememberedAcrossARestart) {
    ServerOptions options;
    options.sts = true;
    CTlsServer tls;
    CIrcServer* server = tls.Start(ServerKind::Inspircd, options);
    ASSERT_NE(server, nullptr);
    const std::string tlsPort = std::to_string(server->TlsPort());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first connect, plain" : "after a restart");
        // A program started afresh: its own settings object, worker and session.
        CPreferences prefs;
        prefs.Load();
        PreferenceValues values = prefs.GetValues();
        values.servers[1].Server = u"localhost";
        values.servers[1].Port = server->Port();
        // Plain is asked for in both runs, so the TLS connection checked below can only come from
        // the policy.
        values.servers[1].SSL = 0;
        values.servers[1].Cap = 1;
        values.aserv = 1;
        // A second nick avoids a clash should the server still hold the first one.
        values.Nick = run == 0 ? u"wsts1" : u"wsts2";
        prefs.SetValues(values);
        CEventRecorder recorder;
        CNetworkHost host{prefs, recorder.Target()};
        host.session.Bind(recorder.Target(), WM_IRCEVENT, 0);
        // The thread uses host by reference, so it must be joined before the loop body ends. The
        // checks in between are non-fatal: an early return would destroy a joinable thread and end
        // the program.
        std::thread worker([&host] { NetworkWorker(host); });
        host.state.connectEvent.Set();
        const std::string said =
            run == 0 ? "* The server takes secure connections only (STS): reconnecting with TLS "
                       "to port " +
                           tlsPort
                     : "* localhost takes secure connections only (STS): connecting with TLS to "
                       "port " +
                           tlsPort;
        EXPECT_TRUE(recorder.WaitFor([&](const RecordedEvent& e) {
            return e.code == EV_STATUS_GOOD && e.text == said;
        })) << recorder.Dump();
        EXPECT_TRUE(recorder.WaitFor(IsEvent(EV_WELCOME))) << recorder.Dump();
        EXPECT_TRUE(recorder.WaitFor([](const RecordedEvent& e) {
            return e.code == EV_STATUS_GOOD &&
                   e.text ==
                       "* localhost takes secure connections only (STS): kept for 0 days 1 hours";
        })) << recorder.Dump();
        // Checked before the disconnect below, while the session still has its connection.
        EXPECT_TRUE(host.session.IsTlsConnection());
        EXPECT_EQ(recorder.Matching(IsEvent(EV_CONNECTION_LOST)).size(), 0u) << recorder.Dump();
        // One welcome: the plain connection ended before the registration.
        EXPECT_EQ(recorder.Matching(IsEvent(EV_WELCOME)).size(), 1u) << recorder.Dump();
        host.state.quitRequested = true;
        host.session.Disconnect();
        host.state.connectEvent.Set();
        worker.join();
    }

    // With the policy in force a certificate that does not verify is refused
    // though the slot trusts its fingerprint, and no hint says how to trust it.
    net::SetTlsTrustFile("");
    // Cuts the file name off the path: "/a/b/ca.pem" gives "/a/b", where the server's own
    // certificate is also looked for.
    const std::string dir = server->CaFile().substr(0, server->CaFile().rfind('/'));
    FILE* pipe =
        ::popen(("openssl x509 -noout -fingerprint -sha256 -in '" + dir + "/server.pem' </dev/null")
                    .c_str(),
                "r");
    ASSERT_NE(pipe, nullptr);
    char text[256] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, pipe);
    ::pclose(pipe);
    const std::string line(text, n);
    ASSERT_NE(line.find('='), std::string::npos) << line;
    // A SHA-256 fingerprint is 32 bytes, printed as 64 hex digits with 31 colons between them: 95
    // characters. Taking just those after the "=" also drops the newline.
    const std::string fingerprint = line.substr(line.find('=') + 1, 95);
    CPreferences prefs;
    prefs.Load();
    PreferenceValues values = prefs.GetValues();
    values.servers[1].Server = u"localhost";
    values.servers[1].Port = server->Port();
    values.servers[1].Cap = 1;
    // Widening character by character is enough, as hex digits and colons are plain ASCII.
    values.servers[1].TrustFp = WideString(fingerprint.begin(), fingerprint.end());
    values.aserv = 1;
    values.Nick = u"wsts3";
    prefs.SetValues(values);
    CEventRecorder recorder;
    CNetworkHost host{prefs, recorder.Target()};
    host.session.Bind(recorder.Target(), WM_IRCEVENT, 0);
    std::thread worker([&host] { NetworkWorker(host); });
    host.state.connectEvent.Set();
    // Awaiting the loss first means the attempt is over when the messages are counted below.
    EXPECT_TRUE(recorder.WaitFor(IsEvent(EV_CONNECTION_LOST))) << recorder.Dump();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    const auto refused = recorder.Matching([](const RecordedEvent& e) {
        return e.code == EV_STATUS_TEXT && e.text.rfind("* Certificate not trusted: ", 0) == 0;
    });
    ASSERT_EQ(refused.size(), 1u) << recorder.Dump();
    EXPECT_EQ(refused[0].text.find("fingerprint"), std::string::npos) << refused[0].text;
    EXPECT_EQ(recorder.Matching(IsEvent(EV_WELCOME)).size(), 0u);
    host.state.quitRequested = true;
    host.session.Disconnect();
    host.state.connectEvent.Set();
    worker.join();
}

// Follows one connection from the first status line to the server closing it. The waits follow the
// order in which a login proceeds, and each is fatal because the later steps need the earlier
// ones.
TEST_F(WorkerE2e, AttemptLogsInAndReportsRepliesUntilTheServerCloses) {
    CIrcServer* server = SharedServer(ServerKind::Ngircd, {});
    ASSERT_NE(server, nullptr);
    StartWorker(server->Port(), u"wk1");
    Attempt();
    auto connecting = recorder.WaitFor(IsEvent(EV_STATUS_TEXT));
    ASSERT_TRUE(connecting);
    EXPECT_EQ(connecting->text, "* Connecting to 127.0.0.1 ...");
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_CONNECTED)));
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_WELCOME)));
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_MOTD_START)));
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_MOTD)));

    // A WHOIS round trip and a channel list, asked for as the UI would.
    CScriptedClient peer;
    ASSERT_TRUE(peer.Connect(server->Port()));
    ASSERT_TRUE(peer.Register("wkpeer"));
    ASSERT_TRUE(peer.Send("JOIN #wk"));
    // Numeric 366 ends the list of names after a join, so from here on the peer is in #wk and the
    // channel exists for the LIST below.
    ASSERT_TRUE(peer.WaitLineWith({"366"}));
    host.session.SendWhois("wkpeer");
    auto user = recorder.WaitFor(IsEvent(EV_WHOIS_USER));
    ASSERT_TRUE(user);
    EXPECT_NE(user->text.find("wkpeer"), std::string::npos);
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_WHOIS_END)));
    host.session.SendRaw("LIST");
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_LIST_START)));
    auto item = recorder.WaitFor(IsEvent(EV_LIST_ITEM));
    ASSERT_TRUE(item);
    EXPECT_NE(item->text.find("#wk"), std::string::npos);
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_LIST_END)));

    // The end of the message of the day is silent: no status line carries it.
    for (const auto& e : recorder.Matching(IsEvent(EV_STATUS_TEXT))) {
        // Looks at the raw server line, so the text would be found even if the status line worded
        // it differently.
        EXPECT_EQ(e.raw.find("End of MOTD"), std::string::npos) << e.raw;
    }

    // The server closes the link: one loss, and the totals are saved.
    host.session.SendQuit(":done");
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_CONNECTION_LOST)));
    // An event that must not come cannot be waited for, so a fixed pause gives a second loss the
    // time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Count(EV_CONNECTION_LOST), 1u);
    // The two are equal only if the worker saved after its last traffic. A total that was never
    // saved reads as 0xFFFFFFFF and fails.
    EXPECT_EQ(StoredNumber(u"send"), GlobalTraffic().totalSent.load());
    EXPECT_EQ(StoredNumber(u"recv"), GlobalTraffic().totalReceived.load());
}

// Takes one worker through three endings in turn: a refused connect, a Disconnect by the user and
// a quit. The count of losses stays at 1 throughout, as only the refusal reports one.
TEST_F(WorkerE2e, RefusedPortAndDisconnectAndQuit) {
    CIrcServer* server = SharedServer(ServerKind::Ngircd, {});
    ASSERT_NE(server, nullptr);
    uint16_t refused = 0;
    {
        CScriptedClient probe;  // a port nothing listens on
        // Starts next to the server's port, 6667 giving 6668. For 65535 the sum would wrap to 0 in
        // 16 bits, so the search begins at 1024 instead.
        refused = static_cast<uint16_t>(server->Port() == 65535 ? 1024 : server->Port() + 1);
        while (probe.Connect(refused, 200)) {
            ++refused;
        }
    }
    StartWorker(refused, u"wk2");
    Attempt();
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_CONNECTION_LOST)));
    EXPECT_EQ(Count(EV_STATUS_TEXT), 2u);  // connecting, and why it failed
    EXPECT_EQ(Count(EV_CONNECTED), 0u);

    // The next attempt goes to the real server; the user's Disconnect ends it quietly.
    PreferenceValues values = prefs.GetValues();
    // The worker keeps running. It shares prefs through the host, so the next attempt picks up the
    // new port without a restart.
    values.servers[0].Port = server->Port();
    prefs.SetValues(values);
    Attempt();
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_WELCOME)));
    // Set before the disconnect, so that the worker already knows the loss was wanted when the
    // connection drops.
    host.state.userDisconnected = true;
    host.session.Disconnect();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Count(EV_CONNECTION_LOST), 1u);

    // Quit while connected: the worker ends and delivers nothing more.
    Attempt();
    // Waits for a total of two, since the recorder still holds the welcome of the attempt before.
    ASSERT_TRUE(recorder.WaitCount(IsEvent(EV_WELCOME), 2));
    host.state.quitRequested = true;
    host.session.SendQuit(":bye");
    host.session.Disconnect();
    host.state.connectEvent.Set();
    // Joined here and not in TearDown, so that the result can be read and no event can arrive
    // after the final count.
    worker.join();
    EXPECT_EQ(workerResult, 0);
    EXPECT_EQ(Count(EV_CONNECTION_LOST), 1u);  // only the refused attempt's
}

TEST_F(WorkerE2e, ServerLearnsTheUserIdThatIdentAnswered) {
    ServerOptions options;
    options.ident = true;
    CIrcServer* server = SharedServer(ServerKind::Ngircd, options);
    ASSERT_NE(server, nullptr);
    {
        // The responder needs the ident port itself.
        CScriptedClient probe;
        // A connect that succeeds means the port is taken, and the worker's own responder could
        // not bind it.
        if (probe.Connect(113, 200)) {
            GTEST_SKIP() << "something else already answers on port 113";
        }
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "port 113 can only be bound by root here";
    }
    // Stored before StartWorker, which changes only the server, nick and user fields and keeps the
    // rest.
    PreferenceValues values = prefs.GetValues();
    values.Identd = 1;
    values.IDPort = 113;
    values.UserID = u"identified";
    values.UNIX = u"UNIX";
    prefs.SetValues(values);
    StartWorker(server->Port(), u"wk3");
    Attempt();
    // Given a longer limit than the other waits, because the request comes when the server decides
    // to ask.
    auto request = recorder.WaitFor(IsEvent(EV_IDENT_REQUEST), 10000);
    ASSERT_TRUE(request) << recorder.Dump() << server->ConsoleLog();
    auto reply = recorder.WaitFor(IsEvent(EV_IDENT_REPLY));
    ASSERT_TRUE(reply);
    // An ident reply puts the port pair before the first colon. The ports differ from run to run,
    // so the match begins after them.
    EXPECT_NE(reply->raw.find(" : USERID : UNIX : identified"), std::string::npos) << reply->raw;
    ASSERT_TRUE(recorder.WaitFor(IsEvent(EV_WELCOME)));
    // The server shows the user id it learned, without the "~" of an unchecked one.
    CScriptedClient peer;
    ASSERT_TRUE(peer.Connect(server->Port()));
    ASSERT_TRUE(peer.Register("wkpeer3"));
    ASSERT_TRUE(peer.Send("WHOIS wk3"));
    auto whois = peer.WaitLineWith({" 311 ", "wk3"});
    ASSERT_TRUE(whois);
    // The spaces make this strict: " wk3 ~identified " would not match. StartWorker registers the
    // user as "wuser", so "identified" can only have come from the ident reply.
    EXPECT_NE(whois->find(" wk3 identified "), std::string::npos) << *whois;
}

}  // namespace
