/*
 * Answers ident requests over TCP on a thread of its own. Run opens the listening socket and takes
 * one client at a time; Answer reads the request, has BuildReply make the line and writes it back,
 * and both texts go to the window as events. Start and Stop control the thread. mutex_ guards
 * stopping_ and the two socket numbers, through which Stop shuts down sockets the thread is using.
 * userId_, systemType_ and port_ have no lock: they are written while no thread runs.
 */
#include "irc/IdentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "events/IrcEvent.h"
#include "platform/Net.h"

namespace quill {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// Reads one decimal port number (1 to 65535) with optional blanks around it.
bool ReadPort(std::string_view& s, unsigned& port) {
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    unsigned value = 0;
    size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
        value = value * 10 + static_cast<unsigned>(s[digits] - '0');
        // Stopping at the sixth digit keeps value far from overflow, however long the run of
        // digits is. It also refuses leading zeros beyond five digits, such as "000113".
        if (++digits > 5) {
            return false;
        }
    }
    if (digits == 0 || value < 1 || value > 65535) {
        return false;
    }
    s.remove_prefix(digits);
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    port = value;
    return true;
}

}  // namespace

CIdentServer::CIdentServer(CMessageTarget* window, std::atomic<uint64_t>* lastFailure)
    : window_(window), lastFailure_(lastFailure) {
    net::InitNetworking();
}

CIdentServer::~CIdentServer() {
    Stop();
}

// Turns "6193, 23" into "6193, 23 : USERID : " followed by the system type, " : " and the user id.
// The line end is left to the caller, and the two bytes kept free below are for it.
std::string CIdentServer::BuildReply(std::string_view request, const std::string& systemType,
                                     const std::string& userId) {
    // The length 3 makes the NUL one of the characters searched for. Without a line end the whole
    // request is taken.
    const std::string_view firstLine =
        request.substr(0, request.find_first_of(std::string_view("\r\n\0", 3)));
    std::string_view rest = firstLine;
    unsigned local = 0;
    unsigned remote = 0;
    // The parts run in order, each consuming its piece of rest: port, comma, port, and then
    // nothing may be left. A failure leaves rest half consumed, so the error reply starts again
    // from firstLine.
    const bool ok = ReadPort(rest, local) && !rest.empty() && rest.front() == ',' &&
                    (rest.remove_prefix(1), ReadPort(rest, remote)) && rest.empty();
    if (!ok) {
        // The asker gets its own text back as the port pair, as the protocol's
        // error reply has it.
        std::string_view ports = firstLine;
        while (!ports.empty() && IsSpace(ports.front())) {
            ports.remove_prefix(1);
        }
        while (!ports.empty() && IsSpace(ports.back())) {
            ports.remove_suffix(1);
        }
        constexpr std::string_view kError = " : ERROR : INVALID-PORT";
        // The echoed text is cut rather than the error, so the suffix arrives whole even for a
        // long request.
        const size_t room = REPLY_MAX_BYTES - 2 - kError.size();
        return std::string(ports.substr(0, room)) + std::string(kError);
    }
    std::string reply = std::to_string(local) + ", " + std::to_string(remote) +
                        " : USERID : " + systemType + " : " + userId;
    if (reply.size() > REPLY_MAX_BYTES - 2) {
        reply.resize(REPLY_MAX_BYTES - 2);
    }
    return reply;
}

void CIdentServer::Start(const WideString& userId, const WideString& systemType, uint32_t port) {
    // Joins an earlier thread first, so the fields below can be written without the lock, and
    // stopping_ is reset only after that thread has seen it.
    Stop();
    userId_ = Narrow(CP_LOCALE, userId);
    systemType_ = Narrow(CP_LOCALE, systemType);
    port_ = port;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        listenSocket_ = -1;
        clientSocket_ = -1;
    }
    thread_ = std::thread([this] { Run(); });
}

void CIdentServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Closing does not wake a blocked accept or recv here; shutting down does.
        net::ShutdownSocket(listenSocket_);
        net::ShutdownSocket(clientSocket_);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

// The event lives on the stack and raw belongs to the caller, so a receiver must be done with both
// when Send returns.
void CIdentServer::DeliverRaw(int32_t code, const char* raw) {
    if (window_ == nullptr) {
        return;
    }
    CIrcEvent event;
    event.code = code;
    event.rawText = raw;
    window_->Send(WM_IRCEVENT, 0, &event);
}

