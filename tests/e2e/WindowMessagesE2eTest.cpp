// The real window, offscreen, connected through its own network worker to
// ngircd and inspircd on 127.0.0.1, talking with a scripted second client:
// messages, queries, CTCP VERSION both ways, channel events, and the
// private-message balloon on a private session bus.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/Clock.h"
#include "base/CodePage.h"
#include "e2e/support/EngineClient.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/ScriptedClient.h"
#include "e2e/support/WindowOnServer.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/Balloon.h"
#include "platform/qt/NotificationServer.h"
#include "platform/qt/SoftKeyBar.h"
#include "platform/store/Store.h"
#include "present/LineFormat.h"
#include "present/Timestamp.h"
#include "services/ChatLog.h"
#include "settings/Preferences.h"
#include "support/WindowSupport.h"
#include "ui/ChannelListModel.h"
#include "ui/FindBar.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/TopicBar.h"
#include "ui/dialogs/ChannelListDlg.h"
#include "ui/dialogs/MacrosDlg.h"
#include "ui/dialogs/SelectColor.h"
#include "view/qt/ChatView.h"

namespace quill::e2e {
namespace {

using test::DumpTab;
using test::PumpUntil;
using test::ReadFile;
using test::TabHasLine;
using test::TabLines;
using test::W;

// This is the default limit, in milliseconds, for PeerWait. A check that expects silence passes a
// shorter value, because such a wait runs to its end every time it passes.
constexpr int WAIT_MS = 10000;

// Every window of this program talks to a session bus of the test's own, never
// to the desktop's: set before the first window asks for the session bus.
class CPrivateSessionBus : public ::testing::Environment {
public:
    // GoogleTest calls this once, before the first test of the program. The variable is only
    // written when the bus has started, so the balloon tests assert Started() themselves before
    // they rely on it.
    void SetUp() override {
        bus = std::make_unique<test::CPrivateBus>();
        if (bus->Started()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus->Address().toUtf8());
        }
    }
    void TearDown() override { bus.reset(); }

    // Null before SetUp and again after TearDown, which is why the balloon tests check the pointer
    // before they call Started().
    std::unique_ptr<test::CPrivateBus> bus;
};

// Registered during static initialization, so it is in place before main runs the tests.
// GoogleTest owns the object and deletes it, so g_bus is only a borrowed pointer and must never be
// deleted here.
CPrivateSessionBus* const g_bus =
    static_cast<CPrivateSessionBus*>(::testing::AddGlobalTestEnvironment(new CPrivateSessionBus));

// Fixture for one window and one server, run once per server kind. The helpers return an
// AssertionResult instead of asserting themselves, so a test wraps them in ASSERT_TRUE, stops at
// its own line, and still gets the tab dump or peer transcript in the message. Everything the
// window shows arrives through the event loop, so a check of its tabs has to follow PumpUntil,
// PeerWait or Sync.
class WindowE2e : public CWindowOnServerTest {
protected:
    void SetUp() override {
        CWindowOnServerTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the code below would go on with a fixture that is half set up.
        if (HasFatalFailure()) {
            return;
        }
        me_ = UniqueName("qw");
        const char* root = std::getenv("XDG_CONFIG_HOME");
        ASSERT_NE(root, nullptr);
        // The counter gives each test a log folder of its own, so LogBody cannot pick up lines an
        // earlier test of the same run wrote.
        logs_ = std::string(root) + "/logs-" + std::to_string(serial_++);
        PreferenceValues values = ValuesOnServer(me_, "");
        values.Logging = 1;
        values.LogPath = W(logs_);
        prefs_.SetValues(values);
        // The chat log is one global object that outlives the fixture, so each test has to point
        // it at its own folder.
        GlobalChatLog().SetFolder(values.LogPath);
        // Taken once and compared with log lines written later. That works because clock_ is
        // constructed before SetUp runs and holds the time still for the whole test.
        stamp_ = WideToUtf8(FormatTimestamp());
    }

