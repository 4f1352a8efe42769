// Server replies, connection status and the connection commands, through the
// real window, fed by a session that parses server lines as the network
// side does.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTest>

#include "../irc/IrcTestSupport.h"
#include "base/Strings.h"
#include "irc/IrcWords.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/SoftKeyBar.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "support/LoopbackWindow.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "view/qt/ChatView.h"

using namespace quill;
using namespace quill::test;

namespace {

size_t LineCount(const CTabBar& tabs, WideStringView name) {
    return tabs.Tab(tabs.FindTab(name)).view->Lines().Count();
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<CMainFrame>(prefs);
        ASSERT_TRUE(frame->OnCreate());
        frame->resize(480, 640);
        PreferenceValues values = prefs.GetValues();
        values.Nick = u"me";
        values.servers[values.aserv].Server = u"127.0.0.1";
        values.servers[values.aserv].Port = test::FreeLoopbackPort();  // nothing listens there
        prefs.SetValues(values);
        // Server lines reach the window as the network side delivers them.
        feeder.Bind(frame->Target(), WM_IRCEVENT, 65001);
        RegisterWorkerHandlers(feeder);
    }
    void TearDown() override { frame.reset(); }

    void Feed(const std::string& line) { feeder.SplitLines(line + "\r\n"); }
    void Send(int32_t code) {
        CIrcEvent event;
        event.code = code;
        frame->Target()->Send(WM_IRCEVENT, 0, &event);
    }
    CTabBar& Tabs() { return frame->Tabs(); }
    // Connects the window's session to a peer, as a connection attempt would.
    void ConnectTo(test::CLoopbackPeer& peer) {
        ASSERT_EQ(frame->Session().Connect("127.0.0.1", peer.Port(), "me", "u", "f", ""), 0);
        ASSERT_TRUE(peer.Accept());
    }

    CPreferences prefs;
    std::unique_ptr<CMainFrame> frame;
    CIrcSession feeder;
};

// The window's handlers are keyed by event code: every event a word of the
// table delivers has one, unless the table says the window leaves it alone.
TEST_F(ConnectionTest, EveryEventOfTheWordTableHasItsHandler) {
    for (const IrcWord& row : IrcWords()) {
        if (row.event != NO_EVENT) {
            EXPECT_EQ(frame->Dispatcher().HasHandler(row.event),
                      (row.flags & WORD_WINDOW_IGNORES) == 0)
                << row.word;
        }
    }
    // And those the parser's steps deliver themselves.
    EXPECT_TRUE(frame->Dispatcher().HasHandler(EV_MODE));
    EXPECT_TRUE(frame->Dispatcher().HasHandler(EV_QUIT));
}

