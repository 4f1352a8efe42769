/*
 * Feeds raw bytes to a CIrcSession without a socket and checks the events it delivers and the
 * member lists it keeps. The fixture binds an event log and registers handlers, then Feed clears
 * the log, passes bytes to SplitLines and returns what was logged. The session itself lives on
 * between Feed calls, so a held-back partial line, the tracked members and the current nick carry
 * over within a test. Tests of tracking therefore begin with a 353 reply that fills a channel.
 * Where the state during delivery matters, a test binds a probe in place of the log.
 */
#include <gtest/gtest.h>

#include "IrcTestSupport.h"

using namespace quill;
using namespace quill::test;

namespace {

constexpr int32_t kModeHandled = 90;  // a MODE handler the tests add to see dispatch
// Both are registered for TWICE, in this order, and only 91 is expected: the first handler takes
// the line and the second never sees it.
constexpr int32_t kFirst = 91;
constexpr int32_t kSecond = 92;

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.Bind(log.Target(), WM_IRCEVENT, CP_UTF8_PAGE);
        session.RegisterHandler("PRIVMSG", EventHandlerFor(EV_PRIVMSG));
        session.RegisterHandler("NOTICE", EventHandlerFor(EV_NOTICE));
        session.RegisterHandler("JOIN", EventHandlerFor(EV_JOIN));
        session.RegisterHandler("PART", EventHandlerFor(EV_PART));
        session.RegisterHandler("NICK", EventHandlerFor(EV_NICK));
        session.RegisterHandler("ERROR", EventHandlerFor(EV_ERROR));
        // Delivers nothing, so an EV_QUIT in the log comes from the session's own member tracking.
        session.RegisterHandler("QUIT", [](char*, CIrcMessage*, CIrcSession&) { return 0; });
        session.RegisterHandler("MODE", EventHandlerFor(kModeHandled));
        session.RegisterHandler("TWICE", EventHandlerFor(kFirst));
        session.RegisterHandler("TWICE", EventHandlerFor(kSecond));
    }

    // Returns the events of these bytes only. Just the log is cleared; an unfinished line from an
    // earlier call is still waiting and is continued by these bytes.
    std::vector<RecordedEvent> Feed(const std::string& bytes) {
        log.Clear();
        session.SplitLines(bytes);
        return log.Events();
    }

    CEventLog log;
    CIrcSession session;
};

struct LineCase {
    const char* line;
    // Expected events, each as "code|nick|user|host|target|raw"; message-less
    // events show "-" for the four message fields.
    std::vector<std::string> events;
};

// Flattens an event to one string, so that a failed comparison shows all its fields at once. A
// field that was null appears as "<null>", which keeps it apart from an empty one.
std::string Describe(const RecordedEvent& e) {
    if (!e.hasMessage) {
        return std::to_string(e.code) + "|-|-|-|-|" + e.raw;
    }
    return std::to_string(e.code) + "|" + e.nick + "|" + e.user + "|" + e.host + "|" + e.target +
           "|" + e.raw;
}