    // The peer's registration overlaps the window's: inspircd completes one
    // only on its next one-second tick.
    ::testing::AssertionResult ConnectBoth(CScriptedClient& peer) {
        if (!peer.Connect(server_->Port())) {
            return ::testing::AssertionFailure() << "peer cannot connect";
        }
        // Sent without waiting for the welcome, so that the window can start its own registration
        // in the meantime. Both welcomes are awaited further down.
        peer.SendRegistration(UniqueName("qp"));
        frame_->OnCommand(40020);  // Connect
        if (!PumpUntil([&] { return frame_->State().welcomeReceived.load(); })) {
            return ::testing::AssertionFailure() << "window not welcomed\n"
                                                 << DumpTab(Tabs(), SYSTEM_TAB);
        }
        if (!PeerWait(peer, {" 001 "})) {
            return ::testing::AssertionFailure() << "peer not welcomed\n" << peer.Transcript();
        }
        // Lets the rest of the server's greeting reach the system tab before the test goes on.
        // Tests that count the lines of that tab right after ConnectBoth need this, or late
        // greeting lines would spoil the count.
        return Sync();
    }
    // The server answers a PING after everything it sent before; its PONG
    // shows as a status line once the window has handled all of that.
    ::testing::AssertionResult Sync() {
        // A fresh token for every call, so the PONG line of an earlier Sync, still in the tab,
        // cannot satisfy this one. Each Sync leaves one more line in the system tab, which tests
        // that compare line counts have to add.
        const std::string token = UniqueName("sync");
        frame_->Session().SendRaw(("PING :" + token).c_str());
        if (!PumpUntil([&] { return TabHasLine(Tabs(), SYSTEM_TAB, FormatRedLine(W(token))); })) {
            return ::testing::AssertionFailure() << "no PONG\n" << DumpTab(Tabs(), SYSTEM_TAB);
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult StartPeer(CScriptedClient& peer) {
        // For a further peer once the window is already online: it connects and registers in one
        // go, with nothing to overlap.
        if (!peer.Connect(server_->Port()) || !peer.Register(UniqueName("qp"))) {
            return ::testing::AssertionFailure() << "peer not welcomed\n" << peer.Transcript();
        }
        return ::testing::AssertionSuccess();
    }

    // A line for the peer, while the window goes on handling what it receives.
    std::optional<std::string> PeerWait(CScriptedClient& peer,
                                        std::initializer_list<std::string_view> fragments,
                                        int timeoutMs = WAIT_MS) {
        std::optional<std::string> line;
        PumpUntil(
            [&] {
                // The peer gets only 5 ms per try, and PumpUntil runs the window's events between
                // tries. One long wait here would stop the window from handling what it receives,
                // and a line that depends on the window's reaction would not come. If time runs
                // out, line is still empty and the caller gets nullopt.
                line = peer.WaitLineWith(fragments, 5);
                return line.has_value();
            },
            timeoutMs);
        return line;
    }

    // The peer joins first (and so is the channel's operator), then the window.
    ::testing::AssertionResult JoinAfter(CScriptedClient& peer, const std::string& channel) {
        peer.Send("JOIN " + channel);
        // 366 ends the list of names the server sends after a join, so from here on the channel
        // exists with the peer in it. Only then may the window join, or it could arrive first and
        // become the operator.
        if (!PeerWait(peer, {" 366 ", channel})) {
            return ::testing::AssertionFailure() << "peer did not join\n" << peer.Transcript();
        }
        return WindowJoins(channel, {&peer});
    }
    // The window joins; every peer given has seen it join.
    ::testing::AssertionResult WindowJoins(const std::string& channel,
                                           std::initializer_list<CScriptedClient*> peers) {
        frame_->Session().SendJoin(channel.c_str());
        const WideString tab = W(channel);
        // The green line is awaited, not just the sending of JOIN, because it appears when the
        // window has handled the server's confirmation. From then on the channel's tab exists and
        // can be counted or selected.
        if (!PumpUntil([&] {
                return TabHasLine(Tabs(), tab, FormatGreenLine(u"* Now talking in " + tab));
            })) {
            return ::testing::AssertionFailure() << "window did not join " << channel << "\n"
                                                 << DumpTab(Tabs(), SYSTEM_TAB);
        }
        for (CScriptedClient* peer : peers) {
            // The prefix is built from me_, so me_ has to hold the window's current nick. A test
            // that changes the nick must update me_ before it uses this helper again.
            if (!PeerWait(*peer, {":" + me_ + "!", " JOIN ", channel})) {
                return ::testing::AssertionFailure() << "peer did not see the window join\n"
                                                     << peer->Transcript();
            }
        }
        return ::testing::AssertionSuccess();
    }
    // A peer joins a channel the window is in, and the window has shown it.
    ::testing::AssertionResult PeerJoins(CScriptedClient& peer, const std::string& channel) {
        peer.Send("JOIN " + channel);
        // Waits for the window's line and not for the peer's own confirmation, because the tests
        // look at the window next. The text uses peer.Nick(), which must be current as well.
        const WideString line = FormatGreenLine(W("* " + peer.Nick() + " has joined " + channel));
        if (!PumpUntil([&] { return TabHasLine(Tabs(), W(channel), line); })) {
            return ::testing::AssertionFailure() << DumpTab(Tabs(), W(channel));
        }
        return ::testing::AssertionSuccess();
    }

    std::string LogBody(const std::string& name) {
        const std::string path = GlobalChatLog().LogFilePath(W(name));
        const std::string all = ReadFile(path);
        // The first line of a log is a header the tests do not compare. Everything after its CRLF
        // is returned, so "head\r\nabc\r\n" gives "abc\r\n". Text without a CRLF gives an empty
        // string.
        const size_t header = all.find("\r\n");
        return header == std::string::npos ? std::string() : all.substr(header + 2);
    }
    // The form of a logged message, with text as it was sent, colour and bold codes included.
    // Join, mode and kick lines carry no time stamp, so the tests spell those out themselves.
    std::string Logged(const std::string& nick, const std::string& text) const {
        return nick + " (" + stamp_ + "): " + text + "\r\n";
    }

    // Static, because GoogleTest builds a new fixture object for every test and an ordinary member
    // would start at 0 again each time.
    static inline int serial_ = 0;
    CScopedFixedClock clock_{MakeLocalTime(2024, 3, 5, 14, 5)};
    // The window's nick as the server knows it now, not just the one it started with. Helpers and
    // expected lines are built from it.
    std::string me_;
    std::string logs_;
    std::string stamp_;
};

TEST_P(WindowE2e, ChannelTalkInTheChannelTabAndItsLog) {
    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    const std::string channel = UniqueName("#qw");
    ASSERT_TRUE(JoinAfter(peer, channel));
    const std::string& p = peer.Nick();
    const WideString tab = W(channel);
    // The number of lines already in the tab is also the index of the first message to come, so
    // lines[before + 2] is the third message.
    const size_t before = TabLines(Tabs(), tab).size();

    peer.Send("PRIVMSG " + channel + " :hello there");
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // "\x01ACTION" would read the A and the C as part of the number. The same holds for \x03
    // before 4 and \x02 before the b of bold.
    peer.Send("PRIVMSG " + channel +
              " :\x01"
              "ACTION waves\x01");
    peer.Send("PRIVMSG " + channel + " :" + me_ + ": are you there?");
    peer.Send("PRIVMSG " + channel +
              " :\x03"
              "4red\x0f and \x02"
              "bold");
    ASSERT_TRUE(PumpUntil([&] { return TabLines(Tabs(), tab).size() >= before + 4; }))
        << DumpTab(Tabs(), tab);
    const std::vector<std::u16string> lines = TabLines(Tabs(), tab);
    const WideString nick = W(p);
    // Compares the whole tail and not single lines, so an extra line or a wrong order fails as
    // well.
    EXPECT_EQ(
        std::vector<std::u16string>(lines.begin() + static_cast<long>(before), lines.end()),
        (std::vector<std::u16string>{
            FormatMessageLine(nick, u"hello there", W(me_)),
            FormatActionLine(nick, u"* waves"),
            FormatMessageLine(nick, W(me_ + ": are you there?"), W(me_)),
            FormatMessageLine(nick, u"<font color=\"red\"> red</font> and <b>bold</b>", W(me_)),
        }));
    EXPECT_EQ(lines[before + 2].rfind(u"<bgfont color=\"#77ffff\">", 0), 0u);  // highlighted
    // The log keeps the raw codes where the tab shows font and bold tags, but the ACTION is stored
    // as "* waves", without its CTCP frame.
    EXPECT_EQ(LogBody(channel), "* Now talking in " + channel + "\r\n" + Logged(p, "hello there") +
                                    Logged(p, "* waves") + Logged(p, me_ + ": are you there?") +
                                    Logged(p,
                                           "\x03"
                                           "4red\x0f and \x02"
                                           "bold"));
}

TEST_P(WindowE2e, PrivateMessagesOpenAQueryUntilTenTabsThenLandInTheSystemTab) {
    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    const WideString nick = W(peer.Nick());
    peer.Send("PRIVMSG " + me_ + " :psst");
    const WideString message = FormatMessageLine(nick, u"psst", W(me_));
    ASSERT_TRUE(PumpUntil([&] { return TabHasLine(Tabs(), nick, message); }))
        << DumpTab(Tabs(), SYSTEM_TAB);
    // Behind the current tab, marked unread.
    EXPECT_EQ(Tabs().GetCurrentTabName(), SYSTEM_TAB);
    EXPECT_TRUE(Tabs().Tab(Tabs().FindTab(nick)).unread);
    EXPECT_EQ(
        TabLines(Tabs(), nick),
        (std::vector<std::u16string>{FormatGreenLine(u"* Now talking with " + nick), message}));
    EXPECT_EQ(LogBody(peer.Nick()),
              "* Now talking with " + peer.Nick() + "\r\n" + Logged(peer.Nick(), "psst"));

    // Fills the bar with tabs that belong to no real channel. The loop tests the count and not i,
    // so it ends at MAX_TABS however many tabs were open before; here the system tab and the first
    // query already are.
    for (int i = 0; Tabs().Count() < MAX_TABS; ++i) {
        Tabs().AddTab(u"#full" + WideFromAscii(std::to_string(i)));
    }
    CScriptedClient other;
    ASSERT_TRUE(StartPeer(other));
    other.Send("PRIVMSG " + me_ + " :no room?");
    const WideString inSystem =
        FormatRedLine(W("<" + other.Nick() + "> no room? (no free tab: close one to talk to " +
                        other.Nick() + ")"));
    ASSERT_TRUE(PumpUntil([&] { return TabHasLine(Tabs(), SYSTEM_TAB, inSystem); }))
        << DumpTab(Tabs(), SYSTEM_TAB);
    EXPECT_EQ(Tabs().FindTab(W(other.Nick())), -1);
    EXPECT_EQ(Tabs().Count(), MAX_TABS);
    // No query was opened, so the log has the message but no "Now talking with" line in front of
    // it.
    EXPECT_EQ(LogBody(other.Nick()), Logged(other.Nick(), "no room?"));
}

TEST_P(WindowE2e, CtcpVersionIsAnsweredOnceAndTheOtherSideIsShown) {
    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    // A stable baseline, because ConnectBoth ends with a Sync and no greeting line is still on its
    // way.
    const size_t systemLines = TabLines(Tabs(), SYSTEM_TAB).size();
    peer.Send("PRIVMSG " + me_ + " :\x01VERSION\x01");
    const auto reply = PeerWait(peer, {" NOTICE " + peer.Nick() + " :\x01VERSION "});
    ASSERT_TRUE(reply) << peer.Transcript();
    EXPECT_NE(reply->find(":" + me_ + "!"), std::string::npos) << *reply;
    EXPECT_NE(reply->find(":\x01VERSION Quill 2.2, running on Linux "), std::string::npos)
        << *reply;
    EXPECT_EQ(reply->find("Windows"), std::string::npos) << *reply;
    // A CTCP message is framed by \x01 on both sides, so the closing one has to be the last
    // character of the line.
    EXPECT_EQ(reply->back(), '\x01');
    // One reply only, and nothing shown for the request.
    EXPECT_FALSE(PeerWait(peer, {" NOTICE " + peer.Nick() + " :"}, 1000));
    EXPECT_EQ(TabLines(Tabs(), SYSTEM_TAB).size(), systemLines) << DumpTab(Tabs(), SYSTEM_TAB);
    // Only the system tab is left: the request did not open a query tab for the peer either.
    EXPECT_EQ(Tabs().Count(), 1);

    // The window asks; the peer's answer shows as 40071.
    frame_->Session().SendPrivmsg(peer.Nick().c_str(), "\x01VERSION\x01");
    ASSERT_TRUE(PeerWait(peer, {" PRIVMSG " + peer.Nick() + " :\x01VERSION\x01"}))
        << peer.Transcript();
    // CTCP requests travel as PRIVMSG and answers as NOTICE, so that an answer is not itself taken
    // for a request.
    peer.Send("NOTICE " + me_ + " :\x01VERSION ScriptedClient 2.0\x01");
    const WideString shown =
        FormatGreenLine(W("* " + peer.Nick() + " is using: ScriptedClient 2.0"));
    EXPECT_TRUE(PumpUntil([&] { return TabHasLine(Tabs(), SYSTEM_TAB, shown); }))
        << DumpTab(Tabs(), SYSTEM_TAB);
}

TEST_P(WindowE2e, ModesAndTopicsOfTheChannel) {
    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    const std::string channel = UniqueName("#qm");
    ASSERT_TRUE(JoinAfter(peer, channel));
    const WideString tab = W(channel);
    const std::string& p = peer.Nick();

    // A mode without arguments shows nothing: the line after +v is +o.
    peer.Send("MODE " + channel + " +m");
    peer.Send("MODE " + channel + " +v " + me_);
    peer.Send("MODE " + channel + " +o " + me_);
    // The server passes on the peer's lines in order, so once +o is shown, +m and +v have been
    // handled too and their absence or presence can be checked at once.
    const WideString opped = FormatRedLine(W(p + " sets mode: +o " + me_));
    ASSERT_TRUE(PumpUntil([&] { return TabHasLine(Tabs(), tab, opped); })) << DumpTab(Tabs(), tab);
    std::vector<std::u16string> lines = TabLines(Tabs(), tab);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], FormatRedLine(W(p + " sets mode: +v " + me_)))
        << DumpTab(Tabs(), tab);
    // Counted from the end, the last three lines must be the join, +v and +o. If +m had drawn a
    // line, it would sit between the join and +v and this check would fail.
    EXPECT_EQ(lines[lines.size() - 3], FormatGreenLine(u"* Now talking in " + tab))
        << DumpTab(Tabs(), tab);

