/*
 * Runs one connection to a chat server, from resolving the host to closing the socket, and gathers
 * incoming events into runs for a window. One thread is meant to call Connect and then
 * ReceiveLoop; it owns the descriptor and closes it, while other threads may send or ask for a
 * disconnect. In plain mode senders write to the socket directly; in TLS mode they append to a
 * queue and signal the receive loop, which does the writing. sendLock_ ties these paths together,
 * so code that holds it must not call SendText or Disconnect. Received lines become events that
 * pass through Deliver.
 */
#include "irc/IrcSession.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/TrafficCounters.h"
#include "platform/Connector.h"

namespace quill {

// One set of counters is shared by the sessions of the process; it is built on first use, which
// the language makes thread-safe.
TrafficCounters& GlobalTraffic() {
    static TrafficCounters counters;
    return counters;
}

namespace {

// A string_view built straight from a null pointer is undefined behaviour, so null is turned into
// an empty view here.
std::string_view OrEmpty(const char* s) {
    return s != nullptr ? std::string_view(s) : std::string_view();
}

}  // namespace

// Both callbacks capture this, which holds because the class can be neither copied nor assigned.
CIrcSession::CIrcSession()
    : cap_([this](std::string_view line) { SendLine({line}); },
           [this](std::string_view text, bool good) { Report(text, good); }) {
    net::InitNetworking();
}

// The event carries its own text, so Deliver cannot put it in a run: a waiting run goes over first
// and the order on screen is kept.
void CIrcSession::Report(std::string_view text, bool good) {
    CIrcEvent event;
    event.code = good ? EV_STATUS_GOOD : EV_STATUS_TEXT;
    event.text = Widen(codePage_, text);
    Deliver(event);
}

void CIrcSession::AfterNegotiationLine() {
    // Copied into an atomic so that other threads can ask without touching cap_, which belongs to
    // the network thread.
    echoMessage_ = cap_.Enabled("echo-message");
    // On the owner thread Disconnect closes the socket at once, so the plain receive loop finds
    // descriptor -1 on its next round and returns.
    if (cap_.UpgradePort() != 0 && !tlsActive_ && connected_ && OnOwnerThread()) {
        Disconnect();
    }
}

int CIrcSession::NegotiationWaitMs() {
    if (!cap_.Pending()) {
        return -1;
    }
    const auto now = CCapNegotiation::Clock::now();
    // OnTime may end the negotiation when its time is up, so Pending has to be asked again before
    // a deadline is used.
    cap_.OnTime(now);
    if (!cap_.Pending()) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(cap_.Deadline() - now).count();
    // The cast cuts off fractions, so one millisecond is added to keep the wait from ending just
    // before the deadline: 250.7 ms left becomes 251. A deadline already past gives 0, a wait that
    // returns at once.
    return static_cast<int>(left < 0 ? 0 : left + 1);
}

int CIrcSession::ReceiveWaitMs() {
    // Must come first: it can end an expired negotiation, and the comparison with capWasPending_
    // below has to see that.
    const int negotiation = NegotiationWaitMs();
    if (!welcomePending_) {
        return negotiation;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool capPending = cap_.Pending();
    if (capWasPending_ && !capPending) {
        // CAP END went out: the server's time to welcome starts again.
        welcomeDeadline_ = now + std::chrono::milliseconds(welcomeTimeoutMs_.load());
    }
    capWasPending_ = capPending;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(welcomeDeadline_ - now).count();
    const int welcome = static_cast<int>(left < 0 ? 0 : left + 1);
    // -1 means no limit and must not reach min, where it would win. With 2001 for the negotiation
    // and 55001 for the welcome the loop waits 2001 ms.
    return negotiation < 0 ? welcome : std::min(negotiation, welcome);
}

// Reports at most once per connection, because it clears welcomePending_ itself. It does not close
// anything: a caller that gets true has to end the connection.
bool CIrcSession::WelcomeOverdue() {
    if (!welcomePending_ || std::chrono::steady_clock::now() < welcomeDeadline_) {
        return false;
    }
    welcomePending_ = false;
    silentAddress_ = peerAddress_;
    CIrcEvent event;
    event.code = EV_STATUS_TEXT;
    // The time is rounded up to whole seconds: 60000 ms is shown as 60, and 1500 ms as 2.
    event.text = FormatText(LoadString(IDS_NO_WELCOME),
                            {Widen(CP_LOCALE, peerAddress_), (welcomeTimeoutMs_ + 999) / 1000});
    Deliver(event);
    return true;
}

// The receive loop must have returned before this runs, since it works on the members destroyed
// here.
CIrcSession::~CIrcSession() {
    std::lock_guard lock(sendLock_);
    CloseSocketLocked();
}

// The window is kept as a plain pointer and not owned, so it must outlive its use here or be
// replaced by a null pointer; without a window events are dropped.
void CIrcSession::Bind(CMessageTarget* window, uint32_t eventMessage, uint32_t codePage) {
    window_ = window;
    eventMessage_ = eventMessage;
    codePage_ = codePage;
}

void CIrcSession::SetOwnNickObserver(std::function<void(const char*)> observer) {
    std::lock_guard lock(nickMutex_);
    ownNickObserver_ = std::move(observer);
}

void CIrcSession::SetNick(const char* nick) {
    if (nick == nullptr || *nick == '\0') {
        return;
    }
    std::lock_guard lock(nickMutex_);
    currentNick_ = nick;
}

std::string CIrcSession::CurrentNick() const {
    std::lock_guard lock(nickMutex_);
    return currentNick_;
}

// Before the first Connect owner_ holds the id of no thread, so the answer is false for every
// caller.
bool CIrcSession::OnOwnerThread() const {
    return owner_.load() == std::this_thread::get_id();
}

// The caller holds sendLock_. The TLS stream goes before the descriptor it works on, and the
// exchange takes the number out of socket_, so a second call cannot close a number the system has
// meanwhile given to something else.
void CIrcSession::CloseSocketLocked() {
    tls_.reset();
    const int fd = socket_.exchange(-1);
    net::CloseSocket(fd);
    { std::lock_guard lock(closedMutex_); }
    // socket_ changes outside closedMutex_, so the empty lock just before makes this thread wait
    // until a WaitClosed that has tested the socket is really asleep. Without it the notification
    // could fall between test and sleep and be lost.
    closed_.notify_all();
}

// Returns true at once when no socket is open, and otherwise the state of the socket when the wait
// ends, so a close right at the timeout still counts.
bool CIrcSession::WaitClosed(int timeoutMs) {
    std::unique_lock lock(closedMutex_);
    return closed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return socket_ < 0; });
}

