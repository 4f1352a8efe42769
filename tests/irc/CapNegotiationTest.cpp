#include "irc/CapNegotiation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quill;

namespace {

using Lines = std::vector<std::string>;

class CapTest : public ::testing::Test {
protected:
    void Start(CapOptions options) {
        options.enabled = true;
        cap.Start(options, t0);
    }
    // Feeds "COMMAND params" and returns the lines sent in answer.
    Lines Feed(const char* command, const char* params, bool consumed = true) {
        sent.clear();
        EXPECT_EQ(cap.OnLine(command, params), consumed) << command << " " << params;
        return sent;
    }
    static CapOptions Plain(bool secure) {
        CapOptions o;
        o.sasl = SaslMechanism::Plain;
        o.account = "alice";
        o.password = "secret";
        o.secure = secure;
        return o;
    }

    Lines sent;
    std::vector<std::pair<std::string, bool>> reports;
    CCapNegotiation cap{[this](std::string_view line) { sent.emplace_back(line); },
                        [this](std::string_view text, bool good) {
                            reports.emplace_back(std::string(text), good);
                        }};
    const CCapNegotiation::Clock::time_point t0{std::chrono::seconds(1000)};
};

TEST_F(CapTest, OffSendsNothingAndTakesNoLine) {
    cap.Start(CapOptions{}, t0);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(cap.Pending());
    Feed("CAP", "* LS :sasl", false);
    Feed("904", "me :SASL authentication failed", false);
    EXPECT_TRUE(reports.empty());
}

TEST_F(CapTest, ListInSeveralLinesThenRequestsWhatIsUsedAndOffered) {
    Start({});
    EXPECT_EQ(sent, Lines{"CAP LS 302"});
    EXPECT_TRUE(cap.Pending());
    EXPECT_TRUE(Feed("CAP", "* LS * :away-notify sasl=PLAIN,EXTERNAL account-tag").empty());
    EXPECT_EQ(
        Feed("CAP", "* LS :multi-prefix server-time draft/x=1"),
        Lines{"CAP REQ :multi-prefix server-time away-notify"});  // no sasl without an account
    EXPECT_EQ(Feed("CAP", "me ACK :multi-prefix server-time away-notify"), Lines{"CAP END"});
    EXPECT_FALSE(cap.Pending());
    EXPECT_TRUE(cap.Enabled("server-time"));
    EXPECT_FALSE(cap.Enabled("cap-notify"));
    EXPECT_TRUE(reports.empty());
    // An away-notify line goes on to the handlers, which mark the nick; nothing is sent.
    EXPECT_TRUE(Feed("AWAY", ":gone fishing", false).empty());
    // cap-notify: a new capability is asked for, a removed one is gone.
    EXPECT_EQ(Feed("CAP", "me NEW :message-tags unknown"), Lines{"CAP REQ :message-tags"});
    Feed("CAP", "me ACK :message-tags");
    Feed("CAP", "me DEL :server-time");
    EXPECT_TRUE(cap.Enabled("message-tags"));
    EXPECT_FALSE(cap.Enabled("server-time"));
    EXPECT_TRUE(sent.empty());  // nothing more after CAP END
}

TEST_F(CapTest, NothingWantedEndsAtOnce) {
    Start({});
    EXPECT_EQ(Feed("CAP", "* LS :account-tag chghost"), Lines{"CAP END"});
    EXPECT_FALSE(cap.Pending());
}

TEST_F(CapTest, NakEndsTheNegotiation) {
    Start({});
    Feed("CAP", "* LS :server-time");
    EXPECT_EQ(Feed("CAP", "* NAK :server-time"), Lines{"CAP END"});
    EXPECT_FALSE(cap.Enabled("server-time"));
    EXPECT_FALSE(cap.Pending());
}

TEST_F(CapTest, UnknownCommandRegistersAsBefore) {
    Start(Plain(true));
    EXPECT_TRUE(Feed("421", "* CAP :Unknown command").empty());
    EXPECT_FALSE(cap.Pending());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].second);
    // Another command's 421 is not the negotiation's.
    Start({});
    Feed("421", "me FOO :Unknown command", false);
    EXPECT_TRUE(cap.Pending());
    // A server that registers without waiting ends the hold too.
    Feed("001", "me :Welcome", false);
    EXPECT_FALSE(cap.Pending());
    // One that answers "not registered" and then welcomes did not know CAP.
    reports.clear();
    Start(Plain(true));
    Feed("451", "* CAP :You have not registered", false);
    Feed("001", "me :Welcome", false);
    EXPECT_FALSE(cap.Pending());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "* The server does not know capabilities: no SASL login");
}

TEST_F(CapTest, AServerThatNeverFinishesGetsCapEndAfterThirtySeconds) {
    Start({});
    EXPECT_EQ(cap.Deadline(), t0 + std::chrono::seconds(30));
    sent.clear();
    cap.OnTime(t0 + std::chrono::seconds(29));
    EXPECT_TRUE(sent.empty());
    cap.OnTime(t0 + std::chrono::seconds(30));
    EXPECT_EQ(sent, Lines{"CAP END"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].second);
    EXPECT_FALSE(cap.Pending());
    sent.clear();
    cap.OnTime(t0 + std::chrono::seconds(60));
    EXPECT_TRUE(sent.empty());
}

