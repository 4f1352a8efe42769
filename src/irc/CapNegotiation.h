#pragma once
// Capability negotiation (CAP LS 302) and the SASL login it may carry, as a
// state machine between the session's registration lines and the server's
// replies. It sends through a callback and reports through another; time is
// given to it, so it runs the same under a test as on a socket.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Plain with a password also takes SCRAM when the server offers it; the two
// SCRAM choices take only their own.
enum class SaslMechanism : uint32_t {
    None = 0,
    Plain = 1,
    External = 2,
    ScramSha256 = 3,
    ScramSha512 = 4
};
inline constexpr uint32_t SASL_MECHANISM_LAST = 4;

class CScramClient;

// A server's "sts" value: "port=6697,duration=2592000[,preload]". A key
// that is missing or not a number is not there.
struct StsPolicy {
    bool hasPort = false;
    uint16_t port = 0;
    bool hasDuration = false;
    uint32_t duration = 0;  // seconds; a longer one is cut to this bound
};
StsPolicy ParseStsPolicy(std::string_view value);

// What one connection asks of the negotiation.
struct CapOptions {
    bool enabled = false;  // off: no CAP line at all, registration as always
    SaslMechanism sasl = SaslMechanism::None;
    std::string account;          // PLAIN and SCRAM, UTF-8
    std::string password;         // PLAIN and SCRAM, UTF-8; never shown or logged
    bool secure = false;          // the connection is TLS
    bool allowPlainSasl = false;  // the user allows credentials over plain TCP
};

class CCapNegotiation {
public:
    using Clock = std::chrono::steady_clock;
    // One line to send, without CR LF.
    using Sender = std::function<void(std::string_view line)>;
    // A status line for the user: good is green, otherwise red.
    using Reporter = std::function<void(std::string_view text, bool good)>;

    static constexpr std::chrono::seconds TIMEOUT{30};
    // AUTHENTICATE payloads travel in pieces of this many base64 bytes.
    static constexpr size_t AUTHENTICATE_CHUNK = 400;

    // One capability list (CAP LS, over as many lines as it takes) beyond
    // these ends the negotiation: no server needs more for what Quill knows.
    static constexpr size_t MAX_LIST_LINES = 32;
    static constexpr size_t MAX_LIST_BYTES = 16 * 1024;
    // The most a server's SASL challenge may take, decoded pieces joined.
    static constexpr size_t MAX_CHALLENGE_BYTES = 4096;

    CCapNegotiation(Sender send, Reporter report);
    ~CCapNegotiation();
    CCapNegotiation(const CCapNegotiation&) = delete;
    CCapNegotiation& operator=(const CCapNegotiation&) = delete;

    // Sends "CAP LS 302" when the options switch negotiation on; the caller
    // sends PASS, NICK and USER after it, as always.
    void Start(const CapOptions& options, Clock::time_point now);
    // Forgets the connection's state (no line is sent).
    void Reset();

    // A server line's command word and parameter text. True when the line
    // belonged to the negotiation and needs no other handling.
    bool OnLine(const char* command, const char* params);
    // Ends a negotiation that is still open at the deadline.
    void OnTime(Clock::time_point now);

    // The negotiation holds the registration: the caller should call OnTime
    // by Deadline().
    bool Pending() const { return state_ != State::Idle && state_ != State::Done; }
    Clock::time_point Deadline() const { return deadline_; }
    bool Enabled(std::string_view capability) const;
    bool LoggedIn() const { return loggedIn_; }

    // The mechanism of the exchange under way or last begun (None before).
    SaslMechanism Mechanism() const { return mechanism_; }

    // A plain connection whose server demands TLS (an "sts" policy with a
    // port): the port to reconnect to at once, 0 otherwise. The negotiation
    // then sends nothing more.
    uint16_t UpgradePort() const { return upgradePort_; }
    // Called with a policy a server gives over TLS, to keep for later connects.
    void SetStsListener(std::function<void(const StsPolicy&)> listener) {
        stsListener_ = std::move(listener);
    }

private:
    enum class State { Idle, Listing, Requesting, Authenticating, Done };

    void OnCap(std::string_view params);
    void OnLs(std::string_view caps, bool more);
    void OnAck(std::string_view caps);
    void OnNak(std::string_view caps);
    void OnNew(std::string_view caps);
    void OnDel(std::string_view caps);
    void OnAuthenticate(std::string_view params);
    void OnChallenge(const std::string& challenge);
    void OnSaslNumeric(int numeric, std::string_view params);
    bool WantsSasl() const;
    // The mechanism to use with what the server offers; None, said, when none fits.
    SaslMechanism ChooseMechanism();
    bool ServerLists(std::string_view mechanism) const;
    // Acts on an "sts" offer; true when the connection is to end for TLS.
    bool OnSts();
    void BeginExchange();
    // Sends the AUTHENTICATE lines of one answer, in pieces.
    void SendAnswer(std::string_view answer);
    // Gives up the exchange: "AUTHENTICATE *", the reason in red, CAP END.
    void Abort(std::string_view why);
    void ShowFailure(std::string_view text);
    // Sends CAP END once and lets the registration go on.
    void Finish();
    // Every request is answered: the login when one was granted and is
    // wanted, else the end.
    void RequestsAnswered();
    // Sends the first waiting request; false when none waits.
    bool RequestNext();
    void Request(uint32_t caps);

    Sender send_;
    Reporter report_;
    CapOptions options_;
    State state_ = State::Idle;
    Clock::time_point deadline_{};
    // Capabilities as bits of Quill's fixed set; names it does not know are
    // never kept.
    uint32_t offered_ = 0;
    uint32_t enabled_ = 0;
    uint32_t requested_ = 0;         // asked for, not yet answered
    std::vector<uint32_t> waiting_;  // requests to send one after the other
    std::string saslValue_;          // "PLAIN,EXTERNAL" of "sasl=PLAIN,EXTERNAL", bounded
    std::string stsValue_;           // bounded as well
    uint16_t upgradePort_ = 0;
    std::function<void(const StsPolicy&)> stsListener_;
    size_t listLines_ = 0;
    size_t listBytes_ = 0;
    SaslMechanism mechanism_ = SaslMechanism::None;
    bool saslSought_ = false;  // a login was asked of the server on this connection
    bool answered_ = false;    // the first answer of the exchange went out
    bool proofSent_ = false;   // SCRAM: the client's final message went out
    bool verified_ = false;    // SCRAM: the server proved it knows the password
    std::string challenge_;    // pieces of the server's challenge so far
    std::unique_ptr<CScramClient> scram_;
    bool loggedIn_ = false;
    bool failureShown_ = false;  // one red line for a failed login, whatever follows
};

// Standard base64 of the bytes, with padding.
std::string EncodeBase64(std::string_view bytes);

}  // namespace quill
