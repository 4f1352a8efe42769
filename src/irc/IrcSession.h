#pragma once
// The one connection to one IRC server: socket, connected state, the user's
// current nick, the send paths (direct in plain mode, queued for the network
// thread in TLS mode), the receive loop with the line parser, the handler
// table and the member record.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/NameMap.h"
#include "events/IrcEvent.h"
#include "irc/CapNegotiation.h"
#include "irc/ChannelMembers.h"
#include "irc/EventRun.h"
#include "irc/IrcMessage.h"
#include "irc/IrcWords.h"
#include "irc/MessageTags.h"
#include "platform/MessageTarget.h"
#include "platform/Net.h"

namespace quill {

// What a connection does beyond PASS, NICK and USER.
struct CLoginOptions {
    CapOptions cap;                  // whether Connect knows it is TLS, it fills in itself
    std::string certFile;            // client certificate offered in the TLS handshake
    std::string keyFile;             // its key; empty: in the certificate file
    std::string keyPassword;         // for an encrypted key
    std::string trustedFingerprint;  // a server certificate trusted by its SHA-256
};

// Result of a send operation whose line was not sent because an argument held
// a CR, LF or NUL that would have started another command, or a CTCP marker
// outside a message text. The connection stays as it was, unlike -1.
inline constexpr intptr_t SEND_REFUSED = -2;

class CIrcSession {
public:
    // The longest line after its message tags, CR included.
    static constexpr size_t MAX_LINE_BYTES = 1022;
    // Room for the longest tags, the longest line, its LF and a NUL.
    static constexpr size_t RECEIVE_BUFFER_SIZE = MAX_TAG_BYTES + MAX_LINE_BYTES + 2;
    static constexpr size_t LINE_BUFFER_SIZE = 2048;
    // TLS: the most bytes waiting to be written; a server that never reads
    // loses the connection instead of growing the queue without end.
    static constexpr size_t SEND_QUEUE_LIMIT = 256 * 1024;
    // TLS: how long the worker still writes what is queued (the quit line)
    // and the TLS close after a Disconnect.
    static constexpr int CLOSE_FLUSH_MS = 1000;
    // A server that has not sent its welcome (001) this long after the
    // connection stands, or after CAP END, loses the connection.
    static constexpr int WELCOME_TIMEOUT_MS = 60000;

    CIrcSession();
    ~CIrcSession();
    CIrcSession(const CIrcSession&) = delete;
    CIrcSession& operator=(const CIrcSession&) = delete;

    // ---- connection ----
    void Bind(CMessageTarget* window, uint32_t eventMessage, uint32_t codePage);
    void SetCodePage(uint32_t codePage) { codePage_ = codePage; }
    uint32_t CodePage() const { return codePage_; }
    // The I/O mode used by the next Connect; a connection keeps the mode it
    // was opened with.
    void SetTlsMode(bool on) { tlsRequested_ = on; }
    // Capabilities, SASL and the client certificate for the next Connect;
    // set on the thread that connects.
    void SetLoginOptions(CLoginOptions options) { login_ = std::move(options); }
    // How long the next connections wait for the welcome (tests shorten it).
    void SetWelcomeTimeoutMs(int ms) { welcomeTimeoutMs_ = ms; }
    // The capability negotiation of the connection (network thread only).
    const CCapNegotiation& Negotiation() const { return cap_; }
    // Called on the network thread with a secure-transport policy received over TLS.
    void SetStsListener(std::function<void(const StsPolicy&)> listener) {
        cap_.SetStsListener(std::move(listener));
    }