TEST_F(CapTest, PlainLoginSucceeds) {
    Start(Plain(true));
    EXPECT_EQ(Feed("CAP", "* LS :sasl=PLAIN,EXTERNAL server-time"),
              Lines{"CAP REQ :server-time sasl"});
    EXPECT_EQ(Feed("CAP", "* ACK :server-time sasl"), Lines{"AUTHENTICATE PLAIN"});
    EXPECT_TRUE(cap.Pending());
    // "\0alice\0secret"
    EXPECT_EQ(Feed("AUTHENTICATE", "+"), Lines{"AUTHENTICATE AGFsaWNlAHNlY3JldA=="});
    EXPECT_TRUE(Feed("900", "me me!u@h alice :You are now logged in as alice").empty());
    EXPECT_EQ(Feed("903", "me :SASL authentication successful"), Lines{"CAP END"});
    EXPECT_TRUE(cap.LoggedIn());
    const std::vector<std::pair<std::string, bool>> expected = {
        {"* You are now logged in as alice", true}, {"* SASL authentication successful", true}};
    EXPECT_EQ(reports, expected);
}

TEST_F(CapTest, FailedLoginShowsOneRedLineAndEndsTheRegistration) {
    Start(Plain(true));
    Feed("CAP", "* LS :sasl");
    Feed("CAP", "* ACK :sasl");
    Feed("AUTHENTICATE", "+");
    EXPECT_EQ(Feed("904", "me :SASL authentication failed"), Lines{"CAP END"});
    EXPECT_TRUE(Feed("906", "me :SASL authentication aborted").empty());
    const std::vector<std::pair<std::string, bool>> expected = {
        {"* SASL login failed: SASL authentication failed", false}};
    EXPECT_EQ(reports, expected);
    EXPECT_FALSE(cap.LoggedIn());
}

TEST_F(CapTest, MechanismListAnswerEndsTheRegistration) {
    Start(Plain(true));
    Feed("CAP", "* LS :sasl");
    Feed("CAP", "* ACK :sasl");
    EXPECT_EQ(Feed("908", "me EXTERNAL :are available SASL mechanisms"), Lines{"CAP END"});
    Feed("904", "me :SASL authentication failed");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "* SASL login failed: the server takes only EXTERNAL");
}

TEST_F(CapTest, CredentialsStayOffAPlainConnectionUnlessAllowed) {
    Start(Plain(false));
    EXPECT_EQ(Feed("CAP", "* LS :sasl server-time"), Lines{"CAP REQ :server-time"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].second);
    EXPECT_NE(reports[0].first.find("not encrypted"), std::string::npos);

    reports.clear();
    CapOptions allowed = Plain(false);
    allowed.allowPlainSasl = true;
    Start(allowed);
    EXPECT_EQ(Feed("CAP", "* LS :sasl server-time"), Lines{"CAP REQ :server-time sasl"});
    EXPECT_TRUE(reports.empty());
}

TEST_F(CapTest, WhatTheServerCannotDoIsShown) {
    Start(Plain(true));
    EXPECT_EQ(Feed("CAP", "* LS :sasl=EXTERNAL"), Lines{"CAP END"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "* SASL login not possible: the server does not offer PLAIN");
    reports.clear();
    Start(Plain(true));
    EXPECT_EQ(Feed("CAP", "* LS :server-time"), Lines{"CAP REQ :server-time"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "* SASL login not possible: the server does not offer it");
}

TEST_F(CapTest, ExternalSendsAnEmptyAnswer) {
    CapOptions o;
    o.sasl = SaslMechanism::External;
    o.secure = true;
    Start(o);
    Feed("CAP", "* LS :sasl=PLAIN,EXTERNAL");
    EXPECT_EQ(Feed("CAP", "* ACK :sasl"), Lines{"AUTHENTICATE EXTERNAL"});
    EXPECT_EQ(Feed("AUTHENTICATE", ":+"), Lines{"AUTHENTICATE +"});
    EXPECT_EQ(Feed("903", "me :SASL authentication successful"), Lines{"CAP END"});
}

TEST_F(CapTest, LongAnswersTravelInPieces) {
    CapOptions o = Plain(true);
    o.account = "a";
    o.password = std::string(300 - 3, 'p');  // "\0a\0" and the password: 300 bytes, 400 in base64
    Start(o);
    Feed("CAP", "* LS :sasl");
    Feed("CAP", "* ACK :sasl");
    Lines lines = Feed("AUTHENTICATE", "+");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), std::string("AUTHENTICATE ").size() + 400);
    EXPECT_EQ(lines[1], "AUTHENTICATE +");  // a last piece of 400 is closed by "+"

    o.password += "pp";
    Start(o);
    Feed("CAP", "* LS :sasl");
    Feed("CAP", "* ACK :sasl");
    lines = Feed("AUTHENTICATE", "+");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "AUTHENTICATE cHA=");
}

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(EncodeBase64(""), "");
    EXPECT_EQ(EncodeBase64("f"), "Zg==");
    EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
    EXPECT_EQ(EncodeBase64("foo"), "Zm9v");
    EXPECT_EQ(EncodeBase64(std::string("\xff\x00\x80", 3)), "/wCA");
}

}  // namespace
