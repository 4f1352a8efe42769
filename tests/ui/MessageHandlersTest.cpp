// Messages, notices and channel events through the real window, fed by a
// session that parses server lines as the network side does; logs are real
// files in the run's temporary folder.

#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/Clock.h"
#include "base/CodePage.h"
#include "irc/MessageTags.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/Balloon.h"
#include "present/LineFormat.h"
#include "present/Timestamp.h"
#include "services/ChatLog.h"
#include "services/VersionReply.h"
#include "services/qt/QtNotificationShell.h"
#include "settings/Preferences.h"
#include "support/LoopbackWindow.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "view/qt/ChatView.h"

using namespace quill;
using namespace quill::test;

namespace {

// What a log holds after its header line; "<no file>" when there is none.
std::string LogBody(const char16_t* name) {
    const std::string path = GlobalChatLog().LogFilePath(name);
    if (!std::filesystem::exists(path)) {
        return "<no file>";
    }
    const std::string all = ReadFile(path);
    const size_t header = all.find("\r\n");
    return header == std::string::npos ? all : all.substr(header + 2);
}

std::string U8(WideStringView text) {
    return WideToUtf8(text);
}

class MessageHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<CMainFrame>(prefs);
        ASSERT_TRUE(frame->OnCreate());
        frame->resize(480, 640);
        // Nothing listens on the slot's port.
        logs = test::UseLoggedLoopbackSlot(prefs, test::FreeLoopbackPort());
        feeder.Bind(frame->Target(), WM_IRCEVENT, 65001);
        RegisterWorkerHandlers(feeder);
        stamp = U8(FormatTimestamp());
    }
    void TearDown() override { frame.reset(); }

    void Feed(const std::string& line) { feeder.SplitLines(line + "\r\n"); }
    CTabBar& Tabs() { return frame->Tabs(); }
    void Open(std::initializer_list<const char16_t*> names) {
        for (const char16_t* name : names) {
            ASSERT_TRUE(Tabs().AddTab(name));
        }
    }
    void ConnectTo(test::CLoopbackPeer& peer) {
        ASSERT_EQ(frame->Session().Connect("127.0.0.1", peer.Port(), "me", "u", "f", ""), 0);
        ASSERT_TRUE(peer.Accept());
    }
    // "nick (time): text" and CR LF, as the log holds a message line.
    std::string Logged(const std::string& nick, const std::string& text) const {
        return nick + " (" + stamp + "): " + text + "\r\n";
    }

    CScopedFixedClock clock{MakeLocalTime(2024, 3, 5, 14, 5)};
    CPreferences prefs;
    std::unique_ptr<CMainFrame> frame;
    CIrcSession feeder;
    std::string logs;
    std::string stamp;
};

// ---- messages ----