TEST_F(ParserTest, LinesBecomeTheRightEvents) {
    const std::string n = "<null>";
    // For MODE, event 5 carries all the parameters, and the registered handler (90) gets what is
    // left once the letters have taken their arguments: "+o alice extra" leaves "extra", "+o
    // alice" leaves null. After "+b", or for a target that isn't a channel, it isn't called.
    const LineCase cases[] = {
        {":srv1 002 me :Your host is srv1", {"32|-|-|-|-|Your host is srv1"}},
        // A reply no handler takes shows what follows the nick, numbers and tokens
        // included, the trailing parameter without its ":".
        {":srv1 004 me srv1 v1 io bn", {"32|-|-|-|-|srv1 v1 io bn"}},
        {":srv1 254 me 5 :channels formed", {"32|-|-|-|-|5 channels formed"}},
        {":srv1 005 me CHANTYPES=# PREFIX=(ov)@+ :are supported by this server",
         {"32|-|-|-|-|CHANTYPES=# PREFIX=(ov)@+ are supported by this server"}},
        {":srv1 042 me :", {}},
        {":srv1 221 me", {}},
        {":srv1 333 me #c a:b 17", {"32|-|-|-|-|#c a:b 17"}},
        {":nick!user@host PRIVMSG #chan :hi there", {"2|nick|user|host|#chan|:hi there"}},
        {":nick!user@host PRIVMSG #chan", {}},
        {":nick!user@host NOTICE me", {}},
        {":srv1 NOTICE me :text", {"3|srv1|" + n + "|" + n + "|me|:text"}},
        {":nick!user NOTICE me :x", {"3|nick|user|" + n + "|me|:x"}},
        {"NOTICE AUTH :*** Looking up your hostname",
         {"3|" + n + "|" + n + "|" + n + "|" + n + "|AUTH :*** Looking up your hostname"}},
        {"ERROR :Closing Link", {"29|" + n + "|" + n + "|" + n + "|" + n + "|:Closing Link"}},
        {"FOO :no handler without prefix", {}},
        {":server", {}},
        {"", {}},
        {"PING", {}},                                         // and sends nothing: SessionTest
        {":a@b!c PRIVMSG x :y", {"2|a@b|c|" + n + "|x|:y"}},  // "@" only counts after "!"
        {":op!u@h MODE #chan +b *!*@bad", {"5|op|u|h|" + n + "|#chan +b *!*@bad"}},
        {":op!u@h MODE #chan +o alice",
         {"5|op|u|h|" + n + "|#chan +o alice", "90|op|u|h|" + n + "|" + n}},
        {":op!u@h MODE #chan +o alice extra",
         {"5|op|u|h|" + n + "|#chan +o alice extra", "90|op|u|h|" + n + "|extra"}},
        {":op!u@h MODE me +i", {"5|op|u|h|" + n + "|me +i"}},
        {":x!u@h TWICE a", {"91|x|u|h|" + n + "|a"}},
        {":x!u@h JOIN", {"0|x|u|h|" + n + "|" + n}},  // no parameters: still offered
        {":x!u@h 999", {}},
    };
    // The same session takes all the lines in turn, so a new case must not depend on channels or
    // nicks from an earlier one.
    for (const LineCase& c : cases) {
        const auto events = Feed(std::string(c.line) + "\r\n");
        std::vector<std::string> got;
        for (const auto& e : events) {
            got.push_back(Describe(e));
        }
        // Compares the whole list, so an unexpected extra event fails too.
        EXPECT_EQ(got, c.events) << "line: " << c.line;
    }
}

TEST_F(ParserTest, FramingHoldsBackAnIncompleteLine) {
    EXPECT_TRUE(Feed(":a!u@h PRIVMSG #c :hel").empty());
    // The "lo" completes the line held back above, and the same block brings a second line: one
    // call may finish several.
    auto events = Feed("lo\r\n:a!u@h PRIVMSG #c :second\n");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].raw, ":hello");
    EXPECT_EQ(events[1].raw, ":second");  // a bare LF ends a line too
    // A CR alone is not a line end, and a CR inside a line stays.
    events = Feed(":a!u@h PRIVMSG #c :x\ry\r\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].raw, ":x\ry");
}

