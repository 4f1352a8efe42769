// The engine against inspircd with IRCv3 capabilities and SASL through
// linked services (accounts in a database of the run's own): PLAIN with the
// right and a wrong password, EXTERNAL with a client certificate made for the
// run, credentials kept off a plain connection, server-time on history played
// back, both address families; and against inspircd without any of it, to
// show that such a server still logs the client in as before.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "e2e/support/EngineClient.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/ScriptedClient.h"
#include "e2e/support/TlsServer.h"
#include "events/IrcEvent.h"
#include "irc/MessageTags.h"
#include "platform/Net.h"

namespace quill::e2e {
namespace {

using ::testing::HasSubstr;

// Every engine.Login in these tests gets this limit in milliseconds, while the WaitFor calls pass
// none and rely on the recorder's own default.
constexpr int WAIT_MS = 10000;
constexpr const char* ACCOUNT = "quillacct";
constexpr const char* PASSWORD = "s3cret-pw";

// Matches on the exact event code and on a piece of the text. The lambda captures the fragment by
// value, so the predicate stays usable after the caller's temporary string is gone.
CEventRecorder::EventPredicate IsStatus(int32_t code, const std::string& fragment) {
    return [code, fragment](const RecordedEvent& e) {
        return e.code == code && e.text.find(fragment) != std::string::npos;
    };
}

// SetUp gives each test a running server with services and an existing account. A test then shapes
// an EngineLogin with Login and UsePlain, logs an engine in, and judges the outcome by the
// recorded events: EV_STATUS_GOOD for success, EV_STATUS_TEXT for a failure or a refusal.
class SaslE2e : public ::testing::Test {
protected:
    static void TearDownTestSuite() { StopSharedServers(); }

    // The options must be complete before Start takes them, and the account must exist before a
    // test logs in. A fatal failure here keeps GoogleTest from running the test body, which is why
    // the tests use server_ without checking it for null.
    void SetUp() override {
        ServerOptions options;
        options.services = true;
        server_ = tls_.Start(ServerKind::Inspircd, options);
        ASSERT_NE(server_, nullptr);
        ASSERT_TRUE(server_->EnsureAccount(ACCOUNT, PASSWORD)) << server_->Error();
    }

    // Only fills in the settings; nothing connects yet. The port and the tls flag come from the
    // same argument so that they cannot disagree. Capabilities are switched on, but no SASL
    // mechanism is chosen here.
    EngineLogin Login(const std::string& host, bool tls) const {
        EngineLogin login;
        login.host = host;
        login.port = tls ? server_->TlsPort() : server_->Port();
        login.tls = tls;
        login.nick = UniqueName("qs");
        login.extras.cap.enabled = true;
        return login;
    }
    // Changes the caller's login in place. It leaves cap.enabled and cap.allowPlainSasl as they
    // are, so a test can hold credentials and still vary whether they may be used.
    static void UsePlain(EngineLogin& login, const std::string& password) {
        login.extras.cap.sasl = SaslMechanism::Plain;
        login.extras.cap.account = ACCOUNT;
        login.extras.cap.password = password;
    }