TEST_F(ConnectionTest, InformationalRepliesInTheSystemTab) {
    struct Case {
        const char* line;
        const char16_t* shown;  // nullptr: nothing new
        bool red;
    };
    const Case cases[] = {
        {":srv 375 me :- srv Message of the day -", u"--------", true},
        {":srv 372 me :- hello \x02there\x02", u"- hello there", true},
        {":srv 372 me", nullptr, true},  // two characters or fewer: nothing
        {":srv 321 me Channel :Users Name", u"* Listing channels :", false},
        // The entries go to the channel list (ChannelListTest), not to System.
        {":srv 322 me #quill 5 :Quill \x03"
         "4talk",
         nullptr, false},
        {":srv 322 me #empty 1 :", nullptr, false},
        {":srv 323 me :End of /LIST", u"- End of channel list", false},
        {":srv 311 me bob ~bob host.example * :Bob Builder",
         u"- bob is ~bob host.example *  (Bob Builder).", false},
        {":srv 311 me bob ~bob", nullptr, false},
        {":srv 312 me bob irc.example.org :Example server",
         u"- bob is using server irc.example.org (Example server).", false},
        {":srv 313 me bob :is an IRC operator", u"me bob :is an IRC operator", false},
        {":srv 317 me bob 42 1700000000 :seconds idle, signon time",
         u"- bob is idle for 42, signon time 1700000000 .", false},
        {":srv 319 me bob :@#a +#b\x02", u"- bob is joined to: @#a +#b.", false},
        {":srv 319 me bob", nullptr, false},
        {":srv 378 me bob :is connecting from *@h 10.0.0.1",
         u"- me - is connecting from *@h 10.0.0.1.", false},
        {":srv 433 me bob :Nickname is already in use", u"me bob :Nickname is already in use",
         true},
        {"ERROR :Closing Link", u" * :Closing Link", true},
        {":srv 002 me :Your host is srv", u"Your host is srv", true},
        {":srv 376 me :End of MOTD", nullptr, true},
        {":srv 318 me bob :End of WHOIS", nullptr, true},
    };
    for (const Case& c : cases) {
        const size_t before = LineCount(Tabs(), SYSTEM_TAB);
        Feed(c.line);
        if (c.shown == nullptr) {
            EXPECT_EQ(LineCount(Tabs(), SYSTEM_TAB), before) << c.line;
            continue;
        }
        EXPECT_EQ(LineCount(Tabs(), SYSTEM_TAB), before + 1) << c.line;
        EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB),
                  c.red ? FormatRedLine(c.shown) : FormatGreenLine(c.shown))
            << c.line;
    }
}

TEST_F(ConnectionTest, WelcomeRejoinsTheChannelsAndLostArmsTheTimerUntilTheFifthLoss) {
    test::CLoopbackPeer peer;
    ConnectTo(peer);
    Tabs().AddTab(u"#a");
    Tabs().AddTab(u"bob");
    Tabs().AddTab(u"#b");
    frame->OnCommand(40020);
    EXPECT_TRUE(frame->State().connectPending);
    frame->Session().Disconnect();  // the test stands in for the worker's attempt
    frame->State().connectEvent.Reset();
    ConnectTo(peer);
    prefs.SetJoinCommands(u"/join #stored");
    Send(EV_CONNECTED);
    EXPECT_TRUE(frame->State().serverConnected);
    EXPECT_FALSE(frame->State().connectPending);
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB), FormatRedLine(u"* Connected to 127.0.0.1."));
    EXPECT_FALSE(frame->MenuBar()->FindItem(40020)->isEnabled());
    // Servers refuse JOIN before their welcome: nothing is sent yet.
    frame->Session().SendRaw("MARK");
    EXPECT_TRUE(peer.WaitFor("MARK\r\n"));
    EXPECT_EQ(peer.Received().find("JOIN"), std::string::npos) << peer.Received();
    // The welcome rejoins the channel tabs (not the query), then runs the stored commands.
    Feed(":srv 001 me :Welcome");
    EXPECT_TRUE(peer.WaitFor("MARK\r\nJOIN #a\r\nJOIN #b\r\nJOIN #stored\r\n")) << peer.Received();

    frame->SetReconnectDelayForTesting(60000);  // armed, never fired in this test
    for (int loss = 1; loss <= 4; ++loss) {
        Send(EV_CONNECTION_LOST);
        // Shown in System and in every channel and query tab.
        for (const char16_t* tab : {u"System", u"#a", u"bob", u"#b"}) {
            EXPECT_EQ(TabLastLine(Tabs(), tab), FormatRedLine(u"Connection with server lost."))
                << loss;
        }
        EXPECT_TRUE(frame->ReconnectTimerActive()) << loss;
        EXPECT_FALSE(frame->State().serverConnected);
        frame->State().connectPending = true;  // the timer's attempt, as it would set it
        frame->Tabs().UpdateMenus();
    }
    Send(EV_CONNECTION_LOST);
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB),
              FormatRedLine(u"* Unable to connect to server, given up trying"));
    EXPECT_EQ(frame->State().retryCount, 5);
    // Nothing retries any more, so Connect is available at once.
    EXPECT_TRUE(frame->MenuBar()->FindItem(40020)->isEnabled());
    EXPECT_FALSE(frame->MenuBar()->FindItem(40021)->isEnabled());

    frame->OnCommand(40021);  // Disconnect starts the count again and stops the timer
    EXPECT_EQ(frame->State().retryCount, 0);
    EXPECT_FALSE(frame->ReconnectTimerActive());
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB),
              FormatRedLine(u"* You are now disconnected from server"));
    Send(EV_CONNECTION_LOST);  // a loss after Disconnect arms nothing
    EXPECT_FALSE(frame->ReconnectTimerActive());
}