TEST_F(ParserTest, LineLongerThanTheBufferIsDroppedAndTheNextOneWorks) {
    // 3019 bytes, cut at 1500. The first part already overflows the buffer, and the second must be
    // skipped up to its LF and not be read as a new line.
    std::string huge = ":a!u@h PRIVMSG #c :" + std::string(3000, 'x');
    EXPECT_TRUE(Feed(huge.substr(0, 1500)).empty());
    auto events = Feed(huge.substr(1500) + "\r\n:a!u@h PRIVMSG #c :after\r\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].raw, ":after");
    // One that exactly fills the buffer before its LF is dropped the same way.
    std::string exact = ":a!u@h PRIVMSG #c :" + std::string(1023 - 19, 'y');
    ASSERT_EQ(exact.size(), 1023u);
    events = Feed(exact + "\n:a!u@h PRIVMSG #c :next\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].raw, ":next");
    // The longest line that fits is processed whole.
    std::string fits = ":a!u@h PRIVMSG #c :" + std::string(1021 - 19, 'z');
    events = Feed(fits + "\r\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].raw.size(), 1021u - 18);
}

TEST_F(ParserTest, TaggedLinesReachTheirHandlersWithTheTags) {
    std::vector<std::string> times;
    // Takes 332 away from the default status text, so those lines add a time and no event. An
    // untagged line may come with tags set to null, which is why the pointer is tested before
    // Find.
    session.RegisterHandler("332", [&times](char*, CIrcMessage* m, CIrcSession&) {
        const char* t = m->tags != nullptr ? m->tags->Find("time") : nullptr;
        times.push_back(t != nullptr ? t : "<none>");
        return 0;
    });
    auto events = Feed(
        "@time=2026-12-18T19:48:24.000Z;msgid=a\\b :n!u@h PRIVMSG #c :hi\r\n"
        "@time=2026-12-18T10:00:00Z :srv 332 me #c :topic\r\n"
        ":srv 332 me #c :untagged\r\n"
        "@a=b PING :srv1\r\n"
        "@only=tags\r\n");
    // Only the PRIVMSG gives an event: PING is not shown, and a line of tags without a command is
    // dropped.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Describe(events[0]), "2|n|u|h|#c|:hi");
    EXPECT_EQ(times, (std::vector<std::string>{"2026-12-18T10:00:00Z", "<none>"}));
}

TEST_F(ParserTest, TagsHaveTheirOwnBoundAheadOfTheLine) {
    // The longest tags and the longest line after them are processed whole.
    const std::string tags = "@a=" + std::string(MAX_TAG_BYTES - 4, 't') + " ";
    const std::string line = ":a!u@h PRIVMSG #c :" + std::string(1021 - 19, 'z');
    auto events = Feed(tags + line + "\r\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].raw.size(), 1021u - 18);
    // One byte more of tags, or of line, drops the line; the next one works.
    events = Feed("@b" + tags.substr(1) + line + "\r\n:a!u@h PRIVMSG #c :next\r\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].raw, ":next");
    events = Feed(tags + line + "zz\r\n:a!u@h PRIVMSG #c :after\r\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].raw, ":after");
    // Tags that never end are dropped up to their LF.
    events = Feed("@" + std::string(20000, 'x') + "\n:a!u@h PRIVMSG #c :end\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].raw, ":end");
}

TEST_F(ParserTest, EmbeddedNulEndsTheLineTextWithoutHarm) {
    // The size is passed because the constructor would otherwise stop at the NUL: 19 + 2 + 1 + 2 +
    // 2 = 26. The LF behind the NUL still ends the line, so nothing of "cd" leaks into a later
    // one.
    const std::string bytes(":a!u@h PRIVMSG #c :ab\0cd\r\n", 26);
    auto events = Feed(bytes);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].raw, ":ab");
}

// ---- member tracking ----

std::vector<std::string> Members(const CIrcSession& s, const char* channel) {
    std::vector<std::string> out;
    for (const auto& w : s.ListChannelMembers(channel, CP_UTF8_PAGE, true)) {
        out.push_back(WideToUtf8(w));
    }
    return out;
}

TEST_F(ParserTest, NamesRepliesRecordMembersOnce) {
    Feed(":srv 353 me = #c :@alice +bob carol\r\n");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"@alice", "+bob", "carol"}));
    // The same reply again must neither duplicate nor reorder anyone.
    Feed(":srv 353 me = #c :@alice +bob carol\r\n");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"@alice", "+bob", "carol"}));
    // The space after "erin" must not become an empty member. Being in #d without a flag and in #e
    // with "%" shows that dave has a separate entry for each channel.
    Feed(":srv 353 me @ #d :dave erin \r\n:srv 353 me = #e :%dave @+erin\r\n");
    EXPECT_EQ(Members(session, "#d"), (std::vector<std::string>{"dave", "erin"}));
    EXPECT_EQ(Members(session, "#E"), (std::vector<std::string>{"%dave", "@+erin"}));
    // Neither reply is recorded: one names no channel, the other has no colon before its list.
    Feed(":srv 353 me = nochannel :x\r\n:srv 353 me = #f x\r\n");
    EXPECT_TRUE(Members(session, "#f").empty());
    EXPECT_EQ(session.ListChannelMembers("#c", CP_UTF8_PAGE, false)[0], u"alice");
}