TEST_F(MessageHandlersTest, ChannelMessagesAndActionsInTheChannelTabAndItsLog) {
    struct Case {
        const char* label;
        const char* text;      // after "PRIVMSG #chat :"
        std::u16string shown;  // the new line of #Chat
        std::string logged;    // its log line's text
    };
    const Case cases[] = {
        {"plain", "hello", FormatMessageLine(u"bob", u"hello", u"me"), "hello"},
        {"escaped and coloured",
         "a<b> \x02on\x0f \x03"
         "4red",
         FormatMessageLine(u"bob", u"a&lt;b&gt; <b>on</b> <font color=\"red\"> red</font>", u"me"),
         "a<b> \x02on\x0f \x03"
         "4red"},
        {"highlight", "Me: look", FormatMessageLine(u"bob", u"Me: look", u"me"), "Me: look"},
        {"action",
         "\x01"
         "ACTION waves\x01",
         FormatActionLine(u"bob", u"* waves"), "* waves"},
        {"one-character action keeps it",
         "\x01"
         "ACTION x",
         FormatActionLine(u"bob", u"* x"), "* x"},
        {"action codes shown as formatting, escaped",
         "\x01"
         "ACTION \x02waves<3\x02\x01",
         FormatActionLine(u"bob", u"")
             .insert(FormatActionLine(u"bob", u"").size() - 7, u"* <b>waves&lt;3</b>"),
         "* \x02waves<3\x02"},
        {"version request to a channel is a message", "\x01VERSION\x01",
         FormatMessageLine(u"bob", u"\x01VERSION\x01", u"me"), "\x01VERSION\x01"},
    };
    Open({u"#Chat"});
    std::string log;
    for (const Case& c : cases) {
        Feed(std::string(":bob!u@h PRIVMSG #chat :") + c.text);
        EXPECT_EQ(TabLastLine(Tabs(), u"#Chat"), c.shown) << c.label;
        log += Logged("bob", c.logged);
        // The log is the tab's: named as the tab is spelled, not as the line spells it.
        EXPECT_EQ(LogBody(u"#Chat"), log) << c.label;
    }
    EXPECT_FALSE(std::filesystem::exists(GlobalChatLog().LogFilePath(u"#chat")));
    Feed(":bob!u@h PRIVMSG #chat :me, hi");  // addressed to the user: highlighted
    EXPECT_EQ(TabLastLine(Tabs(), u"#Chat").rfind(u"<bgfont color=\"#77ffff\">", 0), 0u);

    // No tab for the channel: nothing shown, still logged.
    Feed(":bob!u@h PRIVMSG #gone :anyone?");
    EXPECT_EQ(Tabs().FindTab(u"#gone"), -1);
    EXPECT_EQ(LogBody(u"#gone"), Logged("bob", "anyone?"));
}

TEST_F(MessageHandlersTest, AReplayedLineShowsTheServersTime) {
    Open({u"#Chat"});
    // 2026-12-18 19:48:24 UTC, in the local time zone.
    const std::time_t sent = 1797623304;
    std::tm local{};
    ASSERT_NE(localtime_r(&sent, &local), nullptr);
    const std::string then = U8(FormatTimestamp(local));
    ASSERT_NE(then, stamp);
    Feed("@time=2026-12-18T19:48:24.000Z;msgid=x :bob!u@h PRIVMSG #chat :from the past");
    std::u16string expected;
    {
        CScopedLineTime at(local);
        expected = FormatMessageLine(u"bob", u"from the past", u"me");
    }
    EXPECT_EQ(TabLastLine(Tabs(), u"#Chat"), expected);
    EXPECT_EQ(LogBody(u"#Chat"), "bob (" + then + "): from the past\r\n");
    // A line without the tag, or with a malformed one, has the clock's time.
    Feed("@time=yesterday :bob!u@h PRIVMSG #chat :now");
    EXPECT_EQ(TabLastLine(Tabs(), u"#Chat"), FormatMessageLine(u"bob", u"now", u"me"));
}

TEST_F(MessageHandlersTest, MessageForAnotherRecipientIsShownInTheSystemTabOnly) {
    // The configured nick is compared with its letter case.
    Feed(":bob!u@h PRIVMSG Me :hi \x02there");
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB), FormatGreenLine(u"bob:hi there"));
    EXPECT_EQ(Tabs().Count(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(logs));  // nothing logged anywhere
}

TEST_F(MessageHandlersTest, AnActionLooksTheSameToItsSenderAndItsReceivers) {
    Open({u"#c"});
    Tabs().SelectTabByName(u"#c");
    const std::string action =
        "\x1Fwaves<3 \x03"
        "4red";
    Feed(
        ":me!u@h PRIVMSG #c :\x01"
        "ACTION " +
        action + "\x01");  // as a receiver sees it
    const std::u16string received = TabLastLine(Tabs(), u"#c");
    frame->ExecuteInput(u"/me " + Utf8ToWide(action));  // the sender's own echo
    EXPECT_EQ(TabLastLine(Tabs(), u"#c"), received);
    EXPECT_NE(received.find(u"* <u>waves&lt;3 <font color=\"red\"> red</font></u>"),
              std::u16string::npos)
        << U8(received);

    // A private action is an action line too, in its query tab and its log.
    Feed(
        ":bob!u@h PRIVMSG me :\x01"
        "ACTION waves\x01");
    EXPECT_EQ(TabLastLine(Tabs(), u"bob"), FormatActionLine(u"bob", u"* waves"));
    EXPECT_EQ(LogBody(u"bob"), "* Now talking with bob\r\n" + Logged("bob", "* waves"));
}

