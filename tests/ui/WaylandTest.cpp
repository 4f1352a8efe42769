// The real window under a Wayland compositor: what a phone's shell shows of
// it. Runs in the window tests' Wayland pass (the test compositor is a phone
// shell's, 720x1440 at scale 2); elsewhere these are skipped.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QMargins>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/qt/Balloon.h"
#include "platform/qt/FullScreenDialog.h"
#include "platform/qt/SoftKeyBar.h"
#include "platform/qt/WaylandShell.h"
#include "settings/Preferences.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"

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

    // What the test compositor's seat does next, as real devices would:
    // "key N", "move X Y W H", "button N S" (tests/support/WaylandSeat.cpp).
    static void Seat(const std::string& action) {
        const std::string socket = std::getenv("QUILL_TEST_WAYLAND");
        std::ofstream keys(socket.substr(0, socket.rfind('/')) + "/keys");
        keys << action << "\n";
    }
    // A key typed on the seat's keyboard (its evdev code).
    static void TypeKey(int code) { Seat("key " + std::to_string(code)); }

    CPreferences prefs;
    std::unique_ptr<CMainFrame> frame_;
};

constexpr int KEY_F2 = 60;
constexpr int BTN_RIGHT = 0x111;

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

TEST_F(WaylandTest, TheHoldMenuIsAPopupOfTheWindowAtThePressPoint) {
    ShowFrame();
    frame_->Tabs().AddTab(u"#quill");
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QPoint press = frame_->Tabs().mapTo(frame_.get(), QPoint(20, 4));
    ASSERT_EQ(frame_->mapToGlobal(QPoint(0, 0)), QPoint(0, 0));  // the phone's whole screen
    Seat("move " + std::to_string(press.x()) + " " + std::to_string(press.y()) + " " +
         std::to_string(screen.width()) + " " + std::to_string(screen.height()));
    // The menu runs its own loop: looked at, and closed, from inside it.
    bool seen = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        if (menu == nullptr || !menu->isVisible()) {
            return;
        }
        look.stop();
        seen = true;
        EXPECT_TRUE(IsPopupSurface(menu->windowHandle()));
        EXPECT_EQ(menu->geometry().topLeft(), frame_->mapToGlobal(press));
        menu->close();
    });
    look.start(10);
    Seat("button " + std::to_string(BTN_RIGHT) + " 1");  // the context gesture at once
    EXPECT_TRUE(test::PumpUntil([&] { return seen; }));
    look.stop();
    Seat("button " + std::to_string(BTN_RIGHT) + " 0");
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

TEST_F(WaylandTest, TheTokenALaterStartPassesOnRaisesTheRunningWindow) {
    ShowFrame();
    CMainFrame other(prefs);
    ASSERT_TRUE(other.OnCreate());
    other.ShowWindow();
    ASSERT_TRUE(test::WaitActive(other));
    // The token a launcher got for the later start, which passes it on.
    Seat("token");
    const std::string socket = std::getenv("QUILL_TEST_WAYLAND");
    const std::string said = socket.substr(0, socket.rfind('/')) + "/seat";
    std::string token;
    ASSERT_TRUE(test::PumpUntil([&] {
        const std::string text = test::ReadFile(said);
        const size_t at = text.rfind("token ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            token = text.substr(at + 6, text.find('\n', at) - at - 6);
        }
        return !token.empty();
    }));
    frame_->BringToFront(token);
    EXPECT_TRUE(qgetenv("XDG_ACTIVATION_TOKEN").isEmpty());  // used once
    // The compositor honours it for the window, as its log says. (This one
    // leaves the keyboard's focus where it was, so Qt's active window does
    // not change.)
    const std::string log = socket.substr(0, socket.rfind('/')) + "/log";
    EXPECT_TRUE(test::PumpUntil([&] {
        return test::ReadFile(log).find("via token '" + token + "'") != std::string::npos;
    })) << test::ReadFile(log);
}

TEST_F(WaylandTest, WithoutANotificationServerTheBalloonIsDrawnInsideTheWindow) {
    ShowFrame();
    CBalloon balloon(QDBusConnection(QStringLiteral("quill-no-bus")));
    QSignalSpy commands(&balloon, &CBalloon::CommandInvoked);
    balloon.Show(u"bob", u"hi");
    QWidget* shown = balloon.FallbackWindow();
    ASSERT_NE(shown, nullptr);
    // A window of its own would fill the phone's screen.
    EXPECT_FALSE(shown->isWindow());
    EXPECT_EQ(shown->parentWidget(), frame_.get());
    EXPECT_TRUE(shown->isVisible());
    const QRect inside = shown->geometry();
    EXPECT_TRUE(frame_->rect().contains(inside));
    EXPECT_GT(inside.center().y(), frame_->height() / 2);
    EXPECT_EQ(frame_->childAt(inside.center())->window(), frame_.get());
    EXPECT_TRUE(shown == frame_->childAt(inside.center()) ||
                shown->isAncestorOf(frame_->childAt(inside.center())));
    QPushButton* open = nullptr;
    for (QPushButton* button : shown->findChildren<QPushButton*>()) {
        if (button->text() == "Open") {
            open = button;
        }
    }
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toUInt(), CMD_BALLOON_OPEN);
    EXPECT_FALSE(shown->isVisible());
    // The window gone, the next balloon is a window of its own again.
    frame_.reset();
    balloon.Show(u"ann", u"two");
    ASSERT_NE(balloon.FallbackWindow(), nullptr);
    EXPECT_TRUE(balloon.FallbackWindow()->isWindow());
    balloon.Remove();
}

}  // namespace