    // 0 connected and logged in, 1 failed.
    int Connect(const char* host, uint16_t port, const char* nick, const char* user,
                const char* fullName, const char* password);
    // Why the last Connect failed (kind None when it did not, or when it was
    // aborted or the login could not be sent). Read on the connecting thread.
    const net::ConnectError& LastConnectError() const { return connectError_; }
    // 0 not connected; 1 queued (TLS); bytes sent, or -1 after a failed write (plain).
    intptr_t SendText(const char* bytes, size_t length);
    // Bytes written by this call, or -1 when the connection is closed afterwards.
    intptr_t FlushPending();
    // 1 when the connection has ended (or was not open), 0 when waiting failed.
    int ReceiveLoop();
    void Disconnect();
    // Waits at most timeoutMs until the socket is closed (after a Disconnect in
    // TLS mode the network thread still writes the queue and the TLS close);
    // true once it is.
    bool WaitClosed(int timeoutMs);
    void SetNick(const char* nick);
    std::string CurrentNick() const;
    bool IsConnected() const { return connected_; }
    bool IsTlsConnection() const { return tlsActive_; }
    // The server echoes the user's own messages back (echo-message is on):
    // they are shown when they come back, not when sent. Any thread.
    bool EchoesOwnMessages() const { return echoMessage_; }
    // When the connection was made (seconds since 1970); any thread.
    std::time_t ConnectedAt() const { return connectedAt_; }

    // Called on the network thread when the server confirms a nick change of
    // the user's own, with the new nick (server text).
    void SetOwnNickObserver(std::function<void(const char* newNick)> observer);

    // ---- line parser ----
    void RegisterHandler(const char* command, IrcCommandHandler handler);
    bool DispatchCommand(const char* command, char* params, CIrcMessage* message);
    // Feeds received bytes as the receive loop does: complete lines are
    // processed, an incomplete last line waits for the next batch.
    void SplitLines(std::string_view batch);
    void ProcessLine(char* line);
    // Hands the event to the bound window and returns when it was handled;
    // inside the receive loop, with runs on, a message or notice may wait in
    // the current run instead (see CEventRun), which goes before anything else.
    void Deliver(CIrcEvent& event);
    // Lets the receive loop hand messages and notices over in runs, as
    // WM_IRCEVENT with the run's length as first parameter. Off by default.
    void EnableEventRuns(bool on) { runsEnabled_ = on; }

    // ---- outgoing commands ----
    intptr_t SendQuit(const char* text);
    intptr_t SendNotice(const char* target, const char* text);
    intptr_t SendPrivmsg(const char* target, const char* text);
    intptr_t SendJoin(const char* channel);
    intptr_t SendPart(const char* channel);
    intptr_t SendKick(const char* channel, const char* nick);
    intptr_t SendRaw(const char* line);
    intptr_t SendMode(const char* target, const char* modes, const char* argument);
    intptr_t SendUserMode(const char* modes);
    intptr_t SendInfo(const char* first, const char* second);
    intptr_t SendNick(const char* nick);
    intptr_t SendAway(const char* text);
    intptr_t SendWhois(const char* nick);
    intptr_t SendTopic(const char* channel, const char* text);
    intptr_t RequestTopic(const char* channel);

    // ---- what the server's 005 lines said, for this connection ----
    // The longest nick the server takes (NICKLEN), 0 while it has not said.
    size_t NickLength() const { return nickLength_; }
    // How the server compares nicks (CASEMAPPING): rfc1459 while it has not said.
    CaseMapping NickCaseMapping() const { return caseMapping_; }

