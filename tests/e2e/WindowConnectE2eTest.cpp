// The real window, offscreen, connecting through its own network worker to
// ngircd and inspircd on 127.0.0.1: the connection commands, the stored
// after-connect commands, typed lines, losses with reconnection, and Quit.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "e2e/support/EngineClient.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/ScriptedClient.h"
#include "e2e/support/TlsServer.h"
#include "e2e/support/WindowOnServer.h"
#include "irc/NetworkWorker.h"
#include "platform/Net.h"
#include "platform/qt/MessageBeep.h"
#include "platform/qt/SoftKeyBar.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "support/WindowSupport.h"
#include "ui/ChannelListModel.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/dialogs/ChannelListDlg.h"

namespace quill::e2e {
namespace {

using test::DumpTab;
using test::PumpUntil;
using test::TabHasLine;
using test::TabLines;
using test::W;

class WindowConnectE2e : public CWindowOnServerTest {
protected:
    void SetUp() override {
        CWindowOnServerTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        me_ = UniqueName("wc");
        peerNick_ = UniqueName("pc");
        channel_ = "#" + UniqueName("qc");
        channel2_ = "#" + UniqueName("qd");
        frame_->show();
        frame_->SetReconnectDelayForTesting(300);
        frame_->SetQuitHandler([this] { quitHandled_ = true; });
        // The stored commands: two joins and a raw line, one after the other.
        prefs_.SetValues(ValuesOnServer(
            me_, "/join " + channel_ + "\r\n/j " + channel2_ + "\r\n/USERHOST " + peerNick_));
        SetMessageBeepObserver([this] { ++beeps_; });
        ASSERT_TRUE(peer_.Connect(server_->Port()));
        ASSERT_TRUE(peer_.Register(peerNick_));
        ASSERT_TRUE(peer_.Send("JOIN " + channel_));
        ASSERT_TRUE(peer_.WaitLineWith({" 366 "}));
        // Anyone may set the topic (some servers make new channels +t).
        ASSERT_TRUE(peer_.Send("MODE " + channel_ + " -t"));
    }
    void TearDown() override {
        SetMessageBeepObserver({});
        CWindowOnServerTest::TearDown();
    }
    bool SystemShows(const WideString& markup, int timeoutMs = 10000) {
        return PumpUntil([&] { return TabHasLine(Tabs(), SYSTEM_TAB, markup); }, timeoutMs);
    }
    void ConnectAndJoin() {
        frame_->OnCommand(40020);
        ASSERT_TRUE(SystemShows(FormatRedLine(u"* Connecting to 127.0.0.1 ...")))
            << DumpTab(Tabs(), SYSTEM_TAB);
        ASSERT_TRUE(SystemShows(FormatRedLine(u"* Connected to 127.0.0.1.")));
        // Each confirmed join makes its tab current: the second ends current.
        ASSERT_TRUE(PumpUntil([&] { return Tabs().GetCurrentTabName() == W(channel2_); }))
            << DumpTab(Tabs(), SYSTEM_TAB);
        Tabs().SelectTabByName(W(channel_));
    }
    void Type(const std::string& text) {
        frame_->InputLine()->clear();
        QTest::keyClicks(frame_->InputLine(), QString::fromStdString(text));
        QTest::keyClick(frame_->InputLine(), Qt::Key_Return);
    }
    // The peer's next line holding all the pieces, while the window keeps running.
    bool PeerSees(std::initializer_list<std::string_view> pieces) {
        std::vector<std::string> copy(pieces.begin(), pieces.end());
        std::optional<std::string> line;
        PumpUntil([&] {
            line = peer_.WaitLine(
                [&](const std::string& l) {
                    for (const auto& p : copy) {
                        if (l.find(p) == std::string::npos) {
                            return false;
                        }
                    }
                    return true;
                },
                20);
            return line.has_value();
        });
        return line.has_value();
    }
    std::string Prefix() const { return ":" + me_ + "!"; }

