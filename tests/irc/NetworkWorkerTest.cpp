// The network worker against a scripted server on 127.0.0.1: the steps of a
// connection attempt, how attempts end, and the ident responder's lifetime.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "IrcTestSupport.h"
#include "irc/NetworkWorker.h"
#include "irc/TrafficCounters.h"
#include "platform/store/Store.h"
#include "settings/Preferences.h"

using namespace quill;
using namespace quill::test;

namespace {

// The store lives in a folder of the test run's own; set before any thread.
class ConfigHome : public ::testing::Environment {
public:
    // mkdtemp writes the final name over the X's, so it needs a writable string. The variable is
    // set only once the folder exists.
    void SetUp() override {
        std::string pattern = "/tmp/quill-worker-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ASSERT_EQ(setenv("XDG_CONFIG_HOME", root_.c_str(), 1), 0);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

private:
    std::string root_;
};
// Initializing this global registers the environment before main runs the tests. gtest owns the
// object and deletes it, so nothing here may.
const auto* const g_configHome = ::testing::AddGlobalTestEnvironment(new ConfigHome);

// Owns its text, so a test can still read it after the event's handler has returned.
struct Seen {
    int32_t code;
    std::string text;  // the text slot in UTF-8, or the raw text
};

// Stands for the UI thread: handles each event on a thread of its own.
class CUiRecorder {
public:
    CMessageTarget* Target() { return &target_; }

    // Waits until an event with the code arrived (bounded), and returns it.
    bool WaitFor(int32_t code, Seen* out = nullptr, int timeoutMs = 5000) {
        // The predicate searches everything recorded so far, so an event that came before the call
        // counts too. A test that waits for the same code twice has to call Clear in between, or
        // the second wait returns at once.
        std::unique_lock lock(mutex_);
        const bool found = cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& e : events_) {
                if (e.code == code) {
                    return true;
                }
            }
            return false;
        });
        if (found && out != nullptr) {
            // With several events of one code, the oldest is the one copied out.
            for (const auto& e : events_) {
                if (e.code == code) {
                    *out = e;
                    break;
                }
            }
        }
        return found;
    }
    std::vector<int32_t> Codes() {
        std::lock_guard lock(mutex_);
        std::vector<int32_t> codes;
        for (const auto& e : events_) {
            codes.push_back(e.code);
        }
        return codes;
    }
    std::vector<std::string> Texts() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& e : events_) {
            texts.push_back(e.text);
        }
        return texts;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // The mutex is held during the callbacks and isn't recursive: a callback that calls Codes,
    // Texts or WaitFor would deadlock.
    void Visit(const std::function<void(const Seen&)>& visit) {
        std::lock_guard lock(mutex_);
        for (const auto& e : events_) {
            visit(e);
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Seen> events_;
    // Declared last, so it is built after the mutex, the condition variable and the list its
    // handler uses, and is destroyed before them.
    CThreadMessageTarget target_{[this](uint32_t message, uintptr_t, void* e) -> intptr_t {
        if (message != WM_IRCEVENT) {
            return 0;
        }
        auto* event = static_cast<CIrcEvent*>(e);
        Seen seen{event->code, event->rawText != nullptr ? std::string(event->rawText)
                                                         : WideToUtf8(event->text)};
        {
            // The event was converted before the lock was taken, and the lock ends before the
            // notify, so a woken waiter can take the mutex straight away.
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(seen));
        }
        cv_.notify_all();
        return 0;
    }};
};

