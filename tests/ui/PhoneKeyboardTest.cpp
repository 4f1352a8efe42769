// The phone shell's on-screen keyboard, shown and hidden over a private
// session bus where a small keyboard service of the test's own records what
// it is asked.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "irc/IrcSession.h"
#include "irc/IrcTestSupport.h"
#include "platform/qt/NotificationServer.h"
#include "platform/qt/PhoneKeyboard.h"
#include "settings/Preferences.h"
#include "support/LoopbackWindow.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "view/qt/ChatView.h"

using namespace quill;

namespace quill::test {

// The keyboard's side of sm.puri.OSK0: the SetVisible calls, in order.
class COnScreenKeyboard : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "sm.puri.OSK0")

public:
    // The object is exported before the service name is claimed, and && skips the name when the
    // export fails. A client that sees the name on the bus can therefore call SetVisible at once.
    explicit COnScreenKeyboard(QDBusConnection bus) : bus_(std::move(bus)) {
        registered_ = bus_.registerObject(QStringLiteral("/sm/puri/OSK0"), this,
                                          QDBusConnection::ExportAllSlots) &&
                      bus_.registerService(QStringLiteral("sm.puri.OSK0"));
    }
    // The bus outlives each test, so the name and the path are given back here for the next test's
    // keyboard to claim.
    ~COnScreenKeyboard() override {
        bus_.unregisterService(QStringLiteral("sm.puri.OSK0"));
        bus_.unregisterObject(QStringLiteral("/sm/puri/OSK0"));
    }
    bool Registered() const { return registered_; }
    std::vector<bool> calls;

public slots:
    // Exported as a slot, so a client's call is recorded when the event loop delivers it; a test
    // has to pump events before it reads the list.
    void SetVisible(bool visible) { calls.push_back(visible); }

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

}  // namespace quill::test

namespace {

using test::COnScreenKeyboard;
using test::CPrivateBus;

class PhoneKeyboardTest : public ::testing::Test {
protected:
    // One bus serves the whole suite, while SetUp makes a new keyboard service for each test, so
    // the recorded calls start empty.
    static void SetUpTestSuite() { bus_ = new CPrivateBus; }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(bus_->Started());
        service_ = std::make_unique<COnScreenKeyboard>(bus_->Connect("osk-service"));
        ASSERT_TRUE(service_->Registered());
    }
    // Compares the whole list, so a missing, extra or misplaced call fails once WAIT_MS runs out.
    bool Calls(const std::vector<bool>& expected) {
        return test::PumpUntil([&] { return service_->calls == expected; }, test::WAIT_MS);
    }

    static CPrivateBus* bus_;
    std::unique_ptr<COnScreenKeyboard> service_;
};

CPrivateBus* PhoneKeyboardTest::bus_ = nullptr;

TEST_F(PhoneKeyboardTest, ComesUpWhenATextFieldTakesTheFocusNotAButton) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton("b", &window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(button);
    layout->addWidget(field);
    CPhoneKeyboard keyboard(bus_->Connect("osk-client-1"));
    window.show();
    ASSERT_TRUE(test::WaitActive(window));
    // The button has the focus before the field, so a separate call made for it would make the
    // list longer than the {true} expected.
    button->setFocus();
    field->setFocus();
    ASSERT_TRUE(Calls({true})) << service_->calls.size();
    keyboard.SetVisible(false);
    EXPECT_TRUE(Calls({true, false}));
}

TEST_F(PhoneKeyboardTest, GoesDownWhenEnterSendsTheInputLine) {
    CPreferences prefs;
    CMainFrame frame(prefs);
    ASSERT_TRUE(frame.OnCreate());
    // As the window makes its own under a phone shell, on the test's bus.
    new CPhoneKeyboard(bus_->Connect("osk-client-2"), &frame);
    frame.show();
    ASSERT_TRUE(test::WaitActive(frame));
    CLoopbackPeer peer;
    ASSERT_EQ(frame.Session().Connect("127.0.0.1", peer.Port(), "me", "u", "f", ""), 0);
    ASSERT_TRUE(peer.Accept());
    // The peer does no more than accept the connection, so the connected state is set by hand
    // before a line is sent to the channel.
    frame.State().serverConnected = true;
    frame.Tabs().AddTab(u"#c");
    frame.Tabs().SelectTabByName(u"#c");
    // The focus goes to the view first, so that the next line is a real change of focus; setFocus
    // on a widget that already has it signals nothing.
    frame.Tabs().Tab(1).view->setFocus();
    frame.InputLine()->setFocus();
    // Waits for the first call before back() is read, which is undefined on an empty vector.
    ASSERT_TRUE(test::PumpUntil([&] { return !service_->calls.empty(); }, test::WAIT_MS));
    EXPECT_TRUE(service_->calls.back());
    QTest::keyClicks(frame.InputLine(), "hello");
    QTest::keyClick(frame.InputLine(), Qt::Key_Return);
    EXPECT_TRUE(frame.InputLine()->text().isEmpty());
    // The bus keeps the order of one sender's calls: down comes last.
    EXPECT_TRUE(test::PumpUntil([&] { return !service_->calls.back(); }, test::WAIT_MS))
        << ::testing::PrintToString(service_->calls);
    EXPECT_TRUE(test::PeerReceives(peer, "PRIVMSG #c :hello"));
}

}  // namespace

#include "PhoneKeyboardTest.moc"