TEST_F(ConnectionTest, OnlyFiveLossesInARowWithoutAWelcomeGiveUpAndConnectStartsAgain) {
    frame->SetReconnectDelayForTesting(60000);  // armed, never fired in this test
    const WideString givenUp = FormatRedLine(u"* Unable to connect to server, given up trying");
    // Each reconnect worked: however many drops there were, the next is retried.
    for (int loss = 1; loss <= 8; ++loss) {
        Send(EV_CONNECTION_LOST);
        EXPECT_TRUE(frame->ReconnectTimerActive()) << loss;
        Feed(":srv 001 me :Welcome");
        EXPECT_EQ(frame->State().retryCount, 0) << loss;
    }
    EXPECT_FALSE(TabHasLine(Tabs(), SYSTEM_TAB, givenUp));
    for (int loss = 1; loss <= 5; ++loss) {
        Send(EV_CONNECTION_LOST);
    }
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB), givenUp);

    // The user's Connect gets five tries of its own: its loss is retried.
    frame->StopReconnectTimer();
    const WideString lost = FormatRedLine(u"Connection with server lost.");
    const auto losses = [&] {
        const auto lines = TabLines(Tabs(), SYSTEM_TAB);
        return std::count(lines.begin(), lines.end(), lost);
    };
    const auto before = losses();
    frame->OnCommand(40020);  // nothing listens: the attempt is lost
    ASSERT_TRUE(PumpUntil([&] { return losses() > before; }, 5000));
    EXPECT_EQ(frame->State().retryCount, 1);
    EXPECT_TRUE(frame->ReconnectTimerActive());
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB), lost);
    frame->OnCommand(40021);
}

