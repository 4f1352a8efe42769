// The real window under a Wayland compositor: what a phone's shell shows of
// it. Runs in the window tests' Wayland pass (the test compositor is a phone
// shell's, 720x1440 at scale 2); elsewhere these are skipped.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMargins>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/qt/FullScreenDialog.h"
#include "platform/qt/SoftKeyBar.h"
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

    // The window as the program shows it, active.
    void ShowFrame() {
        frame_ = std::make_unique<CMainFrame>(prefs);
        ASSERT_TRUE(frame_->OnCreate());
        frame_->ShowWindow();
        ASSERT_TRUE(test::WaitPlaced(*frame_));
        ASSERT_TRUE(test::WaitActive(*frame_));
    }

    // A key typed on the test compositor's keyboard (its evdev code), which
    // the window gets from the compositor as from a real one.
    static void TypeKey(int code) {
        const std::string socket = std::getenv("QUILL_TEST_WAYLAND");
        std::ofstream keys(socket.substr(0, socket.rfind('/')) + "/keys");
        keys << "key " << code << "\n";
    }

    CPreferences prefs;
    std::unique_ptr<CMainFrame> frame_;
};

constexpr int KEY_F2 = 60;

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

TEST_F(WaylandTest, TheSoftKeyMenuIsAPopupOfTheWindowAboveItsKeyAndOnScreen) {
    ShowFrame();
    CSoftKeyBar* bar = frame_->MenuBar();
    QMenu* menu = bar->KeyMenu(1);
    ASSERT_NE(menu, nullptr);
    TypeKey(KEY_F2);  // the right key
    ASSERT_TRUE(test::PumpUntil([&] { return menu->isVisible(); }));
    // A window of its own would be placed where the compositor likes (on a
    // phone shell: in the middle of the screen); a popup sits where asked.
    EXPECT_TRUE(IsPopupSurface(menu->windowHandle()));
    const QRect shown = menu->geometry();
    const QRect key(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    EXPECT_LE(shown.bottom(), key.top());
    EXPECT_EQ(shown.right(), key.right());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(shown));
    menu->hide();
}

TEST_F(WaylandTest, AFullScreenDialogFillsThePhoneScreenWithItsOwnTitleStripOnly) {
    ShowFrame();
    CFullScreenDialog dialog(frame_.get());
    dialog.setWindowTitle("Users List");
    dialog.show();
    ASSERT_TRUE(test::WaitPlaced(dialog));
    EXPECT_EQ(dialog.windowHandle()->frameMargins(), QMargins());
    EXPECT_EQ(ConfiguredDecorationMode(dialog.windowHandle()), DecorationMode::ServerSide);
    EXPECT_EQ(dialog.size(), QGuiApplication::primaryScreen()->availableGeometry().size());
    // Shown again, it asks again for its new surface.
    dialog.hide();
    dialog.show();
    ASSERT_TRUE(test::WaitPlaced(dialog));
    EXPECT_EQ(ConfiguredDecorationMode(dialog.windowHandle()), DecorationMode::ServerSide);
}

}  // namespace
