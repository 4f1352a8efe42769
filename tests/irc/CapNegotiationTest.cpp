/*
 * Feeds server lines to one CCapNegotiation, each as a command and its parameters, and checks what
 * comes out: the lines sent, the reports with their good or bad flag, and the state it answers
 * when asked. Time is handed in as a value, so the timeout is tested without waiting. The SCRAM
 * tests let test::CScramServer play the other side, with messages that depend on what the client
 * sent before. Several tests call Start again on the same object, so they also show that a new
 * start drops the state of the last one. Policy parsing and Base64 are checked on their own.
 */
#include "irc/CapNegotiation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "irc/Scram.h"
#include "irc/ScramServer.h"

using namespace quill;

namespace {

using Lines = std::vector<std::string>;

// The two callbacks fill sent and reports. Feed empties sent before each line, but nothing here
// empties reports: a test that plays a second round and counts reports must clear them itself.
class CapTest : public ::testing::Test {
protected:
    // Turns enabled on whatever the options say, so Start({}) means "on, without a login". Lines
    // sent by the start itself stay in sent until the next Feed.
    void Start(CapOptions options) {
        options.enabled = true;
        cap.Start(options, t0);
    }
    // Feeds "COMMAND params" and returns the lines sent in answer.
    Lines Feed(const char* command, const char* params, bool consumed = true) {
        sent.clear();
        // OnLine returns true when the negotiation keeps the line to itself and false when the
        // line is left for the other handlers. EXPECT is needed here, since ASSERT cannot be used
        // in a function that returns a value.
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

    // Declared before cap because its callbacks write here: members are destroyed in reverse
    // order, so both vectors outlive the object that fills them.
    Lines sent;
    std::vector<std::pair<std::string, bool>> reports;
    // Both callbacks get views and store strings, so a record stays valid after the caller's
    // buffer has changed.
    CCapNegotiation cap{[this](std::string_view line) { sent.emplace_back(line); },
                        [this](std::string_view text, bool good) {
                            reports.emplace_back(std::string(text), good);
                        }};
    const CCapNegotiation::Clock::time_point t0{std::chrono::seconds(1000)};
};

TEST_F(CapTest, OffSendsNothingAndTakesNoLine) {
    // Calls cap.Start directly, because the fixture's Start would turn the negotiation on. When
    // off, even CAP and SASL lines are left to the other handlers.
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
    // The "*" before the list says that more lines follow, so nothing may be requested yet.
    EXPECT_TRUE(Feed("CAP", "* LS * :away-notify sasl=PLAIN,EXTERNAL account-tag").empty());
    // The request joins names from both lines: away-notify came in the first. The order is the
    // client's own, not the server's, and account-tag and draft/x are left out.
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
    // After registration an ACK still switches a capability on, and a DEL switches it off without
    // any line in answer.
    Feed("CAP", "me ACK :message-tags");
    Feed("CAP", "me DEL :server-time");
    EXPECT_TRUE(cap.Enabled("message-tags"));
    EXPECT_FALSE(cap.Enabled("server-time"));
    EXPECT_TRUE(sent.empty());  // nothing more after CAP END
}

TEST_F(CapTest, NothingWantedEndsAtOnce) {
    Start({});
    // Neither name is one the client uses, so no REQ goes out and the hold on registration ends
    // with the list.
    EXPECT_EQ(Feed("CAP", "* LS :account-tag chghost"), Lines{"CAP END"});
    EXPECT_FALSE(cap.Pending());
}

TEST_F(CapTest, NakEndsTheNegotiation) {
    Start({});
    Feed("CAP", "* LS :server-time");
    // The refused request held a single name, so there is nothing to split up and try again;
    // compare the combined request further down.
    EXPECT_EQ(Feed("CAP", "* NAK :server-time"), Lines{"CAP END"});
    EXPECT_FALSE(cap.Enabled("server-time"));
    EXPECT_FALSE(cap.Pending());
}

TEST_F(CapTest, UnknownCommandRegistersAsBefore) {
    Start(Plain(true));
    // This 421 names CAP, so it is consumed and ends the negotiation. A login was configured and
    // cannot happen now, hence the bad report.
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
    // The welcome is not consumed, as others need it too, but it clears the pending state.
    EXPECT_FALSE(cap.Pending());
    // One that answers "not registered" and then welcomes did not know CAP.
    reports.clear();
    Start(Plain(true));
    // The 451 is passed on as well. Once the welcome has followed it, one report tells the user
    // that the login did not take place.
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
    // The limit is inclusive: nothing happens at 29 seconds, and CAP END goes out at exactly 30.
    // The call at 60 seconds checks that a finished negotiation does not send it twice.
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
    // With sasl acknowledged, CAP END is held back: the login has to finish before registration
    // does.
    EXPECT_EQ(Feed("CAP", "* ACK :server-time sasl"), Lines{"AUTHENTICATE PLAIN"});
    EXPECT_TRUE(cap.Pending());
    // "alice\0alice\0secret": the account as the authorization identity too
    EXPECT_EQ(Feed("AUTHENTICATE", "+"), Lines{"AUTHENTICATE YWxpY2UAYWxpY2UAc2VjcmV0"});
    // The 900 only adds a report, made from the text after the colon with "* " in front. The 903
    // is what ends the login and releases CAP END.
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
    // A failed login still sends CAP END, so the connection registers without an account instead
    // of hanging.
    EXPECT_EQ(Feed("904", "me :SASL authentication failed"), Lines{"CAP END"});
    // The late 906 is consumed but must not add a second red line, which the single expected
    // report confirms.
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
    // The 908 ends the login by itself, and its report names the mechanisms the server takes. The
    // 904 after it is swallowed without a report.
    EXPECT_EQ(Feed("908", "me EXTERNAL :are available SASL mechanisms"), Lines{"CAP END"});
    Feed("904", "me :SASL authentication failed");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "* SASL login failed: the server takes only EXTERNAL");
}

TEST_F(CapTest, CredentialsStayOffAPlainConnectionUnlessAllowed) {
    Start(Plain(false));
    // Only sasl is dropped from the request; the other capabilities are still asked for. The
    // report is checked for a phrase rather than the full text.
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
    // The value after "sasl=" lists the mechanisms. PLAIN is not among them and nothing else is
    // wanted, so no REQ is sent at all.
    EXPECT_EQ(Feed("CAP", "* LS :sasl=EXTERNAL"), Lines{"CAP END"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "* SASL login not possible: the server does not offer PLAIN");
    reports.clear();
    Start(Plain(true));
    // Here sasl is not offered in any form, which gives a different report, while the rest of the
    // negotiation goes on.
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
    // The challenge ":+" counts the same as "+", as the colon only marks a last parameter. The "+"
    // sent back stands for an empty answer.
    EXPECT_EQ(Feed("AUTHENTICATE", ":+"), Lines{"AUTHENTICATE +"});
    EXPECT_EQ(Feed("903", "me :SASL authentication successful"), Lines{"CAP END"});
}

TEST_F(CapTest, LongAnswersTravelInPieces) {
    CapOptions o = Plain(true);
    o.account = "a";
    o.password = std::string(300 - 4, 'p');  // "a\0a\0" and the password: 300 bytes, 400 in base64
    Start(o);
    Feed("CAP", "* LS :sasl");
    Feed("CAP", "* ACK :sasl");
    Lines lines = Feed("AUTHENTICATE", "+");
    ASSERT_EQ(lines.size(), 2u);
    // 300 bytes are 100 groups of three, and each group becomes four characters: exactly one full
    // piece of 400. Without the closing "+" the server would wait for more.
    EXPECT_EQ(lines[0].size(), std::string("AUTHENTICATE ").size() + 400);
    EXPECT_EQ(lines[1], "AUTHENTICATE +");  // a last piece of 400 is closed by "+"

    // Now there are 302 bytes: the first 300 fill the piece of 400, and the last two, "pp", become
    // "cHA=". A short last piece ends the answer, so no "+" follows.
    o.password += "pp";
    Start(o);
    Feed("CAP", "* LS :sasl");
    Feed("CAP", "* ACK :sasl");
    lines = Feed("AUTHENTICATE", "+");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "AUTHENTICATE cHA=");
}

// ---- bounds against a hostile server ----

TEST_F(CapTest, AListTooLongEndsTheNegotiationWithARedLine) {
    // Each row goes past one limit: many short lines, or lines of 1004 bytes. The counts are
    // computed from the class constants, so the rows follow when a limit changes.
    struct Case {
        const char* what;
        size_t lines;
        std::string words;
    } cases[] = {
        {"lines", CCapNegotiation::MAX_LIST_LINES + 1, "x/a x/b"},
        {"bytes", CCapNegotiation::MAX_LIST_BYTES / 1000 + 1, std::string(999, 'y') + " sasl"},
    };
    for (const Case& c : cases) {
        reports.clear();
        Start(Plain(true));
        Lines all;
        // Five lines more than the limit needs are fed, to check that the rest of the list is
        // consumed in silence and not reported again.
        for (size_t i = 0; i < c.lines + 5; ++i) {
            for (const std::string& line : Feed("CAP", ("* LS * :" + c.words).c_str())) {
                all.push_back(line);
            }
        }
        // The marker separates the two phases: CAP END must come before it, and the closing list
        // line after it must not bring a REQ.
        all.push_back("|");
        for (const std::string& line : Feed("CAP", "* LS :server-time sasl")) {
            all.push_back(line);
        }
        EXPECT_EQ(all, (Lines{"CAP END", "|"})) << c.what;
        EXPECT_FALSE(cap.Pending());
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_EQ(reports[0].first,
                  "* The server's capability list is too long: registering without capabilities");
    }
}

TEST_F(CapTest, AnAckOfNamesNeverRequestedIsAnErrorOfThatAckOnly) {
    Start({});
    EXPECT_EQ(Feed("CAP", "* LS :server-time multi-prefix"),
              Lines{"CAP REQ :multi-prefix server-time"});
    // One requested name is followed by 5000 that were not, x0 to x4999.
    std::string flood = "* ACK :server-time";
    for (int i = 0; i < 5000; ++i) {
        flood += " x" + std::to_string(i);
    }
    // Each of these ACKs is dropped as a whole: server-time stays off even where it is named and
    // was requested. The request stays open, so the proper ACK after the loop still completes it.
    for (const std::string& ack : {flood, std::string("* ACK :server-time away-notify"),
                                   std::string("* ACK :-sasl"), std::string("* ACK :")}) {
        EXPECT_TRUE(Feed("CAP", ack.c_str()).empty()) << ack.substr(0, 40);
        EXPECT_TRUE(cap.Pending());
        EXPECT_FALSE(cap.Enabled("server-time"));
    }
    EXPECT_EQ(Feed("CAP", "* ACK :multi-prefix server-time"), Lines{"CAP END"});
    EXPECT_TRUE(cap.Enabled("server-time"));
    EXPECT_TRUE(cap.Enabled("multi-prefix"));
    // Once registered, what the server enables unasked stays off.
    Feed("CAP", "* ACK :away-notify");
    EXPECT_FALSE(cap.Enabled("away-notify"));
    EXPECT_TRUE(reports.empty());
}

TEST_F(CapTest, NamesQuillDoesNotKnowAreNeitherKeptNorAskedFor) {
    Start({});
    Feed("CAP", "* LS :server-time");
    Feed("CAP", "* ACK :server-time");
    // Only the last line holds a name the client knows. The inner loop accepts silence or that one
    // REQ, so the first three lines may not cause a request for a draft name.
    for (const char* line : {"* NEW :draft/a draft/b", "* DEL :draft/a", "* NAK :draft/b",
                             "* NEW :away-notify=1 draft/c"}) {
        sent.clear();
        cap.OnLine("CAP", line);
        for (const std::string& s : sent) {
            EXPECT_EQ(s, "CAP REQ :away-notify") << line;
        }
    }
    EXPECT_FALSE(cap.Enabled("draft/a"));
    // A NAK of the request leaves it off; asking again waits for a new offer.
    EXPECT_TRUE(Feed("CAP", "* NAK :away-notify").empty());
    EXPECT_FALSE(cap.Enabled("away-notify"));
    // The refusal is not remembered against the name: a new offer brings a new request.
    EXPECT_EQ(Feed("CAP", "* NEW :away-notify"), Lines{"CAP REQ :away-notify"});
}

// ---- SASL state ----

TEST_F(CapTest, SaslNumericsOutsideAnExchangeAreIgnored) {
    // Each numeric is tried in two phases, while the list is awaited and after CAP END. It is
    // consumed both times but changes neither the login state nor the reports.
    for (const char* numeric : {"900", "903", "904", "908"}) {
        reports.clear();
        Start(Plain(true));
        EXPECT_TRUE(Feed(numeric, "me PLAIN :text").empty()) << numeric;  // while listing
        Feed("CAP", "* LS :server-time");
        Feed("CAP", "* ACK :server-time");
        EXPECT_TRUE(Feed(numeric, "me PLAIN :text").empty()) << numeric;  // after CAP END
        EXPECT_FALSE(cap.LoggedIn());
        // Only the line that says no SASL was possible.
        ASSERT_EQ(reports.size(), 1u) << numeric;
        EXPECT_EQ(reports[0].first, "* SASL login not possible: the server does not offer it");
    }
}

TEST_F(CapTest, WithdrawnSaslStopsThePassword) {
    Start(Plain(true));
    Feed("CAP", "* LS :sasl=PLAIN");
    EXPECT_EQ(Feed("CAP", "* ACK :sasl"), Lines{"AUTHENTICATE PLAIN"});
    // The DEL arrives after the mechanism was named but before the password went out. It ends the
    // login, so the "+" that follows is no longer consumed and brings no answer.
    EXPECT_EQ(Feed("CAP", "* DEL :sasl"), Lines{"CAP END"});
    EXPECT_FALSE(cap.Pending());
    EXPECT_TRUE(Feed("AUTHENTICATE", "+", false).empty());
    // A success that comes after the withdrawal is consumed and does not count as a login.
    EXPECT_TRUE(Feed("903", "me :SASL authentication successful").empty());
    const std::vector<std::pair<std::string, bool>> expected = {
        {"* SASL login ended: the server withdrew the login", false}};
    EXPECT_EQ(reports, expected);
    EXPECT_FALSE(cap.LoggedIn());
}

TEST_F(CapTest, ACombinedRequestRefusedIsRetriedOneByOneLoginFirst) {
    Start(Plain(true));
    EXPECT_EQ(Feed("CAP", "* LS :server-time sasl=PLAIN multi-prefix"),
              Lines{"CAP REQ :multi-prefix server-time sasl"});
    // After the refusal each name gets its own request, sasl first and then the others in their
    // former order. Each ACK or NAK releases the next one, so a single unwanted name does not cost
    // the rest.
    EXPECT_EQ(Feed("CAP", "* NAK :multi-prefix server-time sasl"), Lines{"CAP REQ :sasl"});
    EXPECT_EQ(Feed("CAP", "* ACK :sasl"), Lines{"CAP REQ :multi-prefix"});
    EXPECT_EQ(Feed("CAP", "* NAK :multi-prefix"), Lines{"CAP REQ :server-time"});
    // Although sasl was acknowledged first, AUTHENTICATE waits until the last single request has
    // been answered.
    EXPECT_EQ(Feed("CAP", "* ACK :server-time"), Lines{"AUTHENTICATE PLAIN"});
    EXPECT_TRUE(cap.Enabled("server-time"));
    Feed("AUTHENTICATE", "+");
    Feed("900", "me me!u@h alice :You are now logged in as alice");
    EXPECT_EQ(Feed("903", "me :SASL authentication successful"), Lines{"CAP END"});
    EXPECT_TRUE(cap.LoggedIn());

    // sasl refused on its own too: one red line says so, the rest goes on.
    reports.clear();
    Start(Plain(true));
    Feed("CAP", "* LS :server-time sasl");
    Feed("CAP", "* NAK :server-time sasl");
    EXPECT_EQ(Feed("CAP", "* NAK :sasl"), Lines{"CAP REQ :server-time"});
    // With sasl refused there is no login to start, so the last answer leads straight to CAP END.
    EXPECT_EQ(Feed("CAP", "* ACK :server-time"), Lines{"CAP END"});
    const std::vector<std::pair<std::string, bool>> expected = {
        {"* SASL login failed: the server refused the sasl capability", false}};
    EXPECT_EQ(reports, expected);
}

TEST_F(CapTest, ChallengesPlainDoesNotExpectAbortAtOnce) {
    // PLAIN expects an empty challenge, "+". The cases are valid Base64 ("foo") with and without
    // the colon, and text that is not Base64.
    for (const char* challenge : {"Zm9v", ":Zm9v", "***"}) {
        reports.clear();
        Start(Plain(true));
        Feed("CAP", "* LS :sasl");
        Feed("CAP", "* ACK :sasl");
        // The abort and CAP END go out together, without waiting for the server's 906, which is
        // later consumed without a second report.
        EXPECT_EQ(Feed("AUTHENTICATE", challenge), (Lines{"AUTHENTICATE *", "CAP END"}))
            << challenge;
        EXPECT_FALSE(cap.Pending());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].second);
        EXPECT_EQ(reports[0].first.find("* SASL login failed: "), 0u) << reports[0].first;
        EXPECT_TRUE(Feed("906", "me :SASL authentication aborted").empty());
        EXPECT_EQ(reports.size(), 1u);
    }
}