TEST_F(ParserTest, ANamesReplySetsTheFlagsOfMembersTrackedAlready) {
    // The user's own entry in a second channel: first tracked by the JOIN.
    Feed(":srv 353 me = #a :@me bob\r\n:me!u@h JOIN :#b\r\n");
    EXPECT_EQ(Members(session, "#b"), (std::vector<std::string>{"me"}));
    // A reply both sets and clears flags: "me" gains "@" in #b and loses it in #a, and the two
    // channels don't affect each other.
    Feed(":srv 353 me = #b :@me +bob\r\n:srv 353 me = #a :me @bob\r\n");
    EXPECT_EQ(Members(session, "#b"), (std::vector<std::string>{"@me", "+bob"}));
    EXPECT_EQ(Members(session, "#a"), (std::vector<std::string>{"me", "@bob"}));
}

TEST_F(ParserTest, NamesTheServerChoosesAreKeptOnlyWhenQuillCouldSendThemBack) {
    session.SetNick("me");
    std::vector<std::string> observed;
    // Collects each call, so a single wrong report among the refused lines is noticed after the
    // loop.
    session.SetOwnNickObserver([&](const char* nick) { observed.push_back(nick); });
    Feed(":srv 353 me = #c :me bob\r\n");
    struct Case {
        std::string line;
        size_t events;
    };
    // These run on one session and its state is checked once at the end, so no line may change the
    // nick or the list. \001 is written in octal because an octal escape stops after three digits,
    // while a hex one would swallow the "b" in "bo\001b".
    const Case refused[] = {
        {":me!u@h NICK :", 0},
        {":me!u@h NICK", 0},
        {":me!u@h NICK :a\rb", 0},
        {":me!u@h NICK :a b", 0},
        {":me!u@h NICK :ev\001il", 0},
        {":me!u@h NICK :#chan", 0},
        {":me!u@h NICK :a,b", 0},
        {":bob!u@h NICK :bo\001b", 0},
        {":me!u@h JOIN :#ctcp\001x", 0},
        {":me!u@h JOIN :system", 0},
        {":me!u@h PART :system", 0},
        {":me!u@h PART system :bye", 0},
        {":ev\001il!u@h JOIN #c", 0},
        {":srv 353 me = #c :ev\001il\r\n:srv 353 me = #c\001x :dave", 2},  // shown, not kept
    };
    for (const Case& c : refused) {
        // A CR inside the line reaches the parser only as part of the line.
        EXPECT_EQ(Feed(c.line + "\r\n").size(), c.events) << c.line;
    }
    EXPECT_EQ(session.CurrentNick(), "me");
    EXPECT_TRUE(observed.empty());
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"me", "bob"}));
    // dave's own nick is valid; he is left out because the channel name in his reply is not.
    EXPECT_TRUE(session.ListMemberChannels("dave", CP_UTF8_PAGE).empty());
    // Ordinary names still pass, odd but valid characters included.
    Feed(":me!u@h NICK :[me]^\r\n:bob!u@h NICK :b|o`b\r\n");
    EXPECT_EQ(session.CurrentNick(), "[me]^");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"[me]^", "b|o`b"}));
}

TEST_F(ParserTest, AChannelPushedPastTheBoundLosesItsTrackingWithOneLine) {
    Feed(":srv 353 me = #small :me bob\r\n:srv 353 me = #big :me\r\n");
    // Names replies of 100 new names each, as a flooding server sends them.
    const size_t bound = CMemberList::MAX_CHANNEL_MEMBERS;
    std::string batch;
    size_t reported = 0;
    // #big already holds "me", so bound more names put it over the limit. The 100 on top make sure
    // of that even if the bound is no multiple of 100 and a last partial batch is never fed.
    for (size_t n = 1; n <= bound + 100; ++n) {
        if (batch.empty()) {
            batch = ":srv 353 me = #big :";
        }
        batch += "u" + std::to_string(n) + " ";
        if (n % 100 == 0) {
            for (const auto& e : Feed(batch + "\r\n")) {
                // Adds 1 for each status text that begins this way. The total of 1 also shows that
                // names arriving after the channel was dropped neither start it again nor repeat
                // the message.
                reported +=
                    e.code == EV_STATUS_TEXT && e.wideText.find(u"* #big has more than") == 0;
            }
            batch.clear();
        }
    }
    EXPECT_EQ(reported, 1u);
    EXPECT_TRUE(Members(session, "#big").empty());
    EXPECT_EQ(Members(session, "#small"), (std::vector<std::string>{"me", "bob"}));
    // The user's own entry goes with the channel, so #big is no longer among the user's channels
    // either.
    EXPECT_EQ(session.ListMemberChannels("me", CP_UTF8_PAGE),
              (std::vector<std::u16string>{u"#small"}));
    // The rest of the connection still works on the other channels.
    Feed(":bob!u@h NICK :robert\r\n:robert!u@h PART #small\r\n");
    EXPECT_EQ(Members(session, "#small"), (std::vector<std::string>{"me"}));
}

