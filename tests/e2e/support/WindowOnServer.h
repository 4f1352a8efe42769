#pragma once
// The real window against one of the shared test servers, for the window
// end-to-end tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/support/IrcServer.h"
#include "settings/Preferences.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"

namespace quill::e2e {

// A fresh window of 480×640 for each test, on the server the test is run for;
// disconnected and gone after it. A derived SetUp calls this one first and
// returns when it failed.
class CWindowOnServerTest : public ::testing::TestWithParam<ServerKind> {
protected:
    static void TearDownTestSuite() { StopSharedServers(); }

    void SetUp() override {
        server_ = SharedServer(GetParam(), {});
        ASSERT_NE(server_, nullptr);
        frame_ = std::make_unique<CMainFrame>(prefs_);
        ASSERT_TRUE(frame_->OnCreate());
        frame_->resize(480, 640);
    }
    void TearDown() override {
        if (frame_ != nullptr) {
            frame_->OnCommand(40021);  // Disconnect
        }
        frame_.reset();
    }

    // The settings with the server slot on the test server for nick: UTF-8,
    // no TLS, no password, jcmd as the stored commands.
    PreferenceValues ValuesOnServer(const std::string& nick, const std::string& jcmd) const {
        PreferenceValues values = prefs_.GetValues();
        values.Nick = test::W(nick);
        ServerSlot& slot = values.servers[values.aserv];
        slot.Server = u"127.0.0.1";
        slot.Port = server_->Port();
        slot.CodePage = 65001;
        slot.SSL = 0;
        slot.pwd.clear();
        slot.jcmd = test::W(jcmd);
        return values;
    }

    CTabBar& Tabs() { return frame_->Tabs(); }

    CIrcServer* server_ = nullptr;
    CPreferences prefs_;
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace quill::e2e