TEST_F(CapTest, CredentialsGoOutOnceWhateverTheServerRepeats) {
    Start(Plain(true));
    Feed("CAP", "* LS :sasl");
    Feed("CAP", "* ACK :sasl");
    // The first "+" is answered. Repeats in either spelling are consumed without an answer, and
    // the login keeps waiting for its result.
    EXPECT_EQ(Feed("AUTHENTICATE", "+").size(), 1u);
    EXPECT_TRUE(Feed("AUTHENTICATE", "+").empty());
    EXPECT_TRUE(Feed("AUTHENTICATE", ":+").empty());
    EXPECT_TRUE(cap.Pending());
}

// ---- STS ----

TEST(Sts, PolicyValuesAreReadKeyByKey) {
    // The flags are separate from the values because a duration of 0 is valid and differs from
    // none. Ports 0 and 65536 and a number with trailing text are dropped, a duration too large
    // becomes UINT32_MAX, and empty or nameless entries are skipped.
    struct Case {
        const char* value;
        bool hasPort;
        uint16_t port;
        bool hasDuration;
        uint32_t duration;
    } cases[] = {
        {"port=6697", true, 6697, false, 0},
        {"duration=2592000,port=6697,preload", true, 6697, true, 2592000},
        {"duration=0", false, 0, true, 0},
        {"port=0,duration=x", false, 0, false, 0},
        {"port=65536,duration=-1", false, 0, false, 0},
        {"port=6697x,duration=99999999999999999999", false, 0, true, UINT32_MAX},
        {"", false, 0, false, 0},
        {",,=,port=,duration=5", false, 0, true, 5},
    };
    for (const Case& c : cases) {
        const StsPolicy p = ParseStsPolicy(c.value);
        EXPECT_EQ(p.hasPort, c.hasPort) << c.value;
        EXPECT_EQ(p.port, c.port) << c.value;
        EXPECT_EQ(p.hasDuration, c.hasDuration) << c.value;
        EXPECT_EQ(p.duration, c.duration) << c.value;
    }
}