TEST_F(ParserTest, JoinPartTrackMembers) {
    // A JOIN adds to a list that a names reply has started; with nothing tracked yet, it is
    // ignored.
    Feed(":dave!u@h JOIN :#c\r\n");
    EXPECT_TRUE(Members(session, "#c").empty());  // the list was empty
    Feed(":srv 353 me = #c :me\r\n:dave!u@h JOIN :#c\r\n:bob!u@h JOIN #c\r\n");
    Feed(":srv 353 me = #d :bob\r\n");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"me", "dave", "bob"}));
    // Leaving #c must not touch bob's entry in #d.
    Feed(":bob!u@h PART #c :bye\r\n");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"me", "dave"}));
    EXPECT_EQ(Members(session, "#d"), (std::vector<std::string>{"bob"}));
    Feed(":x!u@h PART\r\n:x!u@h 353\r\n:x!u@h NICK\r\n:x!u@h QUIT\r\n");  // no parameters
    EXPECT_EQ(Members(session, "#c").size(), 2u);
}

TEST_F(ParserTest, KickRemovesTheKickedMemberOfThatChannelOnly) {
    Feed(":srv 353 me = #c :me bob carol\r\n:srv 353 me = #d :bob\r\n");
    // The member to remove is the second parameter, not the sender as for PART.
    Feed(":op!u@h KICK #c bob :out\r\n");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"me", "carol"}));
    EXPECT_EQ(Members(session, "#d"), (std::vector<std::string>{"bob"}));
    // The nick may also come as a trailing parameter. A KICK without a nick, or without any
    // parameter, changes nothing.
    Feed(":op!u@h KICK #c :carol\r\n:op!u@h KICK #c\r\n:op!u@h KICK\r\n");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"me"}));
}

TEST_F(ParserTest, ANamesReplyAfterTheEndOfTheLastStartsTheChannelsListAnew) {
    // Until the 366, each 353 adds to the list, since a server splits a long list over several
    // replies.
    Feed(":srv 353 me = #c :me bob\r\n:srv 353 me = #c :carol\r\n:srv 366 me #c :End\r\n");
    Feed(":srv 353 me = #d :bob\r\n:srv 366 me #d :End\r\n");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"me", "bob", "carol"}));
    // A second reply (a NAMES asked again, a rejoin): only who it lists is there.
    Feed(":srv 353 me = #C :me @dave\r\n");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"me", "@dave"}));
    // No 366 came in between, so this adds to the running list and doesn't start it again.
    Feed(":srv 353 me = #c :erin\r\n:srv 366 me #c :End\r\n");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"me", "@dave", "erin"}));
    EXPECT_EQ(Members(session, "#d"), (std::vector<std::string>{"bob"}));
}

TEST_F(ParserTest, HandlersFindTheRecordAlreadyChangedByModeAndQuit) {
    Feed(":srv 353 me = #c :alice bob\r\n");
    std::vector<std::string> seen;
    // Reads the member list while the event is being delivered; a check after SplitLines couldn't
    // tell whether the change came before or after the event.
    CInlineMessageTarget probe([&](uint32_t, uintptr_t, void* e) -> intptr_t {
        const int32_t code = static_cast<CIrcEvent*>(e)->code;
        if (code == EV_MODE || code == EV_QUIT) {
            for (const auto& m : Members(session, "#c")) {
                seen.push_back(std::to_string(code) + m);
            }
            seen.push_back(static_cast<CIrcEvent*>(e)->rawText != nullptr
                               ? std::string(static_cast<CIrcEvent*>(e)->rawText)
                               : std::string("-"));
        }
        return 0;
    });
    // Replaces the log as the target, so Feed would return no events from here on.
    session.Bind(&probe, WM_IRCEVENT, CP_UTF8_PAGE);
    session.SplitLines(":op!u@h MODE #c +o bob\r\n:alice!u@h QUIT :bye\r\n");
    // At the MODE event bob already has his "@", and at the QUIT event alice is already gone. QUIT
    // carries no raw text, hence the "-".
    EXPECT_EQ(seen, (std::vector<std::string>{"5alice", "5@bob", "#c +o bob", "1@bob", "-"}));
}