TEST_F(MessageHandlersTest, PrivateMessageOpensAQueryTabOnceAndLogsIt) {
    Open({u"#c"});
    Tabs().SelectTabByName(u"#c");
    Feed(":bob!u@h PRIVMSG me :hi <there>");
    ASSERT_EQ(Tabs().FindTab(u"bob"), 2);
    // Behind the tab the user types in, marked unread.
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#c");
    EXPECT_TRUE(Tabs().Tab(2).unread);
    EXPECT_FALSE(Tabs().Tab(2).current);
    EXPECT_FALSE(Tabs().Tab(2).view->isVisible());
    EXPECT_EQ(TabLines(Tabs(), u"bob"),
              (std::vector<std::u16string>{FormatGreenLine(u"* Now talking with bob"),
                                           FormatMessageLine(u"bob", u"hi &lt;there&gt;", u"me")}));

    // Later messages, whatever the nick's letter case, go to that tab without
    // a new greeting and without switching to it.
    Tabs().SelectTab(2);
    Tabs().SelectTab(0);
    EXPECT_FALSE(Tabs().Tab(2).unread);
    Feed(":BOB!u@h PRIVMSG me :again");
    EXPECT_EQ(Tabs().Count(), 3);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"System");
    EXPECT_TRUE(Tabs().Tab(2).unread);
    EXPECT_EQ(TabLastLine(Tabs(), u"bob"), FormatMessageLine(u"BOB", u"again", u"me"));
    EXPECT_EQ(TabLines(Tabs(), u"bob").size(), 3u);
    // One conversation, one log, named as the tab is.
    EXPECT_EQ(LogBody(u"bob"),
              "* Now talking with bob\r\n" + Logged("bob", "hi <there>") + Logged("BOB", "again"));
    EXPECT_FALSE(std::filesystem::exists(GlobalChatLog().LogFilePath(u"BOB")));
}

TEST_F(MessageHandlersTest, NicksThatDifferOnlyAsRfc1459CapitalsShareOneQuery) {
    // No CASEMAPPING from the server: "[]\\~" are the capitals of "{}|^".
    Feed(":[foo]!u@h PRIVMSG me :one");
    Feed(":{FOO}!u@h PRIVMSG me :two");
    Feed(":a\\b~!u@h PRIVMSG me :three");
    Feed(":A|B^!u@h PRIVMSG me :four");
    EXPECT_EQ(Tabs().Count(), 3);
    EXPECT_EQ(TabLines(Tabs(), u"[foo]").size(), 3u);
    EXPECT_EQ(LogBody(u"[foo]"),
              "* Now talking with [foo]\r\n" + Logged("[foo]", "one") + Logged("{FOO}", "two"));
    EXPECT_EQ(LogBody(u"{FOO}"), "<no file>");
    EXPECT_EQ(TabLines(Tabs(), u"a\\b~").size(), 3u);
}

TEST_F(MessageHandlersTest, LinesReplayedFromBeforeTheConnectionAreShownButNotSignalled) {
    // Without a session bus the balloon is a window of the program's own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    Open({u"#c"});
    frame->State().connectedSince = static_cast<int64_t>(std::time(nullptr));
    const auto balloonShown = [&] {
        const QWidget* window = frame->NotificationShell().Balloon().FallbackWindow();
        return window != nullptr && window->isVisible();
    };
    Feed("@time=2020-01-01T00:00:00.000Z :bob!u@h PRIVMSG me :from before");
    Feed("@time=2020-01-01T00:00:01.000Z :ann!u@h PRIVMSG #c :me: from before");
    EXPECT_EQ(TabLines(Tabs(), u"bob").size(), 2u);
    EXPECT_EQ(TabLines(Tabs(), u"#c").size(), 1u);
    EXPECT_FALSE(balloonShown());
    Feed(":ann!u@h PRIVMSG #c :me: now");
    EXPECT_TRUE(balloonShown());
}

