#pragma once
// Capability negotiation (CAP LS 302) and the SASL login it may carry, as a
// state machine between the session's registration lines and the server's
// replies. It sends through a callback and reports through another; time is
// given to it, so it runs the same under a test as on a socket.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

enum class SaslMechanism : uint32_t { None = 0, Plain = 1, External = 2 };

// What one connection asks of the negotiation.
struct CapOptions {
    bool enabled = false;  // off: no CAP line at all, registration as always
    SaslMechanism sasl = SaslMechanism::None;
    std::string account;          // PLAIN
    std::string password;         // PLAIN; never shown or logged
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

    CCapNegotiation(Sender send, Reporter report)
        : send_(std::move(send)), report_(std::move(report)) {}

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

private:
    enum class State { Idle, Listing, Requesting, Authenticating, Done };

    void OnCap(std::string_view params);
    void OnLs(std::string_view caps, bool more);
    void OnAck(std::string_view caps);
    void OnAuthenticate(std::string_view params);
    void OnSaslNumeric(int numeric, std::string_view params);
    bool WantsSasl() const;
    // Sends CAP END once and lets the registration go on.
    void Finish();
    void Request(const std::vector<std::string>& caps);

    Sender send_;
    Reporter report_;
    CapOptions options_;
    State state_ = State::Idle;
    Clock::time_point deadline_{};
    std::vector<std::string> offered_;  // "name" or "name=value"
    std::vector<std::string> enabled_;
    bool loggedIn_ = false;
    bool failureShown_ = false;  // one red line for a failed login, whatever follows
};

// Standard base64 of the bytes, with padding.
std::string EncodeBase64(std::string_view bytes);

}  // namespace quill