TEST_F(CapTest, APlainConnectionToAnStsServerSendsNothingMore) {
    std::vector<StsPolicy> kept;
    // The listener is set once and survives the later starts: the third one still reaches it.
    cap.SetStsListener([&](const StsPolicy& p) { kept.push_back(p); });
    CapOptions o = Plain(false);
    // Allows the password on a plain connection, so the silence below can come only from the STS
    // policy and not from the check on credentials.
    o.allowPlainSasl = true;
    Start(o);
    EXPECT_TRUE(Feed("CAP", "* LS :sasl sts=port=6697,duration=300 server-time").empty());
    EXPECT_EQ(cap.UpgradePort(), 6697);
    EXPECT_FALSE(cap.Pending());
    EXPECT_TRUE(Feed("AUTHENTICATE", "+", false).empty());
    EXPECT_TRUE(kept.empty());  // a policy counts only over TLS
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first,
              "* The server takes secure connections only (STS): reconnecting with TLS to port "
              "6697");
    // Without a port there is nothing to go to: the negotiation goes on.
    Start({});
    EXPECT_EQ(Feed("CAP", "* LS :sts=duration=300 server-time"), Lines{"CAP REQ :server-time"});
    // 0 means no upgrade. It also shows that the port 6697 from the start before is gone.
    EXPECT_EQ(cap.UpgradePort(), 0);
    // Over TLS the policy is handed on to be kept, from LS and from NEW.
    Start(Plain(true));
    Feed("CAP", "* LS :sts=port=6697,duration=300");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].duration, 300u);
    // The connection already uses TLS, so the port in the policy does not call for a reconnect.
    EXPECT_EQ(cap.UpgradePort(), 0);
    // A duration of 0 is handed on like any other, and so is a policy that arrives after CAP END.
    Feed("CAP", "* NEW :sts=duration=0");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].duration, 0u);
}