// Only a server time before the connection's second makes a line history.
TEST_F(MessageHandlersTest, AReplayedLineIsOneStampedBeforeTheSecondTheConnectionStood) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    Open({u"#c"});
    std::time_t connected = 0;
    ASSERT_TRUE(ParseServerTime("2026-12-18T10:00:00Z", connected));
    frame->State().connectedSince = static_cast<int64_t>(connected);
    CBalloon& balloon = frame->NotificationShell().Balloon();
    struct Case {
        const char* tags;
        bool signalled;
    };
    const Case cases[] = {
        {"@time=2026-12-18T09:59:59.999Z ", false},
        {"@time=2026-12-18T10:00:00.500Z;x ", true},  // said in that same second: not older
        {"@time=2026-12-18T10:00:01Z ", true},
        {"@x=1 ", true},                       // tags without a time
        {"@time=2026-12-18T09:00:00 ", true},  // no time of the server's form
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        balloon.Remove();
        Feed(std::string(c.tags) + ":ann!u@h PRIVMSG #c :me: hello");
        const QWidget* window = balloon.FallbackWindow();
        EXPECT_EQ(window != nullptr && window->isVisible(), c.signalled);
    }
    EXPECT_EQ(TabLines(Tabs(), u"#c").size(), std::size(cases));  // every one shown
}

TEST_F(MessageHandlersTest, TheTenthTabIsTheLastQueryThenTheSystemTabTakesThem) {
    for (int i = 2; i < MAX_TABS; ++i) {
        Tabs().AddTab(u"#t" + WideFromAscii(std::to_string(i)));
    }
    ASSERT_EQ(Tabs().Count(), MAX_TABS - 1);
    Feed(":bob!u@h PRIVMSG me :first");
    EXPECT_EQ(Tabs().Count(), MAX_TABS);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"System");
    EXPECT_EQ(TabLines(Tabs(), u"bob").front(), FormatGreenLine(u"* Now talking with bob"));

    // No tab is free: a red line in System that names the sender and says why,
    // and the sender's log as if the tab were there.
    const size_t before = TabLines(Tabs(), SYSTEM_TAB).size();
    Feed(":carol!u@h PRIVMSG me :no \x02room\x02");
    Feed(
        ":carol!u@h PRIVMSG me :\x01"
        "ACTION waves\x01");
    EXPECT_EQ(Tabs().Count(), MAX_TABS);
    EXPECT_EQ(Tabs().FindTab(u"carol"), -1);
    const auto system = TabLines(Tabs(), SYSTEM_TAB);
    ASSERT_EQ(system.size(), before + 2);  // no greeting line
    EXPECT_EQ(system[before],
              FormatRedLine(u"<carol> no room (no free tab: close one to talk to carol)"));
    EXPECT_EQ(system[before + 1],
              FormatRedLine(u"<carol> * waves (no free tab: close one to talk to carol)"));
    EXPECT_EQ(LogBody(u"carol"), Logged("carol", "no \x02room\x02") + Logged("carol", "* waves"));
    EXPECT_EQ(LogBody(u"System"), "<no file>");
}

TEST_F(MessageHandlersTest, VersionRequestIsAnsweredOnceToTheSenderAsReceived) {
    test::CLoopbackPeer peer;
    ConnectTo(peer);
    Open({u"#chat"});
    const size_t systemBefore = TabLines(Tabs(), SYSTEM_TAB).size();
    Feed(":bob!u@h PRIVMSG #chat :\x01VERSION\x01");  // in a channel: not answered
    // A nick that is not valid in the server's code page still gets its reply.
    Feed(":Bj\xf6rn!u@h PRIVMSG me :\x01VERSION\x01");
    const std::string reply = "NOTICE Bj\xf6rn :" + WideToUtf8(BuildVersionReply()) + "\r\n";
    ASSERT_EQ(reply.rfind("NOTICE Bj\xf6rn :\x01VERSION Quill 2.2, running on Linux ", 0), 0u);
    EXPECT_TRUE(peer.WaitFor(reply));
    EXPECT_EQ(peer.Received().substr(peer.Received().find("NOTICE")), reply);
    EXPECT_EQ(TabLines(Tabs(), SYSTEM_TAB).size(), systemBefore);
    EXPECT_EQ(Tabs().Count(), 2);
    frame->Session().Disconnect();
}