    // ---- members ----
    std::vector<WideString> ListChannelMembers(const char* channel, uint32_t codePage,
                                               bool withMarks) const;
    std::vector<WideString> ListMemberChannels(const char* nick, uint32_t codePage) const;
    void ClearMembers();
    const CMemberList& Members() const { return members_; }

private:
    intptr_t SendLine(std::initializer_list<std::string_view> parts);
    void ProcessReceived(size_t length);
    bool TrackMode(char*& params);
    void TrackNames(char* params);
    void TrackQuit(const char* nick, const char* params);
    // One red line when a channel's member tracking ended at its bound.
    void ReportDropped(CMemberList::AddResult result, std::string_view channel);
    void TrackNick(const char* nick, char* params);
    void TrackKick(const char* params);
    void TrackNamesEnd(const char* params);
    void TrackSupport(const char* params);
    int ReceiveLoopPlain();
    // Hands the waiting run over, if any; network thread only.
    void FlushEvents();
    int ReceiveLoopTls();
    // Ends a TLS connection on the network thread: the queue and the TLS
    // close go out within CLOSE_FLUSH_MS, then the socket is closed.
    int EndTls();
    // Closes the socket; only the thread that opened it calls this.
    void CloseSocketLocked();
    void CloseSocket();
    bool OnOwnerThread() const;
    bool LineTooLong(const char* line, size_t length) const;
    // Ends a capability negotiation the server left open past its time; the
    // wait of the receive loop in milliseconds, -1 without a limit.
    int NegotiationWaitMs();
    // The wait of the receive loop until the sooner of the negotiation's and
    // the welcome's deadlines; -1 without either.
    int ReceiveWaitMs();
    // The welcome is overdue: said in red, and the address is remembered so
    // that the next attempt at the host starts with the one after it.
    bool WelcomeOverdue();
    void Report(std::string_view text, bool good);
    // After a line of the negotiation: what others read of it, and the end
    // of a plain connection whose server demands TLS (the worker reconnects).
    void AfterNegotiationLine();

    std::atomic<CMessageTarget*> window_{nullptr};
    std::atomic<uint32_t> eventMessage_{0};
    std::atomic<uint32_t> codePage_{0};
    std::atomic<int> socket_{-1};
    std::atomic<bool> connected_{false};
    std::atomic<bool> tlsRequested_{false};
    std::atomic<bool> tlsActive_{false};
    std::atomic<bool> abortConnect_{false};
    std::atomic<bool> echoMessage_{false};
    std::atomic<std::time_t> connectedAt_{0};
    std::atomic<std::thread::id> owner_{};
    net::ConnectError connectError_;  // written and read by the connecting thread
    std::atomic<int> welcomeTimeoutMs_{WELCOME_TIMEOUT_MS};
    // The network thread's: the wait for the welcome of this connection.
    bool welcomePending_ = false;
    bool capWasPending_ = false;
    std::chrono::steady_clock::time_point welcomeDeadline_{};
    std::string peerAddress_;
    std::string silentHost_;     // the host whose address last sent no welcome
    std::string silentAddress_;  // that address, as SocketAddress::Text() gives it

    mutable std::mutex nickMutex_;
    std::string currentNick_;
    std::function<void(const char*)> ownNickObserver_;

    CLoginOptions login_;
    CCapNegotiation cap_;

    CMemberList members_;
    std::atomic<size_t> nickLength_{0};
    std::atomic<CaseMapping> caseMapping_{CaseMapping::Rfc1459};
    std::string supportHost_;  // the server whose 005 lines these are (connecting thread)
    std::vector<IrcHandlerEntry> handlers_;
    NameMap<size_t> handlerIndex_;  // a word -> its first entry in handlers_
    // The same for the words of the table, by row: a line finds its row once,
    // and its handler with it.
    static constexpr size_t NO_HANDLER = SIZE_MAX;
    std::vector<size_t> rowHandlers_ = std::vector<size_t>(IrcWords().size(), NO_HANDLER);

    net::CWakeEvent sendEvent_;
    std::mutex sendLock_;  // guards pending_, every socket write and every close
    std::string pending_;
    size_t pendingOffset_ = 0;
    bool queueOverflow_ = false;  // the queue was full: the connection ends
    std::unique_ptr<net::CTlsStream> tls_;
    std::mutex closedMutex_;
    std::condition_variable closed_;  // the socket was closed

    // Only the network thread touches the receive buffer.
    char receive_[RECEIVE_BUFFER_SIZE];
    size_t held_ = 0;          // bytes of an incomplete line at the front
    bool discarding_ = false;  // dropping the rest of a line too long for the buffer

    std::atomic<bool> runsEnabled_{false};
    // The thread inside the receive loop while runs are on; only it collects.
    std::atomic<std::thread::id> runThread_{};
    CEventRun run_;
};

}  // namespace quill
