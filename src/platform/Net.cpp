/*
 * Wraps POSIX sockets, an eventfd and a loadable TLS module behind calls that report through
 * IoStatus, WaitResult and ConnectError. A caller can wait in WaitSocket on a socket and a
 * CWakeEvent together, so another thread can end the wait, and then move bytes with the plain read
 * and write functions or through a CTlsStream. A CTlsStream exists only after a successful
 * handshake and forwards to the connection the module returned. The module's entry point and the
 * TLS settings are shared by the whole process under one mutex.
 */
#include "platform/Net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ModulePath.h"
#include "platform/TlsModule.h"

namespace quill::net {

// The signal disposition is process-wide; call_once lets CreateTcpSocket and CTlsStream::Handshake
// both call this from any thread.
void InitNetworking() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

ConnectError ConnectErrorFor(const std::string& address, int error) {
    ConnectError e;
    // ETIMEDOUT and EHOSTUNREACH both become Network, so only reason tells them apart.
    e.kind = error == ECONNREFUSED ? ConnectFailure::Refused : ConnectFailure::Network;
    e.address = address;
    e.reason = std::strerror(error);
    return e;
}

int CreateTcpSocket() {
    InitNetworking();
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool SetNonBlocking(int fd, bool on) {
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK changes.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

void ShutdownSocket(int fd) {
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

void CloseSocket(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

namespace {

// size must be above 0: recv also returns 0 for an empty buffer, which would be taken for Closed.
IoStatus Receive(int fd, char* buffer, size_t size, int flags, size_t& done) {
    done = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, flags);
        if (n > 0) {
            done = static_cast<size_t>(n);
            return IoStatus::Ok;
        }
        if (n == 0) {
            return IoStatus::Closed;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? IoStatus::WouldBlock : IoStatus::Error;
    }
}

}  // namespace

IoStatus ReadSome(int fd, char* buffer, size_t size, size_t& done) {
    return Receive(fd, buffer, size, 0, done);
}

IoStatus ReadAvailable(int fd, char* buffer, size_t size, size_t& done) {
    // MSG_DONTWAIT holds for this one call, so a blocking socket stays blocking for ReadSome.
    return Receive(fd, buffer, size, MSG_DONTWAIT, done);
}

// Ok can mean a partial write: if 400 of 1000 bytes are taken, done is 400 and the caller sends
// the rest. MSG_NOSIGNAL turns a write to a closed peer into Error.
IoStatus WriteSome(int fd, const char* buffer, size_t size, size_t& done) {
    done = 0;
    for (;;) {
        const ssize_t n = ::send(fd, buffer, size, MSG_NOSIGNAL);
        if (n >= 0) {
            done = static_cast<size_t>(n);
            return IoStatus::Ok;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? IoStatus::WouldBlock : IoStatus::Error;
    }
}

// ---- wake event ----------------------------------------------------------

CWakeEvent::CWakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CWakeEvent::~CWakeEvent() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void CWakeEvent::Signal() {
    const uint64_t one = 1;
    // A full counter means it is signalled already.
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void CWakeEvent::Reset() {
    uint64_t value;
    // One read takes the whole counter, so a single Reset clears three Signals. With nothing
    // signalled the non-blocking read fails at once.
    [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

bool CWakeEvent::IsSignalled() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

WaitResult WaitSocket(int fd, bool wantWrite, const CWakeEvent& wake, int timeoutMs) {
    WaitResult r;
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                     {wake.Fd(), POLLIN, 0}};
    int rc;
    do {
        rc = ::poll(fds, 2, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        r.failed = true;
        return r;
    }
    // A time-out gets here too, with every flag false. POLLHUP and POLLERR count as readable so
    // that the next read meets the close or the error.
    r.readable = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    r.writable = (fds[0].revents & POLLOUT) != 0;
    // Pending data holds hangup back, so bytes sent before a close can be read first: POLLIN with
    // POLLHUP gives readable alone, POLLHUP by itself gives both.
    r.hangup =
        (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0;
    r.woken = (fds[1].revents & POLLIN) != 0;
    return r;
}

// ---- TLS -----------------------------------------------------------------

namespace {

std::mutex g_tlsMutex;
std::string g_trustFile;
std::vector<std::string> g_tlsModuleFolders;
// Kept apart from the list, so that an empty list that was set still replaces ModuleFolders().
bool g_tlsModuleFoldersSet = false;
TlsHandshakeFunction g_tlsHandshake = nullptr;

// The TLS module, loaded with the first TLS connection and kept: its
// connections run its code. Null with the reason when it cannot be loaded;
// the next connection tries again.
TlsHandshakeFunction LoadTlsModule(std::string& reason) {
    // Held across the load, so two first connections cannot load the module twice.
    std::lock_guard lock(g_tlsMutex);
    if (g_tlsHandshake != nullptr) {
        return g_tlsHandshake;
    }
    g_tlsHandshake = reinterpret_cast<TlsHandshakeFunction>(
        LoadModuleEntry(g_tlsModuleFoldersSet ? g_tlsModuleFolders : ModuleFolders(),
                        TLS_MODULE_FILE, TLS_MODULE_ENTRY, "TLS", reason));
    return g_tlsHandshake;
}

}  // namespace

void SetTlsTrustFile(const std::string& pemPath) {
    std::lock_guard lock(g_tlsMutex);
    g_trustFile = pemPath;
}

void SetTlsModuleFolders(std::vector<std::string> folders) {
    std::lock_guard lock(g_tlsMutex);
    g_tlsModuleFolders = std::move(folders);
    g_tlsModuleFoldersSet = true;
}

bool IsTlsModuleLoaded() {
    std::lock_guard lock(g_tlsMutex);
    return g_tlsHandshake != nullptr;
}

std::unique_ptr<CTlsStream> CTlsStream::Handshake(int fd, const char* host,
                                                  const TlsClientIdentity* identity,
                                                  ConnectError* error) {
    // Filled in advance and refined at each stage, so every early return leaves a Tls error with a
    // fitting reason.
    if (error != nullptr) {
        *error = ConnectError{ConnectFailure::Tls, {}, "no host name"};
    }
    if (host == nullptr || *host == '\0') {
        return nullptr;
    }
    InitNetworking();
    std::string reason;
    const TlsHandshakeFunction handshake = LoadTlsModule(reason);
    if (handshake == nullptr) {
        if (error != nullptr) {
            error->reason = reason;
        }
        return nullptr;
    }
    std::string trustFile;
    {
        // Copied under the lock, which is not held during the handshake: that can block on the
        // network.
        std::lock_guard lock(g_tlsMutex);
        trustFile = g_trustFile;
    }
    if (error != nullptr) {
        error->reason = "handshake failed";
    }
    ITlsConnection* connection = handshake(fd, host, identity, trustFile, error);
    if (connection == nullptr) {
        return nullptr;
    }
    // Success has to clear the error filled in above.
    if (error != nullptr) {
        *error = ConnectError{};
    }
    return std::unique_ptr<CTlsStream>(new CTlsStream(connection));
}

CTlsStream::CTlsStream(ITlsConnection* connection) : connection_(connection) {}

// Defined here because ITlsConnection is incomplete in Net.h, and deleting it needs the full type.
CTlsStream::~CTlsStream() = default;

IoStatus CTlsStream::Read(char* buffer, size_t size, size_t& done) {
    return connection_->Read(buffer, size, done, readWantsWrite_);
}

IoStatus CTlsStream::Write(const char* buffer, size_t size, size_t& done) {
    return connection_->Write(buffer, size, done, writeWantsWrite_);
}

void CTlsStream::SendClose() {
    if (!closeSent_) {
        closeSent_ = true;
        connection_->SendClose();
    }
}

bool CTlsStream::HasBufferedData() const {
    return connection_->HasBufferedData();
}

}  // namespace quill::net