TEST_F(MessageHandlersTest, AFloodOfVersionRequestsGetsOneAnswer) {
    test::CLoopbackPeer peer;
    ConnectTo(peer);
    const size_t systemBefore = TabLines(Tabs(), SYSTEM_TAB).size();
    for (int i = 0; i < 50; ++i) {
        Feed(":evil!u@h PRIVMSG me :\x01VERSION\x01");
    }
    frame->Session().SendRaw("END");
    ASSERT_TRUE(peer.WaitFor("END\r\n"));
    const std::string& wire = peer.Received();
    size_t replies = 0;
    for (size_t at = wire.find("NOTICE evil :"); at != std::string::npos;
         at = wire.find("NOTICE evil :", at + 1)) {
        ++replies;
    }
    EXPECT_EQ(replies, 1u);
    // The others are shown, not answered.
    EXPECT_EQ(TabLines(Tabs(), SYSTEM_TAB).size(), systemBefore + 49);
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB),
              FormatGreenLine(u"* evil asked for the VERSION; not answered, too many requests"));
    frame->Session().Disconnect();
}

TEST_F(MessageHandlersTest, NoticesAndVersionRepliesInTheSystemTab) {
    struct Case {
        const char* line;
        const char16_t* shown;  // nullptr: nothing new
    };
    const std::u16string version = FormatGreenLine(u"* alice is using: Foo 1.0");
    const std::u16string bare = FormatNoticeLine(u"alice", u"\x01VERSION\x01", false);
    const std::u16string auth = FormatNoticeLine(u"", u"AUTH :*** Looking up your hostname", false);
    const std::u16string stripped = FormatNoticeLine(u"alice", u"red,5x bold", false);
    const Case cases[] = {
        {":alice!u@h NOTICE me :\x01VERSION Foo 1.0\x01", version.c_str()},
        {":alice!u@h NOTICE me :\x01VERSION \x01", nullptr},  // an empty reply
        {":alice!u@h NOTICE me :\x01VERSION\x01", bare.c_str()},
        {"NOTICE AUTH :*** Looking up your hostname", auth.c_str()},
        {":alice!u@h NOTICE #chat :\x03"
         "4red\x03"
         "12,4,5x \x02"
         "bold\x0f",
         stripped.c_str()},
    };
    for (const Case& c : cases) {
        const size_t before = TabLines(Tabs(), SYSTEM_TAB).size();
        Feed(c.line);
        EXPECT_EQ(TabLines(Tabs(), SYSTEM_TAB).size(), before + (c.shown != nullptr ? 1 : 0))
            << c.line;
        if (c.shown != nullptr) {
            EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB), c.shown) << c.line;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(logs));  // notices are not logged
}

// ---- channel events ----

TEST_F(MessageHandlersTest, KickLinesAndTheKickedTabClosesWithoutPart) {
    test::CLoopbackPeer peer;
    ConnectTo(peer);
    frame->State().serverConnected = true;
    Open({u"#chat", u"#other"});
    struct Case {
        const char* line;
        const char16_t* shown;  // in #chat; nullptr: nothing new
    };
    const Case cases[] = {
        {":op!u@h KICK #chat bob :flood", u"* op has kicked bob (flood)"},
        {":op!u@h KICK #chat bob", u"* op has kicked bob ()"},
        {":op!u@h KICK #chat", nullptr},
        {":op!u@h KICK #chat me :bye", u"* op has kicked me (bye)"},
    };
    std::string log;
    for (const Case& c : cases) {
        const size_t before = TabLines(Tabs(), u"#chat").size();
        Feed(c.line);
        if (c.shown == nullptr) {
            EXPECT_EQ(TabLines(Tabs(), u"#chat").size(), before) << c.line;
            continue;
        }
        EXPECT_EQ(TabLastLine(Tabs(), u"#chat"), FormatRedLine(c.shown)) << c.line;
        log += U8(c.shown) + "\r\n";
        EXPECT_EQ(Tabs().IsTabKicked(u"#chat"), c.line == cases[3].line) << c.line;
    }
    EXPECT_EQ(LogBody(u"#chat"), log);

    // A tab the user was not kicked from asks the server to part; the kicked one just goes.
    Tabs().SelectTabByName(u"#other");
    frame->OnCommand(40025);
    EXPECT_TRUE(peer.WaitFor("PART #other\r\n"));
    Tabs().SelectTabByName(u"#chat");
    frame->OnCommand(40025);
    EXPECT_EQ(Tabs().FindTab(u"#chat"), -1);
    EXPECT_EQ(peer.Received().find("PART #chat"), std::string::npos);
    frame->Session().Disconnect();
}