    peer.Send("TOPIC " + channel +
              " :the \x02"
              "new\x0f topic");
    // The tab shows the topic without its codes, while the log checked below keeps \x02 and \x0f.
    const WideString topic = FormatTopicLine(W(p + " sets topic: the new topic"));
    ASSERT_TRUE(PumpUntil([&] { return TabHasLine(Tabs(), tab, topic); })) << DumpTab(Tabs(), tab);

    frame_->Session().RequestTopic(channel.c_str());
    const WideString current = FormatTopicLine(u"* Current topic is the new topic");
    ASSERT_TRUE(PumpUntil([&] { return TabHasLine(Tabs(), tab, current); }))
        << DumpTab(Tabs(), tab);

    const std::string log = LogBody(channel);
    // Searched as one string, so the two mode lines have to be neighbours in the log as they are
    // in the tab. They have no time stamp, the topic lines do.
    EXPECT_NE(log.find(p + " sets mode: +v " + me_ + "\r\n" + p + " sets mode: +o " + me_ + "\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(" + stamp_ + "): " + p +
                       " sets topic: the \x02"
                       "new\x0f topic\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(" + stamp_ +
                       "): * Current topic is the \x02"
                       "new\x0f topic\r\n"),
              std::string::npos)
        << log;
}

TEST_P(WindowE2e, NickChangesQuitsAndAKickInTheirChannels) {
    CScriptedClient op;
    ASSERT_TRUE(ConnectBoth(op));
    CScriptedClient friendly;
    ASSERT_TRUE(StartPeer(friendly));
    const std::string shared = UniqueName("#qa");  // op, the window, friendly
    const std::string second = UniqueName("#qb");  // the window, friendly
    const std::string alone = UniqueName("#qc");   // the window only
    // The op has to be the first in this channel, since the server makes the first one to join its
    // operator and the KICK at the end needs that right.
    ASSERT_TRUE(JoinAfter(op, shared));
    ASSERT_TRUE(PeerJoins(friendly, shared));
    ASSERT_TRUE(WindowJoins(second, {}));
    ASSERT_TRUE(PeerJoins(friendly, second));
    ASSERT_TRUE(WindowJoins(alone, {}));
    // Baseline for a channel friendly never enters. By the check after the quit it must have grown
    // by exactly one line, the window's own nick change.
    const size_t aloneLines = TabLines(Tabs(), W(alone)).size();

    // Someone else's nick change: in the channels where the new nick is tracked.
    const std::string oldFriend = friendly.Nick();
    const std::string newFriend = UniqueName("qr");
    friendly.Send("NICK " + newFriend);
    // Sending NICK does not by itself change the name that Nick() returns, so the test client is
    // told separately.
    friendly.SetNick(newFriend);
    const WideString renamed =
        FormatGreenLine(W("* " + oldFriend + " changed name to " + newFriend));
    ASSERT_TRUE(PumpUntil([&] { return TabHasLine(Tabs(), W(second), renamed); }))
        << DumpTab(Tabs(), W(second));
    EXPECT_TRUE(TabHasLine(Tabs(), W(shared), renamed)) << DumpTab(Tabs(), W(shared));

    // The user's own: shown, stored and saved.
    const std::string newMe = UniqueName("qv");
    frame_->Session().SendNick(newMe.c_str());
    const WideString own = FormatGreenLine(W("* " + me_ + " changed name to " + newMe));
    ASSERT_TRUE(PumpUntil([&] { return TabHasLine(Tabs(), W(alone), own); }))
        << DumpTab(Tabs(), W(alone));
    EXPECT_EQ(prefs_.GetNick(), W(newMe));
    // Reads the user's store file into fresh objects, so the check proves that the new nick was
    // written to disk and not only kept in prefs_.
    CStore stored(CStore::User().FilePath());
    CPreferences reloaded;
    reloaded.Load(stored);
    EXPECT_EQ(reloaded.GetNick(), W(newMe));
    // From here on the kick and its expected lines must use the new nick.
    me_ = newMe;

    // A quit: in every channel the quitting nick was in (ngircd puts the
    // reason in quotes).
    friendly.Send("QUIT :off to bed");
    const WideString plain = FormatGreenLine(W("* " + newFriend + " has quit IRC (off to bed)"));
    const WideString quoted =
        FormatGreenLine(W("* " + newFriend + " has quit IRC (\"off to bed\")"));
    // Accepts the reason with or without quotes, so the same test holds for both servers.
    const auto quitShown = [&](const std::string& channel) {
        return TabHasLine(Tabs(), W(channel), plain) || TabHasLine(Tabs(), W(channel), quoted);
    };
    ASSERT_TRUE(PumpUntil([&] { return quitShown(shared) && quitShown(second); }))
        << DumpTab(Tabs(), W(shared)) << DumpTab(Tabs(), W(second));
    EXPECT_EQ(TabLines(Tabs(), W(alone)).size(), aloneLines + 1) << DumpTab(Tabs(), W(alone));

    // The kick: the tab stays, flagged; closing it sends no PART, so it goes at
    // once instead of waiting for the server's confirmation.
    op.Send("KICK " + shared + " " + me_ + " :out you go");
    const WideString kicked =
        FormatRedLine(W("* " + op.Nick() + " has kicked " + me_ + " (out you go)"));
    ASSERT_TRUE(PumpUntil([&] { return TabHasLine(Tabs(), W(shared), kicked); }))
        << DumpTab(Tabs(), W(shared));
    EXPECT_TRUE(Tabs().IsTabKicked(W(shared)));
    EXPECT_NE(LogBody(shared).find("* " + op.Nick() + " has kicked " + me_ + " (out you go)\r\n"),
              std::string::npos);
    // The close command works on the current tab, so the kicked one has to be selected first.
    ASSERT_TRUE(Tabs().SelectTabByName(W(shared)));
    frame_->OnCommand(40025);  // Close tab
    // Checked without pumping events: the tab must be gone when OnCommand returns.
    EXPECT_EQ(Tabs().FindTab(W(shared)), -1);
    // A PART would have drawn the server's "not on that channel" reply.
    ASSERT_TRUE(Sync());
    for (const std::u16string& line : TabLines(Tabs(), SYSTEM_TAB)) {
        EXPECT_EQ(line.find(u"not on that channel"), std::u16string::npos) << WideToUtf8(line);
    }
}

TEST_P(WindowE2e, AMentionOfTheOwnNickOrAHighlightWordShowsTheBalloon) {
    ASSERT_TRUE(g_bus->bus != nullptr && g_bus->bus->Started()) << "dbus-daemon did not start";
    test::CNotificationServer notifications(g_bus->bus->Connect(QStringLiteral("notify-server")));
    ASSERT_TRUE(notifications.Registered());
    // Copied, changed and set back as a whole, so the log folder and server values from SetUp stay
    // as they are.
    PreferenceValues values = prefs_.GetValues();
    values.HighlightWords = u"release, deploy";
    prefs_.SetValues(values);  // the balloon for mentions as it is by default

    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    const std::string channel = "#" + UniqueName("qm");
    // Here the window joins first and the peer second. The peer's 366 is awaited before it talks,
    // because only then is it in the channel.
    frame_->Session().SendJoin(channel.c_str());
    ASSERT_TRUE(PumpUntil([&] { return Tabs().FindTab(W(channel)) >= 0; }));
    peer.Send("JOIN " + channel);
    ASSERT_TRUE(PeerWait(peer, {" 366 "}));
    ASSERT_FALSE(frame_->WindowActive());
    const std::string who = peer.Nick() + " in " + channel;
    // The balloon text is a constant, so it cannot hold a nick that is made at run time. The
    // second step therefore has nullptr although a balloon is due; the loop recognizes it by its
    // address and builds the expected text from me_.
    struct Step {
        std::string text;
        const char16_t* balloon;  // nullptr: none
    };
    // The third text contains "deploy" only inside "redeployed" and must stay silent, so highlight
    // words match whole words. The second has bold codes that must not reach the balloon.
    const Step steps[] = {
        {"hello all", nullptr},
        {me_ + ": look \x02here\x02", nullptr},
        {"the debugger is redeployed", nullptr},
        {"the release is out", u"the release is out"},
    };
    // Counts the balloons expected so far, because notifies keeps growing. After the four steps it
    // is 0, 1, 1 and 2.
    size_t shown = 0;
    for (const Step& step : steps) {
        peer.Send("PRIVMSG " + channel + " :" + step.text);
        ASSERT_TRUE(Sync());
        if (&step == &steps[1] || step.balloon != nullptr) {
            ++shown;
            ASSERT_TRUE(PumpUntil([&] { return notifications.notifies.size() == shown; }))
                << step.text;
            EXPECT_EQ(notifications.notifies.back().body,
                      BalloonBody(W(who), step.balloon != nullptr ? WideString(step.balloon)
                                                                  : W(me_ + ": look here")));
            EXPECT_EQ(notifications.notifies.back().summary,
                      QString::fromUtf16(MENTION_BALLOON_TITLE));
        } else {
            EXPECT_EQ(notifications.notifies.size(), shown) << step.text;
        }
    }
}

TEST_P(WindowE2e, PrivateMessageBalloonWhileTheWindowIsInactive) {
    ASSERT_TRUE(g_bus->bus != nullptr && g_bus->bus->Started()) << "dbus-daemon did not start";
    test::CNotificationServer notifications(g_bus->bus->Connect(QStringLiteral("notify-server")));
    ASSERT_TRUE(notifications.Registered());
    PreferenceValues values = prefs_.GetValues();
    values.PvtBalloon = 1;
    prefs_.SetValues(values);

    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    ASSERT_FALSE(frame_->WindowActive());
    peer.Send("PRIVMSG " + me_ + " :are you <b>there</b>?");
    ASSERT_TRUE(PumpUntil([&] { return notifications.notifies.size() == 1; }));
    // A copy and not a reference, because the second message adds to notifies and first.id is
    // still needed after that.
    const auto first = notifications.notifies[0];
    EXPECT_EQ(first.summary, QString::fromUtf16(BALLOON_TITLE));
    EXPECT_EQ(first.body, BalloonBody(W(peer.Nick()), u"are you <b>there</b>?"));
    // The list holds pairs of action key and label: "default" is the click on the bubble itself,
    // "200" the Open button and "201" the Hide button. The keys are what InvokeAction sends back
    // below.
    EXPECT_EQ(first.actions, (QStringList{"default", "Open", "200", "Open", "201", "Hide"}));
    EXPECT_EQ(first.expireTimeout, BALLOON_DISPLAY_MS);
    EXPECT_EQ(first.replacesId, 0u);

    peer.Send("PRIVMSG " + me_ + " :hello?");
    ASSERT_TRUE(PumpUntil([&] { return notifications.notifies.size() == 2; }));
    // A replacesId of 0 asks for a new bubble; the id of an earlier one replaces it. So the second
    // message updates the first balloon instead of stacking another on top.
    EXPECT_EQ(notifications.notifies[1].replacesId, first.id);
    EXPECT_EQ(notifications.notifies[1].body, BalloonBody(W(peer.Nick()), u"hello?"));
    // Both went to the query tab, the balloon is an addition.
    EXPECT_EQ(TabLines(Tabs(), W(peer.Nick())).size(), 3u);

    // A click on the bubble itself opens the window, as its Open button does.
    notifications.InvokeAction(notifications.notifies[1].id, QStringLiteral("default"));
    EXPECT_TRUE(PumpUntil([&] { return frame_->isVisible() && frame_->WindowActive(); }));
    notifications.InvokeAction(notifications.notifies[1].id, QStringLiteral("201"));
    EXPECT_TRUE(PumpUntil([&] { return !notifications.closes.empty(); }));
    // Exactly one close, for the balloon still on show, and none of the clicks raised a further
    // notification.
    EXPECT_EQ(notifications.closes, std::vector<uint>{notifications.notifies[1].id});
    EXPECT_EQ(notifications.notifies.size(), 2u);
}

TEST_P(WindowE2e, MacrosAndAColourCodeTypedWithoutControlCharacters) {
    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    const std::string channel = UniqueName("#qw");
    ASSERT_TRUE(JoinAfter(peer, channel));
    // The input line talks to the current tab, so without this the text would not go to the
    // channel.
    ASSERT_TRUE(Tabs().SelectTabByName(W(channel)));
    QLineEdit* line = frame_->InputLine();

    // Two macros from the input line; one pasted from the list and sent.
    line->setText("good morning all");
    frame_->OnCommand(40093);
    line->setText("brb");
    frame_->OnCommand(40093);
    line->clear();
    // The handler has to be set before the command below: OnCommand shows the dialog modally, and
    // the test can only act in it from this callback.
    test::WhenModalShown<CMacrosDlg>([&](CMacrosDlg& dialog) {
        const auto found = dialog.List()->findItems("good morning all", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        dialog.List()->setCurrentItem(found.front());
        dialog.OnCommand(ID_MACRO_PASTE);
    });
    frame_->OnCommand(40067);  // Select Macros...
    // Pasting only fills the input line; nothing is sent until Return is pressed.
    EXPECT_EQ(line->text(), "good morning all");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_TRUE(PeerWait(peer, {" PRIVMSG " + channel + " :good morning all"}))
        << peer.Transcript();

    // Commands > Paste Font Codes > Colors...: red, then OK, then the word.
    test::WhenModalShown<CSelectColor>([&](CSelectColor& picker) {
        // Swatch 4 is inserted as \x03 followed by "04". With two digits the code is complete, so
        // a digit typed after it would stay part of the text.
        QTest::mouseClick(picker.Swatch(4), Qt::LeftButton);
        picker.accept();
    });
    frame_->MenuBar()->FindItem(40137)->trigger();
    QTest::keyClicks(line, "red");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_TRUE(PeerWait(peer, {" PRIVMSG " + channel +
                                " :\x03"
                                "04red"}))
        << peer.Transcript();
    // The window draws its own message itself, since an IRC server does not send a PRIVMSG back to
    // the one who wrote it.
    EXPECT_TRUE(TabHasLine(Tabs(), W(channel),
                           FormatMessageLine(W(me_), u"<font color=\"red\"> red</font>", W(me_))))
        << DumpTab(Tabs(), W(channel));

    // A new start of the window finds both macros.
    frame_->OnCommand(40021);
    // The new frame is built before the old one is destroyed by the assignment. The pointer line
    // belongs to the old frame and must not be used after this.
    frame_ = std::make_unique<CMainFrame>(prefs_);
    ASSERT_TRUE(frame_->OnCreate());
    const std::vector<WideString>& macros = frame_->Macros().Macros();
    EXPECT_NE(std::find(macros.begin(), macros.end(), u"good morning all"), macros.end());
    EXPECT_NE(std::find(macros.begin(), macros.end(), u"brb"), macros.end());
}

// ---- ignore, the topic bar, find, away and the channel list ----

// The server has handled every line the peer sent before: its PONG came back.
::testing::AssertionResult PeerSynced(CScriptedClient& peer, const std::string& token) {
    // Waits in one piece and does not run the window's events. What the server sent to the window
    // in the meantime is still to be handled, so tests follow this with Sync before they look at a
    // tab. The order matters: once the peer's PONG is back, its messages are ahead of the window's
    // own PONG.
    peer.Send("PING :" + token);
    if (!peer.WaitLineWith({"PONG", token}, 10000)) {
        return ::testing::AssertionFailure() << "no PONG for the peer\n" << peer.Transcript();
    }
    return ::testing::AssertionSuccess();
}

TEST_P(WindowE2e, AnIgnoredSenderIsNotShownLoggedOrAnswered) {
    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    const std::string channel = UniqueName("#qi");
    ASSERT_TRUE(JoinAfter(peer, channel));
    const std::string& p = peer.Nick();
    frame_->ExecuteInput(W("/ignore " + p + "!*@*"));
    ASSERT_TRUE(Sync());
    // Taken after Sync, so its PONG line is already part of the baseline and only the later Sync
    // adds one.
    const size_t channelLines = TabLines(Tabs(), W(channel)).size();
    const size_t systemLines = TabLines(Tabs(), SYSTEM_TAB).size();
    peer.Send("PRIVMSG " + channel + " :spam spam");
    peer.Send("PRIVMSG " + me_ + " :private spam");
    peer.Send("PRIVMSG " + me_ + " :\x01VERSION\x01");
    peer.Send("NOTICE " + me_ + " :notice spam");
    ASSERT_TRUE(PeerSynced(peer, UniqueName("ps")));
    ASSERT_TRUE(Sync());
    EXPECT_EQ(TabLines(Tabs(), W(channel)).size(), channelLines) << DumpTab(Tabs(), W(channel));
    EXPECT_EQ(TabLines(Tabs(), SYSTEM_TAB).size(), systemLines + 1)  // the PONG only
        << DumpTab(Tabs(), SYSTEM_TAB);
    EXPECT_EQ(Tabs().FindTab(W(p)), -1);
    EXPECT_EQ(LogBody(channel).find("spam"), std::string::npos);
    // Whatever the window sent went out before the reply to its PING did.
    ASSERT_TRUE(PeerSynced(peer, UniqueName("pt")));
    EXPECT_EQ(peer.Transcript().find("VERSION Quill"), std::string::npos) << peer.Transcript();

    frame_->ExecuteInput(W("/unignore " + p + "!*@*"));
    peer.Send("PRIVMSG " + channel + " :heard again");
    EXPECT_TRUE(PumpUntil([&] {
        return TabHasLine(Tabs(), W(channel), FormatMessageLine(W(p), u"heard again", W(me_)));
    })) << DumpTab(Tabs(), W(channel));
}

TEST_P(WindowE2e, TheTopicBarFollowsTheChannelsTopic) {
    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    const std::string channel = UniqueName("#qt");
    peer.Send("JOIN " + channel);
    ASSERT_TRUE(PeerWait(peer, {" 366 ", channel}));
    // Set before the window joins, so the window learns this topic from the join itself and not
    // from a TOPIC message. The second topic below covers the other way.
    peer.Send("TOPIC " + channel + " :First \x02topic\x02");
    ASSERT_TRUE(PeerWait(peer, {" TOPIC ", channel}));
    ASSERT_TRUE(WindowJoins(channel, {&peer}));
    CTopicBar* bar = frame_->TopicBar();
    // 332 on the join.
    EXPECT_TRUE(PumpUntil([&] {
        return !bar->isHidden() && bar->Topic() == u"First \x02topic\x02";
    })) << WideToUtf8(bar->Topic());
    peer.Send("TOPIC " + channel + " :Second topic");
    EXPECT_TRUE(PumpUntil([&] { return bar->Topic() == u"Second topic"; }))
        << WideToUtf8(bar->Topic());
    // Index 0 is the system tab, which has no topic to show.
    Tabs().SelectTab(0);
    EXPECT_TRUE(bar->isHidden());
}

TEST_P(WindowE2e, FindShowsALineTheServerSentAmongMany) {
    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    const std::string channel = UniqueName("#qf");
    ASSERT_TRUE(JoinAfter(peer, channel));
    // The one matching line is followed by 39 others, so it should have scrolled out of sight and
    // the find bar has to bring it back.
    for (int i = 0; i < 60; ++i) {
        peer.Send("PRIVMSG " + channel + " :" +
                  (i == 20 ? "where is the Needle" : "hay " + std::to_string(i)));
    }
    ASSERT_TRUE(PeerSynced(peer, UniqueName("ps")));
    ASSERT_TRUE(Sync());
    Tabs().SelectTabByName(W(channel));
    CChatView* view = Tabs().CurrentView();
    QTest::keyClick(frame_->InputLine(), Qt::Key_F, Qt::ControlModifier);
    CFindBar* find = frame_->FindBar();
    ASSERT_TRUE(find->IsOpen());
    // Typed in lower case while the line says "Needle", so the search must ignore case.
    QTest::keyClicks(find->Text(), "needle");
    ASSERT_EQ(find->MatchCount(), 1u);
    const QRect line = view->LineRect(find->CurrentLine());
    EXPECT_TRUE(view->ClientRect().contains(line));
    int64_t index = find->CurrentLine() - view->Lines().FirstLineNumber();
    EXPECT_NE(view->Lines().At(static_cast<size_t>(index)).text.find(u"where is the Needle"),
              std::u16string::npos);
    QTest::keyClick(find->Text(), Qt::Key_Escape);
    EXPECT_FALSE(find->IsOpen());
}

TEST_P(WindowE2e, AwayStatesFromTheServer) {
    CScriptedClient peer;
    ASSERT_TRUE(ConnectBoth(peer));
    frame_->ExecuteInput(u"/away out for lunch");
    EXPECT_TRUE(PumpUntil([&] { return frame_->OwnAway(); })) << DumpTab(Tabs(), SYSTEM_TAB);
    EXPECT_EQ(frame_->windowTitle(), "Quill (away)");
    frame_->ExecuteInput(u"/away");
    EXPECT_TRUE(PumpUntil([&] { return !frame_->OwnAway(); })) << DumpTab(Tabs(), SYSTEM_TAB);
    EXPECT_EQ(frame_->windowTitle(), "Quill");

    peer.Send("AWAY :in a meeting");
    // The peer has to be away before the window writes to it, or the server would not report it.
    ASSERT_TRUE(PeerSynced(peer, UniqueName("pa")));
    const WideString nick = W(peer.Nick());
    frame_->ExecuteInput(u"/query " + nick);
    frame_->ExecuteInput(u"are you there?");
    frame_->ExecuteInput(u"hello?");
    ASSERT_TRUE(Sync());
    const std::vector<std::u16string> lines = TabLines(Tabs(), nick);
    // The server may report the away state for each of the two messages, but the query must show
    // it once.
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), FormatGreenLine(nick + u" is away: in a meeting")),
        1)
        << DumpTab(Tabs(), nick);
    EXPECT_TRUE(frame_->IsNickAway(nick));
}

