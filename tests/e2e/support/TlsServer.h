#pragma once
// A shared test server with its TLS port, for the tests that connect
// securely: the engine trusts the run's CA while the holder lives and the
// system's store again after it, however the test ends.

#include "e2e/support/IrcServer.h"
#include "platform/Net.h"

namespace quill::e2e {

class CTlsServer {
public:
    CTlsServer() = default;
    ~CTlsServer() { net::SetTlsTrustFile(""); }
    CTlsServer(const CTlsServer&) = delete;
    CTlsServer& operator=(const CTlsServer&) = delete;

    // The shared server of the kind with the options and TLS, its CA trusted
    // from now on; null with a test failure recorded when it cannot start.
    CIrcServer* Start(ServerKind kind, ServerOptions options = {}) {
        options.tls = true;
        CIrcServer* server = SharedServer(kind, options);
        if (server != nullptr) {
            net::SetTlsTrustFile(server->CaFile());
        }
        return server;
    }
};

}  // namespace quill::e2e
