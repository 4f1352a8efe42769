#pragma once
// The real window for the window end-to-end tests: against one of the shared
// test servers on settings of the test's own, or on the program's own
// settings and their file, for tests of what is saved and read at a start.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "e2e/support/IrcServer.h"
#include "platform/qt/SoftKeyBar.h"
#include "settings/Preferences.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/dialogs/PreferencesDlg.h"

namespace quill::e2e {

// A window of 480×640 on prefs, made and not yet shown; false when it could
// not be made.
inline bool OpenWindow(std::unique_ptr<CMainFrame>& frame, CPreferences& prefs) {
    frame = std::make_unique<CMainFrame>(prefs);
    if (!frame->OnCreate()) {
        return false;
    }
    frame->resize(480, 640);
    return true;
}

// Disconnects the window, if there is one, and destroys it.
inline void CloseWindow(std::unique_ptr<CMainFrame>& frame) {
    if (frame != nullptr) {
        frame->OnCommand(40021);  // Disconnect
    }
    frame.reset();
}

// The settings file of this run (the test's main points XDG_CONFIG_HOME at a
// folder of its own). The program reads it once per process: a first start
// has it missing when the test runs alone, as ctest runs each.
inline std::filesystem::path SettingsFile() {
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "quill" / "registry";
}

// A fresh window for each test, on the server the test is run for;
// disconnected and gone after it. A derived SetUp calls this one first and
// returns when it failed.
class CWindowOnServerTest : public ::testing::TestWithParam<ServerKind> {
protected:
    static void TearDownTestSuite() { StopSharedServers(); }

    void SetUp() override {
        server_ = SharedServer(GetParam(), {});
        ASSERT_NE(server_, nullptr);
        ASSERT_TRUE(OpenWindow(frame_, prefs_));
    }
    void TearDown() override { CloseWindow(frame_); }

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

// The shown window on the program's own settings (GlobalPreferences and the
// run's settings file), as a user starts, ends and starts it again; after
// each test it is gone and nothing of the settings stays in memory. Base is
// the test class (::testing::Test, or TestWithParam<ServerKind>).
template <typename Base>
class CWindowOnSettingsTest : public Base {
protected:
    static void TearDownTestSuite() { StopSharedServers(); }

    void TearDown() override { EndWindow(); }

    // A first start: no settings file, and none of its values in memory.
    static void ForgetSettings() {
        std::filesystem::remove(SettingsFile());
        GlobalPreferences().SetValues(PreferenceValues{});
    }
    void StartWindow() {
        ASSERT_TRUE(OpenWindow(frame_, GlobalPreferences()));
        frame_->show();
    }
    // Quill ends: nothing of the settings stays in memory.
    void EndWindow() {
        CloseWindow(frame_);
        GlobalPreferences().SetValues(PreferenceValues{});
    }
    // Quill ends and starts again.
    void Restart() {
        EndWindow();
        StartWindow();
    }
    // Menu > Preferences: edit acts on the sheet, then OK closes it.
    void Preferences(const std::function<void(CPreferencesDlg&)>& edit) {
        test::WhenModalShown<CPreferencesDlg>([edit](CPreferencesDlg& sheet) {
            edit(sheet);
            QTest::mouseClick(sheet.Buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        frame_->MenuBar()->FindItem(40019)->trigger();
    }
    // Types text into a line or a text box in place of what it held.
    static void Type(QWidget* edit, const std::string& text) {
        if (auto* line = qobject_cast<QLineEdit*>(edit)) {
            line->clear();
        } else if (auto* lines = qobject_cast<QPlainTextEdit*>(edit)) {
            lines->clear();
        }
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    CTabBar& Tabs() { return frame_->Tabs(); }

    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace quill::e2e
