// The engine in TLS mode against real servers with a CA and a "localhost"
// certificate made for the run: what the verification accepts and refuses,
// and a conversation over the secure connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/CodePage.h"
#include "e2e/support/EngineClient.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/ScriptedClient.h"
#include "e2e/support/TlsServer.h"
#include "events/IrcEvent.h"
#include "irc/IrcTestSupport.h"
#include "irc/NetworkWorker.h"
#include "platform/ModulePath.h"
#include "platform/Net.h"

namespace quill::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Upper bound in milliseconds for the waits below that use it. A wait that is met returns at once,
// so a generous value costs time only when a test fails.
constexpr int WAIT_MS = 5000;

// CPU time the whole process used so far.
std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    // RUSAGE_SELF counts every thread of the process, so a worker spinning on its own thread shows
    // up in the figure too.
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are summed. The two microsecond parts may exceed a second together (0.7
    // s + 0.6 s), and the chrono addition carries that over.
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A TLS server of the test's own on 127.0.0.1 with the run's "localhost"
// certificate, for what real servers do not do on request: stop reading,
// or flood. It reads only when asked to, into a small receive buffer.
class CTlsPeer {
public:
    // Expects server.pem and server.key in certDir. The socket listens from here on, so a client's
    // TCP connect can complete before Accept is called.
    explicit CTlsPeer(const std::string& certDir) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(ctx_, (certDir + "/server.pem").c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx_, (certDir + "/server.key").c_str(), SSL_FILETYPE_PEM);
        listen_ = test::ListenOnLoopback(port_, 4096);
    }
    // SSL_set_fd does not hand the descriptor over, so SSL_free leaves client_ open and it is
    // closed separately. Members still at their initial values, when Accept found no client, are
    // skipped.
    ~CTlsPeer() {
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
        }
        if (client_ >= 0) {
            ::close(client_);
        }
        ::close(listen_);
        SSL_CTX_free(ctx_);
    }
    // Not copyable: a copy would free the same SSL objects and close the same descriptors a second
    // time.
    CTlsPeer(const CTlsPeer&) = delete;
    CTlsPeer& operator=(const CTlsPeer&) = delete;

    uint16_t Port() const { return port_; }

    // Accepts one client and runs the handshake (the client's runs meanwhile).
    bool Accept() {
        // accept4 alone would wait forever for a client that never comes; the poll turns that into
        // a false result. Accept serves one client per object, since client_ and ssl_ hold a
        // single connection.
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, WAIT_MS) != 1) {
            return false;
        }
        client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, client_);
        // The accepted socket is blocking, so this returns only when the client has done its half
        // of the handshake. Callers therefore run Accept on another thread than the client's
        // handshake.
        return SSL_accept(ssl_) == 1;
    }
    // False once the client has gone.
    bool Write(const std::string& bytes) {
        // On a blocking socket SSL_write returns once all bytes are written, so anything but the
        // full size means failure. While the client does not read, the call can block.
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    }
    // Reads until the text has arrived or nothing came for a while.
    bool ReadUntil(const std::string& what, int quietMs = WAIT_MS) {
        // received_ is kept across calls and never trimmed: a text that came with an earlier read
        // is found at once, and a text already waited for matches again.
        while (received_.find(what) == std::string::npos) {
            // Bytes that OpenSSL has already decrypted no longer make the socket readable. Polling
            // while some are pending could time out with the wanted text in hand.
            if (SSL_pending(ssl_) == 0) {
                pollfd p{client_, POLLIN, 0};
                // The limit starts again with each pass, so it bounds the silence between reads
                // and not the whole wait.
                if (::poll(&p, 1, quietMs) != 1) {
                    return false;
                }
            }
            // 16384 bytes is the largest plaintext of one TLS record, so a single read can take a
            // whole record.
            char buffer[16384];
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            received_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    const std::string& Received() const { return received_; }

private:
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    // -1 stands for no socket, because 0 is a valid descriptor.
    int listen_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    // Everything read from the client since the handshake, decrypted and in order of arrival.
    std::string received_;
};

class TlsE2e : public ::testing::TestWithParam<ServerKind> {
protected:
    // The servers outlive the single test and are stopped once, after the last test of the suite.
    static void TearDownTestSuite() { StopSharedServers(); }
    void SetUp() override {
        server_ = tls_.Start(GetParam());
        ASSERT_NE(server_, nullptr);
    }

    // The caller chooses the host because that is the name checked against the certificate, while
    // the port is the running server's. Each call takes a new nick, so an engine does not compete
    // for the nick of the one before it.
    EngineLogin SecureLogin(const std::string& host) const {
        EngineLogin login;
        login.host = host;
        login.port = server_->TlsPort();
        login.nick = UniqueName("qt");
        login.tls = true;
        return login;
    }

    CTlsServer tls_;
    CIrcServer* server_ = nullptr;
};

TEST_P(TlsE2e, CertificateChainAndHostNameDecide) {
    struct Case {
        const char* what;
        const char* host;
        std::string trust;  // empty: the system's trust store
        // The value Connect must return: 0 for an accepted certificate, 1 for a refused one.
        int connect;
        const char* reason;  // what the refusal says, in part
    };
    // The first row is the accepted one, and each later row changes a single thing in it, the host
    // or the trust file, so a refusal can be put down to that change.
    const Case cases[] = {
        {"trusted CA, name on the certificate", "localhost", server_->CaFile(), 0, ""},
        {"address not on the certificate", "127.0.0.1", server_->CaFile(), 1, "mismatch"},
        {"CA that did not sign it", "localhost", server_->OtherCaFile(), 1, "certificate"},
        {"system trust store", "localhost", "", 1, "certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be set before Connect, whose handshake does the check.
        net::SetTlsTrustFile(c.trust);
        // A new engine for each case starts with no recorded events, which the check for an empty
        // event list below depends on.
        CEngineClient engine;
        const EngineLogin login = SecureLogin(c.host);
        ASSERT_EQ(engine.Connect(login), c.connect) << engine.Events().Dump();
        const net::ConnectError& error = engine.Session().LastConnectError();
        if (c.connect == 0) {
            EXPECT_EQ(error.kind, net::ConnectFailure::None);
            EXPECT_TRUE(engine.Session().IsTlsConnection());
            EXPECT_TRUE(engine.Events().WaitFor(IsEvent(EV_WELCOME))) << engine.Events().Dump();
            EXPECT_TRUE(engine.Session().IsConnected());
        } else {
            // The refusal says it was the certificate, and why.
            EXPECT_EQ(error.kind, net::ConnectFailure::Certificate) << error.reason;
            EXPECT_THAT(error.reason, HasSubstr(c.reason));
            EXPECT_THAT(WideToUtf8(DescribeConnectError(error, u"localhost")),
                        StartsWith("* Certificate not trusted: " + error.reason));
            EXPECT_FALSE(engine.Session().IsConnected());
            // Connect delivers EV_CONNECTED before it returns; a refusal delivers nothing.
            EXPECT_TRUE(engine.Events().All().empty()) << engine.Events().Dump();
            // The result is 1 here without a connection, and 1 as well for the line queued in the
            // conversation test, so it does not tell whether anything was sent.
            EXPECT_EQ(engine.Session().SendPrivmsg("#nowhere", "x"), 1);
        }
    }
}

// "AB:CD:..." of the SHA-256 of a PEM certificate file.
std::string FileFingerprint(const std::string& path) {
    // Gives an empty string when the file cannot be opened, holds no certificate or cannot be
    // digested, so callers check the length before they compare.
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        return std::string();
    }
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    std::string text;
    if (cert != nullptr && X509_digest(cert, EVP_sha256(), digest, &n) == 1) {
        // Room for the longest piece, a colon and two digits, plus the terminating zero.
        char pair[4];
        for (unsigned int i = 0; i < n; ++i) {
            // The colon goes before each byte except the first: 32 bytes give 64 digits and 31
            // colons, 95 characters in all.
            std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", digest[i]);
            text += pair;
        }
    }
    // X509_free accepts null, so the case of an unreadable certificate needs no branch.
    X509_free(cert);
    return text;
}

std::string Lower(std::string s) {
    for (char& c : s) {
        // tolower is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

TEST_P(TlsE2e, ACertificateTrustedByItsFingerprintAloneIsAccepted) {
    // The server's certificate lies in the same folder as the CA file, so cutting the path at its
    // last slash gives that folder.
    const std::string dir = server_->CaFile().substr(0, server_->CaFile().rfind('/'));
    const std::string fingerprint = FileFingerprint(dir + "/server.pem");
    // The other CA's own certificate supplies a fingerprint that is well formed but belongs to a
    // different certificate.
    const std::string other = FileFingerprint(server_->OtherCaFile());
    // 95 is the length of a complete SHA-256 in pairs with colons. It also rules out the empty
    // string of a failed read, with which the comparisons below would prove nothing.
    ASSERT_EQ(fingerprint.size(), 95u);
    ASSERT_EQ(other.size(), 95u);
    net::SetTlsTrustFile("");  // the system's store: the run's CA is no CA of it
    {
        SCOPED_TRACE("refused, with the fingerprint and how to trust it");
        CEngineClient engine;
        ASSERT_EQ(engine.Connect(SecureLogin("localhost")), 1);
        const net::ConnectError& error = engine.Session().LastConnectError();
        EXPECT_EQ(error.kind, net::ConnectFailure::Certificate);
        EXPECT_EQ(error.fingerprint, fingerprint);
        EXPECT_EQ(WideToUtf8(DescribeConnectError(error, u"localhost")),
                  "* Certificate not trusted: " + error.reason + ". Its SHA-256 fingerprint is " +
                      fingerprint +
                      "; if this is your server's certificate, enter the fingerprint as "
                      "\"Trusted certificate\" in Preferences > Server to trust it");
    }
    struct Case {
        const char* what;
        const char* host;
        std::string trusted;
    };
    // The first row gives the fingerprint in lower case, to show that case does not matter. The
    // second uses the address that is refused as a mismatch when a trusted CA decides.
    const Case accepted[] = {
        {"chain not verified", "localhost", Lower(fingerprint)},
        {"chain and name not verified", "127.0.0.1", fingerprint},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.what);
        CEngineClient engine;
        EngineLogin login = SecureLogin(c.host);
        login.extras.trustedFingerprint = c.trusted;
        ASSERT_TRUE(engine.Login(login, WAIT_MS)) << engine.Events().Dump();
        EXPECT_TRUE(engine.Session().IsTlsConnection());
    }
    {
        SCOPED_TRACE("another certificate than the one trusted: refused, both named");
        CEngineClient engine;
        EngineLogin login = SecureLogin("localhost");
        // With a fingerprint stored, a certificate that differs gets its own message, which names
        // both values instead of explaining how to trust the new one.
        login.extras.trustedFingerprint = other;
        ASSERT_EQ(engine.Connect(login), 1);
        const net::ConnectError& error = engine.Session().LastConnectError();
        EXPECT_EQ(error.kind, net::ConnectFailure::Certificate);
        EXPECT_EQ(WideToUtf8(DescribeConnectError(error, u"localhost")),
                  "* Certificate refused: the server's certificate has changed. Its SHA-256 "
                  "fingerprint is " +
                      fingerprint + "; the trusted one is " + other);
        EXPECT_FALSE(engine.Session().IsConnected());
        EXPECT_TRUE(engine.Events().All().empty()) << engine.Events().Dump();
    }
}

TEST(Fingerprint, IsReadAsTypedOrNotAtAll) {
    // 64 hex digits are the 32 bytes of a SHA-256. The normalized form is upper case without
    // colons, unlike the form shown to the user.
    const std::string hex(64, 'a');
    EXPECT_EQ(net::NormalizeFingerprint(hex), std::string(64, 'A'));
    std::string colons;
    // Steps by two digits, with a colon before each pair but the first: "aa:aa:...", 95
    // characters.
    for (size_t i = 0; i < 64; i += 2) {
        colons += (i == 0 ? "" : ":") + hex.substr(i, 2);
    }
    EXPECT_EQ(net::NormalizeFingerprint(colons), std::string(64, 'A'));
    EXPECT_EQ(net::NormalizeFingerprint(" " + colons + " "), std::string(64, 'A'));
    EXPECT_EQ(net::NormalizeFingerprint(hex.substr(2)), "");  // SHA-1 length or cut
    // 66 digits, one byte too many: the input is rejected and not shortened to fit.
    EXPECT_EQ(net::NormalizeFingerprint(hex + "ab"), "");
    // The length is right, but "g" is not a hex digit.
    EXPECT_EQ(net::NormalizeFingerprint("g" + hex.substr(1)), "");
    EXPECT_EQ(net::NormalizeFingerprint(""), "");
}

TEST_P(TlsE2e, WithoutItsModuleATlsConnectionFailsAsAFailedHandshake) {
    // The failure can only be provoked while the module is not yet loaded in this process. This
    // test ends with it loaded, so in one process the run for the next server kind is skipped
    // here.
    if (net::IsTlsModuleLoaded()) {
        GTEST_SKIP() << "an earlier test of this process loaded the TLS module";
    }
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char empty[] = "/tmp/quill-no-module-XXXXXX";
    ASSERT_NE(mkdtemp(empty), nullptr);
    // The new, empty folder becomes the only place to look, so the module cannot be found.
    net::SetTlsModuleFolders({std::string(empty) + "/"});
    {
        CEngineClient engine;
        ASSERT_EQ(engine.Connect(SecureLogin("localhost")), 1) << engine.Events().Dump();
        const net::ConnectError& error = engine.Session().LastConnectError();
        // The kind is Tls and not Certificate: the attempt failed before there was a certificate
        // to judge.
        EXPECT_EQ(error.kind, net::ConnectFailure::Tls);
        EXPECT_THAT(error.reason, HasSubstr("TLS module"));
        EXPECT_THAT(WideToUtf8(DescribeConnectError(error, u"localhost")),
                    StartsWith("* Secure connection to 127.0.0.1:"));
        EXPECT_FALSE(engine.Session().IsConnected());
        EXPECT_TRUE(engine.Events().All().empty()) << engine.Events().Dump();
    }
    EXPECT_FALSE(net::IsTlsModuleLoaded());
    // Found again, the module loads with the next connection.
    net::SetTlsModuleFolders(ModuleFolders());
    rmdir(empty);
    CEngineClient engine;
    ASSERT_TRUE(engine.Login(SecureLogin("localhost"))) << engine.Events().Dump();
    EXPECT_TRUE(engine.Session().IsTlsConnection());
    EXPECT_TRUE(net::IsTlsModuleLoaded());
}

TEST_P(TlsE2e, ConversationOverTlsAndDisconnect) {
    CEngineClient engine;
    const EngineLogin login = SecureLogin("localhost");
    ASSERT_TRUE(engine.Login(login)) << engine.Events().Dump();
    const std::string channel = UniqueName("#qs");
    ASSERT_TRUE(engine.JoinChannel(channel));

    // The second client uses the plain port of the same server, so it reads what the server made
    // of the engine's encrypted lines.
    CScriptedClient peer;
    ASSERT_TRUE(peer.Connect(server_->Port()));
    ASSERT_TRUE(peer.Register(UniqueName("qp")));
    peer.Send("JOIN " + channel);
    // 366 ends the list of names that follows a JOIN, so from here on the peer is in the channel
    // and will be sent its messages.
    ASSERT_TRUE(peer.WaitLineWith({" 366 ", channel})) << peer.Transcript();
    ASSERT_TRUE(engine.Events().WaitFor(IsEventFrom(EV_JOIN, peer.Nick())));

    // In TLS mode a send only queues; the worker writes.
    EXPECT_EQ(engine.Session().SendPrivmsg(channel.c_str(), "secret hello"), 1);
    const auto heard = peer.WaitLineWith({" PRIVMSG " + channel + " :secret hello"});
    ASSERT_TRUE(heard) << peer.Transcript();
    EXPECT_THAT(*heard, StartsWith(":" + login.nick + "!"));

    peer.Send("PRIVMSG " + channel + " :secret reply");
    // The event keeps the colon that starts the last parameter on the wire, so the text compared
    // has it too.
    const auto reply = engine.Events().WaitFor(
        [](const RecordedEvent& e) { return e.code == EV_PRIVMSG && e.text == ":secret reply"; });
    ASSERT_TRUE(reply) << engine.Events().Dump();
    EXPECT_EQ(reply->nick, peer.Nick());
    EXPECT_EQ(reply->target, channel);

    // The worker waits for the socket or a wake-up, using no CPU meanwhile:
    // a loop that spins would use most of the half second.
    ASSERT_TRUE(engine.Sync());
    const auto cpuBefore = ProcessCpuTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The limit is 30% of the 500 ms slept. The figure covers the whole process, so it leaves some
    // room for threads other than the worker.
    EXPECT_LT(ProcessCpuTime() - cpuBefore, std::chrono::milliseconds(150));
    // A loop that had ended would use no CPU either, so the measurement counts only if the worker
    // is still running.
    ASSERT_FALSE(engine.LoopEnded());
    // The quit line is only queued; Disconnect lets the worker write it and
    // the TLS close before the socket closes.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.Session().SendQuit("Quill - bye bye!"), 1);
    engine.Session().Disconnect();
    EXPECT_TRUE(engine.Session().WaitClosed(2000));
    const std::optional<int> loop = engine.WaitLoopEnd(2000);
    ASSERT_TRUE(loop) << "ReceiveLoop did not return after Disconnect";
    EXPECT_EQ(*loop, 1);
    // Stricter than the two waits of 2000 ms above: those limit how long a failure takes, while
    // this demands that the whole shutdown stays under a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(engine.Session().IsConnected());
    const auto quit = peer.WaitLineWith({":" + login.nick + "!", " QUIT "});
    ASSERT_TRUE(quit) << peer.Transcript();
    // The quit text can reach the peer only if the queued line was written before the connection
    // closed.
    EXPECT_THAT(*quit, HasSubstr("Quill - bye bye!"));
}

class TlsPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = tls_.Start(ServerKind::Ngircd);  // for its certificates
        ASSERT_NE(server_, nullptr);
        const std::string ca = server_->CaFile();
        // The peer presents the certificate of the server just started, from the folder that holds
        // its CA file.
        peer_ = std::make_unique<CTlsPeer>(ca.substr(0, ca.rfind('/')));
    }
    void TearDown() override { StopSharedServers(); }
    // Connects the engine to the peer: both handshakes run at once.
    bool ConnectEngine() {
        // Accept needs its own thread because Connect returns only after its handshake, which
        // needs the peer's half.
        auto accepted = std::async(std::launch::async, [this] { return peer_->Accept(); });
        EngineLogin login;
        login.host = "localhost";
        login.port = peer_->Port();
        login.nick = "me";
        login.tls = true;
        const int connected = engine_.Connect(login);
        // get() comes first, so the accepting thread has finished with the SSL object before
        // ReadUntil uses it. Seeing "USER " shows that the login lines have arrived; the peer
        // sends no answer to them.
        return accepted.get() && connected == 0 && peer_->ReadUntil("USER ");
    }

    CTlsServer tls_;
    CIrcServer* server_ = nullptr;
    std::unique_ptr<CTlsPeer> peer_;
    // Declared last and so destroyed first: the engine is gone before the peer it is connected to.
    CEngineClient engine_;
};