TEST_F(MessageHandlersTest, QuitIsShownInEveryChannelTheNickWasIn) {
    Open({u"#a", u"#b", u"#c"});
    Feed(":srv 353 me = #a :me @bob carol");
    Feed(":srv 353 me = #b :me +bob");
    Feed(":srv 353 me = #c :me");
    const size_t inC = TabLines(Tabs(), u"#c").size();
    Feed(":bob!u@h QUIT :gone home");
    for (const char16_t* tab : {u"#a", u"#b"}) {
        EXPECT_EQ(TabLastLine(Tabs(), tab), FormatGreenLine(u"* bob has quit IRC (gone home)"));
    }
    EXPECT_EQ(TabLines(Tabs(), u"#c").size(), inC);
    Feed(":carol!u@h QUIT :");  // no text: a single space
    EXPECT_EQ(TabLastLine(Tabs(), u"#a"), FormatGreenLine(u"* carol has quit IRC ( )"));
    EXPECT_EQ(LogBody(u"#a"), "* bob has quit IRC (gone home)\r\n* carol has quit IRC ( )\r\n");
}

// The nick change asks the window's own session which channels the new nick is
// in, so the member lines must reach that session's list. That session belongs
// to the network worker: feeding it from the test thread would race with the
// worker registering its handlers at start. So the window connects for real to
// a peer on 127.0.0.1, and the worker reads and tracks the lines as it always does.
TEST_F(MessageHandlersTest, NickChangeInTheChannelsOfTheNewNickAndTheOwnNickSaved) {
    test::CLoopbackPeer peer;
    PreferenceValues values = prefs.GetValues();
    values.servers[values.aserv].Port = peer.Port();
    prefs.SetValues(values);
    Open({u"#a", u"#b", u"#c", u"bob"});
    ASSERT_TRUE(test::ConnectWindowToPeer(*frame, peer, WAIT_MS));
    peer.Send(
        ":srv 353 me = #a :me bob\r\n:srv 353 me = #b :@bob\r\n:srv 353 me = #c :carol\r\n"
        ":bob!u@h NICK :robert\r\n:me!u@h NICK me2\r\n");
    const std::u16string own = FormatGreenLine(u"* me changed name to me2");
    for (int i = 0; i < WAIT_MS / 10 && TabLastLine(Tabs(), u"#a") != own; ++i) {
        QTest::qWait(10);
    }
    const std::u16string renamed = FormatGreenLine(u"* bob changed name to robert");
    EXPECT_EQ(TabLines(Tabs(), u"#a"), (std::vector<std::u16string>{renamed, own}));
    EXPECT_EQ(TabLines(Tabs(), u"#b"), (std::vector<std::u16string>{renamed}));
    EXPECT_TRUE(TabLines(Tabs(), u"#c").empty());
    // The query with bob follows the new nick, with the line; no second tab.
    EXPECT_EQ(Tabs().FindTab(u"bob"), -1);
    ASSERT_EQ(Tabs().FindTab(u"robert"), 4);
    EXPECT_EQ(TabLines(Tabs(), u"robert"), (std::vector<std::u16string>{renamed}));
    EXPECT_EQ(LogBody(u"#b"), "* bob changed name to robert\r\n");
    EXPECT_EQ(LogBody(u"robert"), "* bob changed name to robert\r\n");
    peer.Send(":robert!u@h PRIVMSG me2 :still me\r\n");
    for (int i = 0; i < WAIT_MS / 10 && TabLines(Tabs(), u"robert").size() < 2; ++i) {
        QTest::qWait(10);
    }
    EXPECT_EQ(Tabs().Count(), 5);
    EXPECT_EQ(LogBody(u"robert"),
              "* bob changed name to robert\r\n" + Logged("robert", "still me"));

    EXPECT_EQ(prefs.GetNick(), u"me2");
    CStore stored(CStore::User().FilePath());  // what is on disk
    CPreferences reloaded;
    reloaded.Load(stored);
    EXPECT_EQ(reloaded.GetNick(), u"me2");
    frame->OnCommand(40021);
}

