/*
 * Drives one IRC connection over a non-blocking loopback socket, with poll doing the waiting up to
 * each deadline. Bytes pass from ReadSome, which cuts them at line feeds, through TakeLine, which
 * answers PING and stores the line, to WaitLine, which scans the stored lines from next_ on. There
 * is no thread behind it, so a PING is answered only while some wait is reading. Connect has to
 * succeed before anything is sent or awaited.
 */
#include "e2e/support/ScriptedClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quill::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting without end. A remainder below
// one millisecond counts as 0.
int MsLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

CScriptedClient::~CScriptedClient() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool CScriptedClient::Connect(uint16_t port, int timeoutMs) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // On a non-blocking socket EINPROGRESS only means the handshake is under way. Writability then
    // marks its end, and SO_ERROR tells whether it succeeded, since a refused connection wakes the
    // poll too.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS) {
            return false;
        }
        pollfd p{fd_, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        if (::poll(&p, 1, timeoutMs) != 1 ||
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            return false;
        }
    }
    return true;
}

bool CScriptedClient::Register(const std::string& nick, const std::string& user,
                               const std::string& password, int timeoutMs) {
    SendRegistration(nick, user, password);
    return WaitWelcome(timeoutMs);
}

void CScriptedClient::SendRegistration(const std::string& nick, const std::string& user,
                                       const std::string& password) {
    nick_ = nick;
    // PASS has to precede NICK and USER, as the server completes the registration once it has
    // both.
    if (!password.empty()) {
        Send("PASS " + password);
    }
    Send("NICK " + nick);
    Send("USER " + user + " 0 * :Scripted peer");
}

bool CScriptedClient::WaitWelcome(int timeoutMs) {
    const auto line = WaitLine(
        [](const std::string& l) {
            // ERROR also ends the wait, so a refused registration fails at once instead of using
            // up the timeout; the return below tells the two apart.
            return l.find(" 001 ") != std::string::npos || l.rfind("ERROR", 0) == 0;
        },
        timeoutMs);
    return line.has_value() && line->find(" 001 ") != std::string::npos;
}

bool CScriptedClient::Send(std::string_view line) {
    std::string bytes(line);
    bytes += "\r\n";
    size_t sent = 0;
    const auto until = Clock::now() + std::chrono::seconds(3);
    // One send may take only part of the line, so sent marks where the next one resumes. The three
    // seconds cover the whole line, not each attempt.
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would
        // end the test program.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && MsLeft(until) > 0) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, MsLeft(until));
            continue;
        }
        return false;
    }
    return true;
}

void CScriptedClient::TakeLine(std::string line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.rfind("PING", 0) == 0) {
        sawPing_ = true;
        if (answerPings_) {
            // The reply repeats whatever follows the first space, colon included: "PING :abc" is
            // answered with "PONG :abc".
            const size_t sp = line.find(' ');
            Send("PONG " + (sp == std::string::npos ? std::string() : line.substr(sp + 1)));
        }
    }
    lines_.push_back(std::move(line));
}

bool CScriptedClient::ReadSome(int timeoutMs) {
    if (closed_) {
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        // Nothing was read but the connection still stands, so the caller may try again. Any other
        // error, like the 0 of an orderly close, marks it closed for good.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        closed_ = true;
        return false;
    }
    partial_.append(buffer, static_cast<size_t>(n));
    size_t lf;
    // One read may hold several lines or end inside one; the unfinished rest stays in partial_
    // until its line feed arrives.
    while ((lf = partial_.find('\n')) != std::string::npos) {
        TakeLine(partial_.substr(0, lf));
        partial_.erase(0, lf + 1);
    }
    return true;
}

std::optional<std::string> CScriptedClient::WaitLine(const LinePredicate& match, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (next_ < lines_.size()) {
            // next_ moves on before the match is tried, so the returned line is used up as well.
            const std::string& line = lines_[next_++];
            if (match(line)) {
                return line;
            }
        }
        // Checked only after the stored lines are used up, so lines that came just before a close
        // or the deadline are still offered.
        if (closed_ || MsLeft(until) == 0) {
            return std::nullopt;
        }
        ReadSome(MsLeft(until));
    }
}

std::optional<std::string> CScriptedClient::WaitLineWith(
    std::initializer_list<std::string_view> fragments, int timeoutMs) {
    std::vector<std::string> wanted(fragments.begin(), fragments.end());
    return WaitLine(
        [&wanted](const std::string& line) {
            // The fragments may stand in any order, and an empty list matches the very next line.
            for (const std::string& w : wanted) {
                if (line.find(w) == std::string::npos) {
                    return false;
                }
            }
            return true;
        },
        timeoutMs);
}

bool CScriptedClient::WaitClosed(int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_ && MsLeft(until) > 0) {
        // Lines read here are stored without moving next_, so a later WaitLine still finds them.
        ReadSome(MsLeft(until));
    }
    return closed_;
}

std::string CScriptedClient::Transcript() const {
    std::string all;
    for (const std::string& line : lines_) {
        all += line;
        all += '\n';
    }
    return all;
}

}  // namespace quill::e2e
