// The private-message balloon against a notification server of our own on a
// private session bus, and its window of our own where no server answers.

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

#include "platform/qt/Balloon.h"
#include "platform/qt/NotificationServer.h"
#include "support/EventuallyTrue.h"

namespace quill {
namespace {

using test::CNotificationServer;
using test::CPrivateBus;

// One bus daemon serves the whole suite, while each test gets its own client connection. No server
// runs until a test calls StartServer, so a test can choose between none, a working one and a hung
// one, or bring one up halfway through.
class BalloonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus_ = new CPrivateBus; }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(bus_->Started()) << "dbus-daemon did not start";
        // Qt keeps bus connections by name and hands back the existing one for a name in use, so
        // each test needs fresh names.
        static std::atomic<int> serial{0};
        const int n = serial++;
        clientName_ = QStringLiteral("client%1").arg(n);
        serverName_ = QStringLiteral("server%1").arg(n);
        client_ = std::make_unique<QDBusConnection>(bus_->Connect(clientName_));
        ASSERT_TRUE(client_->isConnected());
    }
    // The order matters: the server's destructor gives up its service name over its connection,
    // and Qt closes a connection only when the last object referring to it is gone. A name left
    // behind would give the next test a server it did not start.
    void TearDown() override {
        server_.reset();
        client_.reset();
        QDBusConnection::disconnectFromBus(clientName_);
        QDBusConnection::disconnectFromBus(serverName_);
    }

    // The server gets a connection apart from the client's, so calls and signals really cross the
    // bus. A hung server takes calls but leaves them unanswered. EXPECT is used because ASSERT
    // needs a function returning void.
    CNotificationServer& StartServer(bool hung = false) {
        server_ = std::make_unique<CNotificationServer>(bus_->Connect(serverName_), hung);
        EXPECT_TRUE(server_->Registered());
        return *server_;
    }

    static QLabel* Label(QWidget* window, const char* name) {
        return window->findChild<QLabel*>(QString::fromLatin1(name));
    }
    // Finds a button by its visible text, as a user would; null when there is none.
    static QPushButton* Button(QWidget* window, const QString& text) {
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    static CPrivateBus* bus_;
    QString clientName_;
    QString serverName_;
    std::unique_ptr<QDBusConnection> client_;
    std::unique_ptr<CNotificationServer> server_;
};

CPrivateBus* BalloonTest::bus_ = nullptr;

TEST(BalloonMarkupTest, OtherUsersTextCannotAddMarkup) {
    EXPECT_EQ(BalloonBody(u"bob", u"hi"), "<b>bob:</b>\nhi");
    // The ampersand is escaped too: a typed "&amp;" becomes "&amp;amp;" and is displayed as typed.
    // Double quotes may stay, because outside a tag they have no meaning. The bold tags around the
    // nick are the balloon's own.
    EXPECT_EQ(BalloonBody(u"<i>x", u"<a href=\"http://e\">go</a> &amp; <img src=y>"),
              "<b>&lt;i&gt;x:</b>\n&lt;a href=\"http://e\"&gt;go&lt;/a&gt; &amp;amp; "
              "&lt;img src=y&gt;");
    // Control characters go: NUL would cut the D-Bus string, the rest are boxes.
    EXPECT_EQ(BalloonBody(u"b\u0002ob", WideString(u"a\0b\u0003\u007f\nc", 8)), "<b>bob:</b>\nabc");
}

TEST_F(BalloonTest, OneNotifyWithBothActionsTitleEscapedBodyAndTenSeconds) {
    CNotificationServer& server = StartServer();
    CBalloon balloon(*client_);
    balloon.Show(u"b&b", u"hi <b>there</b>");
    ASSERT_EVENTUALLY(server.notifies.size() == size_t{1}, 5000);
    // The call reaching the server and its answer reaching the balloon are two events, and the id
    // is known only after the second.
    ASSERT_EVENTUALLY(balloon.NotificationId() != 0, 5000);
    const CNotificationServer::NotifyCall& call = server.notifies[0];
    EXPECT_EQ(call.appName, "Quill");
    EXPECT_EQ(call.summary, "Quill: Private Message");
    EXPECT_EQ(call.body, "<b>b&amp;b:</b>\nhi &lt;b&gt;there&lt;/b&gt;");
    // The list alternates between key and label. "default" is the key of a click on the bubble
    // itself; "200" and "201" come back as the commands for open and hide.
    EXPECT_EQ(call.actions, (QStringList{"default", "Open", "200", "Open", "201", "Hide"}));
    EXPECT_EQ(call.expireTimeout, 10000);
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.hints.value("urgency").toInt(), 1);  // normal: it expires, and respects quiet
    // The notification specification wants urgency as a D-Bus byte, which is what uchar is sent
    // as. A plain int would pass the value check above but have another type on the wire.
    EXPECT_EQ(call.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(balloon.NotificationId(), call.id);
    // Leaves time for a stray second call or a fallback window to show up before checking that
    // neither did.
    QTest::qWait(50);
    EXPECT_EQ(server.notifies.size(), 1u);
    EXPECT_EQ(balloon.FallbackWindow(), nullptr);
}