// Runs a real NetworkWorker on its own thread against the loopback peer. SetUp starts the worker
// but no attempt, so a test can change the preferences first and then call StartAttempt.
class NetworkWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PreferenceValues values = prefs.GetValues();
        values.aserv = 2;
        values.servers[2].Server = u"127.0.0.1";
        values.servers[2].Port = peer.Port();
        values.Nick = u"quill";
        // The preferences and the binding are in place before the thread starts, since the worker
        // uses both.
        prefs.SetValues(values);
        host.session.Bind(ui.Target(), WM_IRCEVENT, 0);  // as the main window does at creation
        worker = std::thread([this] { workerResult = NetworkWorker(host); });
    }
    void TearDown() override {
        // The flag goes first, so that the worker finds it however it wakes: Disconnect ends a
        // link in use, and the event ends a wait for the next attempt. Without both, join could
        // block forever.
        host.state.quitRequested = true;
        host.session.Disconnect();
        host.state.connectEvent.Set();
        worker.join();
    }
    void StartAttempt() {
        host.state.userDisconnected = false;
        host.state.connectEvent.Set();
    }
    uint32_t StoredNumber(const char16_t* name) {
        // Opens the store anew on each call, so it reads what the worker saved. A missing value or
        // one of another type gives 0xFFFFFFFF, which keeps it apart from a stored 0.
        CStore store(UserStorePath());
        StoreValue value;
        if (!store.Get(u"Software\\Quill", name, value) || value.type != StoreType::Number) {
            return 0xFFFFFFFF;
        }
        return value.number;
    }

    // Order matters: host is built from prefs and the target of ui, so both must come before it
    // and outlive it.
    CPreferences prefs;
    CUiRecorder ui;
    CLoopbackPeer peer;
    CNetworkHost host{prefs, ui.Target()};
    std::thread worker;
    int workerResult = -1;
};

TEST_F(NetworkWorkerTest, AttemptLogsInReportsRepliesAndEndsWithTheLink) {
    StartAttempt();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.WaitFor("USER quill_user * 0 :quill_username\r\n"));
    // PASS would go out ahead of USER, which has arrived by now, so its absence is final.
    EXPECT_EQ(peer.Received().find("PASS"), std::string::npos);
    ASSERT_TRUE(ui.WaitFor(EV_CONNECTED));
    peer.Send(
        ":srv 001 quill :Welcome\r\n:srv 002 quill :Your host is srv\r\n"
        ":srv 375 quill :- srv Message of the day -\r\n:srv 372 quill :- hello\r\n"
        ":srv 376 quill :End of MOTD\r\n:quill!u@h NICK :quill2\r\n");
    // NICK is the last line sent, so once its event is here the earlier lines have been handled as
    // well.
    ASSERT_TRUE(ui.WaitFor(EV_NICK));
    EXPECT_EQ(prefs.GetNick(), u"quill2");  // the server confirmed the user's own change
    // Set before the link closes, because the totals are saved when the attempt ends. The store is
    // read right after EV_CONNECTION_LOST, so the worker has to save before it posts that event.
    GlobalTraffic().totalSent = 4242;
    peer.CloseClient();
    ASSERT_TRUE(ui.WaitFor(EV_CONNECTION_LOST));
    // The first status text is the connecting line, the second is the 002 reply.
    const std::vector<int32_t> expected = {EV_STATUS_TEXT, EV_CONNECTED,      EV_WELCOME,
                                           EV_STATUS_TEXT, EV_MOTD_START,     EV_MOTD,
                                           EV_NICK,        EV_CONNECTION_LOST};
    EXPECT_EQ(ui.Codes(), expected);  // 376 gives nothing at all
    Seen connecting;
    ASSERT_TRUE(ui.WaitFor(EV_STATUS_TEXT, &connecting));
    EXPECT_EQ(connecting.text, "* Connecting to 127.0.0.1 ...");
    EXPECT_EQ(StoredNumber(u"send"), GlobalTraffic().totalSent.load());
    EXPECT_EQ(StoredNumber(u"recv"), GlobalTraffic().totalReceived.load());
}

