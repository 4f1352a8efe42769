#pragma once
// Finding and reaching a server: host names resolved for IPv4 and IPv6, and
// the connection attempts raced as "Happy Eyeballs" (RFC 8305) do it: IPv6
// first, the next address when one has not answered within 250 ms, the first
// connection that completes wins and the others are closed.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill::net {

class CWakeEvent;

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int Family() const { return storage.ss_family; }
    // "192.0.2.1:6667" or "[2001:db8::1]:6667".
    std::string Text() const;
};

// The host as the Address field holds it: a literal IPv6 address may come in
// brackets ("[::1]"), which go; anything else stays as typed.
std::string HostFromAddressField(std::string_view typed);

// Every address of the host for both families, in the resolver's order.
// False when the name cannot be resolved.
bool ResolveHost(const char* host, uint16_t port, std::vector<SocketAddress>& out);

// The resolver's order with the families taking turns, IPv6 first.
std::vector<SocketAddress> InterleaveFamilies(const std::vector<SocketAddress>& addresses);

inline constexpr int CONNECTION_ATTEMPT_DELAY_MS = 250;
// An address that has not answered the connection request within this long
// has failed (ETIMEDOUT), rather than waiting for the system's own time-out.
inline constexpr int CONNECTION_ATTEMPT_TIMEOUT_MS = 30000;

// How connection attempts are made; a test gives a fake with its own clock.
class IConnector {
public:
    struct Completion {
        int handle = -1;
        bool connected = false;
        int error = 0;  // errno of a failed attempt
    };

    virtual ~IConnector() = default;
    // Starts an attempt: its handle, or -1 when it failed at once (errno in error).
    virtual int Begin(const SocketAddress& address, int& error) = 0;
    // Waits at most timeoutMs (-1: without limit) for attempts among pending
    // to complete. Empty on a time-out; aborted when the caller was woken to stop.
    virtual std::vector<Completion> Wait(const std::vector<int>& pending, int timeoutMs,
                                         bool& aborted) = 0;
    virtual void Close(int handle) = 0;
    virtual int64_t NowMs() = 0;
};

struct ConnectOutcome {
    int handle = -1;         // the connection that won, -1 when none did
    size_t index = 0;        // its address
    int error = 0;           // errno of the last failed attempt
    size_t failedIndex = 0;  // the address of that attempt
    bool aborted = false;
};

// Each attempt fails with ETIMEDOUT after attemptTimeoutMs without an answer
// (-1: no limit but the system's).
ConnectOutcome ConnectFirst(const std::vector<SocketAddress>& addresses, IConnector& connector,
                            int delayMs = CONNECTION_ATTEMPT_DELAY_MS,
                            int attemptTimeoutMs = CONNECTION_ATTEMPT_TIMEOUT_MS);

// The addresses in their order, starting after the one whose Text() is
// `after` and ending with it: a connection attempt after one that went
// silent tries the next address first. Unchanged when `after` is not among them.
std::vector<SocketAddress> StartAfter(const std::vector<SocketAddress>& addresses,
                                      const std::string& after);

// Non-blocking TCP sockets raced with poll; the winner is made blocking again.
// A signalled wake event stops the race.
class CSocketConnector : public IConnector {
public:
    explicit CSocketConnector(const CWakeEvent* wake) : wake_(wake) {}
    int Begin(const SocketAddress& address, int& error) override;
    std::vector<Completion> Wait(const std::vector<int>& pending, int timeoutMs,
                                 bool& aborted) override;
    void Close(int handle) override;
    int64_t NowMs() override;

private:
    const CWakeEvent* wake_;
};

}  // namespace quill::net