TEST_F(BalloonTest, ASecondMessageReplacesTheFirstEvenBeforeTheServerAnswered) {
    CNotificationServer& server = StartServer();
    CBalloon balloon(*client_);
    balloon.Show(u"bob", u"one");
    ASSERT_EVENTUALLY(balloon.NotificationId() != 0, 5000);
    const uint first = balloon.NotificationId();
    balloon.Show(u"ann", u"two");
    ASSERT_EVENTUALLY(server.notifies.size() == size_t{2}, 5000);
    // The server answers a replacing call with the same id, so every later message in this test
    // also replaces the first id.
    EXPECT_EQ(server.notifies[1].replacesId, first);
    EXPECT_EQ(server.notifies[1].body, "<b>ann:</b>\ntwo");

    // Shown while an answer is pending, a message waits for it, and one that
    // is still waiting is overtaken by the latest: "four" never goes out.
    // Whether "three" waits too depends on how soon the answer about "two"
    // came back.
    balloon.Show(u"cat", u"three");
    balloon.Show(u"dan", u"four");
    balloon.Show(u"eve", u"five");
    ASSERT_EVENTUALLY(server.notifies.back().body == "<b>eve:</b>\nfive", 5000);
    QTest::qWait(50);
    EXPECT_EQ(server.notifies.back().body, "<b>eve:</b>\nfive");
    // At most one, two, three and five: four calls.
    EXPECT_LE(server.notifies.size(), 4u);
    // The first two calls were checked above; from index 2 on come "three", if it was sent, and
    // "five".
    for (size_t i = 2; i < server.notifies.size(); ++i) {
        EXPECT_EQ(server.notifies[i].replacesId, first);
        EXPECT_NE(server.notifies[i].body, "<b>dan:</b>\nfour");
    }
}

TEST_F(BalloonTest, ButtonsFromTheServerArriveAsCommandsAndOnlyFromIt) {
    CNotificationServer& server = StartServer();
    CBalloon balloon(*client_);
    // The spy has to be connected before the first action, as it records only what is emitted
    // after that.
    QSignalSpy commands(&balloon, &CBalloon::CommandInvoked);
    balloon.Show(u"bob", u"hi");
    ASSERT_EVENTUALLY(balloon.NotificationId() != 0, 5000);
    const uint id = balloon.NotificationId();

    server.InvokeAction(id, "200");
    ASSERT_EVENTUALLY(commands.count() == 1, 5000);
    EXPECT_EQ(commands.at(0).at(0).toUInt(), CMD_BALLOON_OPEN);
    server.InvokeAction(id, "201");
    ASSERT_EVENTUALLY(commands.count() == 2, 5000);
    EXPECT_EQ(commands.at(1).at(0).toUInt(), CMD_BALLOON_HIDE);
    server.InvokeAction(id, "default");  // a click on the bubble itself
    ASSERT_EVENTUALLY(commands.count() == 3, 5000);
    EXPECT_EQ(commands.at(2).at(0).toUInt(), CMD_BALLOON_OPEN);

    // Another notification's button, an unknown key, and a third program
    // sending the same signal are all ignored.
    server.InvokeAction(id + 1, "200");
    // Both keys are valid but belong to an id that is not the balloon's, so a match on the key
    // alone is not enough.
    server.InvokeAction(id + 1, "default");
    server.InvokeAction(id, "202");
    // A second connection to the same bus has its own unique name. The signal it sends has the
    // right path, interface, id and key, so the sender is all that tells it from a real one.
    QDBusConnection other = bus_->Connect(clientName_ + "-other");
    QDBusMessage spoof = QDBusMessage::createSignal(
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    spoof << id << QStringLiteral("200");
    other.send(spoof);
    // A marker through the server afterwards: once it arrives, the rest has too.
    server.InvokeAction(id, "201");
    ASSERT_EVENTUALLY(commands.count() == 4, 5000);
    QTest::qWait(50);
    EXPECT_EQ(commands.count(), 4);
    // The ignored signals with a known key would all have arrived as CMD_BALLOON_OPEN, so the
    // marker uses the hide key to be told apart from them.
    EXPECT_EQ(commands.at(3).at(0).toUInt(), CMD_BALLOON_HIDE);
    // TearDown knows just the client's and the server's names, so this extra connection is dropped
    // here.
    QDBusConnection::disconnectFromBus(clientName_ + "-other");
}

TEST_F(BalloonTest, RemoveClosesItAndAClosedBalloonIsNotReplaced) {
    CNotificationServer& server = StartServer();
    CBalloon balloon(*client_);
    balloon.Show(u"bob", u"hi");
    ASSERT_EVENTUALLY(balloon.NotificationId() != 0, 5000);
    const uint id = balloon.NotificationId();
    balloon.Remove();
    // The id is forgotten at once, without waiting for the server to confirm the close.
    EXPECT_EQ(balloon.NotificationId(), 0u);
    ASSERT_EVENTUALLY(server.closes.size() == size_t{1}, 5000);
    EXPECT_EQ(server.closes[0], id);

    // Expired on the server: the next balloon is a new one.
    balloon.Show(u"ann", u"again");
    ASSERT_EVENTUALLY(balloon.NotificationId() != 0, 5000);
    const uint second = balloon.NotificationId();
    // Reason 1 means expired. The signal alone has to clear the id, since the balloon made no call
    // of its own.
    server.Close(second, 1);
    ASSERT_EVENTUALLY(balloon.NotificationId() == 0u, 5000);
    balloon.Show(u"cat", u"third");
    ASSERT_EVENTUALLY(server.notifies.size() == size_t{3}, 5000);
    // Zero asks for a new notification; naming the expired one would refer to something no longer
    // on screen.
    EXPECT_EQ(server.notifies[2].replacesId, 0u);
}

TEST_F(BalloonTest, WithoutAServerTheBalloonIsAWindowOfOurOwn) {
    CBalloon balloon(*client_);
    QSignalSpy commands(&balloon, &CBalloon::CommandInvoked);
    balloon.Show(u"bob", u"hi <b>there</b> & more");
    // The window comes only once the call over the bus has failed for want of a server, hence the
    // wait.
    ASSERT_EVENTUALLY(balloon.FallbackWindow() != nullptr && balloon.FallbackWindow()->isVisible(),
                      5000);
    QWidget* window = balloon.FallbackWindow();
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Label(window, "balloonTitle")->text(), "Quill: Private Message");
    EXPECT_EQ(Label(window, "balloonNick")->text(), "bob:");
    EXPECT_TRUE(Label(window, "balloonNick")->font().bold());
    // A plain-text label displays tags as typed, so unlike the body sent to a server this text is
    // not escaped.
    EXPECT_EQ(Label(window, "balloonText")->text(), "hi <b>there</b> & more");
    EXPECT_EQ(Label(window, "balloonText")->textFormat(), Qt::PlainText);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->geometry()));
    // Below the middle of the usable screen area, and entirely inside it by the check above.
    EXPECT_GT(window->geometry().center().y(), area.center().y());

    QPushButton* open = Button(window, "Open");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    // No waiting here: the click, the command and the hiding all happen within mouseClick.
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toUInt(), CMD_BALLOON_OPEN);
    EXPECT_FALSE(window->isVisible());

    balloon.Show(u"ann", u"two");
    // The same window object is used again with new texts, which is why the pointer taken above
    // stays in use to the end of the test.
    ASSERT_EVENTUALLY(window->isVisible(), 5000);
    EXPECT_EQ(Label(window, "balloonNick")->text(), "ann:");
    QTest::mouseClick(Button(window, "Hide"), Qt::LeftButton);
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands.at(1).at(0).toUInt(), CMD_BALLOON_HIDE);
    EXPECT_FALSE(window->isVisible());

    // A server that comes later gets the next balloon, and the window goes.
    balloon.Show(u"cat", u"three");
    ASSERT_EVENTUALLY(window->isVisible(), 5000);
    CNotificationServer& server = StartServer();
    // The server is tried again with each message, so an earlier failure does not tie the balloon
    // to its window.
    balloon.Show(u"dan", u"four");
    ASSERT_EVENTUALLY(server.notifies.size() == size_t{1}, 5000);
    ASSERT_EVENTUALLY(!window->isVisible(), 5000);
}