void CIrcSession::CloseSocket() {
    std::lock_guard lock(sendLock_);
    CloseSocketLocked();
}

int CIrcSession::Connect(const char* host, uint16_t port, const char* nick, const char* user,
                         const char* fullName, const char* password) {
    {
        // The flag is cleared before the slow steps begin, so a Disconnect that arrives during
        // them sets it again and is noticed at the checks below.
        std::lock_guard lock(sendLock_);
        pending_.clear();
        pendingOffset_ = 0;
        queueOverflow_ = false;
        held_ = 0;
        discarding_ = false;
        abortConnect_ = false;
    }
    if (connected_) {
        return 1;
    }
    // A Disconnect from another thread may have left the last socket open.
    CloseSocket();
    // A signal left over from the last connection would stop the new connection race at once.
    sendEvent_.Reset();
    owner_ = std::this_thread::get_id();
    // Read once, so the whole attempt keeps one mode even if SetTlsMode is called meanwhile.
    const bool tls = tlsRequested_;
    tlsActive_ = tls;

    cap_.Reset();
    echoMessage_ = false;
    connectError_ = net::ConnectError{};
    // A server says what it takes after its welcome: what the same server
    // said last time holds until then.
    if (supportHost_ != std::string(OrEmpty(host)) + ":" + std::to_string(port)) {
        // The key is the host as given plus the port, so another port on the same host also
        // discards what was learned.
        supportHost_ = std::string(OrEmpty(host)) + ":" + std::to_string(port);
        nickLength_ = 0;
        caseMapping_ = CaseMapping::Rfc1459;
        members_.SetCaseMapping(CaseMapping::Rfc1459);
    }
    // A literal IPv6 address may come in brackets; the TLS check uses what
    // the user typed, without them.
    const std::string hostName = net::HostFromAddressField(OrEmpty(host));
    std::vector<net::SocketAddress> addresses;
    if (!net::ResolveHost(hostName.c_str(), port, addresses)) {
        connectError_.kind = net::ConnectFailure::Resolve;
        return 1;
    }
    // Resolving a name can take long and is not interrupted by sendEvent_, so an abort is looked
    // for afterwards.
    if (abortConnect_) {
        return 1;
    }
    addresses = net::InterleaveFamilies(addresses);
    if (hostName == silentHost_) {
        // The address that went silent last time is tried last this time.
        addresses = net::StartAfter(addresses, silentAddress_);
    }
    // The host is noted for this attempt with no address yet; WelcomeOverdue fills in the address
    // if the server stays silent. The order matters: the old address has just been used above.
    silentHost_ = hostName;
    silentAddress_.clear();
    // Disconnect from another thread signals sendEvent_, which stops the race.
    net::CSocketConnector connector(&sendEvent_);
    const net::ConnectOutcome outcome = net::ConnectFirst(addresses, connector);
    if (outcome.handle < 0) {
        if (!outcome.aborted && !abortConnect_) {
            // The last address that failed says why.
            connectError_ = net::ConnectErrorFor(addresses[outcome.failedIndex].Text(),
                                                 outcome.error != 0 ? outcome.error : ENETUNREACH);
        }
        return 1;
    }
    const int fd = outcome.handle;
    const std::string peerAddress = addresses[outcome.index].Text();
    peerAddress_ = peerAddress;
    socket_ = fd;  // visible to Disconnect, which can then wake a blocked handshake
    // Tested after the descriptor is published: a Disconnect that came earlier found no socket to
    // shut down, and only its flag can stop the attempt.
    if (abortConnect_) {
        CloseSocket();
        return 1;
    }
    if (tls) {
        net::TlsClientIdentity identity{login_.certFile, login_.keyFile, login_.keyPassword,
                                        login_.trustedFingerprint};
        net::ConnectError handshakeError;
        auto stream = net::CTlsStream::Handshake(fd, hostName.c_str(), &identity, &handshakeError);
        if (stream == nullptr && !abortConnect_) {
            connectError_ = handshakeError;
            connectError_.address = peerAddress;
        }
        // The handshake runs on a blocking socket; afterwards the socket must not block, because
        // the TLS loop reads until WouldBlock and waits only in poll.
        if (stream == nullptr || abortConnect_ || !net::SetNonBlocking(fd, true)) {
            CloseSocket();
            return 1;
        }
        std::lock_guard lock(sendLock_);
        tls_ = std::move(stream);
    } else {
        // A peer that stops reading must not block a sender forever.
        timeval tv{30, 0};
        // The limit is 30 seconds for a single write; SendText treats a write that runs into it as
        // failed and disconnects.
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }

    // Set before connected_, so a thread that sees the connection as open also reads its new time.
    connectedAt_ = std::time(nullptr);
    // Has to be true before the login lines, since SendText sends nothing on a closed connection.
    connected_ = true;
    {
        std::lock_guard lock(nickMutex_);
        currentNick_ = OrEmpty(nick);
    }
    CapOptions capOptions = login_.cap;
    // Filled in on a copy, so login_ stays as the caller set it for later attempts.
    capOptions.secure = tls;
    cap_.Start(capOptions, CCapNegotiation::Clock::now());  // "CAP LS 302" first, when on
    welcomePending_ = true;
    // The starting point for ReceiveWaitMs: with no negotiation open it sees no change from
    // pending to done and leaves the deadline below alone.
    capWasPending_ = cap_.Pending();
    welcomeDeadline_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(welcomeTimeoutMs_.load());
    if (password != nullptr && *password != '\0') {
        SendLine({"PASS ", password});
    }
    // A login line that is refused (a nick or user name that would smuggle a
    // second command) or fails ends the attempt: the login could not complete.
    if (SendLine({"NICK ", OrEmpty(nick)}) < 0 ||
        SendLine({"USER ", OrEmpty(user), " * 0 :", OrEmpty(fullName)}) < 0) {
        connected_ = false;
        CloseSocket();
        return 1;
    }
    // In TLS mode the login lines may still be in the queue at this point; they go out once
    // ReceiveLoop runs.
    CIrcEvent event;
    event.code = EV_CONNECTED;
    Deliver(event);
    return 0;
}