TEST_F(TlsPeerTest, AReadDoesNotForgetAWriteThatBlocked) {
    // The stream itself, on a socket with a small send buffer of our own.
    const int fd = net::CreateTcpSocket();
    ASSERT_GE(fd, 0);
    const int small = 4096;
    // Together with the peer's small receive buffer, this makes the connection fill up after
    // little data.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(peer_->Port());
    // The kernel completes this connect through the listening socket's queue, before Accept has
    // been started.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto accepted = std::async(std::launch::async, [this] { return peer_->Accept(); });
    auto stream = net::CTlsStream::Handshake(fd, "localhost");
    ASSERT_TRUE(accepted.get());
    ASSERT_NE(stream, nullptr);
    // Switched only after the handshake. From here a full socket makes Write return WouldBlock
    // instead of hanging the test.
    ASSERT_TRUE(net::SetNonBlocking(fd, true));
    const std::string chunk(16384, 'x');
    net::IoStatus st = net::IoStatus::Ok;
    // The count only keeps the loop finite: 10000 chunks of 16384 bytes are about 160 MB, while
    // the peer reads nothing.
    for (int i = 0; i < 10000 && st == net::IoStatus::Ok; ++i) {
        size_t n = 0;
        st = stream->Write(chunk.data(), chunk.size(), n);
    }
    ASSERT_EQ(st, net::IoStatus::WouldBlock);
    EXPECT_TRUE(stream->WriteWantsWrite());
    char buffer[256];
    size_t n = 0;
    // The peer has sent no data, so the read would block as well. It must note what it waits for
    // apart from the write, or the worker would stop waiting for room to send.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, n), net::IoStatus::WouldBlock);
    EXPECT_FALSE(stream->ReadWantsWrite());
    EXPECT_TRUE(stream->WriteWantsWrite());  // still waiting for room
    // The stream goes before the descriptor it works on, which the test made and closes itself.
    stream.reset();
    net::CloseSocket(fd);
}

