#pragma once
// Helpers for tests that drive the real window: pumping its event loop and
// reading what its tabs show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/CodePage.h"
#include "services/ChatLog.h"
#include "settings/Preferences.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "view/qt/ChatView.h"

namespace quill::test {

// Test texts are written in UTF-8.
// The whole file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// How long a window test waits for what it expects from a loopback peer.
inline constexpr int WAIT_MS = 5000;

inline QString Q(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

inline WideString W(const std::string& utf8) {
    return Utf8ToWide(utf8);
}

// Runs the window's event loop until the condition holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    for (int waited = 0; !done(); waited += 10) {
        if (waited >= timeoutMs) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// Waits until the application made the window its active one, focus given
// (on Wayland the compositor activates it a moment after it is mapped, and
// the window reports itself active before the application has handled that;
// a loaded machine may take a while on any platform).
inline bool WaitActive(QWidget& window, int timeoutMs = 10000) {
    return PumpUntil([&] { return QApplication::activeWindow() == window.window(); }, timeoutMs);
}

// Waits until the window is shown where the window system puts it: on
// Wayland the test compositor, a phone shell, maximizes each top-level window
// a moment after it is mapped; elsewhere it is there once exposed.
inline bool WaitPlaced(QWidget& window, int timeoutMs = 10000) {
    if (!QTest::qWaitForWindowExposed(&window, timeoutMs)) {
        return false;
    }
    if (QGuiApplication::platformName() != "wayland") {
        return true;
    }
    return PumpUntil([&] { return window.isMaximized() || window.isFullScreen(); }, timeoutMs);
}

// Waits until the window is placed and active, as it is when a user touches
// it: an activation arriving later would close a menu opened meanwhile. On
// Wayland the activation also brings the keyboard's focus, the input event
// Qt ties a popup's grab to (without one it shows a menu as a window of its
// own).
inline bool WaitReadyForInput(QWidget& window, int timeoutMs = 10000) {
    if (QGuiApplication::platformName() == "offscreen") {
        return true;
    }
    return WaitPlaced(window, timeoutMs) && WaitActive(window, timeoutMs);
}

// The test compositor's seat when the test has it to itself (the runs with
// real input, QUILL_TEST_WAYLAND_SEAT): its folder's "keys" file, to which a
// test writes what the seat's devices do next, one line an action: "key N",
// "move X Y W H", "button N S" (tests/support/WaylandSeat.cpp); empty
// elsewhere.
inline std::string OwnSeat() {
    const char* socket = std::getenv("QUILL_TEST_WAYLAND_SEAT");
    if (socket == nullptr || *socket == '\0') {
        return {};
    }
    const std::string path = socket;
    return path.substr(0, path.rfind('/')) + "/keys";
}

inline void SeatDoes(const std::string& action) {
    std::ofstream(OwnSeat()) << action << "\n";
}

// On the test compositor's own seat, types one real key that changes nothing
// (Shift) and waits until the application has it. A popup's grab on Wayland
// is tied to the last input event: a menu opened from synthesized events
// alone would carry an old one, which the compositor may refuse by closing
// the menu at once. Elsewhere nothing.
inline bool GiveRecentInput(int timeoutMs = 10000) {
    if (OwnSeat().empty()) {
        return true;
    }
    struct CShiftSeen final : QObject {
        bool seen = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::KeyRelease &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift) {
                seen = true;
            }
            return QObject::eventFilter(watched, event);
        }
    } shift;
    qApp->installEventFilter(&shift);
    constexpr int KEY_LEFTSHIFT = 42;
    SeatDoes("key " + std::to_string(KEY_LEFTSHIFT));
    const bool seen = PumpUntil([&] { return shift.seen; }, timeoutMs);
    qApp->removeEventFilter(&shift);
    return seen;
}

// Lets every paint the view asked for happen: returns once a few display
// frames passed without one.
inline void SettlePaints(const CChatView& view) {
    int paints = -1;
    while (paints != view.PaintCount()) {
        paints = view.PaintCount();
        QTest::qWait(60);
    }
}

// A dialog of type T shown inside a window rather than as a window of its
// own (as the colour picker is on Wayland); null when there is none.
template <class T>
T* ShownInWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (T* dialog : top->findChildren<T*>()) {
            if (!dialog->isWindow() && dialog->isVisible()) {
                return dialog;
            }
        }
    }
    return nullptr;
}

// Runs act on the modal dialog of type T as soon as one is shown, as a window
// or inside one (a command
// that runs it with exec() returns only when act has closed it). Gives up
// after timeoutMs.
template <class T>
void WhenModalShown(std::function<void(T&)> act, int timeoutMs = 10000) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act, timeoutMs] {
        T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            dialog = ShownInWindow<T>();
        }
        if (dialog == nullptr && clock->elapsed() < timeoutMs) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (dialog != nullptr) {
            act(*dialog);
        }
    });
    timer->start(10);
}

inline std::vector<std::u16string> TabLines(const CTabBar& tabs, WideStringView name) {
    std::vector<std::u16string> lines;
    const int index = tabs.FindTab(name);
    if (index >= 0) {
        tabs.Tab(index).view->Lines().Visit([&](const ChatLine& line) {
            lines.push_back(line.text);
            return true;
        });
    }
    return lines;
}

// The tab's last line, "<none>" when it has none or there is no such tab.
inline std::u16string TabLastLine(const CTabBar& tabs, WideStringView name) {
    const std::vector<std::u16string> lines = TabLines(tabs, name);
    return lines.empty() ? u"<none>" : lines.back();
}

inline bool TabHasLine(const CTabBar& tabs, WideStringView name, WideStringView line) {
    for (const std::u16string& l : TabLines(tabs, name)) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

inline std::string DumpTab(const CTabBar& tabs, WideStringView name) {
    std::string out = WideToUtf8(name) + ":\n";
    for (const std::u16string& l : TabLines(tabs, name)) {
        out += "  " + WideToUtf8(l) + "\n";
    }
    return out;
}

// Points the window's server slot at 127.0.0.1:port for the nick "me", with
// logging on into a folder of the running test's own, which it returns.
inline std::string UseLoggedLoopbackSlot(CPreferences& prefs, uint16_t port) {
    const char* root = std::getenv("XDG_CONFIG_HOME");
    if (root == nullptr) {
        ADD_FAILURE() << "XDG_CONFIG_HOME is not set";
        return {};
    }
    const std::string logs = std::string(root) + "/logs-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    PreferenceValues values = prefs.GetValues();
    values.Nick = u"me";
    values.Logging = 1;
    values.LogPath = Utf8ToWide(logs);
    values.servers[values.aserv].Server = u"127.0.0.1";
    values.servers[values.aserv].Port = port;
    prefs.SetValues(values);
    GlobalChatLog().SetFolder(values.LogPath);
    return logs;
}

// The real window, made and shown for each test.
class CShownFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<CMainFrame>(prefs);
        ASSERT_TRUE(frame->OnCreate());
        frame->resize(480, 640);
        frame->show();
        QApplication::processEvents();
        ASSERT_TRUE(WaitReadyForInput(*frame));
    }
    void TearDown() override { frame.reset(); }

    CPreferences prefs;
    std::unique_ptr<CMainFrame> frame;
};

}  // namespace quill::test