// The plain path returns only when all bytes are written or the connection has failed, and holds
// sendLock_ throughout so that lines of two threads cannot mix.
intptr_t CIrcSession::SendText(const char* bytes, size_t length) {
    if (!connected_) {
        return 0;
    }
    if (tlsActive_) {
        bool full = false;
        {
            std::lock_guard lock(sendLock_);
            // Only unsent bytes count. With 262000 waiting, 144 more just reach the limit of
            // 262144 and are queued; 145 end the connection.
            if (pending_.size() - pendingOffset_ + length > SEND_QUEUE_LIMIT) {
                // The network thread ends the connection and says why.
                full = true;
                queueOverflow_ = true;
                connected_ = false;
            } else {
                pending_.append(bytes, length);
            }
        }
        sendEvent_.Signal();
        return full ? -1 : 1;
    }
    bool failed = false;
    {
        std::lock_guard lock(sendLock_);
        const int fd = socket_;
        size_t sent = 0;
        // The system may take only part of the bytes: if 200 of 512 are accepted, the next write
        // starts at byte 200.
        while (sent < length) {
            size_t n = 0;
            if (fd < 0 || net::WriteSome(fd, bytes + sent, length - sent, n) != net::IoStatus::Ok ||
                n == 0) {
                failed = true;
                break;
            }
            GlobalTraffic().CountSent(n);
            sent += n;
        }
    }
    if (failed) {
        // Called after the lock is released, because Disconnect takes sendLock_ itself and the
        // mutex is not recursive.
        Disconnect();
        return -1;
    }
    return static_cast<intptr_t>(length);
}

