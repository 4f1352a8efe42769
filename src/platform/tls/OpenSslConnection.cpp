// The TLS module: client connections on OpenSSL 3, with the system's trust
// store (or a file given) and the host name checked.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/TlsModule.h"

namespace quill::net {

namespace {

SSL_CTX* NewClientContext(const std::string& trustFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // The chain's verdict is read once the handshake is over, so that a
    // certificate the user trusts by its fingerprint can be told apart; no
    // byte of the session travels before it is.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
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

// "AB:CD:..." of the certificate's SHA-256; empty when it cannot be made.
std::string Fingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (cert == nullptr || X509_digest(cert, EVP_sha256(), digest, &n) != 1) {
        return std::string();
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < n; ++i) {
        text += i == 0 ? "" : ":";
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

std::string WithoutColons(std::string text) {
    std::erase(text, ':');
    return text;
}

// Hands the key's passphrase to the library; with none, the key is not
// read (the library's own answer would ask on the terminal).
int KeyPassword(char* buffer, int size, int, void* userdata) {
    const auto* password = static_cast<const std::string*>(userdata);
    if (password == nullptr || password->empty() || size <= 0 ||
        password->size() > static_cast<size_t>(size)) {
        return 0;
    }
    std::memcpy(buffer, password->data(), password->size());
    return static_cast<int>(password->size());
}

class COpenSslConnection final : public ITlsConnection {
public:
    explicit COpenSslConnection(SSL* ssl) : ssl_(ssl) {}
    ~COpenSslConnection() override { SSL_free(ssl_); }
    COpenSslConnection(const COpenSslConnection&) = delete;
    COpenSslConnection& operator=(const COpenSslConnection&) = delete;

    IoStatus Read(char* buffer, size_t size, size_t& done, bool& wantsWrite) override {
        const int n = static_cast<int>(size > 1 << 30 ? 1 << 30 : size);
        return Classify(SSL_read(ssl_, buffer, n), done, wantsWrite);
    }

    IoStatus Write(const char* buffer, size_t size, size_t& done, bool& wantsWrite) override {
        const int n = static_cast<int>(size > 1 << 30 ? 1 << 30 : size);
        return Classify(SSL_write(ssl_, buffer, n), done, wantsWrite);
    }

    bool HasBufferedData() const override { return SSL_pending(ssl_) > 0; }

    void SendClose() override {
        // One call sends our close_notify.
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }

private:
    IoStatus Classify(int ret, size_t& done, bool& wantsWrite) {
        done = 0;
        wantsWrite = false;
        if (ret > 0) {
            done = static_cast<size_t>(ret);
            return IoStatus::Ok;
        }
        const int err = SSL_get_error(ssl_, ret);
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

    SSL* ssl_;
};

ITlsConnection* Handshake(int fd, const char* host, const TlsClientIdentity* identity,
                          const std::string& trustFile, ConnectError* error) {
    SSL_CTX* ctx = NewClientContext(trustFile);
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
    ConnectError refusal;
    if (ok && identity != nullptr && !identity->certFile.empty()) {
        const std::string& key = identity->keyFile.empty() ? identity->certFile : identity->keyFile;
        SSL_set_default_passwd_cb(ssl, KeyPassword);
        SSL_set_default_passwd_cb_userdata(ssl, const_cast<std::string*>(&identity->keyPassword));
        ok = SSL_use_certificate_chain_file(ssl, identity->certFile.c_str()) == 1 &&
             SSL_use_PrivateKey_file(ssl, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_check_private_key(ssl) == 1;
        SSL_set_default_passwd_cb_userdata(ssl, nullptr);
        if (!ok) {
            refusal.kind = ConnectFailure::Tls;
            refusal.reason =
                identity->keyPassword.empty()
                    ? "the client certificate or its key cannot be read (an encrypted key "
                      "needs its passphrase)"
                    : "the client certificate or its key cannot be read (is the key's "
                      "passphrase right?)";
        }
    }
    if (ok) {
        SetSocketTimeouts(fd, 30);
        ok = SSL_connect(ssl) == 1 && SSL_get0_peer_certificate(ssl) != nullptr;
        SetSocketTimeouts(fd, 0);
    }
    if (ok && SSL_get_verify_result(ssl) != X509_V_OK) {
        // Not verified: only the certificate the user trusts goes on.
        const std::string seen = Fingerprint(SSL_get0_peer_certificate(ssl));
        const std::string trusted =
            identity != nullptr ? NormalizeFingerprint(identity->trustedFingerprint) : "";
        if (trusted.empty() || WithoutColons(seen) != trusted) {
            refusal = HandshakeError(ssl);
            refusal.fingerprint = seen;
            if (!trusted.empty()) {
                // As the user sees it elsewhere: pairs with colons.
                for (size_t i = 0; i < trusted.size(); i += 2) {
                    refusal.trustedFingerprint += i == 0 ? "" : ":";
                    refusal.trustedFingerprint += trusted.substr(i, 2);
                }
            }
            ok = false;
        }
    }
    if (!ok) {
        if (error != nullptr) {
            *error = refusal.kind != ConnectFailure::None ? refusal : HandshakeError(ssl);
        }
        ERR_clear_error();
        SSL_free(ssl);
        return nullptr;
    }
    return new COpenSslConnection(ssl);
}

}  // namespace

}  // namespace quill::net

extern "C" __attribute__((visibility("default"))) quill::net::ITlsConnection* QuillTlsHandshake(
    int fd, const char* host, const quill::net::TlsClientIdentity* identity,
    const std::string& trustFile, quill::net::ConnectError* error) {
    return quill::net::Handshake(fd, host, identity, trustFile, error);
}