TEST_F(MessageHandlersTest, ModeChangesInRed) {
    Open({u"#chat"});
    struct Case {
        const char* line;
        const char16_t* tab;    // where the line shows
        const char16_t* shown;  // nullptr: nothing new anywhere
    };
    const Case cases[] = {
        {":bob!u@h MODE #chat +o alice", u"#chat", u"bob sets mode: +o alice"},
        {":bob!u@h MODE #chat -v alice", u"#chat", u"bob sets mode: -v alice"},
        {":bob!u@h MODE #chat +ov alice :carol", u"#chat", u"bob sets mode: +ov alice carol"},
        {":srv MODE #chat +l 10", u"#chat", u"srv sets mode: +l 10"},
        {":bob!u@h MODE #chat +m", u"#chat", nullptr},
        {":bob!u@h MODE #chat :+m", u"#chat", nullptr},
        {":me MODE me :+i", SYSTEM_TAB, u"me  sets mode: +i"},
        {":me MODE me +i", SYSTEM_TAB, nullptr},
    };
    std::string log;
    for (const Case& c : cases) {
        const size_t chat = TabLines(Tabs(), u"#chat").size();
        const size_t system = TabLines(Tabs(), SYSTEM_TAB).size();
        Feed(c.line);
        const bool inChat = c.shown != nullptr && WideStringView(c.tab) == u"#chat";
        const bool inSystem = c.shown != nullptr && !inChat;
        EXPECT_EQ(TabLines(Tabs(), u"#chat").size(), chat + (inChat ? 1 : 0)) << c.line;
        EXPECT_EQ(TabLines(Tabs(), SYSTEM_TAB).size(), system + (inSystem ? 1 : 0)) << c.line;
        if (c.shown != nullptr) {
            EXPECT_EQ(TabLastLine(Tabs(), c.tab), FormatRedLine(c.shown)) << c.line;
        }
        if (inChat) {
            log += U8(c.shown) + "\r\n";
        }
    }
    EXPECT_EQ(LogBody(u"#chat"), log);
}

TEST_F(MessageHandlersTest, TopicsShownWithoutCodesAndLoggedWithThem) {
    Open({u"#chat"});
    struct Case {
        const char* line;
        const char16_t* shown;  // nullptr: nothing new
        const char* logged;
    };
    const Case cases[] = {
        {":bob!u@h TOPIC #chat :new \x02topic\x02", u"bob sets topic: new topic",
         "bob sets topic: new \x02topic\x02"},
        {":bob!u@h TOPIC #chat :", nullptr, nullptr},  // a cleared topic
        {":bob!u@h TOPIC #chat", nullptr, nullptr},
        {":srv 332 me #chat :the \x03"
         "4<topic>",
         u"* Current topic is the <topic>",
         "* Current topic is the \x03"
         "4<topic>"},
        {":srv 332 me chat :no channel", nullptr, nullptr},
    };
    std::string log;
    for (const Case& c : cases) {
        const size_t before = TabLines(Tabs(), u"#chat").size();
        Feed(c.line);
        EXPECT_EQ(TabLines(Tabs(), u"#chat").size(), before + (c.shown != nullptr ? 1 : 0))
            << c.line;
        if (c.shown != nullptr) {
            EXPECT_EQ(TabLastLine(Tabs(), u"#chat"), FormatTopicLine(c.shown)) << c.line;
            log += "(" + stamp + "): " + c.logged + "\r\n";
        }
    }
    EXPECT_EQ(LogBody(u"#chat"), log);
}

}  // namespace