// Writes the TLS queue until it is empty or the socket takes no more. pendingOffset_ marks how far
// it got, so a partial write need not move the remaining bytes. The result is -1 whenever the
// connection is closed at the end, even if some bytes went out.
intptr_t CIrcSession::FlushPending() {
    intptr_t written = 0;
    {
        std::lock_guard lock(sendLock_);
        while (pendingOffset_ < pending_.size() && tls_ != nullptr) {
            size_t n = 0;
            const net::IoStatus st =
                tls_->Write(pending_.data() + pendingOffset_, pending_.size() - pendingOffset_, n);
            if (st == net::IoStatus::Ok && n > 0) {
                pendingOffset_ += n;
                written += static_cast<intptr_t>(n);
                GlobalTraffic().CountSent(n);
                continue;
            }
            // WouldBlock keeps the rest queued, and the receive loop then waits for a writable
            // socket. Any other outcome, a write of zero bytes included, ends the connection.
            if (st != net::IoStatus::WouldBlock) {
                connected_ = false;
                CloseSocketLocked();
            }
            break;
        }
        if (pendingOffset_ >= pending_.size()) {
            pending_.clear();
            pendingOffset_ = 0;
        }
    }
    return connected_ ? written : -1;
}

void CIrcSession::Disconnect() {
    const bool owner = OnOwnerThread();
    bool wasConnected = false;
    {
        std::lock_guard lock(sendLock_);
        // The exchange lets exactly one caller see the change from connected to closed.
        wasConnected = connected_.exchange(false);
        if (owner) {
            CloseSocketLocked();
        } else if (wasConnected && tls_ != nullptr) {
            // The network thread writes what is queued (the quit line) and
            // the TLS close, then closes; the wake-up below starts it.
        } else {
            // Another thread may be blocked on the socket: wake it and let the
            // owner close the descriptor, so its number cannot be reused under it.
            net::ShutdownSocket(socket_);
            abortConnect_ = true;
        }
    }
    // Not needed when the owner calls this on a connection that has already ended: no other thread
    // is waiting for it.
    if (wasConnected || !owner) {
        sendEvent_.Signal();  // also stops connection attempts still racing
    }
}