TEST_F(TlsPeerTest, QueuedLinesLeaveInOrderAfterAWriteThatBlocked) {
    ASSERT_TRUE(ConnectEngine());
    // The peer does not read: the lines fill the socket and the rest waits
    // in the queue, behind a write that would block.
    std::string expected;
    // The lines come to about 190 KB. The number at the start makes each one different, so a lost,
    // repeated or swapped line breaks the match with expected.
    for (int i = 0; i < 100; ++i) {
        const std::string text = std::to_string(i) + " " + std::string(1900, 'x');
        ASSERT_EQ(engine_.Session().SendPrivmsg("#c", text.c_str()), 1);
        expected += "PRIVMSG #c :" + text + "\r\n";
    }
    // A line from the server is read meanwhile (no PING: no reply is sent
    // that would wake the writer by itself).
    ASSERT_TRUE(peer_->Write(":srv NOTICE me :read this\r\n"));
    // Waiting for the event before the peer starts to read makes sure that the engine's read
    // happens while its output is still held up.
    ASSERT_TRUE(engine_.Events().WaitFor(IsEvent(EV_NOTICE)));
    // Every queued line arrives, in order, without another send.
    ASSERT_TRUE(peer_->ReadUntil(expected, 3000))
        << peer_->Received().size() << " bytes of " << expected.size();
    EXPECT_NE(peer_->Received().find(expected), std::string::npos);
}

