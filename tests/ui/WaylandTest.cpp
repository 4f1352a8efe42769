// The real window under a Wayland compositor: what a phone's shell shows of
// it. Runs in the window tests' Wayland pass (the test compositor is a phone
// shell's, 720x1440 at scale 2); elsewhere these are skipped.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMargins>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <memory>

#include "platform/qt/WaylandShell.h"
#include "settings/Preferences.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"

using namespace quill;

namespace {

class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsWaylandSession()) {
            GTEST_SKIP() << "not under a Wayland compositor";
        }
    }

    CPreferences prefs;
};

TEST_F(WaylandTest, NoTitleBarOnAPhoneScreenTheCompositorDecoratesIfAtAll) {
    ASSERT_TRUE(IsNarrowScreen(QGuiApplication::primaryScreen()));
    CMainFrame frame(prefs);
    ASSERT_TRUE(frame.OnCreate());
    frame.ShowWindow();
    ASSERT_TRUE(test::WaitPlaced(frame));
    // Qt draws its title bar inside the window's own surface, as margins.
    EXPECT_EQ(frame.windowHandle()->frameMargins(), QMargins());
    EXPECT_TRUE(frame.windowFlags() & Qt::FramelessWindowHint);
    // The compositor was asked and took the decorations on itself.
    EXPECT_EQ(ConfiguredDecorationMode(frame.windowHandle()), DecorationMode::ServerSide);
    // The window fills the phone's screen: the shell maximizes it.
    EXPECT_EQ(frame.size(), QGuiApplication::primaryScreen()->availableGeometry().size());
}

}  // namespace