TEST_F(BalloonTest, AHungServerGivesTheWindowAfterTheReplyTime) {
    CNotificationServer& server = StartServer(true);
    CBalloon balloon(*client_);
    balloon.Show(u"bob", u"hi");
    ASSERT_EVENTUALLY(server.notifies.size() == size_t{1}, 5000);
    // While the answer is still outstanding no window may appear, or a slow server would lead to
    // two balloons.
    EXPECT_EQ(balloon.FallbackWindow(), nullptr);
    // The balloon gives up after SERVER_REPLY_MS; the further 3 seconds are slack for a busy
    // machine.
    ASSERT_EVENTUALLY(balloon.FallbackWindow() != nullptr && balloon.FallbackWindow()->isVisible(),
                      CBalloon::SERVER_REPLY_MS + 3000);
    EXPECT_EQ(Label(balloon.FallbackWindow(), "balloonText")->text(), "hi");
}

TEST(BalloonWindowTest, WithoutABusTheWindowShowsAtOnceAndClosesAfterTenSeconds) {
    // No connection was ever opened under this name, so the object is a disconnected one. There is
    // no answer to wait for, and the window is visible as soon as Show returns.
    CBalloon balloon(QDBusConnection(QStringLiteral("quill-no-bus")));
    balloon.Show(u"bob", u"hi");
    ASSERT_NE(balloon.FallbackWindow(), nullptr);
    QWidget* window = balloon.FallbackWindow();
    EXPECT_TRUE(window->isVisible());
    balloon.Remove();
    EXPECT_FALSE(window->isVisible());

    balloon.Show(u"bob", u"again");
    // Checked one second before the display time is over, then given 3 seconds to close, so both
    // closing too early and staying open are caught.
    QTest::qWait(BALLOON_DISPLAY_MS - 1000);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EVENTUALLY(!window->isVisible(), 3000);
}

}  // namespace
}  // namespace quill
