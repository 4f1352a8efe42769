#pragma once
// TCP sockets of the tests' own on this machine: a socket listening on a free
// port, a free port, and a connection to a port of the loopback address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace quill::test {

enum class ListenAddress {
    Loopback,    // 127.0.0.1
    LoopbackV6,  // ::1
    Any,         // every IPv4 address, as a server that takes all comers binds
};

// A socket listening on a free port of the address, its port in `port`; -1
// when a step fails. A receive buffer size other than 0 is set first, so
// accepted clients have it too.
inline int ListenOnFreePort(uint16_t& port, ListenAddress where = ListenAddress::Loopback,
                            int receiveBuffer = 0) {
    const bool v6 = where == ListenAddress::LoopbackV6;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(where == ListenAddress::Any ? INADDR_ANY : INADDR_LOOPBACK);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    sockaddr* address = v6 ? reinterpret_cast<sockaddr*>(&a6) : reinterpret_cast<sockaddr*>(&a);
    socklen_t len = v6 ? sizeof a6 : sizeof a;
    if (::bind(fd, address, len) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, address, &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(v6 ? a6.sin6_port : a.sin_port);
    return fd;
}

inline int ListenOnLoopback(uint16_t& port, int receiveBuffer = 0) {
    return ListenOnFreePort(port, ListenAddress::Loopback, receiveBuffer);
}

// A port of 127.0.0.1 that was free a moment ago: nothing listens there,
// until something else takes it. 0 when none could be had.
inline uint16_t FreeLoopbackPort() {
    uint16_t port = 0;
    const int fd = ListenOnLoopback(port);
    if (fd < 0) {
        return 0;
    }
    ::close(fd);
    return port;
}

// A connection to the port of 127.0.0.1 (or of ::1); -1 when nothing accepts it.
inline int ConnectToLoopback(uint16_t port, bool overIPv6 = false) {
    const int fd = ::socket(overIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    a6.sin6_port = htons(port);
    const int rc = overIPv6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&a6), sizeof a6)
                            : ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace quill::test
