// The Preferences sequence of the real window against ngircd and inspircd on
// 127.0.0.1: a first start sets a TLS server up from the sheet and joins its
// channel, and the settings are there after a restart; a nick changed while
// welcomed goes to the server and stands only once the server confirms it (a
// refused one leaves the old nick); a
// new chat font size re-creates the font of every view.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "base/CodePage.h"
#include "e2e/support/EngineClient.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/ScriptedClient.h"
#include "e2e/support/TlsServer.h"
#include "e2e/support/WindowOnServer.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/SoftKeyBar.h"
#include "platform/store/Store.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/dialogs/PreferencesDlg.h"
#include "ui/dialogs/prefs/MiscPage.h"
#include "ui/dialogs/prefs/ServerPage.h"
#include "ui/dialogs/prefs/UserPage.h"
#include "view/qt/ChatView.h"

namespace quill::e2e {
namespace {

using test::DumpTab;
using test::PumpUntil;
using test::W;

class PreferencesE2e : public CWindowOnSettingsTest<::testing::TestWithParam<ServerKind>> {
protected:
    void SetUp() override {
        server_ = tls_.Start(GetParam());
        ASSERT_NE(server_, nullptr);
        me_ = UniqueName("pf");
        channel_ = "#" + UniqueName("pc");
        ForgetSettings();
        ASSERT_FALSE(std::filesystem::exists(SettingsFile()));
        StartWindow();
    }

    // Connects with the settings as they are and waits for the channel's tab.
    void ConnectAndJoin() {
        frame_->MenuBar()->FindItem(40020)->trigger();
        ASSERT_TRUE(PumpUntil([&] { return Tabs().FindTab(W(channel_)) >= 0; }, 20000))
            << DumpTab(Tabs(), SYSTEM_TAB);
    }
    // Quill joins the channel as me_ over plain TCP, then a peer named name
    // joins it too.
    void JoinWithAPeer(CScriptedClient& peer, const std::string& name) {
        PreferenceValues values = GlobalPreferences().GetValues();
        values.Nick = W(me_);
        values.servers[0] =
            ServerSlot{u"127.0.0.1", u"", server_->Port(), 65001, 0, W("/join " + channel_)};
        GlobalPreferences().SetValues(values);
        ConnectAndJoin();
        ASSERT_TRUE(peer.Connect(server_->Port()));
        ASSERT_TRUE(peer.Register(UniqueName(name)));
        ASSERT_TRUE(peer.Send("JOIN " + channel_));
        ASSERT_TRUE(peer.WaitLineWith({" 366 "}));
    }

