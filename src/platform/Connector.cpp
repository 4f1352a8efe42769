/*
 * Resolves a host into socket addresses, orders them, and races TCP connections to them with
 * staggered starts. ConnectFirst holds the race and its timing but touches sockets and the clock
 * only through IConnector; CSocketConnector is the version on real sockets and poll. A handle from
 * Begin belongs to the race until it is closed or returned as the winner, and the caller then owns
 * that one.
 */
#include "platform/Connector.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/Net.h"

namespace quill::net {

std::string SocketAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = "";
    uint16_t port = 0;
    if (Family() == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
        // Appended piece by piece: g++ 12 at -O3 warns wrongly on "[" + string.
        std::string out = "[";
        out += text;
        out += "]:";
        out += std::to_string(port);
        return out;
    }
    const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
    std::string out = text;
    out += ':';
    out += std::to_string(port);
    return out;
}

std::string HostFromAddressField(std::string_view typed) {
    // "[::1]" becomes "::1"; the size test leaves a bare "[]" as it was typed.
    if (typed.size() > 2 && typed.front() == '[' && typed.back() == ']') {
        typed = typed.substr(1, typed.size() - 2);
    }
    return std::string(typed);
}

bool ResolveHost(const char* host, uint16_t port, std::vector<SocketAddress>& out) {
    out.clear();
    if (host == nullptr || *host == '\0') {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &result);
    if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY || rc == EAI_NODATA) {
        // A loopback-only machine has no configured address of either family,
        // and AI_ADDRCONFIG would then hide "::1" and "127.0.0.1" too.
        hints.ai_flags = 0;
        rc = getaddrinfo(host, nullptr, &hints, &result);
    }
    if (rc != 0 || result == nullptr) {
        return false;
    }
    for (const addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
        // The length test guards the copy into the fixed-size storage below.
        if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
            ai->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        SocketAddress a;
        std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        if (ai->ai_family == AF_INET6) {
            // The lookup was made without a service, so the port is still zero and is filled in
            // here, in network byte order.
            reinterpret_cast<sockaddr_in6*>(&a.storage)->sin6_port = htons(port);
        } else {
            reinterpret_cast<sockaddr_in*>(&a.storage)->sin_port = htons(port);
        }
        out.push_back(a);
    }
    freeaddrinfo(result);
    // A lookup that gave only other families counts as a failure too.
    return !out.empty();
}

// Takes turns starting with IPv6 and keeps the order within each family: 4a, 4b, 6a, 4c becomes
// 6a, 4a, 4b, 4c. When one family runs out, the rest of the other follows.
std::vector<SocketAddress> InterleaveFamilies(const std::vector<SocketAddress>& addresses) {
    std::vector<SocketAddress> six, four, out;
    for (const SocketAddress& a : addresses) {
        (a.Family() == AF_INET6 ? six : four).push_back(a);
    }
    for (size_t i = 0; i < std::max(six.size(), four.size()); ++i) {
        if (i < six.size()) {
            out.push_back(six[i]);
        }
        if (i < four.size()) {
            out.push_back(four[i]);
        }
    }
    return out;
}

// Rotates the list so that the address named by after comes last: A, B, C after B gives C, A, B. A
// text that matches nothing leaves the order as it is.
std::vector<SocketAddress> StartAfter(const std::vector<SocketAddress>& addresses,
                                      const std::string& after) {
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (addresses[i].Text() == after) {
            std::vector<SocketAddress> out(addresses.begin() + static_cast<ptrdiff_t>(i) + 1,
                                           addresses.end());
            out.insert(out.end(), addresses.begin(),
                       addresses.begin() + static_cast<ptrdiff_t>(i) + 1);
            return out;
        }
    }
    return addresses;
}

