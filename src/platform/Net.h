#pragma once
// Sockets for the IRC connection and the ident responder: name lookup, TCP,
// poll-driven waiting with a wake-up, and TLS on top of a connected socket.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quill::net {

class ITlsConnection;

// Once per process: writes to a socket the peer closed report an error
// instead of raising SIGPIPE.
void InitNetworking();

// Why a connection could not be made, carried from the connect path up to
// the line that tells the user.
enum class ConnectFailure { None, Resolve, Refused, Network, Certificate, Tls };

struct ConnectError {
    ConnectFailure kind = ConnectFailure::None;
    std::string address;  // "address:port" tried, when one was
    std::string reason;   // the system's or the TLS library's words
    // A refused certificate: its SHA-256 ("AB:CD:..."), and the one trusted
    // instead when there was one (the certificate has changed).
    std::string fingerprint = {};
    std::string trustedFingerprint = {};
};

// The error for a failed connect() of the address ("192.0.2.1:6667",
// "[2001:db8::1]:6667"), from its errno value.
ConnectError ConnectErrorFor(const std::string& address, int error);

// Blocking IPv4 TCP socket, -1 on failure. Name lookup and connecting are
// platform/Connector's.
int CreateTcpSocket();
bool SetNonBlocking(int fd, bool on);
// Wakes any thread blocked on the socket (read, write, connect, accept)
// without giving up the descriptor; only its owner closes it.
void ShutdownSocket(int fd);
void CloseSocket(int fd);

enum class IoStatus { Ok, WouldBlock, Closed, Error };

// One read or write; done is the number of bytes moved when Ok.
IoStatus ReadSome(int fd, char* buffer, size_t size, size_t& done);
// A read that does not wait: WouldBlock when nothing has arrived.
IoStatus ReadAvailable(int fd, char* buffer, size_t size, size_t& done);
IoStatus WriteSome(int fd, const char* buffer, size_t size, size_t& done);

// A manual-reset event whose state a poll can wait on (an eventfd).
class CWakeEvent {
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    void Signal();
    void Reset();
    bool IsSignalled() const;
    int Fd() const { return fd_; }

private:
    int fd_;
};

struct WaitResult {
    bool failed = false;    // the wait itself failed
    bool readable = false;  // data, a close or an error on the socket
    bool writable = false;
    bool hangup = false;  // the peer closed or the socket failed
    bool woken = false;   // the wake event is signalled
};

// Waits without time-out until the socket is ready (for writing too when
// wantWrite) or the wake event is signalled. timeoutMs < 0 waits forever.
WaitResult WaitSocket(int fd, bool wantWrite, const CWakeEvent& wake, int timeoutMs = -1);

// A client certificate and its key, PEM files; the key may sit in the
// certificate's file (keyFile empty). No certificate when certFile is empty.
struct TlsClientIdentity {
    std::string certFile;
    std::string keyFile;
    std::string keyPassword = {};  // for an encrypted key; never asked for on a terminal
    // The SHA-256 of a server certificate trusted though its chain or name
    // does not verify (hex, colons and case as typed); empty trusts none.
    std::string trustedFingerprint = {};
};

// "ab:CD ef" -> "ABCDEF": the hex digits of a fingerprint as typed; empty
// when anything else is in it or it is not 64 digits long. Inline: the TLS
// module uses it too.
inline std::string NormalizeFingerprint(const std::string& typed) {
    std::string hex;
    for (char c : typed) {
        if (c == ':' || c == ' ') {
            continue;
        }
        const bool digit =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) {
            return std::string();
        }
        hex += c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return hex.size() == 64 ? hex : std::string();
}

// A TLS client connection over a connected socket it does not own.
class CTlsStream {
public:
    ~CTlsStream();
    CTlsStream(const CTlsStream&) = delete;
    CTlsStream& operator=(const CTlsStream&) = delete;

    // Runs the handshake on the blocking socket: sends the host name (SNI),
    // verifies the chain against the trust store and the certificate against
    // the host name (or the IP address, when host is one). Offers the client
    // certificate when one is given. Null when any of that fails, with the
    // reason in error. The TLS library is loaded (TlsModule.h) with the first
    // handshake; one that cannot be loaded fails the handshake.
    static std::unique_ptr<CTlsStream> Handshake(int fd, const char* host,
                                                 const TlsClientIdentity* identity = nullptr,
                                                 ConnectError* error = nullptr);

    IoStatus Read(char* buffer, size_t size, size_t& done);
    IoStatus Write(const char* buffer, size_t size, size_t& done);
    // Decrypted bytes wait inside the TLS layer: read before waiting on the socket.
    bool HasBufferedData() const;
    // A read, or a write, that needs the socket to become writable before it
    // can go on; each kept apart, so that a read does not forget a blocked write.
    bool ReadWantsWrite() const { return readWantsWrite_; }
    bool WriteWantsWrite() const { return writeWantsWrite_; }
    // Sends the TLS close once; the socket stays open.
    void SendClose();

private:
    explicit CTlsStream(ITlsConnection* connection);

    std::unique_ptr<ITlsConnection> connection_;
    bool readWantsWrite_ = false;
    bool writeWantsWrite_ = false;
    bool closeSent_ = false;
};

// Trust anchors used instead of the system's store (a CA made for a test run);
// an empty path returns to the system store.
void SetTlsTrustFile(const std::string& pemPath);

// The folders (each ending in "/") the TLS module is looked for in instead of
// ModuleFolders(), until it has been loaded.
void SetTlsModuleFolders(std::vector<std::string> folders);
// The TLS module has been loaded in this process.
bool IsTlsModuleLoaded();

}  // namespace quill::net