void CIdentServer::ReportListenFailure(int error) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;  // the socket was taken away on purpose
        }
    }
    // Port and error share one number, so a repeat is recognised by a single exchange: port 113
    // with error 13 is (113 << 32) | 13. The same pair again stays quiet, while another port or
    // error is reported.
    const uint64_t failure = (uint64_t{port_} << 32) | static_cast<uint32_t>(error);
    if (window_ == nullptr ||
        (lastFailure_ != nullptr && lastFailure_->exchange(failure) == failure)) {
        return;
    }
    CIrcEvent event;
    event.code = EV_STATUS_TEXT;
    event.text = FormatText(LoadString(IDS_IDENT_OFF), {static_cast<long long>(port_),
                                                        Widen(CP_LOCALE, std::strerror(error))});
    window_->Send(WM_IRCEVENT, 0, &event);
}

void CIdentServer::Run() {
    // One IPv6 socket that takes IPv4 connections too; IPv4 alone where the
    // system has no IPv6.
    net::InitNetworking();
    bool dualStack = true;
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int off = 0;
        if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
            net::CloseSocket(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        dualStack = false;
        fd = net::CreateTcpSocket();
    }
    if (fd < 0) {
        ReportListenFailure(errno);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Stop may have run before the socket was stored and found nothing to shut down, so the
        // thread has to notice here.
        if (stopping_) {
            net::CloseSocket(fd);
            return;
        }
        listenSocket_ = fd;
    }
    const int one = 1;
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_any;
    address6.sin6_port = htons(static_cast<uint16_t>(port_));
    sockaddr_in address4{};
    address4.sin_family = AF_INET;
    address4.sin_addr.s_addr = htonl(INADDR_ANY);
    address4.sin_port = htons(static_cast<uint16_t>(port_));
    const bool bound =
        dualStack ? ::bind(fd, reinterpret_cast<sockaddr*>(&address6), sizeof address6) == 0
                  : ::bind(fd, reinterpret_cast<sockaddr*>(&address4), sizeof address4) == 0;
    // The address holds 16 bits, so port 65649 would have become 113; the range test keeps such a
    // port from being listened on, and EINVAL is reported because errno says nothing about it.
    const bool listening = port_ <= 65535 && bound && ::listen(fd, 5) == 0;
    if (!listening) {
        ReportListenFailure(port_ <= 65535 ? errno : EINVAL);
    } else if (lastFailure_ != nullptr) {
        lastFailure_->store(0);  // a later failure is news again
    }
    while (listening) {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // An interrupted call or a client that gave up early says nothing about the listening
            // socket. Other errors end the loop, among them the one that follows a shutdown by
            // Stop.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            break;
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                net::CloseSocket(client);
                break;
            }
            clientSocket_ = client;
        }
        Answer(client);
        std::lock_guard lock(mutex_);
        clientSocket_ = -1;
    }
    std::lock_guard lock(mutex_);
    // Cleared and closed under one lock, so Stop cannot shut down a number the system has since
    // given to another socket.
    listenSocket_ = -1;
    net::CloseSocket(fd);
}

void CIdentServer::Answer(int client) {
    // An asker that connects and never writes must not hold up the next one.
    timeval tv{30, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char request[REQUEST_BUFFER_SIZE];
    size_t n = 0;
    static_assert(REQUEST_MAX_BYTES < sizeof request);
    // A single read is taken as the request. Its limit is below the buffer size, which leaves room
    // for the NUL written after it.
    if (net::ReadSome(client, request, REQUEST_MAX_BYTES, n) != net::IoStatus::Ok) {
        std::lock_guard lock(mutex_);
        clientSocket_ = -1;
        net::CloseSocket(client);
        return;
    }
    request[n] = '\0';
    DeliverRaw(EV_IDENT_REQUEST, request);
    const std::string reply =
        BuildReply(std::string_view(request, std::strlen(request)), systemType_, userId_);
    const std::string line = reply + "\r\n";
    size_t sent = 0;
    // A write may take part of the line, so the rest is offered again from where it stopped.
    while (sent < line.size()) {
        size_t done = 0;
        if (net::WriteSome(client, line.data() + sent, line.size() - sent, done) !=
                net::IoStatus::Ok ||
            done == 0) {
            break;  // the asker went away; nothing to do about it
        }
        sent += done;
    }
    {
        std::lock_guard lock(mutex_);
        // The number is withdrawn together with the close, for the same reason as the listening
        // socket in Run.
        clientSocket_ = -1;
        net::CloseSocket(client);
    }
    // Reported without the line end, and also when the writing broke off.
    DeliverRaw(EV_IDENT_REPLY, reply.c_str());
}

}  // namespace quill