int CIrcSession::ReceiveLoop() {
    if (!connected_) {
        return 1;
    }
    // Read on entry, so EnableEventRuns takes effect with the next ReceiveLoop and not in the
    // middle of one.
    if (runsEnabled_) {
        runThread_ = std::this_thread::get_id();
    }
    const int result = tlsActive_ ? ReceiveLoopTls() : ReceiveLoopPlain();
    // Events still collected when the loop ends would otherwise never reach the window.
    FlushEvents();
    runThread_ = std::thread::id();
    return result;
}

void CIrcSession::FlushEvents() {
    if (run_.Empty()) {
        return;
    }
    if (CMessageTarget* window = window_) {
        // The first parameter is the number of events, while a single event is sent with 0; the
        // receiver tells the two forms apart by it. The events point into the storage of run_, so
        // Clear may come only after Send has returned.
        window->Send(eventMessage_, run_.Count(), run_.Events());
    }
    run_.Clear();
}

int CIrcSession::ReceiveLoopPlain() {
    for (;;) {
        size_t n = 0;
        // Loaded anew each round, so that a close made by a handler during the last batch is
        // noticed.
        const int fd = socket_;
        if (run_.Empty() && WelcomeOverdue()) {
            std::lock_guard lock(sendLock_);
            connected_ = false;
            CloseSocketLocked();
            return 1;
        }
        if (const int waitMs = run_.Empty() ? ReceiveWaitMs() : -1; waitMs >= 0 && fd >= 0) {
            // A negotiation that is still open must end at its time even when
            // the server says nothing.
            const net::WaitResult wait = net::WaitSocket(fd, false, sendEvent_, waitMs);
            // After a plain timeout the loop starts over, and the checks at its top end the
            // negotiation or the connection. A wake-up goes on to the read, which does not block
            // because Disconnect has already shut the socket down.
            if (!wait.failed && !wait.readable && !wait.woken) {
                continue;
            }
        }
        char* const into = receive_ + held_;
        // Reading continues behind the incomplete line held at the front, and one byte stays free
        // for a NUL.
        const size_t room = RECEIVE_BUFFER_SIZE - 1 - held_;
        // A waiting run goes over before the loop waits for the server.
        const net::IoStatus st = fd < 0         ? net::IoStatus::Error
                                 : run_.Empty() ? net::ReadSome(fd, into, room, n)
                                                : net::ReadAvailable(fd, into, room, n);
        // Nothing more is there right now, so the run is handed over; with it empty, the next
        // round may block.
        if (st == net::IoStatus::WouldBlock && !run_.Empty()) {
            FlushEvents();
            continue;
        }
        if (st != net::IoStatus::Ok) {
            FlushEvents();
            std::lock_guard lock(sendLock_);
            connected_ = false;
            CloseSocketLocked();
            return 1;
        }
        GlobalTraffic().CountReceived(n);
        ProcessReceived(held_ + n);
    }
}

int CIrcSession::ReceiveLoopTls() {
    for (;;) {
        net::WaitResult wait;
        bool readWantsWrite = false;
        if (tls_ != nullptr && tls_->HasBufferedData()) {
            wait.readable = true;  // decrypted bytes wait that poll cannot see
            // Asked here too, so that steady input cannot keep queued lines from being written.
            wait.woken = sendEvent_.IsSignalled();
        } else {
            bool wantWrite = false;
            {
                std::lock_guard lock(sendLock_);
                readWantsWrite = tls_ != nullptr && tls_->ReadWantsWrite();
                // Whatever is queued needs the socket writable, whatever the
                // last read said.
                wantWrite = readWantsWrite || pendingOffset_ < pending_.size();
            }
            // Done before the wait, so that collected messages do not sit unseen while the server
            // is quiet.
            FlushEvents();
            if (WelcomeOverdue()) {
                connected_ = false;
                return EndTls();
            }
            wait = net::WaitSocket(socket_, wantWrite, sendEvent_, ReceiveWaitMs());
        }
        // Another thread cleared the flag, by Disconnect or by a full queue; EndTls tells the two
        // apart by queueOverflow_.
        if (!connected_) {
            return EndTls();
        }
        if (wait.failed) {
            return 0;
        }
        // A read that waited for the socket to be writable goes on now.
        if (wait.readable || (readWantsWrite && wait.writable)) {
            size_t length = held_;
            for (;;) {
                size_t n = 0;
                const net::IoStatus st =
                    tls_->Read(receive_ + length, RECEIVE_BUFFER_SIZE - 1 - length, n);
                if (st == net::IoStatus::WouldBlock) {
                    break;
                }
                if (st != net::IoStatus::Ok) {
                    // The server's last lines (an ERROR with the reason) often
                    // arrive together with its close: show them first.
                    if (length > held_) {
                        ProcessReceived(length);
                    }
                    std::lock_guard lock(sendLock_);
                    connected_ = false;
                    CloseSocketLocked();
                    return 1;
                }
                GlobalTraffic().CountReceived(n);
                length += n;
                // Enough for a full line, so it is processed before more is read. Decrypted bytes
                // left in the stream are found by HasBufferedData in the next round.
                if (length >= MAX_LINE_BYTES || length >= RECEIVE_BUFFER_SIZE - 2) {
                    break;
                }
            }
            ProcessReceived(length);
            // A handler may have called Disconnect, which on this thread has already destroyed
            // tls_.
            if (!connected_) {
                return EndTls();
            }
        }
        if (wait.writable || wait.woken) {
            if (wait.woken) {
                // Reset before the flush: a line queued in between signals again and gets another
                // round. The other way round, its signal would be wiped out and the line could
                // stay in the queue.
                sendEvent_.Reset();
            }
            FlushPending();
            if (!connected_) {
                return EndTls();
            }
        }
    }
}