    std::string me_, peerNick_, channel_, channel2_;
    CScriptedClient peer_;
    int beeps_ = 0;
    bool quitHandled_ = false;
};

TEST_P(WindowConnectE2e, ConnectRunsTheStoredCommandsInOrder) {
    ConnectAndJoin();
    EXPECT_TRUE(PumpUntil([&] {
        return TabHasLine(Tabs(), SYSTEM_TAB, FormatRedLine(u"--------"));
    })) << DumpTab(Tabs(), SYSTEM_TAB);
    EXPECT_TRUE(PeerSees({Prefix(), " JOIN ", channel_}));
    EXPECT_EQ(Tabs().FindTab(W(channel_)), 1);
    EXPECT_EQ(Tabs().FindTab(W(channel2_)), 2);
    EXPECT_TRUE(
        TabHasLine(Tabs(), W(channel_), FormatGreenLine(W("* Now talking in " + channel_))));
    // The raw line's answer arrives as a status line.
    EXPECT_TRUE(PumpUntil([&] {
        for (const auto& l : TabLines(Tabs(), SYSTEM_TAB)) {
            if (l.find(W(peerNick_ + "=")) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    })) << DumpTab(Tabs(), SYSTEM_TAB);
}

TEST_P(WindowConnectE2e, TypedLinesDoWhatTheyAskOnTheWireAndOnScreen) {
    ConnectAndJoin();
    Type("hello peer");
    EXPECT_TRUE(PeerSees({Prefix(), "PRIVMSG " + channel_ + " :hello peer"}));
    EXPECT_TRUE(frame_->InputLine()->text().isEmpty());
    Type("/me waves");
    EXPECT_TRUE(PeerSees({"PRIVMSG " + channel_ +
                          " :\x01"
                          "ACTION waves\x01"}))
        << peer_.Transcript();
    Type("/notice " + peerNick_ + " psst");
    EXPECT_TRUE(PeerSees({"NOTICE " + peerNick_ + " :psst"}));
    Type("/msg " + peerNick_ + " private hi");
    EXPECT_TRUE(PeerSees({"PRIVMSG " + peerNick_ + " :private hi"}));
    Type("/topic A topic of ours");
    EXPECT_TRUE(PeerSees({"TOPIC " + channel_, "A topic of ours"}));
    Type("/whois " + peerNick_);
    EXPECT_TRUE(PumpUntil([&] {
        for (const auto& l : TabLines(Tabs(), SYSTEM_TAB)) {
            if (l.find(W("- " + peerNick_ + " is ")) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    })) << DumpTab(Tabs(), SYSTEM_TAB);
    // The list opens to show the entries; it is closed once they are all in.
    bool listed = false;
    test::WhenModalShown<CChannelListDlg>([&](CChannelListDlg& dialog) {
        listed = PumpUntil([&] { return !frame_->ChannelListEntries().Receiving(); });
        dialog.OnCommand(IDOK);
    });
    Type("/list");
    EXPECT_TRUE(SystemShows(FormatGreenLine(u"* Listing channels :")));
    EXPECT_TRUE(SystemShows(FormatGreenLine(u"- End of channel list")));
    EXPECT_TRUE(PumpUntil([&] { return listed; }));
    EXPECT_GE(frame_->ChannelListEntries().Kept(), 1u);

    // Wrong commands beep and keep the text.
    Tabs().SelectTabByName(W(channel_));
    const int beepsBefore = beeps_;
    Type("/join ");
    EXPECT_EQ(beeps_, beepsBefore + 1);
    EXPECT_EQ(frame_->InputLine()->text(), "/join ");
    Type("/msg " + peerNick_);
    EXPECT_EQ(beeps_, beepsBefore + 2);
    EXPECT_EQ(frame_->InputLine()->text().toStdString(), "/msg " + peerNick_);

    Type("/query " + peerNick_);
    EXPECT_EQ(Tabs().GetCurrentTabName(), W(peerNick_));
    EXPECT_TRUE(
        TabHasLine(Tabs(), W(peerNick_), FormatGreenLine(W("* Now talking with " + peerNick_))));
    const std::string newNick = me_ + "x";
    Type("/nick " + newNick);
    EXPECT_TRUE(PeerSees({Prefix(), "NICK", newNick}));
    EXPECT_TRUE(PumpUntil([&] { return prefs_.GetNick() == W(newNick); }));
    Tabs().SelectTabByName(W(channel_));
    Type("/part " + channel_);
    EXPECT_TRUE(PeerSees({" PART ", channel_}));
    EXPECT_TRUE(PumpUntil([&] { return Tabs().FindTab(W(channel_)) < 0; }));
    EXPECT_EQ(Tabs().GetCurrentTabName(), u"System");
}

TEST_P(WindowConnectE2e, LossesReconnectAndRejoinUntilTheFifth) {
    ConnectAndJoin();
    Type("/query " + peerNick_);
    ASSERT_TRUE(peer_.Send(std::string("OPER ") + OPER_NAME + " " + OPER_PASSWORD));
    ASSERT_TRUE(peer_.WaitLineWith({" 381 "}));
    // No stored command may rejoin for the window: the rejoin alone must.
    PreferenceValues stored = prefs_.GetValues();
    stored.servers[stored.aserv].jcmd.clear();
    prefs_.SetValues(stored);
    const size_t systemLines = TabLines(Tabs(), SYSTEM_TAB).size();
    ASSERT_TRUE(peer_.Send("KILL " + me_ + " :go away"));
    ASSERT_TRUE(SystemShows(FormatRedLine(u"Connection with server lost.")));
    EXPECT_TRUE(frame_->ReconnectTimerActive());
    // The drop shows in the channels and the query too.
    for (const std::string& tab : {channel_, channel2_, peerNick_}) {
        EXPECT_TRUE(TabHasLine(Tabs(), W(tab), FormatRedLine(u"Connection with server lost.")))
            << tab;
    }
    // After the delay a new attempt logs in again and, after the welcome, both
    // channels are rejoined: the server accepts the JOINs, so they came after 001.
    EXPECT_TRUE(PeerSees({Prefix(), " JOIN ", channel_}));
    EXPECT_TRUE(PumpUntil([&] {
        return TabLines(Tabs(), W(channel2_)).back() ==
               FormatGreenLine(W("* Now talking in " + channel2_));
    })) << DumpTab(Tabs(), W(channel2_));
    EXPECT_TRUE(PumpUntil([&] { return Tabs().FindTab(W(peerNick_)) >= 0; }));
    EXPECT_TRUE(PumpUntil([&] { return frame_->State().serverConnected.load(); }));
    // The welcome starts the count of losses again.
    EXPECT_TRUE(PumpUntil([&] { return frame_->State().retryCount == 0; }));
    // No refusal of an early JOIN, and no JOIN of the query's nick (a channel
    // of that name would not exist, so any answer would be an error line).
    const auto system = TabLines(Tabs(), SYSTEM_TAB);
    for (size_t i = systemLines; i < system.size(); ++i) {
        EXPECT_EQ(system[i].find(u"registered"), std::u16string::npos) << WideToUtf8(system[i]);
        EXPECT_NE(system[i].rfind(u"<font color=\"red\">" + W(peerNick_ + " "), 0), 0u)
            << WideToUtf8(system[i]);
    }

    // From now on nothing answers: every attempt is lost, until the fifth loss.
    PreferenceValues values = prefs_.GetValues();
    CScriptedClient probe;
    uint16_t dead = static_cast<uint16_t>(server_->Port() + 1);
    while (probe.Connect(dead, 100)) {
        ++dead;
    }
    values.servers[values.aserv].Port = dead;
    prefs_.SetValues(values);
    ASSERT_TRUE(peer_.Send("KILL " + me_ + " :again"));
    ASSERT_TRUE(
        SystemShows(FormatRedLine(u"* Unable to connect to server, given up trying"), 20000))
        << DumpTab(Tabs(), SYSTEM_TAB);
    EXPECT_EQ(frame_->State().retryCount, 5);
    EXPECT_FALSE(frame_->ReconnectTimerActive());
}

TEST_P(WindowConnectE2e, ATakenNickGetsAnotherBeforeTheWelcome) {
    // The peer holds the nick the window's settings name.
    PreferenceValues values = ValuesOnServer(peerNick_, "/join " + channel_);
    prefs_.SetValues(values);
    prefs_.Save();
    const std::string taken = peerNick_ + "_";
    frame_->OnCommand(40020);
    ASSERT_TRUE(SystemShows(FormatRedLine(u"* Connected to 127.0.0.1.")));
    EXPECT_TRUE(
        SystemShows(FormatRedLine(W("* The nick " + peerNick_ + " is taken; trying " + taken))))
        << DumpTab(Tabs(), SYSTEM_TAB);
    // The server took it: the stored commands ran, and the peer sees the join.
    EXPECT_TRUE(PeerSees({":" + taken + "!", " JOIN ", channel_}));
    EXPECT_TRUE(PumpUntil([&] { return Tabs().FindTab(W(channel_)) >= 0; }));
    EXPECT_EQ(prefs_.GetNick(), W(taken));
    EXPECT_EQ(frame_->Session().CurrentNick(), taken);
    // A message to the nick of this connection opens its query.
    ASSERT_TRUE(peer_.Send("PRIVMSG " + taken + " :found you"));
    EXPECT_TRUE(PumpUntil([&] { return Tabs().FindTab(W(peerNick_)) >= 0; }))
        << DumpTab(Tabs(), SYSTEM_TAB);
    prefs_.Save();
    CPreferences stored;
    stored.Load(CStore::User());
    EXPECT_EQ(stored.GetNick(), W(peerNick_));
}

TEST_P(WindowConnectE2e, DisconnectStaysDisconnected) {
    ConnectAndJoin();
    frame_->OnCommand(40021);
    EXPECT_TRUE(SystemShows(FormatRedLine(u"* You are now disconnected from server")));
    EXPECT_TRUE(PeerSees({Prefix(), "QUIT"}));
    size_t connecting = 0;
    PumpUntil([] { return false; }, 1000);  // longer than the reconnect delay
    for (const auto& l : TabLines(Tabs(), SYSTEM_TAB)) {
        connecting += l == FormatRedLine(u"* Connecting to 127.0.0.1 ...") ? 1 : 0;
    }
    EXPECT_EQ(connecting, 1u);
    EXPECT_FALSE(frame_->ReconnectTimerActive());
    EXPECT_FALSE(frame_->State().serverConnected);
}

TEST_P(WindowConnectE2e, QuitSendsTheQuitTextAndEndsTheLoop) {
    ConnectAndJoin();
    frame_->OnCommand(40002);
    EXPECT_TRUE(quitHandled_);
    EXPECT_TRUE(PeerSees({Prefix(), "QUIT", "Quill - bye bye!"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowConnectE2e, ::testing::ValuesIn(ALL_SERVER_KINDS),
                         ServerParamName);

// The user's way to an account: a slot with capabilities and SASL PLAIN on,
// an IPv6 literal as the address, TLS; the System tab says they are logged in.
// The same slot with capabilities off connects without any of it.
TEST(WindowSaslE2e, ASlotWithSaslLogsInOverTlsOnIPv6Loopback) {
    ServerOptions options;
    options.services = true;
    CTlsServer tls;
    CIrcServer* server = tls.Start(ServerKind::Inspircd, options);
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->EnsureAccount("quillwin", "win-s3cret")) << server->Error();
    CPreferences prefs;
    std::unique_ptr<CMainFrame> frame;
    ASSERT_TRUE(OpenWindow(frame, prefs));
    frame->show();
    PreferenceValues values = prefs.GetValues();
    values.Nick = W(UniqueName("ws"));
    ServerSlot& slot = values.servers[values.aserv];
    slot.Server = u"::1";
    slot.Port = server->TlsPort();
    slot.SSL = 1;
    slot.CodePage = 65001;
    slot.Cap = 1;
    slot.SaslMech = 1;
    slot.SaslUser = u"quillwin";
    slot.SaslPwd = u"win-s3cret";
    prefs.SetValues(values);
    const WideString loggedIn = FormatGreenLine(u"* You are now logged in as quillwin");
    const auto systemShows = [&](const WideString& markup) {
        return PumpUntil([&] { return TabHasLine(frame->Tabs(), SYSTEM_TAB, markup); }, 10000);
    };

    frame->OnCommand(40020);
    EXPECT_TRUE(systemShows(loggedIn)) << DumpTab(frame->Tabs(), SYSTEM_TAB);
    EXPECT_TRUE(systemShows(FormatRedLine(u"--------"))) << DumpTab(frame->Tabs(), SYSTEM_TAB);
    frame->OnCommand(40021);

    const auto count = [&](const WideString& markup) {
        const auto lines = TabLines(frame->Tabs(), SYSTEM_TAB);
        return std::count(lines.begin(), lines.end(), markup);
    };
    const auto motds = count(FormatRedLine(u"--------"));
    slot.Cap = 0;
    prefs.SetValues(values);
    frame->OnCommand(40020);
    EXPECT_TRUE(PumpUntil([&] { return count(FormatRedLine(u"--------")) > motds; }, 10000))
        << DumpTab(frame->Tabs(), SYSTEM_TAB);
    EXPECT_EQ(count(loggedIn), 1);
    CloseWindow(frame);
    StopSharedServers();
}

// A certificate that fails its check fails the same way on every retry: the
// first failure says why and ends the attempts; Connect tries once more.
TEST(WindowTlsE2e, ACertificateThatFailsItsCheckEndsTheAttemptsAtOnce) {
    CTlsServer tls;
    CIrcServer* server = tls.Start(ServerKind::Ngircd);
    ASSERT_NE(server, nullptr);
    net::SetTlsTrustFile(server->OtherCaFile());  // not the CA that signed it
    CPreferences prefs;
    std::unique_ptr<CMainFrame> frame;
    ASSERT_TRUE(OpenWindow(frame, prefs));
    frame->SetReconnectDelayForTesting(50);
    PreferenceValues values = prefs.GetValues();
    values.Nick = W(UniqueName("wt"));
    ServerSlot& slot = values.servers[values.aserv];
    slot.Server = u"localhost";
    slot.Port = server->TlsPort();
    slot.SSL = 1;
    slot.CodePage = 65001;
    prefs.SetValues(values);
    const auto count = [&](std::u16string_view start) {
        int n = 0;
        for (const auto& line : TabLines(frame->Tabs(), SYSTEM_TAB)) {
            n += line.find(start) != std::u16string::npos;
        }
        return n;
    };
    const WideString givenUp = FormatRedLine(u"* Unable to connect to server, given up trying");
    for (int round = 1; round <= 2; ++round) {
        frame->OnCommand(40020);
        EXPECT_TRUE(PumpUntil([&] { return count(givenUp) == round; }, 10000))
            << DumpTab(frame->Tabs(), SYSTEM_TAB);
        // Long enough for several retries, were any armed.
        EXPECT_FALSE(PumpUntil([&] { return count(u"* Connecting to") > round; }, 500));
        EXPECT_EQ(count(u"* Certificate not trusted: "), round);
        EXPECT_FALSE(frame->ReconnectTimerActive());
        EXPECT_TRUE(frame->MenuBar()->FindItem(40020)->isEnabled());
    }
    CloseWindow(frame);
    StopSharedServers();
}

}  // namespace
}  // namespace quill::e2e