// Addresses start in list order, delayMs apart, and the first to connect wins. With a delay of
// 250, B starts 250 ms after A, or at 100 ms if A fails then. A negative attemptTimeoutMs means no
// deadline. If all fail, the outcome carries the error and index of the last failure seen.
ConnectOutcome ConnectFirst(const std::vector<SocketAddress>& addresses, IConnector& connector,
                            int delayMs, int attemptTimeoutMs) {
    ConnectOutcome outcome;
    struct Attempt {
        int handle;
        size_t index;
        int64_t deadline;
    };
    std::vector<Attempt> running;
    size_t next = 0;
    int64_t nextStart = connector.NowMs();
    // Closes every running attempt except keep; a handle is never negative, so -1 closes them all.
    const auto closeAll = [&](int keep) {
        for (const Attempt& a : running) {
            if (a.handle != keep) {
                connector.Close(a.handle);
            }
        }
        running.clear();
    };
    for (;;) {
        // Start the next attempt when its time has come or nothing else runs.
        while (next < addresses.size() && (running.empty() || connector.NowMs() >= nextStart)) {
            int error = 0;
            const int handle = connector.Begin(addresses[next], error);
            if (handle < 0) {
                // nextStart stays as it was, so the loop condition still holds and the next
                // address is tried without a wait.
                outcome.error = error;
                outcome.failedIndex = next++;
                continue;  // on to the next address at once
            }
            const int64_t deadline =
                attemptTimeoutMs < 0 ? INT64_MAX : connector.NowMs() + attemptTimeoutMs;
            running.push_back({handle, next++, deadline});
            nextStart = connector.NowMs() + delayMs;
        }
        if (running.empty()) {
            return outcome;  // every address failed
        }
        std::vector<int> pending;
        for (const Attempt& a : running) {
            pending.push_back(a.handle);
        }
        // Wake for the next start or the first attempt's deadline, whichever comes first.
        int64_t wakeAt = running.front().deadline;
        for (const Attempt& a : running) {
            wakeAt = std::min(wakeAt, a.deadline);
        }
        // Once every address has been started, nextStart lies in the past sooner or later;
        // counting it then would make each wait return at once and the loop spin.
        if (next < addresses.size()) {
            wakeAt = std::min(wakeAt, nextStart);
        }
        // No deadline and nothing left to start means waiting without limit. Otherwise a moment
        // already past gives 0, and the upper bound keeps the value within an int.
        const int timeout =
            wakeAt == INT64_MAX
                ? -1
                : static_cast<int>(std::clamp<int64_t>(wakeAt - connector.NowMs(), 0, INT32_MAX));
        bool aborted = false;
        const std::vector<IConnector::Completion> done = connector.Wait(pending, timeout, aborted);
        if (aborted) {
            closeAll(-1);
            outcome.aborted = true;
            return outcome;
        }
        for (const IConnector::Completion& c : done) {
            const auto it = std::find_if(running.begin(), running.end(),
                                         [&](const Attempt& a) { return a.handle == c.handle; });
            if (it == running.end()) {
                continue;
            }
            if (c.connected) {
                // The index is read before closeAll empties running, which would leave the
                // iterator dangling. Others that connected in the same batch are closed with the
                // rest.
                outcome.handle = c.handle;
                outcome.index = it->index;
                closeAll(c.handle);
                return outcome;
            }
            outcome.error = c.error;
            outcome.failedIndex = it->index;
            connector.Close(c.handle);
            running.erase(it);
            nextStart = connector.NowMs();  // a failure lets the next one start now
        }
        // Attempts past their deadline fail as the system's own time-out would.
        const int64_t now = connector.NowMs();
        // Runs after the completions, so an attempt that connected just as its deadline passed
        // still wins.
        for (auto it = running.begin(); it != running.end();) {
            if (it->deadline > now) {
                ++it;
                continue;
            }
            outcome.error = ETIMEDOUT;
            outcome.failedIndex = it->index;
            connector.Close(it->handle);
            it = running.erase(it);
            nextStart = now;
        }
    }
}

// ---- real sockets ----------------------------------------------------------

int CSocketConnector::Begin(const SocketAddress& address, int& error) {
    InitNetworking();
    const int fd = ::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // A connect interrupted by a signal goes on in the background just as with EINPROGRESS, so
    // both are left for Wait to finish.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0 ||
        errno == EINPROGRESS || errno == EINTR) {
        return fd;  // an immediate success shows as writable in Wait
    }
    // Saved before the close, which may overwrite errno.
    error = errno;
    ::close(fd);
    return -1;
}

std::vector<IConnector::Completion> CSocketConnector::Wait(const std::vector<int>& pending,
                                                           int timeoutMs, bool& aborted) {
    std::vector<pollfd> fds;
    for (int fd : pending) {
        // Entry i of fds belongs to pending[i]; the wake descriptor goes last so that these
        // indices stay matched.
        fds.push_back({fd, POLLOUT, 0});
    }
    if (wake_ != nullptr) {
        fds.push_back({wake_->Fd(), POLLIN, 0});
    }
    // A fixed end time, so that signals which interrupt poll do not lengthen the wait.
    const int64_t until = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    int rc;
    for (;;) {
        const int left = until < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, until - NowMs()));
        rc = ::poll(fds.data(), fds.size(), left);
        if (rc >= 0 || errno != EINTR) {
            break;
        }
    }
    std::vector<Completion> done;
    // A failed poll is reported as an abort, and ConnectFirst then closes every attempt.
    if (rc < 0) {
        aborted = true;
        return done;
    }
    // Looked at before the sockets: a wake-up beats a connection that completed in the same poll.
    if (wake_ != nullptr && (fds.back().revents & POLLIN) != 0) {
        aborted = true;
        return done;
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // A non-blocking connect leaves its result in SO_ERROR; becoming writable alone does not
        // mean that it succeeded.
        if (getsockopt(pending[i], SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        // An event without POLLOUT and without an error code is still a failure, and needs some
        // code to report.
        if (error == 0 && (fds[i].revents & POLLOUT) == 0) {
            error = ECONNREFUSED;
        }
        // The winner is handed over in blocking mode; if the switch fails, the attempt counts as
        // failed.
        if (error == 0 && !SetNonBlocking(pending[i], false)) {
            error = errno;
        }
        done.push_back({pending[i], error == 0, error});
    }
    return done;
}

void CSocketConnector::Close(int handle) {
    CloseSocket(handle);
}

int64_t CSocketConnector::NowMs() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so deadlines and start times
    // stay comparable.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace quill::net
