#pragma once
// A real IRC server (ngircd or inspircd, optionally with services) on
// 127.0.0.1 for end-to-end tests: a
// temporary configuration folder, free ports, a CA and a "localhost"
// certificate made for the run, and a guard process that stops the server
// when the test process ends, however it ends.

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quill::e2e {

enum class ServerKind { Ngircd, Inspircd };
inline constexpr ServerKind ALL_SERVER_KINDS[] = {ServerKind::Ngircd, ServerKind::Inspircd};

const char* ServerKindName(ServerKind kind);
// Names parameterized tests after the server.
std::string ServerParamName(const ::testing::TestParamInfo<ServerKind>& info);

struct ServerOptions {
    bool tls = false;      // a second port speaking TLS with the run's certificate
    std::string password;  // demanded of every client when not empty
    int pingSeconds = 0;   // idle time before the server pings; 0 keeps the default
    bool ident = false;    // ask each client's ident service (ngircd only)
    // inspircd only: IRCv3 capabilities, channel history, SASL through linked
    // services (atheme) with accounts in a database of the run's own, client
    // certificates asked for on the TLS port, and the ports on ::1 as well.
    bool services = false;
    // inspircd only, with tls: capabilities and a secure-transport policy
    // for "localhost" naming the TLS port, for an hour.
    bool sts = false;
    // A ZNC bouncer in front of the server: user BOUNCER_USER with network
    // "test" on the server, sitting in BOUNCER_CHANNEL, on BouncerPort().
    bool bouncer = false;
    bool operator<(const ServerOptions& o) const;
};

// Operator account of every test server; an operator may KILL.
inline constexpr const char* OPER_NAME = "quillop";
inline constexpr const char* OPER_PASSWORD = "operpw";

// The bouncer's account; a client logs in with PASS "<user>/test:<password>".
inline constexpr const char* BOUNCER_USER = "quillz";
inline constexpr const char* BOUNCER_PASSWORD = "bouncerpw";
inline constexpr const char* BOUNCER_CHANNEL = "#replay";

// The server's own name as it puts it in prefixes.
inline constexpr const char* SERVER_NAME = "irc.quill.test";
// The services' server name, linked to the server with services.
inline constexpr const char* SERVICES_NAME = "services.quill.test";

// ngircd refuses shorter ping and pong timeouts than these.
inline constexpr int NGIRCD_MIN_PING_SECONDS = 5;
inline constexpr int NGIRCD_PONG_SECONDS = 5;

class CIrcServer {
public:
    CIrcServer(ServerKind kind, ServerOptions options);
    ~CIrcServer();
    CIrcServer(const CIrcServer&) = delete;
    CIrcServer& operator=(const CIrcServer&) = delete;

    // Writes the configuration, starts the server and waits until its ports
    // accept. False with Error() set when the binary is missing or the server
    // does not come up.
    bool Start();
    void Stop();

    ServerKind Kind() const { return kind_; }
    const ServerOptions& Options() const { return options_; }
    uint16_t Port() const { return port_; }
    uint16_t TlsPort() const { return tlsPort_; }
    uint16_t BouncerPort() const { return bouncerPort_; }
    // The CA that signed the server certificate (issued for "localhost" only).
    std::string CaFile() const { return dir_ + "/ca.pem"; }
    // A CA that signed nothing the server uses.
    std::string OtherCaFile() const { return dir_ + "/other-ca.pem"; }
    // With services and TLS: a self-signed client certificate and its key made
    // for the run, and its fingerprint as the server reports it (SHA-256, hex).
    std::string ClientCertFile() const { return dir_ + "/client.pem"; }
    std::string ClientKeyFile() const { return dir_ + "/client.key"; }
    std::string ClientFingerprint() const;
    // With services: registers the account with the services, the client
    // certificate added to it (when there is one), once per account and run.
    // False with the conversation in Error() when that fails.
    bool EnsureAccount(const std::string& account, const std::string& password);
    // Seconds after its registration by which the server has dropped a client
    // that never answers PING.
    int SilentClientDeadlineSeconds() const;
    const std::string& Error() const { return error_; }
    // What the server wrote to its console, for failure messages.
    std::string ConsoleLog() const;

private:
    // retry: the server was launched but did not come up (a port taken meanwhile).
    bool StartOnce(bool& retry);
    bool MakeCertificates();
    bool WriteConfig(std::string& configPath, std::vector<std::string>& argv);
    bool WaitReady(int timeoutMs);
    bool StartServices();
    bool StartBouncer();
    // Starts a program under a guard of its own; the pipe's end goes to pipe.
    bool Launch(const std::vector<std::string>& argv, const std::string& logPath, pid_t& guard,
                int& pipe);
    void RemoveFolder();

    ServerKind kind_;
    ServerOptions options_;
    std::string dir_;
    std::string error_;
    uint16_t port_ = 0;
    uint16_t tlsPort_ = 0;
    pid_t guard_ = -1;
    int guardPipe_ = -1;  // closing it tells the guard to stop the server
    uint16_t linkPort_ = 0;
    pid_t servicesGuard_ = -1;
    int servicesPipe_ = -1;
    uint16_t bouncerPort_ = 0;
    pid_t bouncerGuard_ = -1;
    int bouncerPipe_ = -1;
    std::vector<std::string> accounts_;
};

// One server per kind and options for the whole test program, started on
// first use. Null with a test failure recorded when it cannot start.
CIrcServer* SharedServer(ServerKind kind, const ServerOptions& options);
void StopSharedServers();

// Full path of a program looked up in PATH and the sbin folders; empty when absent.
std::string FindProgram(const std::string& name);

}  // namespace quill::e2e