// ---- SCRAM ----

class ScramCapTest : public CapTest {
protected:
    // Keeps the account, the password "secret" and the TLS flag of Plain; only the mechanism
    // changes.
    CapOptions Scram(SaslMechanism m) {
        CapOptions o = Plain(true);
        o.sasl = m;
        return o;
    }
    // Plays the server from the ACK to the end, with its proof made from
    // serverPassword; returns the lines the client sent after the proof.
    Lines Exchange(test::CScramServer& server, const char* mechanism) {
        EXPECT_EQ(Feed("CAP", "* ACK :sasl"), Lines{std::string("AUTHENTICATE ") + mechanism});
        Lines first = Feed("AUTHENTICATE", "+");
        EXPECT_EQ(first.size(), 1u);
        std::string clientFirst;
        // "AUTHENTICATE " has 13 characters, so substr(13) leaves the Base64 part. The server's
        // challenge is built from this decoded message, so the steps cannot be reordered.
        EXPECT_TRUE(DecodeBase64(first.at(0).substr(13), clientFirst));
        const std::string challenge = EncodeBase64(server.First(clientFirst));
        Lines final = Feed("AUTHENTICATE", challenge.c_str());
        EXPECT_EQ(final.size(), 1u);
        std::string clientFinal, serverFinal;
        EXPECT_TRUE(DecodeBase64(final.at(0).substr(13), clientFinal));
        // Final judges the client's proof and fills serverFinal with the server's own. Feeding
        // that back lets the client judge the server, so the two verdicts are independent.
        proofRight = server.Final(clientFinal, serverFinal);
        return Feed("AUTHENTICATE", EncodeBase64(serverFinal).c_str());
    }
    // Whether the server accepted the client's proof in the last Exchange.
    bool proofRight = false;
};

