/*
 * Runs real IRC servers for the tests, with optional account services and a bouncer, as child
 * programs on loopback ports that share one temporary folder. Start makes the folder and
 * certificates; StartOnce picks ports, writes the configuration and launches server, services and
 * bouncer in that order, and Stop ends them in reverse. Each program has a guard process that
 * watches a pipe from the test process, so closing the pipe ends the program. SharedServer keeps
 * one running server per kind and set of options until StopSharedServers.
 */
#include "e2e/support/IrcServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "e2e/support/ScriptedClient.h"
#include "support/LoopbackSocket.h"

namespace quill::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Two distinct free ports on 127.0.0.1. The sockets are closed before the
// server binds, so another program could take a port in between: Start
// retries when the server does not come up.
bool PickPorts(uint16_t& first, uint16_t& second) {
    // Both sockets are open at the same time, which is what makes the two ports differ; closing
    // the first before opening the second could yield the same number twice.
    const int a = test::ListenOnLoopback(first);
    const int b = test::ListenOnLoopback(second);
    for (const int fd : {a, b}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return a >= 0 && b >= 0;
}

bool PortAccepts(uint16_t port) {
    // A real connection is made and dropped at once, so the server briefly sees a client that
    // never registers.
    const int fd = test::ConnectToLoopback(port);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// Runs a program to its end with its output in logPath; true on exit status 0.
bool RunProgram(const std::vector<std::string>& argv, const std::string& logPath) {
    // The pointer array is built before the fork, so the child only has to redirect its output and
    // exec. The pointers refer into argv, which must stay unchanged until then. Since execv does
    // not search PATH, the first entry has to be a full path, as FindProgram returns.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // Appending lets several runs share one log, as the openssl steps do. The descriptor itself
    // closes on exec, but the copies made by dup2 as 1 and 2 do not inherit that flag and stay
    // open in the program.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    if (log >= 0) {
        ::close(log);
    }
    if (pid < 0) {
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only that case is tried again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // The flush brings out write errors that would otherwise stay hidden in the stream's buffer
    // until it is destroyed.
    return static_cast<bool>(out.flush());
}

// A file that does not exist reads as empty, so callers can poll for a log before its program has
// created it.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Closes every descriptor from 3 up except keep1 and keep2 (either may be
// -1). Async-signal-safe: it runs between fork and exec.
void CloseDescriptorsExcept(int keep1, int keep2) {
    // Sorted so that the gaps can be closed from low to high. Keeping 7 and 5 gives {5, 7}: the
    // loop closes 3 to 4 and then 6 to 6, and the last call closes everything from 8 up.
    int keep[2] = {keep1 < keep2 ? keep1 : keep2, keep1 < keep2 ? keep2 : keep1};
    unsigned from = 3;
    bool ok = true;
    for (int k : keep) {
        // Skips -1, the standard descriptors, and a second value equal to the first.
        if (k < static_cast<int>(from)) {
            continue;
        }
        if (static_cast<unsigned>(k) > from) {
            ok = ok && ::syscall(SYS_close_range, from, static_cast<unsigned>(k) - 1, 0U) == 0;
        }
        from = static_cast<unsigned>(k) + 1;
    }
    ok = ok && ::syscall(SYS_close_range, from, ~0U, 0U) == 0;
    // A kernel without close_range makes the call fail; the descriptors are then closed one by
    // one, up to 65535. Closing a number that is not open does no harm.
    if (!ok) {
        for (int fd = 3; fd < 65536; ++fd) {
            if (fd != keep1 && fd != keep2) {
                ::close(fd);
            }
        }
    }
}

// The guard: a child of the test process in a session of its own that starts
// the server in a process group of its own and, when the pipe from the test
// process reports end of file (Stop, or the test process died), terminates
// that group, reaps the server and removes the temporary folder. Between
// fork and exec only async-signal-safe calls are made.
[[noreturn]] void RunGuard(int pipeRead, int log, const char* binary, char* const* argv,
                           char* const* removeArgv) {
    ::setsid();
    // Other guards' pipe ends must not stay open here, or their servers would
    // outlive their Stop.
    CloseDescriptorsExcept(pipeRead, log);
    // The server is the guard's own child, because only a parent can reap it with waitpid. That is
    // also why the programs are started with options that keep them in the foreground.
    const pid_t server = ::fork();
    if (server == 0) {
        ::setpgid(0, 0);
        // A server that crashes on its way out (inspircd may, when stopped)
        // leaves no core file in the test's folder.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // The server gets an empty standard input and writes both output streams to the log.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        // Descriptors 0 to 2 now hold all the server needs; the pipe end and the original log
        // descriptor are closed before the exec.
        CloseDescriptorsExcept(-1, -1);
        ::execv(binary, argv);
        ::_exit(127);
    }
    // Parent and child both set the process group, since either may run first after the fork.
    // Without the parent's call, the kill of the group below could come before the group exists.
    if (server < 0) {
        ::_exit(1);
    }
    ::setpgid(server, server);
    bool serverGone = false;
    int status = 0;
    for (;;) {
        pollfd p{pipeRead, POLLIN, 0};
        // The 100 ms limit lets the loop also notice a server that ended by itself, for which the
        // pipe gives no sign.
        const int n = ::poll(&p, 1, 100);
        if (n > 0) {
            char c;
            if (::read(pipeRead, &c, 1) <= 0) {
                break;  // the test process closed its end or ended
            }
        }
        if (::waitpid(server, &status, WNOHANG) == server) {
            serverGone = true;
            break;
        }
    }
    ::kill(-server, SIGTERM);
    // The server has 30 rounds of 50 ms, about 1.5 seconds, to end after SIGTERM before the whole
    // group is killed.
    for (int i = 0; i < 30 && !serverGone; ++i) {
        if (::waitpid(server, &status, WNOHANG) == server) {
            serverGone = true;
            break;
        }
        const timespec pause{0, 50'000'000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(-server, SIGKILL);  // the rest of the group too
    // SIGKILL cannot be caught or ignored, so this wait can block without a time limit of its own.
    if (!serverGone) {
        ::waitpid(server, &status, 0);
    }
    // Last, the temporary folder, also when the test program is gone.
    ::execv(removeArgv[0], removeArgv);
    ::_exit(0);
}

}  // namespace

// The result is also the program name that WriteConfig looks up and the suffix of parameterized
// test names, where googletest accepts only letters, digits and underscores.
const char* ServerKindName(ServerKind kind) {
    return kind == ServerKind::Ngircd ? "ngircd" : "inspircd";
}

std::string ServerParamName(const ::testing::TestParamInfo<ServerKind>& info) {
    return ServerKindName(info.param);
}

// Orders the options for use in the key of the shared server map. A field left out here would make
// two different configurations compare equal, and a test could then be handed a server started
// with the wrong options.
bool ServerOptions::operator<(const ServerOptions& o) const {
    return std::tie(tls, password, pingSeconds, ident, services, sts, bouncer) <
           std::tie(o.tls, o.password, o.pingSeconds, o.ident, o.services, o.sts, o.bouncer);
}

// Returns the first executable match, or an empty string when there is none. The sbin folders are
// added at the end because servers are often installed there and an ordinary user's PATH may lack
// them.
std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/local/sbin:/sbin";
    std::istringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry traditionally means the current folder; it is skipped so that
        // nothing is picked up from there.
        if (dir.empty()) {
            continue;
        }
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// An upper bound for tests that wait for a silent client to be dropped. It has to follow the ping
// settings that WriteConfig writes, including the raised minimum for ngircd. For inspircd,
// pingSeconds 5 gives 10 seconds, and 0 falls back to 120 and gives 240.
int CIrcServer::SilentClientDeadlineSeconds() const {
    const int ping = options_.pingSeconds > 0 ? options_.pingSeconds : 120;
    if (kind_ == ServerKind::Ngircd) {
        return std::max(ping, NGIRCD_MIN_PING_SECONDS) + NGIRCD_PONG_SECONDS;
    }
    return 2 * ping;  // inspircd pings every interval and drops a client that missed one
}

CIrcServer::CIrcServer(ServerKind kind, ServerOptions options)
    : kind_(kind), options_(std::move(options)) {}

CIrcServer::~CIrcServer() {
    Stop();
}

// Each attempt gets a new folder, new certificates and new ports, and a failed attempt is fully
// stopped before the next. Another attempt is made only when StartOnce sets retry, which it does
// when the server did not become ready; a missing program or a failed services start would not
// improve with other ports.
bool CIrcServer::Start() {
    // A port taken by someone else between picking and binding makes the
    // server fail at once; a few fresh ports settle that.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/quill-e2e-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            error_ = "cannot make a temporary folder";
            return false;
        }
        dir_ = pattern;
        if (options_.tls && !MakeCertificates()) {
            RemoveFolder();
            return false;
        }
        bool retry = false;
        if (StartOnce(retry)) {
            return true;
        }
        // Also needed after a partial start: the server may be running already when the services
        // or the bouncer fail.
        Stop();
        if (!retry) {
            return false;
        }
    }
    return false;
}

// Errors are ignored, and a folder that is already gone is no error, so calling this after the
// guard has removed it is fine.
void CIrcServer::RemoveFolder() {
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

// Makes two authorities, a server certificate signed by the first, and with services also a
// self-signed client certificate. The steps are chained with &&, so the first failure skips the
// rest, and the shared log then holds the output of the steps run so far.
bool CIrcServer::MakeCertificates() {
    const std::string openssl = FindProgram("openssl");
    if (openssl.empty()) {
        error_ = "openssl not found";
        return false;
    }
    const std::string log = dir_ + "/openssl.log";
    const std::string d = dir_ + "/";
    // Gives a self-signed authority in name.key and name.pem. The second one, other-ca, signs
    // nothing here, so a client that trusts only it has no chain to the server's certificate.
    auto makeCa = [&](const std::string& name, const std::string& subject) {
        return RunProgram({openssl,
                           "req",
                           "-x509",
                           "-newkey",
                           "ec",
                           "-pkeyopt",
                           "ec_paramgen_curve:prime256v1",
                           "-nodes",
                           "-keyout",
                           d + name + ".key",
                           "-out",
                           d + name + ".pem",
                           "-days",
                           "2",
                           "-subj",
                           subject,
                           "-addext",
                           "basicConstraints=critical,CA:TRUE",
                           "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"},
                          log);
    };
    const bool ok =
        makeCa("ca", "/CN=Quill test CA") && makeCa("other-ca", "/CN=Quill other CA") &&
        WriteFile(d + "server.ext",
                  std::string("subjectAltName=DNS:localhost") +
                      (options_.services ? ",IP:127.0.0.1,IP:::1" : "") +
                      "\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n") &&
        RunProgram(
            {openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "server.key", "-out", d + "server.csr", "-subj", "/CN=localhost"},
            log) &&
        RunProgram({openssl, "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey",
                    d + "ca.key", "-set_serial", "2", "-days", "2", "-extfile", d + "server.ext",
                    "-out", d + "server.pem"},
                   log) &&
        (!options_.services ||
         RunProgram({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", d + "client.key", "-out",
                     d + "client.pem", "-days", "2", "-subj", "/CN=quill-client"},
                    log)) &&
        (!options_.services ||
         RunProgram({openssl, "x509", "-in", d + "client.pem", "-noout", "-fingerprint", "-sha256"},
                    d + "client.fingerprint"));
    if (!ok) {
        error_ = "making the certificates failed: " + ReadFile(log);
    }
    return ok;
}

// Registers an account once per server object; later calls for the same name return at once, and
// the password is not compared. It works through an ordinary client that takes the account's name
// as its nick, and needs the services to be running.
bool CIrcServer::EnsureAccount(const std::string& account, const std::string& password) {
    if (std::find(accounts_.begin(), accounts_.end(), account) != accounts_.end()) {
        return true;
    }
    CScriptedClient owner;
    const std::string fingerprint = options_.tls ? ClientFingerprint() : std::string();
    // The waits keep the steps in order: the certificate is added only after NickServ has
    // confirmed the registration. Without TLS, or without a client certificate, the fingerprint is
    // empty and that step is skipped.
    const bool ok =
        owner.Connect(port_) && owner.Register(account) &&
        owner.Send("PRIVMSG NickServ :REGISTER " + password + " quill@example.com") &&
        owner.WaitLineWith({"NickServ", "registered"}, 10000) &&
        (fingerprint.empty() || (owner.Send("PRIVMSG NickServ :CERT ADD " + fingerprint) &&
                                 owner.WaitLineWith({"NickServ", fingerprint}, 10000)));
    if (!ok) {
        error_ = "registering " + account + " failed:\n" + owner.Transcript();
        return false;
    }
    // Waiting for the close means that the server has ended this connection before the caller goes
    // on, so a test can take the nick itself.
    owner.Send("QUIT");
    owner.WaitClosed();
    accounts_.push_back(account);
    return true;
}

std::string CIrcServer::ClientFingerprint() const {
    // "sha256 Fingerprint=AB:CD:..." as lower-case hex without the colons.
    const std::string text = ReadFile(dir_ + "/client.fingerprint");
    const size_t eq = text.find('=');
    std::string hex;
    // Starts after the equals sign, because the label has hex digits of its own: "sha256
    // Fingerprint" alone would add "a256fe". "=AB:CD" becomes "abcd", and text without an equals
    // sign gives an empty string.
    for (size_t i = eq == std::string::npos ? text.size() : eq + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return hex;
}

// Writes the server's configuration into the folder and fills argv with the command that runs it.
// The ports must have been picked and the certificates made before, since the text refers to both.
bool CIrcServer::WriteConfig(std::string& configPath, std::vector<std::string>& argv) {
    const std::string program = ServerKindName(kind_);
    const std::string binary = FindProgram(program);
    if (binary.empty()) {
        error_ = program + " not found (scripts/install-deps.sh installs it)";
        return false;
    }
    std::ostringstream c;
    if (kind_ == ServerKind::Ngircd) {
        configPath = dir_ + "/ngircd.conf";
        c << "[Global]\n"
          << "Name = " << SERVER_NAME << "\n"
          << "Info = Quill test server\n"
          << "AdminInfo1 = Quill\nAdminInfo2 = tests\nAdminEMail = quill@localhost\n"
          << "Listen = 127.0.0.1\n"
          << "Ports = " << port_ << "\n"
          << "MotdPhrase = Quill test server\n";
        if (!options_.password.empty()) {
            c << "Password = " << options_.password << "\n";
        }
        c << "[Limits]\n"
          << "MaxConnectionsIP = 0\n"
          << "MaxJoins = 50\n"
          // The whole channel list, not the first 100 channels.
          << "MaxListSize = 0\n"
          // Penalties delay a client's commands by seconds; tests send in bursts.
          << "MaxPenaltyTime = 0\n";
        // The same minimum and pong time are used in SilentClientDeadlineSeconds; changing them in
        // one place only would make tests wait for the wrong time.
        if (options_.pingSeconds > 0) {
            c << "PingTimeout = " << std::max(options_.pingSeconds, NGIRCD_MIN_PING_SECONDS) << "\n"
              << "PongTimeout = " << NGIRCD_PONG_SECONDS << "\n";
        }
        c << "[Options]\n"
          // ngircd asks ident only together with its name lookups.
          << "DNS = " << (options_.ident ? "yes" : "no")
          << "\nIdent = " << (options_.ident ? "yes" : "no") << "\nPAM = no\n";
        // TLS gets a port of its own, so the plain port stays usable and WaitReady can check both.
        if (options_.tls) {
            c << "[SSL]\n"
              << "CertFile = " << dir_ << "/server.pem\n"
              << "KeyFile = " << dir_ << "/server.key\n"
              << "Ports = " << tlsPort_ << "\n";
        }
        c << "[Operator]\n"
          << "Name = " << OPER_NAME << "\n"
          << "Password = " << OPER_PASSWORD << "\n";
        // -n keeps it in the foreground (it still drops root to "nobody").
        argv = {binary, "-n", "-f", configPath};
    } else {
        configPath = dir_ + "/inspircd.conf";
        // The file named by the files tag at the end of this configuration.
        if (!WriteFile(dir_ + "/motd.txt", "Quill test server\n")) {
            error_ = "cannot write the motd";
            return false;
        }
        c << "<server name=\"" << SERVER_NAME
          << "\" description=\"Quill test server\" network=\"QuillTest\">\n"
          << "<admin name=\"Quill\" nick=\"quill\" email=\"quill@localhost\">\n"
          << "<bind address=\"127.0.0.1\" port=\"" << port_ << "\" type=\"clients\">\n";
        // With services the server also listens on the IPv6 loopback address, using the same port
        // number.
        if (options_.services) {
            c << "<bind address=\"::1\" port=\"" << port_ << "\" type=\"clients\">\n";
        }
        if (options_.tls) {
            // The chosen text ends one attribute and opens the next. With services the result is
            // requestclientcert="yes" hash="sha256", and otherwise requestclientcert="no"; the
            // closing quote comes from the text that follows. The sha256 hash matches the kind of
            // fingerprint that EnsureAccount registers.
            c << "<module name=\"ssl_gnutls\">\n"
              << "<sslprofile name=\"Clients\" provider=\"gnutls\" certfile=\"" << dir_
              << "/server.pem\" keyfile=\"" << dir_ << "/server.key\" requestclientcert=\""
              << (options_.services ? "yes\" hash=\"sha256" : "no") << "\">\n"
              << "<bind address=\"127.0.0.1\" port=\"" << tlsPort_
              << "\" type=\"clients\" sslprofile=\"Clients\">\n";
            if (options_.services) {
                c << "<bind address=\"::1\" port=\"" << tlsPort_
                  << "\" type=\"clients\" sslprofile=\"Clients\">\n";
            }
        }
        // The policy tells clients which TLS port to use, so it is written only when there is one.
        if (options_.sts && options_.tls) {
            c << "<module name=\"cap\">\n<module name=\"ircv3\">\n<module name=\"ircv3_sts\">\n"
              << "<sts host=\"localhost\" port=\"" << tlsPort_ << "\" duration=\"1h\">\n";
        }
        if (options_.services) {
            for (const char* module :
                 {"cap", "ircv3", "ircv3_servertime", "ircv3_capnotify", "sasl", "spanningtree",
                  "services_account", "sslinfo", "chanhistory", "hidechans"}) {
                c << "<module name=\"" << module << "\">\n";
            }
            // The services connect to this separate port as a server. The name, the port and both
            // link passwords must agree with the serverinfo and uplink blocks that StartServices
            // writes, or the link is refused.
            c << "<bind address=\"127.0.0.1\" port=\"" << linkPort_ << "\" type=\"servers\">\n"
              << "<link name=\"" << SERVICES_NAME << "\" ipaddr=\"127.0.0.1\" port=\"" << linkPort_
              << "\" allowmask=\"127.0.0.0/8\" sendpass=\"linkpw\" recvpass=\"linkpw\">\n"
              << "<uline server=\"" << SERVICES_NAME << "\" silent=\"yes\">\n"
              << "<sasl target=\"" << SERVICES_NAME
              << "\">\n"
              // Channel history is played back with each line's time to whoever joins.
              << "<chanhistory maxlines=\"50\" prefixmsg=\"no\" notice=\"no\">\n";
        }
        // No DNS lookups, no flood limits: tests send in bursts from one address.
        c << "<connect allow=\"*\" timeout=\"20\" localmax=\"1000\" globalmax=\"1000\" "
          << "resolvehostnames=\"no\" threshold=\"1000\" commandrate=\"1000000\" "
          << "fakelag=\"no\" pingfreq=\"" << (options_.pingSeconds > 0 ? options_.pingSeconds : 120)
          << "\"";
        if (!options_.password.empty()) {
            c << " password=\"" << options_.password << "\"";
        }
        c << ">\n"
          << "<class name=\"Kill\" commands=\"KILL\">\n"
          << "<type name=\"Tester\" classes=\"Kill\">\n"
          << "<oper name=\"" << OPER_NAME << "\" password=\"" << OPER_PASSWORD
          << "\" host=\"*@*\" type=\"Tester\">\n"
          << "<channels users=\"100\" opers=\"100\">\n"
          << "<files motd=\"" << dir_ << "/motd.txt\">\n"
          << "<log method=\"file\" type=\"* -USERINPUT -USEROUTPUT\" level=\"default\" target=\""
          << dir_ << "/inspircd.log\">\n"
          << "<dns server=\"127.0.0.1\" timeout=\"1\">\n";
        // The server must not fork into the background, as its guard would then see its child end
        // and take the server for gone.
        argv = {binary, "--nofork", "--runasroot", "--nopid", "--config=" + configPath};
    }
    if (!WriteFile(configPath, c.str())) {
        error_ = "cannot write " + configPath;
        return false;
    }
    return true;
}

// One attempt with fresh ports. The services and the bouncer are started only after the server
// accepts connections, because both connect to it. On failure, programs already launched keep
// running, and the caller has to call Stop.
bool CIrcServer::StartOnce(bool& retry) {
    error_.clear();
    retry = false;
    uint16_t spare = 0;
    if (!PickPorts(port_, tlsPort_) || !PickPorts(linkPort_, spare)) {
        error_ = "no free port";
        return false;
    }
    // The first pair of sockets is closed before the second pair is picked, so a port can come up
    // again. With 40001 and 40002 first and then 40002 and 40003, the link port changes from 40002
    // to 40003.
    if (linkPort_ == port_ || linkPort_ == tlsPort_) {
        linkPort_ = spare != port_ && spare != tlsPort_ ? spare : linkPort_;
    }
    std::string configPath;
    std::vector<std::string> argv;
    if (!WriteConfig(configPath, argv)) {
        return false;
    }
    if (!Launch(argv, dir_ + "/console.log", guard_, guardPipe_)) {
        return false;
    }
    if (!WaitReady(10000)) {
        retry = true;
        error_ = std::string(ServerKindName(kind_)) + " did not accept connections; console:\n" +
                 ConsoleLog();
        return false;
    }
    return (!options_.services || StartServices()) && (!options_.bouncer || StartBouncer());
}

// Starts a guard that runs argv, and gives back the guard's process id and the write end of its
// pipe. Whoever holds that pipe end keeps the program alive. True means only that the guard was
// forked; whether the program came up is for the caller to find out.
bool CIrcServer::Launch(const std::vector<std::string>& argv, const std::string& logPath,
                        pid_t& guard, int& pipe) {
    // All strings and arrays are made before the fork, as allocating memory or searching PATH is
    // not allowed in the child of a process that may have other threads.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // The server's guard removes the folder at its end; any other guard leaves it.
    const bool ownsFolder = &guard == &guard_;
    std::string rmArgs[] = {FindProgram(ownsFolder ? "rm" : "true"), "-rf", dir_};
    // For the other guards the null in second place ends the list early, so "true" runs without
    // arguments and the folder is left alone.
    char* removeArgv[] = {rmArgs[0].data(), ownsFolder ? rmArgs[1].data() : nullptr,
                          rmArgs[2].data(), nullptr};

    int fds[2];
    // Closing on exec matters for the write end: a program started later that inherited it would
    // keep the pipe open, and the guard would not see the end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    guard = ::fork();
    if (guard == 0) {
        ::close(fds[1]);
        // Does not return, so the child never reaches the parent's code below.
        RunGuard(fds[0], log, args[0], args.data(), removeArgv);
    }
    ::close(fds[0]);
    if (log >= 0) {
        ::close(log);
    }
    if (guard < 0) {
        ::close(fds[1]);
        error_ = "fork failed";
        return false;
    }
    // Handed over only now that the guard exists, so after a failure Stop has no pipe to close.
    pipe = fds[1];
    return true;
}

// Writes the configuration of atheme, launches it and waits until it has joined the server's
// network. The server must already be accepting connections on the link port.
bool CIrcServer::StartServices() {
    const std::string binary = FindProgram("atheme-services");
    if (binary.empty()) {
        error_ = "atheme-services not found (scripts/install-deps.sh installs it)";
        return false;
    }
    const std::string conf = dir_ + "/atheme.conf";
    std::ostringstream c;
    for (const char* module :
         {"protocol/inspircd", "backend/opensex", "crypto/pbkdf2v2", "nickserv/main",
          "nickserv/register", "nickserv/identify", "nickserv/cert", "saslserv/main",
          "saslserv/plain", "saslserv/external"}) {
        c << "loadmodule \"modules/" << module << "\";\n";
    }
    c << "serverinfo {\n name = \"" << SERVICES_NAME << "\";\n desc = \"Quill test services\";\n"
      << " numeric = \"00A\";\n recontime = 1;\n netname = \"QuillTest\";\n"
      << " hidehostsuffix = \"users.quill.test\";\n adminname = \"Quill\";\n"
      << " adminemail = \"quill@localhost\";\n registeremail = \"quill@localhost\";\n"
      << " auth = none;\n casemapping = rfc1459;\n maxlogins = 5;\n maxusers = 100;\n"
      << " mdlimit = 30;\n emaillimit = 100;\n emailtime = 300;\n"
      << " loglevel = { error; info; network; };\n};\n"
      << "uplink \"" << SERVER_NAME << "\" {\n host = \"127.0.0.1\";\n password = \"linkpw\";\n"
      << " port = " << linkPort_ << ";\n};\n"
      << "nickserv {\n nick = \"NickServ\";\n user = \"NickServ\";\n host = \"" << SERVICES_NAME
      << "\";\n real = \"Nickname Services\";\n maxnicks = 5;\n expire = 0;\n};\n"
      << "saslserv {\n nick = \"SaslServ\";\n user = \"SaslServ\";\n host = \"" << SERVICES_NAME
      << "\";\n real = \"SASL Authentication Agent\";\n};\n"
      // No flood limits and no registration throttle: tests register in bursts.
      << "general {\n chan = \"#services\";\n uflags = { hidemail; };\n cflags = { guard; };\n"
      << " flood_msgs = 0;\n flood_time = 10;\n ratelimit_uses = 1000;\n ratelimit_period = 1;\n"
      << " kline_time = 7;\n commit_interval = 5;\n default_clone_allowed = 100;\n"
      << " default_clone_warn = 90;\n uplink_sendq_limit = 1048576;\n language = \"en\";\n};\n"
      << "logfile \"" << dir_ << "/atheme.log\" { error; info; network; };\n";
    if (!WriteFile(conf, c.str())) {
        error_ = "cannot write " + conf;
        return false;
    }
    // The option -n keeps the program in the foreground for its guard, and the other paths put its
    // data, log and process id file into the folder that is removed at the end.
    if (!Launch({binary, "-n", "-c", conf, "-D", dir_, "-l", dir_ + "/atheme.out", "-p",
                 dir_ + "/atheme.pid"},
                dir_ + "/atheme.console", servicesGuard_, servicesPipe_)) {
        return false;
    }
    // Ready once the services have linked and finished their burst.
    const auto until = Clock::now() + std::chrono::seconds(15);
    // The services open no port of their own that could be tried, so their log is read every 20
    // ms, for up to 15 seconds, until the line about the finished link appears.
    while (Clock::now() < until) {
        if (ReadFile(dir_ + "/atheme.log").find("finished synching with uplink") !=
            std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "the services did not link; their log:\n" + ReadFile(dir_ + "/atheme.log") +
             ReadFile(dir_ + "/atheme.console");
    return false;
}

// Configures and launches ZNC with one user and one network that leads to the plain port of the
// running server. Its data lies inside the server's folder and is removed with it.
bool CIrcServer::StartBouncer() {
    const std::string binary = FindProgram("znc");
    if (binary.empty()) {
        error_ = "znc not found (scripts/install-deps.sh installs it)";
        return false;
    }
    // Only one port is needed, but PickPorts always gives two.
    uint16_t spare = 0;
    if (!PickPorts(bouncerPort_, spare)) {
        error_ = "no free port";
        return false;
    }
    const std::string data = dir_ + "/znc";
    ::mkdir(data.c_str(), 0700);
    ::mkdir((data + "/configs").c_str(), 0700);
    std::ostringstream c;
    c << "Version = 1.8.2\n"
      << "<Listener l>\n Host = 127.0.0.1\n Port = " << bouncerPort_
      << "\n IPv4 = true\n IPv6 = false\n SSL = false\n AllowIRC = true\n AllowWeb = false\n"
      << "</Listener>\n"
      << "<User " << BOUNCER_USER << ">\n Admin = true\n Nick = " << BOUNCER_USER
      << "\n AltNick = " << BOUNCER_USER << "_\n Ident = " << BOUNCER_USER
      << "\n RealName = Quill bouncer\n ChanBufferSize = 50\n AutoClearChanBuffer = true\n"
      << " <Pass password>\n  Method = plain\n  Hash = " << BOUNCER_PASSWORD << "\n </Pass>\n"
      << " <Network test>\n  Server = 127.0.0.1 " << port_ << "\n  <Chan " << BOUNCER_CHANNEL
      << ">\n  </Chan>\n </Network>\n</User>\n";
    if (!WriteFile(data + "/configs/znc.conf", c.str())) {
        error_ = "cannot write the bouncer's configuration";
        return false;
    }
    std::vector<std::string> argv = {binary, "--foreground", "--no-color", "--datadir", data};
    // The change of user has to be prepared before the launch: the files are handed over first,
    // and the command is then wrapped in setpriv.
    if (::geteuid() == 0) {
        // ZNC makes root wait half a minute: it runs as nobody, in a folder
        // of its own that nobody may enter.
        const passwd* nobody = ::getpwnam("nobody");
        const std::string setpriv = FindProgram("setpriv");
        if (nobody == nullptr || setpriv.empty()) {
            error_ = "no user nobody or no setpriv to run the bouncer as";
            return false;
        }
        ::chmod(dir_.c_str(), 0711);
        // The temporary folder was made for its owner alone, and mode 0711 lets others pass
        // through without listing it. The bouncer's own folders and configuration file change
        // owner, so that it can read and write there as nobody.
        for (const std::string& path : {data, data + "/configs", data + "/configs/znc.conf"}) {
            if (::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                error_ = "cannot hand " + path + " to nobody";
                return false;
            }
        }
        // setpriv changes the user and group and then execs the bouncer in the same process, so
        // the guard still watches and ends the right one.
        argv.insert(argv.begin(), {setpriv, "--reuid=" + std::to_string(nobody->pw_uid),
                                   "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
    }
    if (!Launch(argv, dir_ + "/znc.console", bouncerGuard_, bouncerPipe_)) {
        return false;
    }
    const auto until = Clock::now() + std::chrono::seconds(15);
    // Ready means that the listener accepts connections; the bouncer's own connection to the
    // server may still be on its way.
    while (Clock::now() < until) {
        if (PortAccepts(bouncerPort_)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "the bouncer did not listen; its console:\n" + ReadFile(dir_ + "/znc.console");
    return false;
}

// Polls every 20 ms until the plain port, and with TLS also the TLS port, accepts a connection. A
// guard that has already ended means that the server is gone, so the wait stops early instead of
// using up its time.
bool CIrcServer::WaitReady(int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        int status = 0;
        if (::waitpid(guard_, &status, WNOHANG) == guard_) {
            guard_ = -2;  // the server ended by itself; Stop has nothing to reap
            return false;
        }
        if (PortAccepts(port_) && (!options_.tls || PortAccepts(tlsPort_))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Ends the programs one after the other, bouncer and services before the server. Closing a pipe
// gives its guard the end of file, and the wait that follows lasts until that program has been
// ended. The server comes last because its guard removes the folder the other two still use. The
// pipes and process ids are reset to -1, so a second call, as from the destructor, finds nothing
// left to end.
void CIrcServer::Stop() {
    if (bouncerPipe_ >= 0) {
        ::close(bouncerPipe_);
        bouncerPipe_ = -1;
    }
    if (bouncerGuard_ > 0) {
        int status = 0;
        while (::waitpid(bouncerGuard_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    bouncerGuard_ = -1;
    if (servicesPipe_ >= 0) {
        ::close(servicesPipe_);
        servicesPipe_ = -1;
    }
    if (servicesGuard_ > 0) {
        int status = 0;
        while (::waitpid(servicesGuard_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    servicesGuard_ = -1;
    if (guardPipe_ >= 0) {
        ::close(guardPipe_);
        guardPipe_ = -1;
    }
    if (guard_ > 0) {
        int status = 0;
        while (::waitpid(guard_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    guard_ = -1;
    RemoveFolder();  // the guard did so too, unless it could not start rm
}

std::string CIrcServer::ConsoleLog() const {
    return ReadFile(dir_ + "/console.log");
}

namespace {

using ServerKey = std::pair<ServerKind, ServerOptions>;

// Created on first use, so it does not depend on the order in which static objects of different
// files are set up.
std::map<ServerKey, std::unique_ptr<CIrcServer>>& Servers() {
    static std::map<ServerKey, std::unique_ptr<CIrcServer>> servers;
    return servers;
}

}  // namespace

// Starts a server on the first request for a kind and set of options, and returns the same one
// afterwards, so tests share its state, such as channels and accounts. The map keeps ownership,
// and the pointer is valid until StopSharedServers. When the start fails, the current test is
// marked as failed and null is returned, which the caller must check; nothing is stored, so the
// next request tries again.
CIrcServer* SharedServer(ServerKind kind, const ServerOptions& options) {
    auto& servers = Servers();
    const ServerKey key{kind, options};
    auto it = servers.find(key);
    if (it == servers.end()) {
        auto server = std::make_unique<CIrcServer>(kind, options);
        if (!server->Start()) {
            ADD_FAILURE() << "cannot start " << ServerKindName(kind) << ": " << server->Error();
            return nullptr;
        }
        it = servers.emplace(key, std::move(server)).first;
    }
    return it->second.get();
}

void StopSharedServers() {
    // Destroying the entries runs each server's destructor and so its Stop, which waits for the
    // programs to end. Pointers from SharedServer must not be used after this.
    Servers().clear();
}

}  // namespace quill::e2e