struct SupportCase {
    const char* lines;
    // 0 when the server gave no length, or one that isn't a number, as in "x9".
    size_t nickLength;
    CaseMapping mapping;
    bool braceIsBracket;  // "{foo" found as the member "[foo"
};

TEST_F(ParserTest, TheServersSupportLinesSetNickLengthAndCaseMapping) {
    const SupportCase cases[] = {
        {"", 0, CaseMapping::Rfc1459, true},  // a server that says nothing: rfc1459
        {":srv 005 me NICKLEN=9 CHANTYPES=# :are supported\r\n", 9, CaseMapping::Rfc1459, true},
        {":srv 005 me CASEMAPPING=ascii NICKLEN=16 :are supported\r\n", 16, CaseMapping::Ascii,
         false},
        {":srv 005 me CASEMAPPING=strict-rfc1459 :are supported\r\n", 0, CaseMapping::StrictRfc1459,
         true},
        {":srv 005 me CASEMAPPING=rfc7613 NICKLEN=x9 :are supported\r\n", 0, CaseMapping::Ascii,
         false},
        {":srv 005 me :NICKLEN=12\r\n", 0, CaseMapping::Rfc1459, true},  // only the trailing text
    };
    for (const SupportCase& c : cases) {
        // What a 005 line sets stays with its session, so each case needs a new one. The support
        // lines go in ahead of the names.
        CIrcSession fresh;
        fresh.Bind(log.Target(), WM_IRCEVENT, CP_UTF8_PAGE);
        fresh.SplitLines(std::string(c.lines) + ":srv 353 me = #c :[Foo ~x\r\n");
        EXPECT_EQ(fresh.NickLength(), c.nickLength) << c.lines;
        EXPECT_EQ(fresh.NickCaseMapping(), c.mapping) << c.lines;
        EXPECT_EQ(fresh.Members().Contains("{foo", "#C"), c.braceIsBracket) << c.lines;
        EXPECT_TRUE(fresh.Members().Contains("[FOO", "#c")) << c.lines;
        EXPECT_EQ(fresh.Members().Contains("^x", "#c"), c.mapping == CaseMapping::Rfc1459)
            << c.lines;
        // A nick has to match in full; the beginning of one is not enough.
        EXPECT_FALSE(fresh.Members().Contains("[Fo", "#c")) << c.lines;
    }
}

TEST_F(ParserTest, QuitDeliversOneEventPerChannelInListOrder) {
    // alice is in two channels, so her one QUIT line must give two events, each naming its
    // channel. They are built from the member list and carry wide strings, with no message and no
    // raw text.
    Feed(":srv 353 me = #c :alice bob\r\n:srv 353 me = #d :alice\r\n");
    auto events = Feed(":alice!u@h QUIT :gone\r\n");
    ASSERT_EQ(events.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].code, EV_QUIT);
        EXPECT_FALSE(events[i].hasMessage);
        EXPECT_EQ(events[i].raw, "<null>");
        EXPECT_EQ(events[i].wideNick, u"alice");
        EXPECT_EQ(events[i].wideText, u":gone");
    }
    EXPECT_EQ(events[0].wideTarget, u"#c");
    EXPECT_EQ(events[1].wideTarget, u"#d");
    EXPECT_TRUE(session.ListMemberChannels("alice", CP_UTF8_PAGE).empty());
    // bob's QUIT has no reason, so his event has an empty text; "nobody" is in no channel and
    // gives no event at all.
    events = Feed(":bob!u@h QUIT\r\n:nobody!u@h QUIT :x\r\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].wideText.empty());
}