TEST_F(NetworkWorkerTest, AnUnsupportedCodePageIsReportedAndUtf8Used) {
    PreferenceValues values = prefs.GetValues();
    values.servers[2].CodePage = 12345;  // as a hand-edited file may hold
    values.Nick = u"qu\u00e9";
    prefs.SetValues(values);
    // The getter already falls back to UTF-8, so the number 12345 can reach the user only through
    // the status line checked below.
    EXPECT_EQ(prefs.GetCodePage(), CP_UTF8_PAGE);
    StartAttempt();
    ASSERT_TRUE(peer.Accept());
    EXPECT_TRUE(peer.WaitFor("NICK qu\xC3\xA9\r\n"));
    ASSERT_TRUE(ui.WaitFor(EV_CONNECTED));
    const std::vector<int32_t> start = {EV_STATUS_TEXT, EV_STATUS_TEXT, EV_CONNECTED};
    EXPECT_EQ(ui.Codes(), start);
    std::vector<std::string> texts;
    ui.Visit([&](const Seen& e) { texts.push_back(e.text); });
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "* Code page 12345 is not supported; UTF-8 is used for this connection");
}

TEST_F(NetworkWorkerTest, RefusedPortGivesConnectingThenLostAndSavesEachTime) {
    PreferenceValues values = prefs.GetValues();
    values.servers[2].Port = FreeLoopbackPort();
    values.servers[2].pwd = u"secret";
    prefs.SetValues(values);
    for (uint32_t round = 1; round <= 2; ++round) {
        // Without this, the second round would find the first round's loss and not wait for its
        // own.
        ui.Clear();
        // A different total each round, 1000 then 2000, shows that the second failure saves again.
        GlobalTraffic().totalReceived = 1000 * round;
        StartAttempt();
        ASSERT_TRUE(ui.WaitFor(EV_CONNECTION_LOST));
        // Connecting, why it failed, lost.
        EXPECT_EQ(ui.Codes(),
                  (std::vector<int32_t>{EV_STATUS_TEXT, EV_STATUS_TEXT, EV_CONNECTION_LOST}));
        EXPECT_EQ(ui.Texts()[1],
                  "* Connection refused by 127.0.0.1:" + std::to_string(values.servers[2].Port));
        EXPECT_EQ(StoredNumber(u"recv"), 1000 * round);
    }
}

TEST_F(NetworkWorkerTest, AServerThatNeverWelcomesCostsOneLossWithItsReason) {
    host.session.SetWelcomeTimeoutMs(300);
    StartAttempt();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.WaitFor("USER "));
    ASSERT_TRUE(ui.WaitFor(EV_CONNECTION_LOST));
    // The peer never closes its end, so this shows that the client gave up the link.
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_EQ(ui.Codes(), (std::vector<int32_t>{EV_STATUS_TEXT, EV_CONNECTED, EV_STATUS_TEXT,
                                                EV_CONNECTION_LOST}));
    // The message counts whole seconds: the 300 ms limit reads as 1.
    EXPECT_EQ(ui.Texts()[2], "* No welcome from 127.0.0.1:" + std::to_string(peer.Port()) +
                                 " within 1 seconds: connection closed");
}

TEST_F(NetworkWorkerTest, TheSlotsCapabilityAndLoginSettingsReachTheServer) {
    PreferenceValues values = prefs.GetValues();
    ServerSlot& slot = values.servers[2];
    slot.Cap = 1;
    slot.SaslMech = 1;
    slot.SaslUser = u"acct";
    slot.SaslPwd = u"pw";
    slot.SaslOverPlain = 1;  // the peer speaks plain TCP
    prefs.SetValues(values);
    StartAttempt();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.WaitFor("USER quill_user * 0 :quill_username\r\n"));
    // An exact match: CAP LS goes first, and NICK and USER follow without waiting for the server's
    // answer to it.
    EXPECT_EQ(peer.Received(),
              "CAP LS 302\r\nNICK quill\r\nUSER quill_user * 0 :quill_username\r\n");
    peer.Send(":srv CAP * LS :sasl=PLAIN\r\n");
    ASSERT_TRUE(peer.WaitFor("CAP REQ :sasl\r\n"));
    peer.Send(":srv CAP quill ACK :sasl\r\n");
    ASSERT_TRUE(peer.WaitFor("AUTHENTICATE PLAIN\r\n"));
    // The empty challenge; the credentials may be sent only after it.
    peer.Send("AUTHENTICATE +\r\n");
    ASSERT_TRUE(peer.WaitFor("AUTHENTICATE YWNjdABhY2N0AHB3\r\n"));  // "acct\0acct\0pw"
    peer.Send(":srv 903 quill :SASL authentication successful\r\n");
    // CAP END comes after the 903, so registration stays open until the login has a result.
    ASSERT_TRUE(peer.WaitFor("CAP END\r\n"));
    ASSERT_TRUE(ui.WaitFor(EV_STATUS_GOOD));
}