int CIrcSession::EndTls() {
    bool overflow = false;
    {
        std::lock_guard lock(sendLock_);
        overflow = queueOverflow_;
        if (overflow) {
            // A server that does not read would not take these bytes either, so they are dropped
            // instead of using up the closing time.
            pending_.clear();
            pendingOffset_ = 0;
        }
    }
    if (overflow) {
        CIrcEvent event;
        event.code = EV_STATUS_TEXT;
        event.text = LoadString(IDS_SEND_QUEUE_FULL);
        // Delivered without the lock, since the window may send something while it handles the
        // event.
        Deliver(event);
    }
    // One deadline covers the whole queue, so many small writes cannot stretch the close beyond
    // CLOSE_FLUSH_MS.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(CLOSE_FLUSH_MS);
    std::unique_lock lock(sendLock_);
    while (tls_ != nullptr && pendingOffset_ < pending_.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        size_t n = 0;
        const net::IoStatus st =
            tls_->Write(pending_.data() + pendingOffset_, pending_.size() - pendingOffset_, n);
        if (st == net::IoStatus::Ok && n > 0) {
            pendingOffset_ += n;
            GlobalTraffic().CountSent(n);
        } else if (st == net::IoStatus::WouldBlock) {
            // Only the socket's room for writing matters now.
            pollfd p{socket_, POLLOUT, 0};
            // Released for the wait so that senders are not held up. The descriptor stays open
            // meanwhile, because closing it is left to this thread.
            lock.unlock();
            ::poll(&p, 1, static_cast<int>(left.count()));
            lock.lock();
        } else {
            break;
        }
    }
    pending_.clear();
    pendingOffset_ = 0;
    if (tls_ != nullptr) {
        // Must precede CloseSocketLocked, which destroys the stream. Bytes not written by the
        // deadline have been dropped above.
        tls_->SendClose();
    }
    CloseSocketLocked();
    return 1;
}

// Only the thread inside the receive loop collects; events from other threads go straight to the
// window and never touch run_.
void CIrcSession::Deliver(CIrcEvent& event) {
    const bool collecting = runThread_.load() == std::this_thread::get_id();
    if (collecting && CEventRun::CanJoin(event)) {
        if (run_.Add(event)) {
            return;
        }
        // The run is full, so it goes over and the event starts a new one. An event that does not
        // fit even an empty run is sent on its own below.
        FlushEvents();
        if (run_.Add(event)) {
            return;
        }
    }
    if (collecting) {
        // An event that cannot join must not overtake those already waiting.
        FlushEvents();
    }
    if (CMessageTarget* window = window_) {
        window->Send(eventMessage_, 0, &event);
    }
}

// ---- members ----