TEST_F(ScramCapTest, PreferredOverPlainWhenTheServerListsIt) {
    // Choosing PLAIN takes the strongest SCRAM the server lists, SHA-512 before SHA-256. A bare
    // "sasl" lists nothing, so the chosen mechanism is used as it is. A SCRAM chosen by name is
    // kept even when a stronger one is offered.
    struct Case {
        const char* offer;
        SaslMechanism chosen;
        const char* sent;
    } cases[] = {
        {"sasl=PLAIN,SCRAM-SHA-256", SaslMechanism::Plain, "AUTHENTICATE SCRAM-SHA-256"},
        {"sasl=SCRAM-SHA-256,SCRAM-SHA-512,PLAIN", SaslMechanism::Plain,
         "AUTHENTICATE SCRAM-SHA-512"},
        {"sasl", SaslMechanism::Plain, "AUTHENTICATE PLAIN"},
        {"sasl=PLAIN", SaslMechanism::Plain, "AUTHENTICATE PLAIN"},
        {"sasl=SCRAM-SHA-512,SCRAM-SHA-256", SaslMechanism::ScramSha256,
         "AUTHENTICATE SCRAM-SHA-256"},
        {"sasl", SaslMechanism::ScramSha512, "AUTHENTICATE SCRAM-SHA-512"},
    };
    for (const Case& c : cases) {
        Start(Scram(c.chosen));
        Feed("CAP", (std::string("* LS :") + c.offer).c_str());
        EXPECT_EQ(Feed("CAP", "* ACK :sasl"), Lines{c.sent}) << c.offer;
    }
    // A SCRAM chosen is never traded for PLAIN.
    reports.clear();
    Start(Scram(SaslMechanism::ScramSha256));
    EXPECT_EQ(Feed("CAP", "* LS :sasl=PLAIN"), Lines{"CAP END"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first,
              "* SASL login not possible: the server does not offer SCRAM-SHA-256");
}

TEST_F(ScramCapTest, TheRightPasswordLogsInOnceTheServerHasProvedItself) {
    for (bool sha512 : {false, true}) {
        reports.clear();
        Start(Scram(sha512 ? SaslMechanism::ScramSha512 : SaslMechanism::ScramSha256));
        Feed("CAP", "* LS :sasl=SCRAM-SHA-256,SCRAM-SHA-512");
        // The password must equal the one in Plain, or the proofs would not match.
        test::CScramServer server(sha512, "secret", "NaCl-salt", 4096);
        // The "+" acknowledges the server's proof. CAP END is not sent yet, because the server's
        // 903 is still to come.
        EXPECT_EQ(Exchange(server, sha512 ? "SCRAM-SHA-512" : "SCRAM-SHA-256"),
                  Lines{"AUTHENTICATE +"});
        EXPECT_TRUE(proofRight);
        Feed("900", "me me!u@h alice :You are now logged in as alice");
        EXPECT_EQ(Feed("903", "me :SASL authentication successful"), Lines{"CAP END"});
        EXPECT_TRUE(cap.LoggedIn());
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_TRUE(reports[0].second && reports[1].second);
    }
}

TEST_F(ScramCapTest, AServerThatCannotProveThePasswordIsRefused) {
    Start(Scram(SaslMechanism::ScramSha256));
    Feed("CAP", "* LS :sasl=SCRAM-SHA-256");
    // It does not know "secret": its proof is made from another password.
    test::CScramServer server(false, "guessed", "NaCl-salt", 4096);
    // With different passwords both proofs fail: the server rejects the client's, and the client
    // rejects the server's and aborts.
    EXPECT_EQ(Exchange(server, "SCRAM-SHA-256"), (Lines{"AUTHENTICATE *", "CAP END"}));
    EXPECT_FALSE(proofRight);
    // A 900/903 that follows does not log in.
    EXPECT_TRUE(Feed("903", "me :SASL authentication successful").empty());
    EXPECT_FALSE(cap.LoggedIn());
    const std::vector<std::pair<std::string, bool>> expected = {
        {"* SASL login failed: the server could not prove that it knows the password", false}};
    EXPECT_EQ(reports, expected);

    // A success said before the proof is no success either.
    reports.clear();
    Start(Scram(SaslMechanism::ScramSha256));
    Feed("CAP", "* LS :sasl=SCRAM-SHA-256");
    Feed("CAP", "* ACK :sasl");
    Feed("AUTHENTICATE", "+");
    EXPECT_TRUE(Feed("900", "me me!u@h alice :You are now logged in as alice").empty());
    // The 903 ends the registration hold, but as the server has given no proof it leaves a red
    // report and no login.
    EXPECT_EQ(Feed("903", "me :SASL authentication successful"), Lines{"CAP END"});
    EXPECT_FALSE(cap.LoggedIn());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].second);
}