TEST_P(WindowE2e, AChannelListOfFiveThousandEntriesFillsTheDialogAsItArrives) {
    // Each peer joins as many channels as the server lets one user.
    const int perPeer = GetParam() == ServerKind::Ngircd ? 50 : 100;
    constexpr int kChannels = 5000;
    std::vector<std::unique_ptr<CScriptedClient>> peers;
    const std::string prefix = UniqueName("#ql");
    for (int first = 0; first < kChannels; first += perPeer) {
        auto peer = std::make_unique<CScriptedClient>();
        ASSERT_TRUE(peer->Connect(server_->Port()));
        // All registrations are started before any is awaited, so they overlap. Waiting for each
        // in turn would add up the servers' delays.
        peer->SendRegistration(UniqueName("ql"));
        peers.push_back(std::move(peer));
    }
    frame_->OnCommand(40020);  // Connect
    ASSERT_TRUE(PumpUntil([&] { return frame_->State().welcomeReceived.load(); }));
    for (size_t i = 0; i < peers.size(); ++i) {
        ASSERT_TRUE(peers[i]->WaitWelcome(20000)) << peers[i]->Transcript();
        std::string names;
        for (int k = 0; k < perPeer; ++k) {
            // Numbers run on across the peers: with 50 each, peer 3 at k = 7 joins number 157. The
            // last one is 4999 on both servers.
            const int n = static_cast<int>(i) * perPeer + k;
            names += (names.empty() ? "" : ",") + prefix + "-" + std::to_string(n);
            // An IRC line may hold 512 bytes with its CRLF, so the names are sent in pieces of
            // little more than 400 characters. The second condition sends what is left after the
            // last name.
            if (names.size() > 400 || k == perPeer - 1) {
                peers[i]->Send("JOIN " + names);
                names.clear();
            }
        }
    }
    // Every channel has to exist before the list is requested, otherwise it would come back short.
    for (size_t i = 0; i < peers.size(); ++i) {
        ASSERT_TRUE(PeerSynced(*peers[i], UniqueName("pj")));
    }
    CChannelListModel& entries = frame_->ChannelListEntries();
    // The rows reach the table while the list is still arriving.
    bool seenWhileArriving = false;
    QObject::connect(&entries, &QAbstractItemModel::rowsInserted, &entries,
                     [&] { seenWhileArriving = seenWhileArriving || entries.Receiving(); });
    bool filtered = false;
    test::WhenModalShown<CChannelListDlg>([&](CChannelListDlg& dialog) {
        // Receiving() is also false before the first entry arrives, so Kept() has to be above 0
        // too, or the wait could end before the list has begun.
        PumpUntil([&] { return !entries.Receiving() && entries.Kept() > 0; }, 60000);
        QTest::keyClicks(dialog.Filter(), QString::fromStdString(prefix + "-4999"));
        filtered = entries.rowCount() == 1 && entries.ChannelAt(0) == W(prefix + "-4999");
        dialog.JoinRow(0);
    });
    frame_->OnCommand(ID_CHANNEL_LIST);
    EXPECT_TRUE(seenWhileArriving);
    size_t ours = 0;
    // The dialog left a filter that matches a single row. The prefix alone selects all channels of
    // this test and leaves out others the server may have.
    entries.SetFilter(QString::fromStdString(prefix));
    ours = static_cast<size_t>(entries.rowCount());
    EXPECT_EQ(ours, static_cast<size_t>(kChannels));
    EXPECT_EQ(entries.Cut(), 0u);
    EXPECT_TRUE(filtered);
    EXPECT_TRUE(PumpUntil([&] { return Tabs().FindTab(W(prefix + "-4999")) >= 0; }))
        << DumpTab(Tabs(), SYSTEM_TAB);
}

// Runs every TEST_P above once for each server kind, with the kind's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Servers, WindowE2e, ::testing::ValuesIn(ALL_SERVER_KINDS),
                         ServerParamName);

}  // namespace
}  // namespace quill::e2e