std::vector<WideString> CIrcSession::ListChannelMembers(const char* channel, uint32_t codePage,
                                                        bool withMarks) const {
    // A null channel is looked up as an empty name.
    return members_.ListChannel(OrEmpty(channel), codePage, withMarks);
}

std::vector<WideString> CIrcSession::ListMemberChannels(const char* nick, uint32_t codePage) const {
    return members_.ListChannelsOf(OrEmpty(nick), codePage);
}

void CIrcSession::ClearMembers() {
    members_.Clear();
}

}  // namespace quill

// The run that events wait in before their hand-over (irc/EventRun.h).

namespace quill {

namespace {

// Room for the strings of a full run of the longest lines the session reads,
// and for the longest tags of one of them.
constexpr size_t kTextRoom = CEventRun::MAX_EVENTS * 1100 + MAX_TAG_BYTES;

// Counts the closing NUL, so an empty string needs one byte and a null pointer none, just as Keep
// stores them.
size_t Needed(const char* text) {
    return text != nullptr ? std::strlen(text) + 1 : 0;
}

}  // namespace

// The arrays get their full size once and are never resized, so pointers to their elements stay
// valid while slots are reused.
CEventRun::CEventRun() : events_(MAX_EVENTS), messages_(MAX_EVENTS), tags_(MAX_EVENTS) {
    text_.reserve(kTextRoom);
}

// Add copies only the code, the raw text and the message, so an event that carries strings of its
// own would lose them in a run.
bool CEventRun::CanJoin(const CIrcEvent& event) {
    return IsRunEvent(event.code) && event.nick.empty() && event.user.empty() &&
           event.host.empty() && event.target.empty() && event.text.empty();
}

// The caller must have checked the room: growing text_ would move it and break the pointers handed
// out before. With 10 bytes stored, "abc" takes bytes 10 to 13 and the result points at byte 10.
const char* CEventRun::Keep(const char* text) {
    if (text == nullptr)
        return nullptr;
    const size_t at = text_.size();
    text_.append(text, std::strlen(text) + 1);
    return text_.data() + at;
}

// Copies all that the event points to, because the run outlives the caller's strings. The space is
// added up before anything is stored, so a refused event leaves no trace. A raw text "hi" and a
// nick "bob" with nothing else need 3 + 4 = 7 bytes.
bool CEventRun::Add(const CIrcEvent& event) {
    const CIrcMessage* message = event.message;
    size_t needed = Needed(event.rawText);
    if (message != nullptr) {
        needed += Needed(message->nick) + Needed(message->user) + Needed(message->host) +
                  Needed(message->target) + (message->tags != nullptr ? message->tags->Size() : 0);
    }
    // The storage never grows: pointers into it stay valid for the run.
    if (count_ == MAX_EVENTS || text_.size() + needed > text_.capacity())
        return false;
    CIrcEvent& slot = events_[count_];
    slot.code = event.code;
    slot.rawText = Keep(event.rawText);
    // The slot may still point to a message of an earlier run.
    slot.message = nullptr;
    if (message != nullptr) {
        CIrcMessage& kept = messages_[count_];
        kept.nick = const_cast<char*>(Keep(message->nick));
        kept.user = const_cast<char*>(Keep(message->user));
        kept.host = const_cast<char*>(Keep(message->host));
        kept.target = const_cast<char*>(Keep(message->target));
        kept.tags = nullptr;
        if (message->tags != nullptr) {
            const size_t at = text_.size();
            // Tags are copied by size and without an added NUL, and the kept view is built over
            // the copy instead of the caller's bytes.
            text_.append(message->tags->Data(), message->tags->Size());
            tags_[count_] = CMessageTags::Over(text_.data() + at, message->tags->Size());
            kept.tags = &tags_[count_];
        }
        slot.message = &kept;
    }
    ++count_;
    return true;
}

void CEventRun::Clear() {
    // The UI thread wrote the text slots of the events; they start empty again.
    for (size_t i = 0; i < count_; ++i) {
        CIrcEvent& event = events_[i];
        event.nick.clear();
        event.user.clear();
        event.host.clear();
        event.target.clear();
        event.text.clear();
    }
    // The reserved room stays for the next run, and Add measures against it; pointers from the old
    // run are no longer valid.
    text_.clear();
    count_ = 0;
}

}  // namespace quill