TEST_F(TlsPeerTest, AServerThatNeverReadsLosesTheConnectionWithAReason) {
    ASSERT_TRUE(ConnectEngine());
    std::atomic<bool> stop{false};
    // Floods PINGs and never reads the PONGs.
    auto flood = std::async(std::launch::async, [&] {
        const std::string pings = [] {
            std::string s;
            for (int i = 0; i < 200; ++i) {
                s += "PING :" + std::to_string(i) + "\r\n";
            }
            return s;
        }();
        // Ends when stop is set or when the write fails because the connection is gone. The flag
        // is looked at only between two writes.
        while (!stop && peer_->Write(pings)) {
        }
    });
    const auto reason = engine_.Events().WaitFor(
        [](const RecordedEvent& e) {
            return e.code == EV_STATUS_TEXT && e.text.find("does not read") != std::string::npos;
        },
        10000);
    stop = true;
    EXPECT_TRUE(reason) << "no line said why the connection ended";
    const std::optional<int> loop = engine_.WaitLoopEnd(3000);
    ASSERT_TRUE(loop);
    EXPECT_EQ(*loop, 1);
    EXPECT_FALSE(engine_.Session().IsConnected());
    // The flooding thread may still be inside a blocking write, so the engine's side is closed
    // before waiting for it.
    engine_.Session().Disconnect();
    flood.wait();
}