TEST_F(ParserTest, NickRenamesEverywhereBeforeTheHandlerRuns) {
    Feed(":srv 353 me = #c :alice\r\n:srv 353 me = #d :@alice\r\n");
    std::vector<std::u16string> seenByHandler;
    CInlineMessageTarget probe([&](uint32_t, uintptr_t, void* e) -> intptr_t {
        if (static_cast<CIrcEvent*>(e)->code == EV_NICK) {
            // Looks up the new nick during delivery: finding both channels proves that the rename
            // was finished before the event went out.
            for (auto& w : session.ListMemberChannels("alicia", CP_UTF8_PAGE)) {
                seenByHandler.push_back(w);
            }
        }
        return 0;
    });
    session.Bind(&probe, WM_IRCEVENT, CP_UTF8_PAGE);
    session.SplitLines(":alice!u@h NICK :alicia\r\n");
    EXPECT_EQ(seenByHandler, (std::vector<std::u16string>{u"#c", u"#d"}));
    EXPECT_EQ(Members(session, "#d"), (std::vector<std::string>{"@alicia"}));
    // SetNick was never called, so the session has no nick that alice's could be mistaken for.
    EXPECT_EQ(session.CurrentNick(), "");  // not the user's own nick
}

TEST_F(ParserTest, OwnNickChangeUpdatesTheCurrentNickAndTellsTheObserver) {
    session.SetNick("me");
    std::string observed;
    session.SetOwnNickObserver([&](const char* nick) { observed = nick; });
    Feed(":other!u@h NICK :x\r\n");
    EXPECT_EQ(observed, "");
    Feed(":me!u@h NICK :me2\r\n");
    EXPECT_EQ(session.CurrentNick(), "me2");
    EXPECT_EQ(observed, "me2");
    // An empty or null nick is ignored, and the current one stays.
    session.SetNick("");
    session.SetNick(nullptr);
    EXPECT_EQ(session.CurrentNick(), "me2");
}

TEST_F(ParserTest, ModeChangesFlagsUntilAnUnknownLetter) {
    Feed(":srv 353 me = #c :bob carol +dave\r\n");
    // Letters take arguments from left to right: "o" goes with bob, "v" with carol.
    Feed(":op!u@h MODE #c +ov bob carol\r\n");
    EXPECT_EQ(Members(session, "#c"), (std::vector<std::string>{"@bob", "+carol", "+dave"}));
    // The two flags are independent: bob has both for a moment, and taking "@" away leaves the
    // "+".
    Feed(":op!u@h MODE #c +v bob\r\n:op!u@h MODE #c -o bob\r\n");
    EXPECT_EQ(Members(session, "#c")[0], "+bob");  // voice kept
    Feed(":op!u@h MODE #c +ob dave *!*@x\r\n");    // updates dave, then stops at "b"
    EXPECT_EQ(Members(session, "#c")[2], "@dave");
    auto events = Feed(":op!u@h MODE #c +oo carol\r\n");  // the second "o" has no argument
    // One event means that the registered MODE handler was not called: it is skipped when a letter
    // lacks its argument, though carol's change is kept.
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(Members(session, "#c")[1], "@carol");
    // carol loses "@" first, so the "+o" below shows whether it reached her.
    Feed(":op!u@h MODE #c -o carol\r\n:op!u@h MODE #c -v+o nobody carol\r\n");
    EXPECT_EQ(Members(session, "#c")[1], "@carol");
    Feed(":op!u@h MODE #c -v :carol\r\n");  // the last argument as a trailing parameter
    EXPECT_EQ(Members(session, "#c")[1], "@carol");
    Feed(":op!u@h MODE #c +v :dave\r\n");
    EXPECT_EQ(Members(session, "#c")[2], "@dave");
    // dave has had both flags while the list showed just "@"; removing it brings his "+" back into
    // view.
    Feed(":op!u@h MODE #c -o :dave\r\n");
    EXPECT_EQ(Members(session, "#c")[2], "+dave");
    // Channel names in entries are compared exactly: bob keeps his voice in #c.
    Feed(":op!u@h MODE #C -v bob\r\n");
    EXPECT_EQ(Members(session, "#c")[0], "+bob");
}

}  // namespace
