/*
 * Tests the event dispatcher first alone, with events built by hand, then under load between
 * threads. The first two tests check how the byte strings of a message become the UTF-16 fields
 * that a handler sees, and which fields are left as they were. The last one runs a real session
 * against a loopback peer: a worker thread receives, the window target passes each WM_IRCEVENT to
 * the dispatcher, and a timer in the event loop sends through the same session.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>

#include "../irc/IrcTestSupport.h"
#include "events/EventDispatcher.h"
#include "irc/IrcSession.h"
#include "platform/qt/UiMessageTarget.h"

using namespace quill;

namespace {

TEST(EventDispatcher, ConvertsTheMessageStringsWithTheServerCodePage) {
    // Captured by reference, so the assignment further down changes what the dispatcher is told on
    // its next call.
    uint32_t codePage = 1252;
    CEventDispatcher dispatcher([&] { return codePage; });
    CIrcEvent seen;
    dispatcher.SetHandler(EV_PRIVMSG, [&](CIrcEvent& e) { seen = e; });

    // In code page 1252 the single byte E9 is é and EF is ï; neither string would be valid UTF-8.
    char nick[] = "Jos\xe9";
    char user[] = "u";
    char target[] = "#caf\xe9";
    char raw[] = ":na\xefve";
    CIrcMessage message{nick, user, nullptr, target};
    CIrcEvent event;
    event.code = EV_PRIVMSG;
    event.message = &message;
    event.rawText = raw;
    event.host = u"untouched";
    EXPECT_EQ(dispatcher.Dispatch(&event), 0);
    EXPECT_EQ(seen.nick, u"José");
    EXPECT_EQ(seen.user, u"u");
    EXPECT_EQ(seen.target, u"#café");
    EXPECT_EQ(seen.text, u":naïve");
    EXPECT_EQ(seen.host, u"untouched");  // the host is never delivered

    // The same bytes read as UTF-8 when the server's page changes.
    codePage = 65001;
    // C3 A9 is é in UTF-8 but would come out as two characters under 1252, so this passes only if
    // the page is asked for again after the first event.
    char utf8[] = "Jos\xc3\xa9";
    message.nick = utf8;
    CIrcEvent again;
    again.code = EV_PRIVMSG;
    again.message = &message;
    dispatcher.Dispatch(&again);
    EXPECT_EQ(seen.nick, u"José");
    EXPECT_TRUE(seen.text.empty());  // an absent raw text leaves the slot empty
}

TEST(EventDispatcher, LeavesSlotsThatDoNotFitOrHaveNoMessage) {
    CEventDispatcher dispatcher([] { return 65001u; });
    CIrcEvent seen;
    int calls = 0;
    dispatcher.SetHandler(EV_NOTICE, [&](CIrcEvent& e) {
        seen = e;
        ++calls;
    });
    std::string longText(4096, 'x');  // needs 4096 units: one more than the buffer holds
    std::string fits(4095, 'y');
    CIrcMessage message{nullptr, nullptr, nullptr, nullptr};
    CIrcEvent event;
    event.code = EV_NOTICE;
    event.message = &message;
    event.rawText = longText.c_str();
    event.text = u"kept";
    dispatcher.Dispatch(&event);
    // The text that does not fit is dropped whole, not cut short, and the slot keeps what the
    // event brought along.
    EXPECT_EQ(seen.text, u"kept");
    event.rawText = fits.c_str();
    dispatcher.Dispatch(&event);
    EXPECT_EQ(seen.text.size(), 4095u);

    CIrcEvent status;  // no message: its producer filled what it carries
    status.code = EV_NOTICE;
    status.rawText = "raw only";
    dispatcher.Dispatch(&status);
    // Without a message the raw text is not converted either, so "raw only" does not show up in
    // the text.
    EXPECT_TRUE(seen.text.empty());

    EXPECT_EQ(dispatcher.Dispatch(nullptr), 0);
    CIrcEvent unknown;
    unknown.code = 13;  // not produced, no handler
    dispatcher.Dispatch(&unknown);
    unknown.code = 9999;
    dispatcher.Dispatch(&unknown);
    // The long text, the fitting text and the status event make three; the null event and the
    // codes 13 and 9999 never reach the handler.
    EXPECT_EQ(calls, 3);
}

// The network thread floods the UI with events while the UI thread sends
// lines through the same session: neither side may stand still.
TEST(EventDispatcher, FloodFromTheWorkerWhileTheUiSends) {
    // QCoreApplication keeps a reference to argc, so it has to be a variable that outlives the
    // application object.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QObject uiContext;
    CEventDispatcher dispatcher([] { return 65001u; });
    std::atomic<int> handled{0};
    dispatcher.SetHandler(EV_PRIVMSG, [&](CIrcEvent&) { ++handled; });
    CUiMessageTarget window(&uiContext, [&](uint32_t message, uintptr_t, void* e) -> intptr_t {
        return message == WM_IRCEVENT ? dispatcher.Dispatch(static_cast<CIrcEvent*>(e)) : 0;
    });

    test::CLoopbackPeer peer;
    CIrcSession session;
    session.Bind(&window, WM_IRCEVENT, 65001);
    session.RegisterHandler("PRIVMSG", EventHandlerFor(EV_PRIVMSG));
    constexpr int kEvents = 5000;
    constexpr int kSends = 500;
    // Stays at -1 if the connection fails, which the check for 1 at the end then reports.
    std::atomic<int> loopResult{-1};
    std::thread worker([&] {
        if (session.Connect("127.0.0.1", peer.Port(), "me", "u", "f", "") == 0) {
            loopResult = session.ReceiveLoop();
        }
    });
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.WaitFor("USER "));  // logged in: sends go out from here on
    // Sent from a thread of its own, so that a peer blocked on a full socket cannot hold up the
    // event loop that has to drain the flood.
    std::thread flooder([&] {
        std::string burst;
        for (int i = 0; i < kEvents; ++i) {
            burst += ":a!u@h PRIVMSG #c :flood line " + std::to_string(i) + "\r\n";
        }
        peer.Send(burst);
    });

    int sent = 0;
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        // At most ten lines a tick, so 500 sends take at least 50 ticks and the event loop gets to
        // run between the batches.
        for (int i = 0; i < 10 && sent < kSends; ++i, ++sent) {
            EXPECT_GT(session.SendPrivmsg("#c", "typed while flooded"), 1);
        }
        // Both directions must be finished before the loop ends; whichever is done first waits
        // here for the other.
        if (sent >= kSends && handled >= kEvents) {
            app.quit();
        }
    });
    sender.start(0);
    QTimer::singleShot(20000, &app, [&] { app.exit(1); });  // a deadlock ends here
    const int exitCode = app.exec();
    flooder.join();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(handled.load(), kEvents);
    EXPECT_EQ(sent, kSends);
    session.Disconnect();
    // Joined before loopResult is read, so the value is the final one.
    worker.join();
    EXPECT_EQ(loopResult.load(), 1);
    size_t lines = 0;
    const std::string& received = peer.Received();
    // The search includes the closing CR LF, so a line broken up by another one would not be
    // counted.
    for (size_t at = 0;
         (at = received.find("PRIVMSG #c :typed while flooded\r\n", at)) != std::string::npos;
         ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, static_cast<size_t>(kSends));
}

}  // namespace