TEST_F(ScramCapTest, AChallengeOutOfBoundsAbortsBeforeAnyProof) {
    Start(Scram(SaslMechanism::ScramSha256));
    Feed("CAP", "* LS :sasl=SCRAM-SHA-256");
    Feed("CAP", "* ACK :sasl");
    Feed("AUTHENTICATE", "+");
    test::CScramServer server(false, "secret", "salt", 100000000);
    // The server is handed an invented first message with the nonce "other", so its challenge does
    // not continue the nonce this client sent. It is also set up with 100000000 rounds, yet the
    // report expected is the one about the nonce.
    const std::string challenge = EncodeBase64(server.First("n,,n=alice,r=other"));
    EXPECT_EQ(Feed("AUTHENTICATE", challenge.c_str()), (Lines{"AUTHENTICATE *", "CAP END"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first,
              "* SASL login failed: the server's challenge answers another login");
}

TEST_F(ScramCapTest, ALongChallengeIsJoinedFromItsPieces) {
    Start(Scram(SaslMechanism::ScramSha256));
    Feed("CAP", "* LS :sasl=SCRAM-SHA-256");
    Feed("CAP", "* ACK :sasl");
    const Lines first = Feed("AUTHENTICATE", "+");
    std::string clientFirst;
    ASSERT_TRUE(DecodeBase64(first.at(0).substr(13), clientFirst));
    // The salt of 400 bytes makes the challenge longer than one piece of 400 characters.
    test::CScramServer server(false, "secret", std::string(400, 's'), 4096);
    const std::string challenge = EncodeBase64(server.First(clientFirst));
    ASSERT_GT(challenge.size(), 400u);
    // A piece of exactly 400 characters means that more follows, so the client must collect it
    // without answering.
    EXPECT_TRUE(Feed("AUTHENTICATE", challenge.substr(0, 400).c_str()).empty());
    EXPECT_EQ(Feed("AUTHENTICATE", challenge.substr(400).c_str()).size(), 1u);
    // One too long is refused.
    Start(Scram(SaslMechanism::ScramSha256));
    Feed("CAP", "* LS :sasl=SCRAM-SHA-256");
    Feed("CAP", "* ACK :sasl");
    Feed("AUTHENTICATE", "+");
    Lines last;
    const std::string piece(400, 'A');
    // Every piece is a full one, so the challenge never completes and an answer can come only from
    // the size limit. The limit has to act within 20 pieces, or 8000 characters; otherwise last
    // stays empty and the check fails.
    for (int i = 0; i < 20 && last.empty(); ++i) {
        last = Feed("AUTHENTICATE", piece.c_str());
    }
    EXPECT_EQ(last, (Lines{"AUTHENTICATE *", "CAP END"}));
}

// One byte left over gives "==", two give "=", and a full group of three gives no padding.
TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(EncodeBase64(""), "");
    EXPECT_EQ(EncodeBase64("f"), "Zg==");
    EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
    EXPECT_EQ(EncodeBase64("foo"), "Zm9v");
    // The length 3 is given because the literal holds a zero byte, where the string would
    // otherwise end. The "/" in the result shows the standard alphabet, not the one for URLs.
    EXPECT_EQ(EncodeBase64(std::string("\xff\x00\x80", 3)), "/wCA");
}

}  // namespace
