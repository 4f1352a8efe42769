#pragma once
// The long-lived network thread: binds the interesting commands to events,
// then runs one connection attempt each time the UI signals connectEvent.

#include <atomic>
#include <cstdint>
#include <memory>

#include "irc/IdentServer.h"
#include "irc/IrcSession.h"
#include "platform/ManualResetEvent.h"
#include "platform/MessageTarget.h"

namespace quill {

class CPreferences;

// The connection state the main window and the network worker share. Each
// flag is written by one thread and read by the other.
struct CConnectionState {
    CManualResetEvent connectEvent;  // the UI starts an attempt or wakes the worker to end
    std::atomic<bool> quitRequested{false};
    std::atomic<bool> userDisconnected{false};
    std::atomic<bool> connectPending{false};
    std::atomic<bool> serverConnected{false};
    std::atomic<bool> welcomeReceived{false};
    std::atomic<int> retryCount{0};
    // Set by the worker before it reports a loss that a retry would only
    // repeat (a certificate that failed its check): no reconnect follows.
    std::atomic<bool> lossIsFinal{false};
    // When the connection stood (seconds since the epoch, UI thread): a line
    // stamped by the server before it is replayed history.
    std::atomic<int64_t> connectedSince{0};
};

// What of the main window the worker works on. The main window owns one and
// hands it to the worker thread.
struct CNetworkHost {
    CNetworkHost(CPreferences& preferences, CMessageTarget* mainWindow)
        : prefs(preferences), window(mainWindow) {}

    CPreferences& prefs;
    CMessageTarget* window;  // receives WM_IRCEVENT, also from the ident responder
    CConnectionState state;
    CIrcSession session;
    std::unique_ptr<CIdentServer> ident;  // touched by the worker thread only
    // The ident failure last shown, so that retries do not repeat it.
    std::atomic<uint64_t> identFailureShown{0};
    std::atomic<intptr_t> dataConnection{-1};
};

// Thread entry; returns 0 when the program is quitting.
int NetworkWorker(CNetworkHost& host);
// Asks for a data connection to the Internet; there is no connection manager
// here, so a connection is always reported as standing.
bool EnsureDataConnection(CNetworkHost& host);
// The line that says why a connection attempt failed; empty for kind None.
WideString DescribeConnectError(const net::ConnectError& error, WideStringView host);
// Gives each word of the table (IrcWords.h) that has an event, or is
// consumed, its handler; a word registered after them keeps theirs.
void RegisterWorkerHandlers(CIrcSession& session);
// A handler that delivers the line as an event with the code: the message,
// and the parameter text as raw text.
IrcCommandHandler EventHandlerFor(int32_t code);

}  // namespace quill