TEST_F(ConnectionTest, ATakenNickBeforeTheWelcomeTriesOthersAndTheStoredNickStays) {
    test::CLoopbackPeer peer;
    PreferenceValues values = prefs.GetValues();
    values.servers[values.aserv].Port = peer.Port();
    values.servers[values.aserv].CodePage = 65001;
    prefs.SetValues(values);
    prefs.Save();
    ASSERT_TRUE(test::ConnectWindowToPeer(*frame, peer));
    ASSERT_TRUE(test::PeerReceives(peer, "NICK me\r\nUSER "));
    const auto systemShows = [&](const WideString& text) {
        return PumpUntil([&] { return TabHasLine(Tabs(), SYSTEM_TAB, FormatRedLine(text)); });
    };
    struct Step {
        const char* refusal;  // what the server says
        const char* next;     // the NICK that follows
        const char16_t* said;
    };
    const Step steps[] = {
        {":srv 433 * me :Nickname is already in use", "NICK me_",
         u"* The nick me is taken; trying me_"},
        // Too long for the server: the taken nick's own length fits.
        {":srv 432 * me_ :Erroneous nickname", "NICK m2", u"* The nick me_ is taken; trying m2"},
        {":srv 433 * m2 :Nickname is already in use", "NICK m3", nullptr},
        {":srv 433 * m3 :Nickname is already in use", "NICK m4", nullptr},
        {":srv 433 * m4 :Nickname is already in use", "NICK m5",
         u"* The nick m4 is taken; trying m5"},
    };
    for (const Step& step : steps) {
        peer.Send(std::string(step.refusal) + "\r\n");
        EXPECT_TRUE(test::PeerReceives(peer, std::string(step.next) + "\r\n")) << step.refusal;
        if (step.said != nullptr) {
            EXPECT_TRUE(systemShows(step.said)) << step.refusal;
        }
    }
    // Five tries, then the line alone; after the welcome too.
    int marks = 0;
    const auto sentAfter = [&](const std::string& line) {
        const size_t from = peer.Received().size();
        const std::string mark = "mark" + std::to_string(++marks);
        peer.Send(line + "\r\nPING :" + mark + "\r\n");
        EXPECT_TRUE(test::PeerReceives(peer, "PONG " + mark + "\r\n"));
        const std::string& all = peer.Received();
        return all.substr(from, all.find("PONG " + mark, from) - from);
    };
    EXPECT_EQ(sentAfter(":srv 433 * m5 :Nickname is already in use"), "");
    peer.Send(":srv 001 m5 :Welcome\r\n:srv 005 m5 NICKLEN=4 :are supported\r\n");
    EXPECT_TRUE(PumpUntil([&] { return frame->Session().NickLength() == 4; }));
    EXPECT_EQ(sentAfter(":srv 433 m5 other :Nickname is already in use"), "");
    EXPECT_TRUE(systemShows(u"m5 other :Nickname is already in use"));
    // The nick of this connection is the one the server took; the stored one stays.
    EXPECT_EQ(prefs.GetNick(), u"m5");
    EXPECT_EQ(frame->Session().CurrentNick(), "m5");
    prefs.Save();
    CPreferences stored;
    stored.Load(CStore::User());
    EXPECT_EQ(stored.GetNick(), u"me");

    // Connected again to the same server, its nick length holds from the start.
    frame->OnCommand(40021);
    prefs.SetNick(u"abcde");
    const size_t from = peer.Received().size();
    ASSERT_TRUE(test::ConnectWindowToPeer(*frame, peer));
    EXPECT_TRUE(PumpUntil([&] {
        return peer.WaitFor("NICK abcde\r\n", 20) &&
               peer.Received().find("NICK abcde\r\n", from) != std::string::npos;
    }));
    peer.Send(":srv 433 * abcde :Nickname is already in use\r\n");
    EXPECT_TRUE(test::PeerReceives(peer, "NICK abc_\r\n"));
    frame->OnCommand(40021);
}

TEST_F(ConnectionTest, TheUsersDisconnectWinsOverAnAttemptUnderWay) {
    test::CLoopbackPeer peer;
    PreferenceValues values = prefs.GetValues();
    values.servers[values.aserv].Port = peer.Port();
    prefs.SetValues(values);
    const WideString connecting = FormatRedLine(u"* Connecting to 127.0.0.1 ...");

    // Disconnect before the worker reaches Connect.
    frame->OnCommand(40020);
    frame->OnCommand(40021);
    bool accepted = false;
    PumpUntil([&] { return accepted = peer.Accept(5); }, 1000);
    if (accepted) {
        EXPECT_TRUE(PumpUntil([&] { return peer.WaitClosed(5); }, 3000));
    }
    EXPECT_TRUE(PumpUntil([&] { return !frame->Session().IsConnected(); }, 3000));
    EXPECT_FALSE(frame->State().serverConnected);

    // Disconnect handled while the worker's EV_CONNECTED waits for the window.
    test::CLoopbackPeer second;
    values.servers[values.aserv].Port = second.Port();
    prefs.SetValues(values);
    Tabs().Tab(0).view->ClearLines();
    frame->OnCommand(40020);
    ASSERT_TRUE(PumpUntil([&] { return TabHasLine(Tabs(), SYSTEM_TAB, connecting); }, 3000));
    ASSERT_TRUE(second.Accept());
    ASSERT_TRUE(second.WaitFor("USER "));  // Connect now delivers EV_CONNECTED
    frame->OnCommand(40021);
    EXPECT_TRUE(PumpUntil([&] { return second.WaitClosed(5); }, 3000));
    // The pending event is handled meanwhile; it must not mark the window connected.
    EXPECT_FALSE(PumpUntil([&] { return frame->State().serverConnected.load(); }, 500));
    EXPECT_FALSE(frame->Session().IsConnected());
}

