// The engine in TLS mode against real servers with a CA and a "localhost"
// certificate made for the run: what the verification accepts and refuses,
// and a conversation over the secure connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/CodePage.h"
#include "e2e/support/EngineClient.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/ScriptedClient.h"
#include "events/IrcEvent.h"
#include "irc/NetworkWorker.h"
#include "platform/Net.h"

namespace quill::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int WAIT_MS = 5000;

class TlsE2e : public ::testing::TestWithParam<ServerKind> {
protected:
    static void TearDownTestSuite() { StopSharedServers(); }
    void SetUp() override {
        ServerOptions options;
        options.tls = true;
        server_ = SharedServer(GetParam(), options);
        ASSERT_NE(server_, nullptr);
    }
    void TearDown() override { net::SetTlsTrustFile(""); }

    EngineLogin SecureLogin(const std::string& host) const {
        EngineLogin login;
        login.host = host;
        login.port = server_->TlsPort();
        login.nick = UniqueName("qt");
        login.tls = true;
        return login;
    }

    CIrcServer* server_ = nullptr;
};

TEST_P(TlsE2e, CertificateChainAndHostNameDecide) {
    struct Case {
        const char* what;
        const char* host;
        std::string trust;  // empty: the system's trust store
        int connect;
        const char* reason;  // what the refusal says, in part
    };
    const Case cases[] = {
        {"trusted CA, name on the certificate", "localhost", server_->CaFile(), 0, ""},
        {"address not on the certificate", "127.0.0.1", server_->CaFile(), 1, "mismatch"},
        {"CA that did not sign it", "localhost", server_->OtherCaFile(), 1, "certificate"},
        {"system trust store", "localhost", "", 1, "certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::SetTlsTrustFile(c.trust);
        CEngineClient engine;
        const EngineLogin login = SecureLogin(c.host);
        ASSERT_EQ(engine.Connect(login), c.connect) << engine.Events().Dump();
        const net::ConnectError& error = engine.Session().LastConnectError();
        if (c.connect == 0) {
            EXPECT_EQ(error.kind, net::ConnectFailure::None);
            EXPECT_TRUE(engine.Session().IsTlsConnection());
            EXPECT_TRUE(engine.Events().WaitFor(IsEvent(EV_WELCOME))) << engine.Events().Dump();
            EXPECT_TRUE(engine.Session().IsConnected());
        } else {
            // The refusal says it was the certificate, and why.
            EXPECT_EQ(error.kind, net::ConnectFailure::Certificate) << error.reason;
            EXPECT_THAT(error.reason, HasSubstr(c.reason));
            EXPECT_THAT(WideToUtf8(DescribeConnectError(error, u"localhost")),
                        StartsWith("* Certificate not trusted: " + error.reason));
            EXPECT_FALSE(engine.Session().IsConnected());
            // Connect delivers EV_CONNECTED before it returns; a refusal delivers nothing.
            EXPECT_TRUE(engine.Events().All().empty()) << engine.Events().Dump();
            EXPECT_EQ(engine.Session().SendPrivmsg("#nowhere", "x"), 1);
        }
    }
}

TEST_P(TlsE2e, ConversationOverTlsAndDisconnect) {
    net::SetTlsTrustFile(server_->CaFile());
    CEngineClient engine;
    const EngineLogin login = SecureLogin("localhost");
    ASSERT_TRUE(engine.Login(login)) << engine.Events().Dump();
    const std::string channel = UniqueName("#qs");
    ASSERT_TRUE(engine.JoinChannel(channel));

    CScriptedClient peer;
    ASSERT_TRUE(peer.Connect(server_->Port()));
    ASSERT_TRUE(peer.Register(UniqueName("qp")));
    peer.Send("JOIN " + channel);
    ASSERT_TRUE(peer.WaitLineWith({" 366 ", channel})) << peer.Transcript();
    ASSERT_TRUE(engine.Events().WaitFor(IsEventFrom(EV_JOIN, peer.Nick())));

    // In TLS mode a send only queues; the worker writes.
    EXPECT_EQ(engine.Session().SendPrivmsg(channel.c_str(), "secret hello"), 1);
    const auto heard = peer.WaitLineWith({" PRIVMSG " + channel + " :secret hello"});
    ASSERT_TRUE(heard) << peer.Transcript();
    EXPECT_THAT(*heard, StartsWith(":" + login.nick + "!"));

    peer.Send("PRIVMSG " + channel + " :secret reply");
    const auto reply = engine.Events().WaitFor(
        [](const RecordedEvent& e) { return e.code == EV_PRIVMSG && e.text == ":secret reply"; });
    ASSERT_TRUE(reply) << engine.Events().Dump();
    EXPECT_EQ(reply->nick, peer.Nick());
    EXPECT_EQ(reply->target, channel);

    // The worker waits for the socket or a wake-up; Disconnect wakes it.
    ASSERT_TRUE(engine.Sync());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(engine.LoopEnded());
    const auto start = std::chrono::steady_clock::now();
    engine.Session().Disconnect();
    const std::optional<int> loop = engine.WaitLoopEnd(2000);
    ASSERT_TRUE(loop) << "ReceiveLoop did not return after Disconnect";
    EXPECT_EQ(*loop, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(engine.Session().IsConnected());
    EXPECT_TRUE(peer.WaitLineWith({":" + login.nick + "!", " QUIT "})) << peer.Transcript();
}

// The server's last lines (its ERROR with the reason) and its close can come
// in one read pass; the lines must still be processed. The worker is held in
// an event delivery while an operator kills the engine, so both are waiting
// when it reads again.
TEST_P(TlsE2e, LastLinesBeforeTheServersCloseAreProcessed) {
    net::SetTlsTrustFile(server_->CaFile());
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        CEngineClient engine;
        EngineLogin login = SecureLogin("localhost");
        if (!tls) {
            login.tls = false;
            login.port = server_->Port();
        }
        CScriptedClient oper;
        ASSERT_TRUE(oper.Connect(server_->Port()));
        oper.SendRegistration(UniqueName("qo"));
        ASSERT_TRUE(engine.Login(login)) << engine.Events().Dump();
        ASSERT_TRUE(oper.WaitWelcome()) << oper.Transcript();
        oper.Send(std::string("OPER ") + OPER_NAME + " " + OPER_PASSWORD);
        ASSERT_TRUE(oper.WaitLineWith({" 381 "})) << oper.Transcript();
        // A shared channel lets the operator see the engine's connection end.
        const std::string channel = UniqueName("#qk");
        ASSERT_TRUE(engine.JoinChannel(channel));
        oper.Send("JOIN " + channel);
        ASSERT_TRUE(oper.WaitLineWith({" 366 ", channel})) << oper.Transcript();

        std::promise<void> holding;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        engine.Events().SetObserver([&holding, released](const RecordedEvent& e) {
            if (e.code == EV_PRIVMSG && e.text == ":hold") {
                holding.set_value();
                released.wait_for(std::chrono::seconds(10));
            }
        });
        oper.Send("PRIVMSG " + login.nick + " :hold");
        ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(5)),
                  std::future_status::ready);
        oper.Send("KILL " + login.nick + " :test over");
        const bool closed = oper.WaitLineWith({":" + login.nick + "!", " QUIT "}).has_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the close lands
        release.set_value();
        ASSERT_TRUE(closed) << oper.Transcript();

        const std::optional<int> loop = engine.WaitLoopEnd(WAIT_MS);
        engine.Events().SetObserver(nullptr);
        ASSERT_TRUE(loop);
        EXPECT_EQ(*loop, 1);
        EXPECT_FALSE(engine.Session().IsConnected());
        const auto error = engine.Events().WaitFor(IsEvent(EV_ERROR), 0);
        ASSERT_TRUE(error) << "the server's ERROR before its close was not processed:\n"
                           << engine.Events().Dump();
        EXPECT_THAT(error->text, HasSubstr("test over"));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsE2e, ::testing::ValuesIn(ALL_SERVER_KINDS), ServerParamName);

}  // namespace
}  // namespace quill::e2e