// The server's last lines (its ERROR with the reason) and its close can come
// in one read pass; the lines must still be processed. The worker is held in
// an event delivery while an operator kills the engine, so both are waiting
// when it reads again.
TEST_P(TlsE2e, LastLinesBeforeTheServersCloseAreProcessed) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        CEngineClient engine;
        EngineLogin login = SecureLogin("localhost");
        if (!tls) {
            login.tls = false;
            // SecureLogin filled in the TLS port, so the plain case has to change the port along
            // with the flag.
            login.port = server_->Port();
        }
        CScriptedClient oper;
        ASSERT_TRUE(oper.Connect(server_->Port()));
        oper.SendRegistration(UniqueName("qo"));
        ASSERT_TRUE(engine.Login(login)) << engine.Events().Dump();
        ASSERT_TRUE(oper.WaitWelcome()) << oper.Transcript();
        oper.Send(std::string("OPER ") + OPER_NAME + " " + OPER_PASSWORD);
        // 381 confirms the operator rights, without which the server would refuse the KILL.
        ASSERT_TRUE(oper.WaitLineWith({" 381 "})) << oper.Transcript();
        // A shared channel lets the operator see the engine's connection end.
        const std::string channel = UniqueName("#qk");
        ASSERT_TRUE(engine.JoinChannel(channel));
        oper.Send("JOIN " + channel);
        ASSERT_TRUE(oper.WaitLineWith({" 366 ", channel})) << oper.Transcript();

        std::promise<void> holding;
        std::promise<void> release;
        // The observer is stored as a copyable function, so it captures a shared_future, which can
        // be copied where a plain future cannot.
        std::shared_future<void> released = release.get_future().share();
        engine.Events().SetObserver([&holding, released](const RecordedEvent& e) {
            if (e.code == EV_PRIVMSG && e.text == ":hold") {
                holding.set_value();
                // The limit frees the worker even if the test stops at a failed assertion before
                // it releases the promise.
                released.wait_for(std::chrono::seconds(10));
            }
        });
        oper.Send("PRIVMSG " + login.nick + " :hold");
        ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(5)),
                  std::future_status::ready);
        oper.Send("KILL " + login.nick + " :test over");
        // Only stored here and asserted after the release, so that a failure does not leave the
        // worker held.
        const bool closed = oper.WaitLineWith({":" + login.nick + "!", " QUIT "}).has_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the close lands
        release.set_value();
        ASSERT_TRUE(closed) << oper.Transcript();

        const std::optional<int> loop = engine.WaitLoopEnd(WAIT_MS);
        // The observer refers to holding, which is destroyed before the engine, so it is taken out
        // once the loop has ended.
        engine.Events().SetObserver(nullptr);
        ASSERT_TRUE(loop);
        EXPECT_EQ(*loop, 1);
        EXPECT_FALSE(engine.Session().IsConnected());
        // No waiting time: the loop has returned, so the event is either recorded by now or was
        // lost.
        const auto error = engine.Events().WaitFor(IsEvent(EV_ERROR), 0);
        ASSERT_TRUE(error) << "the server's ERROR before its close was not processed:\n"
                           << engine.Events().Dump();
        EXPECT_THAT(error->text, HasSubstr("test over"));
    }
}

// Runs each TlsE2e test once for every server kind. The Fingerprint and TlsPeerTest tests take no
// parameter and run once.
INSTANTIATE_TEST_SUITE_P(Servers, TlsE2e, ::testing::ValuesIn(ALL_SERVER_KINDS), ServerParamName);

}  // namespace
}  // namespace quill::e2e
