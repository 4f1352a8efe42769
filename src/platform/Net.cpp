#include "platform/Net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace quill::net {

void InitNetworking() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

ConnectError ConnectErrorFor(const std::string& address, int error) {
    ConnectError e;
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
    return Receive(fd, buffer, size, MSG_DONTWAIT, done);
}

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
    r.readable = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    r.writable = (fds[0].revents & POLLOUT) != 0;
    r.hangup =
        (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0;
    r.woken = (fds[1].revents & POLLIN) != 0;
    return r;
}

// ---- TLS -----------------------------------------------------------------

namespace {

std::mutex g_trustMutex;
std::string g_trustFile;

SSL_CTX* NewClientContext() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    std::string trustFile;
    {
        std::lock_guard lock(g_trustMutex);
        trustFile = g_trustFile;
    }
    const int ok = trustFile.empty()
                       ? SSL_CTX_set_default_verify_paths(ctx)
                       : SSL_CTX_load_verify_locations(ctx, trustFile.c_str(), nullptr);
    if (ok != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Bounds the handshake so that a peer that never answers cannot hold the
// worker forever; the limits are lifted again once the handshake is over.
void SetSocketTimeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

void SetTlsTrustFile(const std::string& pemPath) {
    std::lock_guard lock(g_trustMutex);
    g_trustFile = pemPath;
}

namespace {

// The reason a handshake failed: the chain's verdict when the chain was
// refused, otherwise the TLS library's first error.
ConnectError HandshakeError(SSL* ssl) {
    ConnectError e;
    const long verdict = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
    if (verdict != X509_V_OK) {
        e.kind = ConnectFailure::Certificate;
        e.reason = X509_verify_cert_error_string(verdict);
    } else if (ssl != nullptr && SSL_get0_peer_certificate(ssl) == nullptr &&
               SSL_is_init_finished(ssl)) {
        e.kind = ConnectFailure::Certificate;
        e.reason = "no certificate";
    } else {
        e.kind = ConnectFailure::Tls;
        const unsigned long code = ERR_peek_error();
        const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
        e.reason = reason != nullptr ? reason : "handshake failed";
    }
    return e;
}

}  // namespace

std::unique_ptr<CTlsStream> CTlsStream::Handshake(int fd, const char* host,
                                                  const TlsClientIdentity* identity,
                                                  ConnectError* error) {
    if (error != nullptr) {
        *error = ConnectError{ConnectFailure::Tls, {}, "no host name"};
    }
    if (host == nullptr || *host == '\0') {
        return nullptr;
    }
    InitNetworking();
    SSL_CTX* ctx = NewClientContext();
    if (ctx == nullptr) {
        return nullptr;
    }
    SSL* ssl = SSL_new(ctx);
    SSL_CTX_free(ctx);  // the connection keeps its own reference
    if (ssl == nullptr) {
        return nullptr;
    }
    in_addr addr4{};
    in6_addr addr6{};
    const bool isAddress =
        inet_pton(AF_INET, host, &addr4) == 1 || inet_pton(AF_INET6, host, &addr6) == 1;
    bool ok = SSL_set_fd(ssl, fd) == 1;
    if (ok && isAddress) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
    } else if (ok) {
        // SNI; the macro form of this call casts in the old style.
        ok = SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                      const_cast<char*>(host)) == 1 &&
             SSL_set1_host(ssl, host) == 1;
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    if (ok && identity != nullptr && !identity->certFile.empty()) {
        const std::string& key = identity->keyFile.empty() ? identity->certFile : identity->keyFile;
        ok = SSL_use_certificate_chain_file(ssl, identity->certFile.c_str()) == 1 &&
             SSL_use_PrivateKey_file(ssl, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_check_private_key(ssl) == 1;
    }
    if (ok) {
        SetSocketTimeouts(fd, 30);
        ok = SSL_connect(ssl) == 1 && SSL_get_verify_result(ssl) == X509_V_OK &&
             SSL_get0_peer_certificate(ssl) != nullptr;
        SetSocketTimeouts(fd, 0);
    }
    if (!ok) {
        if (error != nullptr) {
            *error = HandshakeError(ssl);
        }
        ERR_clear_error();
        SSL_free(ssl);
        return nullptr;
    }
    if (error != nullptr) {
        *error = ConnectError{};
    }
    return std::unique_ptr<CTlsStream>(new CTlsStream(ssl));
}

CTlsStream::~CTlsStream() {
    SSL_free(static_cast<SSL*>(ssl_));
}

IoStatus CTlsStream::Classify(int ret, size_t& done, bool& wantsWrite) {
    SSL* ssl = static_cast<SSL*>(ssl_);
    done = 0;
    wantsWrite = false;
    if (ret > 0) {
        done = static_cast<size_t>(ret);
        return IoStatus::Ok;
    }
    const int err = SSL_get_error(ssl, ret);
    switch (err) {
        case SSL_ERROR_WANT_READ:
            return IoStatus::WouldBlock;
        case SSL_ERROR_WANT_WRITE:
            wantsWrite = true;
            return IoStatus::WouldBlock;
        case SSL_ERROR_ZERO_RETURN:
            return IoStatus::Closed;
        case SSL_ERROR_SYSCALL:
            ERR_clear_error();
            if (errno == EINTR) {
                return IoStatus::WouldBlock;
            }
            return ret == 0 ? IoStatus::Closed : IoStatus::Error;
        default:
            ERR_clear_error();
            return IoStatus::Error;
    }
}

IoStatus CTlsStream::Read(char* buffer, size_t size, size_t& done) {
    const int n = static_cast<int>(size > 1 << 30 ? 1 << 30 : size);
    return Classify(SSL_read(static_cast<SSL*>(ssl_), buffer, n), done, readWantsWrite_);
}

IoStatus CTlsStream::Write(const char* buffer, size_t size, size_t& done) {
    const int n = static_cast<int>(size > 1 << 30 ? 1 << 30 : size);
    return Classify(SSL_write(static_cast<SSL*>(ssl_), buffer, n), done, writeWantsWrite_);
}

void CTlsStream::SendClose() {
    if (!closeSent_) {
        closeSent_ = true;
        // One call sends our close_notify; the peer's answer is not awaited.
        SSL_shutdown(static_cast<SSL*>(ssl_));
        ERR_clear_error();
    }
}

bool CTlsStream::HasBufferedData() const {
    return SSL_pending(static_cast<SSL*>(ssl_)) > 0;
}

}  // namespace quill::net