    CTlsServer tls_;
    CIrcServer* server_ = nullptr;
};

TEST_F(SaslE2e, PlainWithTheRightPasswordOverTlsOnIPv6LoopbackLogsIn) {
    CEngineClient engine;
    EngineLogin login = Login("::1", true);
    UsePlain(login, PASSWORD);
    ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
    EXPECT_TRUE(engine.Session().IsTlsConnection());
    EXPECT_TRUE(engine.Events().WaitFor(
        IsStatus(EV_STATUS_GOOD, std::string("You are now logged in as ") + ACCOUNT)))
        << engine.Events().Dump();
    EXPECT_TRUE(engine.Events().WaitFor(IsStatus(EV_STATUS_GOOD, "SASL authentication successful")))
        << engine.Events().Dump();
    // Failures are reported as EV_STATUS_TEXT lines that mention SASL, so none may stand beside
    // the two good lines.
    EXPECT_TRUE(engine.Events().Matching(IsStatus(EV_STATUS_TEXT, "SASL")).empty())
        << engine.Events().Dump();
}

// Login has to succeed although the password is wrong: failed SASL must not stop the registration.
// The failure shows up as exactly one status line, and no EV_STATUS_GOOD event of any kind may be
// recorded.
TEST_F(SaslE2e, AWrongPasswordShowsARedLineAndTheRegistrationGoesOn) {
    CEngineClient engine;
    EngineLogin login = Login("127.0.0.1", true);
    UsePlain(login, "wrong-password");
    ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
    const auto failed = engine.Events().WaitFor(IsStatus(EV_STATUS_TEXT, "* SASL login failed: "));
    ASSERT_TRUE(failed) << engine.Events().Dump();
    EXPECT_EQ(engine.Events().Matching(IsStatus(EV_STATUS_TEXT, "SASL login failed")).size(), 1u);
    EXPECT_TRUE(engine.Events().Matching(IsEvent(EV_STATUS_GOOD)).empty());
}

// No account name or password is set on this login. The status line must still name ACCOUNT, so
// the identity has to come from the client certificate presented during the TLS handshake.
TEST_F(SaslE2e, ExternalWithTheClientCertificateLogsIn) {
    CEngineClient engine;
    EngineLogin login = Login("127.0.0.1", true);
    login.extras.cap.sasl = SaslMechanism::External;
    login.extras.certFile = server_->ClientCertFile();
    login.extras.keyFile = server_->ClientKeyFile();
    ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
    EXPECT_TRUE(engine.Events().WaitFor(
        IsStatus(EV_STATUS_GOOD, std::string("You are now logged in as ") + ACCOUNT)))
        << engine.Events().Dump();
}

TEST_F(SaslE2e, AnEncryptedClientKeyTakesItsPassphraseFromTheSlot) {
    const std::string key = server_->ClientKeyFile() + ".encrypted";
    // The passphrase given to -passout has to equal the one in the last case below. The single
    // quotes keep a path with spaces in one piece, and reading from /dev/null means openssl cannot
    // sit waiting for typed input.
    const std::string command = "openssl pkey -in '" + server_->ClientKeyFile() +
                                "' -aes256 -passout pass:key-phrase -out '" + key + "' </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    struct Case {
        const char* what;
        const char* passphrase;
        bool connects;
        // Compared only when connects is false; the case that succeeds leaves it empty.
        const char* reason;
    } cases[] = {
        {"no passphrase", "", false, "an encrypted key needs its passphrase"},
        {"a wrong one", "wrong", false, "is the key's passphrase right?"},
        {"the right one", "key-phrase", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEngineClient engine;
        EngineLogin login = Login("127.0.0.1", true);
        login.extras.cap.sasl = SaslMechanism::External;
        login.extras.certFile = server_->ClientCertFile();
        login.extras.keyFile = key;
        login.extras.keyPassword = c.passphrase;
        // A key that cannot be opened fails inside Connect, so these cases call it directly and
        // expect 1 instead of going through Login. The reason text tells a missing passphrase from
        // a wrong one.
        if (!c.connects) {
            // Refused in the program, never asked for on a terminal.
            ASSERT_EQ(engine.Connect(login), 1);
            EXPECT_EQ(engine.Session().LastConnectError().kind, net::ConnectFailure::Tls);
            EXPECT_THAT(engine.Session().LastConnectError().reason, HasSubstr(c.reason));
            continue;
        }
        ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
        EXPECT_TRUE(engine.Events().WaitFor(
            IsStatus(EV_STATUS_GOOD, std::string("You are now logged in as ") + ACCOUNT)))
            << engine.Events().Dump();
    }
}

// Two logins with the same credentials over plain TCP, differing only in allowPlainSasl. The first
// must report that the connection is not encrypted and still register; the second must log in to
// the account.
TEST_F(SaslE2e, CredentialsStayOffAPlainConnectionUnlessAllowed) {
    {
        CEngineClient engine;
        EngineLogin login = Login("127.0.0.1", false);
        UsePlain(login, PASSWORD);
        ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
        EXPECT_TRUE(engine.Events().WaitFor(IsStatus(EV_STATUS_TEXT, "not encrypted")))
            << engine.Events().Dump();
        // Sync comes before the check for absence, so that a good line still on its way would have
        // been recorded by then.
        ASSERT_TRUE(engine.Sync());
        EXPECT_TRUE(engine.Events().Matching(IsEvent(EV_STATUS_GOOD)).empty());
    }
    CEngineClient engine;
    EngineLogin login = Login("127.0.0.1", false);
    UsePlain(login, PASSWORD);
    login.extras.cap.allowPlainSasl = true;
    ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
    EXPECT_TRUE(engine.Events().WaitFor(IsStatus(EV_STATUS_GOOD, "You are now logged in as")))
        << engine.Events().Dump();
}

TEST_F(SaslE2e, NegotiationOffLogsInWithoutAnyOfIt) {
    CEngineClient engine;
    EngineLogin login = Login("127.0.0.1", false);
    UsePlain(login, PASSWORD);
    // The account and password stay filled in on purpose: the switch alone must keep them from
    // being used.
    login.extras.cap.enabled = false;
    ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
    ASSERT_TRUE(engine.Sync());
    EXPECT_FALSE(engine.Session().Negotiation().LoggedIn());
    EXPECT_TRUE(engine.Events().Matching(IsEvent(EV_STATUS_GOOD)).empty());
    EXPECT_TRUE(engine.Events().Matching(IsStatus(EV_STATUS_TEXT, "SASL")).empty());
    // Without server-time the server adds no tags.
    for (const RecordedEvent& e : engine.Events().All()) {
        EXPECT_TRUE(e.time.empty()) << Describe(e);
    }
}

TEST_F(SaslE2e, HistoryPlayedBackCarriesTheServersTime) {
    const std::string channel = "#" + UniqueName("h");
    // Taken before the speaker connects, so it is a lower bound for the time the server stamps on
    // the message.
    const std::time_t before = std::time(nullptr);
    CScriptedClient speaker;
    ASSERT_TRUE(speaker.Connect(server_->Port()));
    ASSERT_TRUE(speaker.Register(UniqueName("sp"))) << speaker.Transcript();
    speaker.Send("JOIN " + channel);
    ASSERT_TRUE(speaker.WaitLineWith({" 366 "})) << speaker.Transcript();
    speaker.Send("MODE " + channel + " +H 10:1h");  // keep the last lines for who comes next
    ASSERT_TRUE(speaker.WaitLineWith({"MODE", "+H"})) << speaker.Transcript();
    speaker.Send("PRIVMSG " + channel + " :said before you came");
    // The server handles one client's lines in order, so the PONG shows that the PRIVMSG before it
    // has been dealt with. Without this the engine could join first and receive the line live
    // instead of as history.
    speaker.Send("PING :said");
    ASSERT_TRUE(speaker.WaitLineWith({"PONG", "said"})) << speaker.Transcript();

    CEngineClient engine;  // IPv6 loopback, plain
    ASSERT_TRUE(engine.Login(Login("::1", false), WAIT_MS)) << engine.Events().Dump();
    // The time checked below arrives as a message tag, which the server sends only to clients that
    // enabled this capability.
    ASSERT_TRUE(engine.Session().Negotiation().Enabled("server-time"));
    ASSERT_TRUE(engine.JoinChannel(channel));
    const auto replayed = engine.Events().WaitFor([](const RecordedEvent& e) {
        return e.code == EV_PRIVMSG && e.text == ":said before you came";
    });
    ASSERT_TRUE(replayed) << engine.Events().Dump();
    std::time_t sent = 0;
    ASSERT_TRUE(ParseServerTime(replayed->time.c_str(), sent)) << replayed->time;
    // Allows one second of slack: if before is 100, a stamp of 99 still passes. The upper bound is
    // read after the event has arrived, so it cannot be too early.
    EXPECT_GE(sent, before - 1);
    EXPECT_LE(sent, std::time(nullptr));
}

// The brackets belong to the notation, not to the address. Capabilities are off, so the login
// depends on nothing beyond the connection, the TLS check and plain registration.
TEST_F(SaslE2e, BracketedIPv6LiteralOverTlsIsCheckedAsAnAddress) {
    CEngineClient engine;
    EngineLogin login = Login("[::1]", true);
    login.extras.cap.enabled = false;
    ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
    EXPECT_TRUE(engine.Session().IsTlsConnection());
}

// A server without capabilities: CAP LS 302 gets "unknown command" (or "not
// registered"), and the login lines sent behind it register the client as always.
TEST(PlainServerE2e, AServerWithoutCapabilitiesLogsInAsBefore) {
    // This test stands outside the SaslE2e fixture: it asks for a server with default options,
    // without services, and calls StopSharedServers itself at the end.
    CIrcServer* server = SharedServer(ServerKind::Inspircd, ServerOptions{});
    ASSERT_NE(server, nullptr);
    CEngineClient engine;
    EngineLogin login;
    login.port = server->Port();
    login.nick = UniqueName("qp");
    login.extras.cap.enabled = true;
    login.extras.cap.sasl = SaslMechanism::Plain;
    login.extras.cap.account = ACCOUNT;
    login.extras.cap.password = PASSWORD;
    ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
    // Negotiation must be over, not merely unanswered, once the client is registered. The join
    // further down then shows that the connection is fully usable.
    EXPECT_FALSE(engine.Session().Negotiation().Pending());
    EXPECT_TRUE(engine.Events().WaitFor(IsStatus(EV_STATUS_TEXT, "does not know capabilities")))
        << engine.Events().Dump();
    EXPECT_TRUE(engine.Events().Matching(IsEvent(EV_STATUS_GOOD)).empty());
    ASSERT_TRUE(engine.JoinChannel("#" + UniqueName("p")));
    StopSharedServers();
}

}  // namespace
}  // namespace quill::e2e
