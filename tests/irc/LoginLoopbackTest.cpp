// SASL logins over a real socket against a scripted server that plays the
// server's side: a SCRAM server that proves it knows the password logs in,
// one whose final signature is wrong is refused with "AUTHENTICATE *"; a
// refused combined request is retried one capability at a time.

#include <gtest/gtest.h>

#include <future>

#include "IrcTestSupport.h"
#include "irc/Scram.h"
#include "irc/ScramServer.h"

using namespace quill;
using namespace quill::test;

namespace {

class ScramLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override { session.Bind(log.Target(), WM_IRCEVENT, CP_UTF8_PAGE); }

    // Waits for the next line the client sends that starts with `prefix`
    // and returns the rest of it.
    std::string Next(const std::string& prefix) {
        const std::string needle = "\n" + prefix;
        if (!peer.WaitFor(needle.substr(1), 5000)) {
            return "<none>";
        }
        for (;;) {
            const std::string& all = peer.Received();
            const size_t at = ("\n" + all).find(needle, seen);
            const size_t end = at == std::string::npos ? at : all.find("\r\n", at);
            if (end != std::string::npos) {
                seen = end + 2;
                return all.substr(at + prefix.size(), end - at - prefix.size());
            }
            if (!peer.WaitFor(all.substr(seen) + "\r\n", 5000) && peer.Received() == all) {
                return "<none>";
            }
        }
    }
    std::string NextAnswer() {
        std::string decoded;
        const std::string b64 = Next("AUTHENTICATE ");
        EXPECT_TRUE(DecodeBase64(b64, decoded)) << b64;
        return decoded;
    }
    std::vector<std::pair<int32_t, std::string>> Statuses() {
        std::vector<std::pair<int32_t, std::string>> out;
        for (const auto& e : log.Events()) {
            if (e.code == EV_STATUS_GOOD || e.code == EV_STATUS_TEXT) {
                out.emplace_back(e.code, WideToUtf8(e.wideText));
            }
        }
        return out;
    }

    // Connects as "me" with a password login for alice over plain TCP (SCRAM
    // is taken where offered), starts the receive loop and waits for the
    // registration's USER line; false, with the failed step reported, if a
    // step fails.
    bool ConnectWithPasswordLogin() {
        CLoginOptions login;
        login.cap.enabled = true;
        login.cap.sasl = SaslMechanism::Plain;
        login.cap.account = "alice";
        login.cap.password = "pencil";
        login.cap.secure = false;
        login.cap.allowPlainSasl = true;
        session.SetLoginOptions(login);
        const int connected = session.Connect("127.0.0.1", peer.Port(), "me", "usr", "F", "");
        EXPECT_EQ(connected, 0);
        const bool accepted = connected == 0 && peer.Accept();
        EXPECT_TRUE(accepted);
        if (!accepted) {
            return false;
        }
        loop = std::async(std::launch::async, [this] { return session.ReceiveLoop(); });
        const bool registering = peer.WaitFor("USER usr * 0 :F\r\n");
        EXPECT_TRUE(registering);
        return registering;
    }

    // Connects, plays the server up to its final message and returns what
    // the client sends after it.
    std::string Play(bool rightSignature) {
        EXPECT_TRUE(ConnectWithPasswordLogin());
        peer.Send(":srv CAP * LS :sasl=PLAIN,SCRAM-SHA-256 server-time\r\n");
        EXPECT_EQ(Next("CAP REQ :"), "server-time sasl");
        peer.Send(":srv CAP me ACK :server-time sasl\r\n");
        EXPECT_EQ(Next("AUTHENTICATE "), "SCRAM-SHA-256");
        peer.Send("AUTHENTICATE +\r\n");
        CScramServer server(false, "pencil", "W22ZaJ0SNY7soEsUEjb6gQ", 4096);
        const std::string first = server.First(NextAnswer());
        peer.Send("AUTHENTICATE " + EncodeBase64(first) + "\r\n");
        std::string serverFinal;
        EXPECT_TRUE(server.Final(NextAnswer(), serverFinal));
        if (!rightSignature) {
            serverFinal[5] = serverFinal[5] == 'A' ? 'B' : 'A';
        }
        peer.Send("AUTHENTICATE " + EncodeBase64(serverFinal) + "\r\n");
        return Next("AUTHENTICATE ");
    }
    void End() {
        peer.CloseClient();
        ASSERT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }

    CEventLog log;
    CIrcSession session;
    CLoopbackPeer peer;
    std::future<int> loop;
    size_t seen = 0;
};

TEST_F(ScramLoopbackTest, AServerThatProvesThePasswordLogsIn) {
    EXPECT_EQ(Play(true), "+");
    peer.Send(
        ":srv 900 me me!usr@h alice :You are now logged in as alice\r\n"
        ":srv 903 me :SASL authentication successful\r\n");
    EXPECT_EQ(Next("CAP "), "END");
    End();
    EXPECT_TRUE(session.Negotiation().LoggedIn());
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {EV_STATUS_GOOD, "* You are now logged in as alice"},
        {EV_STATUS_GOOD, "* SASL authentication successful"}};
    EXPECT_EQ(Statuses(), expected);
}

TEST_F(ScramLoopbackTest, AWrongFinalSignatureIsRefused) {
    EXPECT_EQ(Play(false), "*");
    EXPECT_EQ(Next("CAP "), "END");
    // What the server says next changes nothing.
    peer.Send(":srv 903 me :SASL authentication successful\r\n");
    End();
    EXPECT_FALSE(session.Negotiation().LoggedIn());
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {EV_STATUS_TEXT,
         "* SASL login failed: the server could not prove that it knows the password"}};
    EXPECT_EQ(Statuses(), expected);
}

TEST_F(ScramLoopbackTest, ACombinedRequestRefusedIsRetriedAndTheLoginStillHappens) {
    ASSERT_TRUE(ConnectWithPasswordLogin());
    peer.Send(":srv CAP * LS :sasl=PLAIN server-time\r\n");
    EXPECT_EQ(Next("CAP REQ :"), "server-time sasl");
    peer.Send(":srv CAP me NAK :server-time sasl\r\n");
    EXPECT_EQ(Next("CAP REQ :"), "sasl");
    peer.Send(":srv CAP me ACK :sasl\r\n");
    EXPECT_EQ(Next("CAP REQ :"), "server-time");
    peer.Send(":srv CAP me NAK :server-time\r\n");
    EXPECT_EQ(Next("AUTHENTICATE "), "PLAIN");
    peer.Send("AUTHENTICATE +\r\n");
    EXPECT_EQ(NextAnswer(), std::string("alice\0alice\0pencil", 18));
    peer.Send(
        ":srv 900 me me!usr@h alice :You are now logged in as alice\r\n"
        ":srv 903 me :SASL authentication successful\r\n");
    EXPECT_EQ(Next("CAP "), "END");
    End();
    EXPECT_TRUE(session.Negotiation().LoggedIn());
    EXPECT_FALSE(session.Negotiation().Enabled("server-time"));
}

}  // namespace