TEST_F(ConnectionTest, ReconnectTimerStartsANewAttempt) {
    frame->SetReconnectDelayForTesting(50);
    Send(EV_CONNECTION_LOST);
    ASSERT_TRUE(frame->ReconnectTimerActive());
    // The timer asks the worker for an attempt; nothing listens, so it is lost again.
    for (int i = 0; i < 300 && frame->State().retryCount < 2; ++i) {
        QTest::qWait(10);
    }
    EXPECT_EQ(frame->State().retryCount, 2);
    bool connecting = false;
    Tabs().Tab(0).view->Lines().Visit([&](const ChatLine& line) {
        connecting = connecting || line.text == FormatRedLine(u"* Connecting to 127.0.0.1 ...");
        return true;
    });
    EXPECT_TRUE(connecting);
    frame->OnCommand(40021);
}

TEST_F(ConnectionTest, IdentEventsShowTheirTexts) {
    CIrcEvent request;
    request.code = EV_IDENT_REQUEST;
    request.rawText = "52311 , 6667\r\n";
    frame->Target()->Send(WM_IRCEVENT, 0, &request);
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB), FormatRedLine(u"* Ident request: 52311 , 6667\r\n"));
    CIrcEvent reply;
    reply.code = EV_IDENT_REPLY;
    reply.rawText = "52311, 6667 : USERID : UNIX : me";
    frame->Target()->Send(WM_IRCEVENT, 0, &reply);
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB),
              FormatRedLine(u"* Ident reply: 52311, 6667 : USERID : UNIX : me"));
}

TEST_F(ConnectionTest, StatusLinesInRedAndInGreen) {
    CIrcEvent failed;
    failed.code = EV_STATUS_TEXT;
    failed.text = u"* SASL login failed: <bad>";
    frame->Target()->Send(WM_IRCEVENT, 0, &failed);
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB), FormatRedLine(u"* SASL login failed: <bad>"));
    CIrcEvent good;
    good.code = EV_STATUS_GOOD;
    good.text = u"* You are now logged in as alice";
    frame->Target()->Send(WM_IRCEVENT, 0, &good);
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB),
              FormatGreenLine(u"* You are now logged in as alice"));
}

TEST_F(ConnectionTest, JoinsAndPartsOpenAndCloseTabs) {
    Feed(":me!u@h JOIN :#chat");
    ASSERT_EQ(Tabs().FindTab(u"#chat"), 1);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#chat");
    EXPECT_EQ(TabLastLine(Tabs(), u"#chat"), FormatGreenLine(u"* Now talking in #chat"));
    Feed(":bob!u@h JOIN #chat");
    EXPECT_EQ(TabLastLine(Tabs(), u"#chat"), FormatGreenLine(u"* bob has joined #chat"));
    Feed(":bob!u@h PART #chat :bye now");
    EXPECT_EQ(TabLastLine(Tabs(), u"#chat"), FormatGreenLine(u"* bob has left #chat (bye now)"));
    Feed(":bob!u@h PART #chat");
    EXPECT_EQ(TabLastLine(Tabs(), u"#chat"), FormatGreenLine(u"* bob has left #chat"));
    Feed(":me!u@h JOIN #CHAT");  // the open tab becomes current again
    EXPECT_EQ(Tabs().Count(), 2);
    Feed(":me!u@h JOIN #other");
    Feed(":me!u@h PART :#other");  // a lone channel as a trailing parameter
    EXPECT_EQ(Tabs().FindTab(u"#other"), -1);
    Feed(":me!u@h PART #chat :leaving");
    EXPECT_EQ(Tabs().FindTab(u"#chat"), -1);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"System");
}