    CTlsServer tls_;
    CIrcServer* server_ = nullptr;
    std::string me_, channel_;
};

TEST_P(PreferencesE2e, FirstStartSetsUpATlsServerFromTheSheetAndJoins) {
    const std::string port = std::to_string(server_->TlsPort());
    Preferences([&](CPreferencesDlg& sheet) {
        Type(sheet.User()->Control(1002), me_);
        sheet.Pages()->setCurrentIndex(1);
        CServerPage* page = sheet.Server();
        Type(page->Control(1004), "localhost");
        Type(page->Control(1006), port);
        Type(page->Control(1058), "/join " + channel_);
        page->ControlAs<QCheckBox>(1052)->setChecked(true);
    });
    ConnectAndJoin();
    EXPECT_TRUE(frame_->Session().IsTlsConnection());
    EXPECT_EQ(frame_->Session().CurrentNick(), me_);

    // After a restart the values are there.
    EndWindow();
    CStore file(SettingsFile().string());  // read from the disk again
    CPreferences reloaded;
    reloaded.Load(file);
    const PreferenceValues values = reloaded.GetValues();
    EXPECT_EQ(values.Nick, W(me_));
    EXPECT_EQ(values.aserv, 0u);
    EXPECT_EQ(values.servers[0].Server, u"localhost");
    EXPECT_EQ(values.servers[0].Port, server_->TlsPort());
    EXPECT_EQ(values.servers[0].SSL, 1u);
    EXPECT_EQ(values.servers[0].jcmd, W("/join " + channel_));
}

TEST_P(PreferencesE2e, NickWaitsForTheServerAndANewSizeRefontsEveryView) {
    CScriptedClient peer;
    JoinWithAPeer(peer, "pp");
    if (HasFatalFailure()) {
        return;
    }

    // A nick the server refuses (the peer has it) is sent, and the old one stands.
    const size_t systemLines = test::TabLines(Tabs(), SYSTEM_TAB).size();
    Preferences([&](CPreferencesDlg& sheet) { Type(sheet.User()->Control(1002), peer.Nick()); });
    ASSERT_TRUE(PumpUntil([&] {
        const auto lines = test::TabLines(Tabs(), SYSTEM_TAB);
        for (size_t i = systemLines; i < lines.size(); ++i) {
            if (lines[i].find(W(peer.Nick())) != std::u16string::npos) {
                return true;  // the server's refusal
            }
        }
        return false;
    })) << DumpTab(Tabs(), SYSTEM_TAB);
    EXPECT_EQ(GlobalPreferences().GetNick(), W(me_));
    EXPECT_EQ(frame_->Session().CurrentNick(), me_);

    // A free one becomes the nick once the server confirms it to the channel.
    const std::string renamed = me_ + "n";
    Preferences([&](CPreferencesDlg& sheet) { Type(sheet.User()->Control(1002), renamed); });
    ASSERT_TRUE(PumpUntil([&] {
        return peer.WaitLineWith({":" + me_ + "!", "NICK", renamed}, 20).has_value();
    })) << peer.Transcript();
    EXPECT_TRUE(PumpUntil([&] { return GlobalPreferences().GetNick() == W(renamed); }));
    EXPECT_TRUE(PumpUntil([&] { return frame_->Session().CurrentNick() == renamed; }));

    // Only the size changes: every view makes its font again.
    const uint32_t size = GlobalPreferences().GetValues().fs == 2 ? 0 : 2;
    std::vector<int> heights;
    for (int i = 0; i < Tabs().Count(); ++i) {
        heights.push_back(Tabs().Tab(i).view->FontDescriptionInUse().height);
    }
    ASSERT_EQ(heights.size(), 2u);
    Preferences([size](CPreferencesDlg& sheet) {
        sheet.Pages()->setCurrentIndex(3);
        sheet.Misc()->ControlAs<QComboBox>(1056)->setCurrentIndex(static_cast<int>(size));
    });
    EXPECT_EQ(GlobalPreferences().GetValues().fs, size);
    for (int i = 0; i < Tabs().Count(); ++i) {
        EXPECT_NE(Tabs().Tab(i).view->FontDescriptionInUse().height,
                  heights[static_cast<size_t>(i)])
            << "tab " << i;
    }
    // The session goes on as it was.
    ASSERT_TRUE(peer.Send("PRIVMSG " + channel_ + " :still here"));
    EXPECT_TRUE(PumpUntil([&] {
        for (const auto& line : test::TabLines(Tabs(), W(channel_))) {
            if (line.find(u"still here") != std::u16string::npos) {
                return true;
            }
        }
        return false;
    }));
}

// The nick changes on the server while the sheet is open (the user's own
// /nick, confirmed): OK keeps the new nick, sends no NICK back, and a private
// message to the new nick opens its tab.
TEST_P(PreferencesE2e, ANickChangeWhileTheSheetIsOpenSurvivesOk) {
    CScriptedClient peer;
    JoinWithAPeer(peer, "pq");
    if (HasFatalFailure()) {
        return;
    }

    const std::string renamed = me_ + "r";
    Preferences([&](CPreferencesDlg& sheet) {
        sheet.Pages()->setCurrentIndex(1);  // more pages shown, none touched
        frame_->Session().SendNick(renamed.c_str());
        ASSERT_TRUE(PumpUntil([&] { return GlobalPreferences().GetNick() == W(renamed); }))
            << DumpTab(Tabs(), SYSTEM_TAB);
        ASSERT_TRUE(peer.WaitLineWith({":" + me_ + "!", "NICK", renamed}));
    });
    EXPECT_EQ(GlobalPreferences().GetNick(), W(renamed));
    EXPECT_EQ(frame_->Session().CurrentNick(), renamed);
    ASSERT_TRUE(peer.Send("PRIVMSG " + renamed + " :to the new nick"));
    EXPECT_TRUE(PumpUntil([&] { return Tabs().FindTab(W(peer.Nick())) >= 0; }))
        << DumpTab(Tabs(), SYSTEM_TAB);
    // Nothing renamed the user back.
    EXPECT_FALSE(peer.WaitLineWith({":" + renamed + "!", "NICK"}, 300).has_value());
    EXPECT_EQ(GlobalPreferences().GetNick(), W(renamed));
}

INSTANTIATE_TEST_SUITE_P(Servers, PreferencesE2e, ::testing::ValuesIn(ALL_SERVER_KINDS),
                         ServerParamName);

}  // namespace
}  // namespace quill::e2e