TEST_F(NetworkWorkerTest, AFailedLookupSaysWhichNameBeforeTheLoss) {
    PreferenceValues values = prefs.GetValues();
    values.servers[2].Server = u"no-such-host.invalid";
    prefs.SetValues(values);
    StartAttempt();
    // The .invalid domain is reserved and never resolves, but a resolver may take long to say so,
    // hence 30 seconds.
    ASSERT_TRUE(ui.WaitFor(EV_CONNECTION_LOST, nullptr, 30000));
    EXPECT_EQ(ui.Codes(),
              (std::vector<int32_t>{EV_STATUS_TEXT, EV_STATUS_TEXT, EV_CONNECTION_LOST}));
    EXPECT_EQ(ui.Texts()[1], "* Cannot resolve no-such-host.invalid");
}

TEST_F(NetworkWorkerTest, DisconnectEndsTheAttemptWithoutLoss) {
    StartAttempt();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(ui.WaitFor(EV_CONNECTED));
    // Set before the link is cut: the worker must find it when the connection ends, or it would
    // report a loss.
    host.state.userDisconnected = true;
    host.session.Disconnect();
    EXPECT_TRUE(peer.WaitClosed());
    // A missing event can't be waited for, so a wrong EV_CONNECTION_LOST gets 200 ms to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ui.Codes(), (std::vector<int32_t>{EV_STATUS_TEXT, EV_CONNECTED}));
}

TEST_F(NetworkWorkerTest, QuitWhileConnectedEndsTheWorkerSilently) {
    StartAttempt();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(ui.WaitFor(EV_CONNECTED));
    host.state.quitRequested = true;
    host.session.SendQuit("bye");
    host.session.Disconnect();
    host.state.connectEvent.Set();
    // Joined here, as workerResult may be read only after the thread has ended.
    worker.join();
    EXPECT_EQ(workerResult, 0);
    EXPECT_TRUE(peer.WaitFor("QUIT bye\r\n"));
    EXPECT_EQ(ui.Codes(), (std::vector<int32_t>{EV_STATUS_TEXT, EV_CONNECTED}));
    // Joining a thread a second time throws, so the member needs a new one that can be joined.
    worker = std::thread([] {});  // TearDown joins it
}

TEST_F(NetworkWorkerTest, IdentListensOnlyWhileEnabled) {
    const uint16_t identPort = FreeLoopbackPort();
    // Connects and hangs up at once; success means that something accepts on the port.
    auto listening = [&] {
        const int fd = ConnectToLoopback(identPort);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0;
    };
    PreferenceValues values = prefs.GetValues();
    values.Identd = 1;
    values.IDPort = identPort;
    values.UserID = u"someone";
    prefs.SetValues(values);
    StartAttempt();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(ui.WaitFor(EV_CONNECTED));
    bool up = false;
    // The responder may come up slightly after the connection, so it is polled up to 100 times, 10
    // ms apart.
    for (int i = 0; i < 100 && !up; ++i) {
        up = listening();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(up);

    // Changing the preference alone doesn't stop the responder; the worker applies it when the
    // next attempt starts.
    values.Identd = 0;
    prefs.SetValues(values);
    peer.CloseClient();
    ASSERT_TRUE(ui.WaitFor(EV_CONNECTION_LOST));
    EXPECT_TRUE(listening());  // still answering late askers between attempts
    // Forgets the first attempt's events, so the waits below are for the second one.
    ui.Clear();
    StartAttempt();
    ASSERT_TRUE(ui.WaitFor(EV_STATUS_TEXT));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(ui.WaitFor(EV_CONNECTED));
    EXPECT_FALSE(listening());  // turned off at the next attempt
}

}  // namespace