TEST_F(ConnectionTest, OwnJoinsAndPartsActOnChannelsOnly) {
    Feed(":me!u@h JOIN :#chat");
    // The server's echo of a PART or JOIN of the user's own, naming a tab that
    // is no channel: the System tab and a query stay.
    Tabs().AddTab(u"bob");
    for (const char* line :
         {":me!u@h PART :system", ":me!u@h PART System :x", ":me!u@h PART bob",
          ":me!u@h JOIN :system", ":me!u@h JOIN :alice", ":me!u@h JOIN :#ctcp\001x"}) {
        Feed(line);
        EXPECT_EQ(Tabs().Count(), 3) << line;
        EXPECT_EQ(Tabs().GetCurrentTabName(), u"#chat") << line;
    }
    EXPECT_EQ(Tabs().FindTab(u"System"), 0);
    Feed(":me!u@h PART #chat");
    EXPECT_EQ(Tabs().FindTab(u"#chat"), -1);
    const size_t before = LineCount(Tabs(), SYSTEM_TAB);
    Send(EV_CONNECTION_LOST);  // a status line still reaches the System tab
    EXPECT_GT(LineCount(Tabs(), SYSTEM_TAB), before);
}

TEST_F(ConnectionTest, OwnJoinWithNineTabsMakesTheTenthCurrent) {
    for (int i = 1; i < MAX_TABS - 1; ++i) {
        Tabs().AddTab(u"#t" + WideFromAscii(std::to_string(i)));
    }
    ASSERT_EQ(Tabs().Count(), MAX_TABS - 1);
    Feed(":me!u@h JOIN :#tenth");
    EXPECT_EQ(Tabs().Count(), MAX_TABS);
    EXPECT_EQ(Tabs().FindTab(u"#tenth"), MAX_TABS - 1);
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#tenth");
    EXPECT_EQ(TabLastLine(Tabs(), u"#tenth"), FormatGreenLine(u"* Now talking in #tenth"));
}

TEST_F(ConnectionTest, OwnJoinWithTenTabsLeavesTheChannelAgain) {
    test::CLoopbackPeer peer;
    ConnectTo(peer);
    for (int i = 1; i < MAX_TABS; ++i) {
        Tabs().AddTab(u"#t" + WideFromAscii(std::to_string(i)));
    }
    Feed(":me!u@h JOIN :#one-too-many");
    EXPECT_TRUE(peer.WaitFor("PART #one-too-many\r\n"));
    EXPECT_EQ(TabLastLine(Tabs(), SYSTEM_TAB),
              FormatRedLine(u"* Failed to join #one-too-many, too many channels created"));
    Feed(":me!u@h JOIN :#t3");  // its tab exists: made current
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"#t3");
    frame->Session().Disconnect();
}

TEST_F(ConnectionTest, WelcomeRunsTheStoredCommandsInOrder) {
    test::CLoopbackPeer peer;
    ConnectTo(peer);
    frame->State().serverConnected = true;
    // A break without CR keeps the line's last character.
    prefs.SetJoinCommands(u"/join #a\r\n/join #b\n/join #c\r\n" +
                          std::u16string(600, u'x').insert(0, u"/msg bob "));
    Feed(":srv 001 me :Welcome");
    EXPECT_TRUE(frame->State().welcomeReceived);
    EXPECT_TRUE(peer.WaitFor("JOIN #a\r\nJOIN #b\r\nJOIN #c\r\nPRIVMSG bob :"));
    // The last line had no line break and is cut to 511 characters of typed text.
    EXPECT_TRUE(peer.WaitFor("PRIVMSG bob :" + std::string(511 - 9, 'x') + "\r\n"));
    frame->Session().Disconnect();
}

}  // namespace
