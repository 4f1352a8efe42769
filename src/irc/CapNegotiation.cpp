/*
 * Takes one IRC connection through capability negotiation and, when the options ask for it, a SASL
 * login. Start sends the list request, OnLine hands the replies to handlers that move state_ from
 * Listing through Requesting and Authenticating to Done, and Finish sends CAP END. Capabilities
 * are bits in offered_, requested_ and enabled_, so that an answer can be checked against what was
 * asked. Start must come before OnLine, which passes lines through in Idle, and OnTime has to be
 * called by the deadline, or a silent server would keep the negotiation open.
 */
#include "irc/CapNegotiation.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "irc/Scram.h"

namespace quill {

namespace {

// The capabilities Quill knows, as bits; the first ones are asked for
// whenever a server offers them, in this order.
struct KnownCap {
    // The bare name without "=value"; the handlers that read lists with values cut them off with
    // Name before the lookup.
    std::string_view name;
    uint32_t bit;
};
constexpr uint32_t CAP_SASL = 1u << 5;
constexpr uint32_t CAP_STS = 1u << 6;
constexpr uint32_t CAP_ECHO_MESSAGE = 1u << 7;
constexpr KnownCap kKnown[] = {
    {"multi-prefix", 1u << 0}, {"server-time", 1u << 1},  {"cap-notify", 1u << 2},
    {"away-notify", 1u << 3},  {"message-tags", 1u << 4}, {"echo-message", CAP_ECHO_MESSAGE},
    {"sasl", CAP_SASL},        {"sts", CAP_STS},  // told, never asked for
};
// The sum sets bits 0 to 4 and bit 7: 31 + 128 = 159. Bits 5 and 6 stay out, because OnLs adds
// sasl itself once a mechanism is chosen and OnSts acts on sts without a request. A new capability
// to ask for needs its bit here as well as a row in kKnown.
constexpr uint32_t kWanted = (1u << 5) - 1 + CAP_ECHO_MESSAGE;
// "sasl=..." and "sts=..." longer than this name what no server needs.
constexpr size_t MAX_SASL_VALUE = 256;

// The value of "name=value"; empty for a bare name.
std::string_view Value(std::string_view cap) {
    const size_t eq = cap.find('=');
    return eq == std::string_view::npos ? std::string_view() : cap.substr(eq + 1);
}

// The bit of a capability name; 0 for a name Quill does not know. The loop
// runs over the fixed set: a name costs the same whatever the server sent before.
uint32_t CapBit(std::string_view name) {
    for (const KnownCap& cap : kKnown) {
        if (cap.name == name) {
            return cap.bit;
        }
    }
    return 0;
}

// Calls f with each word of a space-separated list.
template <typename F>
void ForEachWord(std::string_view text, F f) {
    // A space at position 0 comes from a leading or doubled space and yields no word, so f never
    // gets an empty view; OnAck relies on this when it reads cap.front().
    while (!text.empty()) {
        const size_t sp = text.find(' ');
        if (sp != 0) {
            f(text.substr(0, sp));
        }
        if (sp == std::string_view::npos) {
            break;
        }
        text.remove_prefix(sp + 1);
    }
}

std::string_view MechanismName(SaslMechanism m) {
    switch (m) {
        case SaslMechanism::Plain:
            return "PLAIN";
        case SaslMechanism::External:
            return "EXTERNAL";
        case SaslMechanism::ScramSha256:
            return "SCRAM-SHA-256";
        case SaslMechanism::ScramSha512:
            return "SCRAM-SHA-512";
        case SaslMechanism::None:
            break;
    }
    return "";
}

std::string_view Name(std::string_view cap) {
    return cap.substr(0, cap.find('='));
}

// Splits as ForEachWord does, for callers that need words by position. The views point into text,
// so the vector must not outlive the buffer behind it.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const size_t sp = text.find(' ');
        if (sp != 0) {
            words.push_back(text.substr(0, sp));
        }
        if (sp == std::string_view::npos) {
            break;
        }
        text.remove_prefix(sp + 1);
    }
    return words;
}

// The text after the first " :" (or a leading ":"), else after the last space.
std::string_view Trailing(std::string_view params) {
    if (!params.empty() && params.front() == ':') {
        return params.substr(1);
    }
    // Space and colon are searched together so that a colon inside an earlier parameter, such as
    // an IPv6 host, does not start the text: "me a:b :Logged in" gives "Logged in".
    const size_t colon = params.find(" :");
    if (colon != std::string_view::npos) {
        return params.substr(colon + 2);
    }
    const size_t sp = params.rfind(' ');
    return sp == std::string_view::npos ? params : params.substr(sp + 1);
}

std::string Concat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) {
        s.append(p);
    }
    return s;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended where
        // char is signed, which would overwrite the bits of their neighbours.
        const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    const size_t left = bytes.size() - i;
    // One byte left over gives two characters and "==", two give three characters and "=". "M"
    // (0x4D) has the top six bits 19 and then 16, so it becomes "TQ==".
    if (left > 0) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left == 2) {
            n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += left == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

CCapNegotiation::CCapNegotiation(Sender send, Reporter report)
    : send_(std::move(send)), report_(std::move(report)) {}

// Defined here rather than in the header because destroying the unique_ptr to CScramClient needs
// the complete type, and the header only declares it.
CCapNegotiation::~CCapNegotiation() = default;

// Bare words such as "preload" and unknown keys are passed over. A repeated key takes its last
// valid value.
StsPolicy ParseStsPolicy(std::string_view value) {
    StsPolicy policy;
    for (size_t start = 0; start <= value.size();) {
        const size_t comma = std::min(value.find(',', start), value.size());
        const std::string_view item = value.substr(start, comma - start);
        start = comma + 1;
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = item.substr(0, eq);
        const std::string_view number = item.substr(eq + 1);
        uint64_t n = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
        // from_chars stops at the first non-digit, so "6697x" is dropped whole. A number too large
        // for 64 bits still counts: set to UINT64_MAX, it fails the port range but becomes a
        // duration of 4294967295.
        const bool whole = !number.empty() && end == number.data() + number.size() &&
                           (ec == std::errc() || ec == std::errc::result_out_of_range);
        if (!whole) {
            continue;
        }
        if (ec == std::errc::result_out_of_range) {
            n = UINT64_MAX;
        }
        if (key == "port" && n >= 1 && n <= 65535) {
            policy.hasPort = true;
            policy.port = static_cast<uint16_t>(n);
        } else if (key == "duration") {
            policy.hasDuration = true;
            policy.duration = static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
        }
    }
    return policy;
}

// Leaves options_, deadline_ and stsListener_ as they are, so the listener stays registered from
// one connection to the next.
void CCapNegotiation::Reset() {
    state_ = State::Idle;
    offered_ = 0;
    enabled_ = 0;
    requested_ = 0;
    waiting_.clear();
    saslValue_.clear();
    stsValue_.clear();
    upgradePort_ = 0;
    listLines_ = 0;
    listBytes_ = 0;
    mechanism_ = SaslMechanism::None;
    saslSought_ = false;
    answered_ = false;
    proofSent_ = false;
    verified_ = false;
    challenge_.clear();
    scram_.reset();
    loggedIn_ = false;
    failureShown_ = false;
}

// With negotiation off the state stays Idle, so OnLine claims no line and Pending is false. The
// deadline is set here and not extended later: the 30 s cover listing, requests and login
// together.
void CCapNegotiation::Start(const CapOptions& options, Clock::time_point now) {
    Reset();
    options_ = options;
    if (!options.enabled) {
        return;
    }
    state_ = State::Listing;
    deadline_ = now + TIMEOUT;
    send_("CAP LS 302");
}

bool CCapNegotiation::Enabled(std::string_view capability) const {
    const uint32_t bit = CapBit(capability);
    return bit != 0 && (enabled_ & bit) != 0;
}

// Judges the options alone, before the server's offer counts. The password mechanisms need account
// and password, plus TLS or allowPlainSasl; EXTERNAL needs TLS whatever allowPlainSasl says. OnLs
// repeats these tests to word its message, so a new condition here needs a matching reason there.
bool CCapNegotiation::WantsSasl() const {
    switch (options_.sasl) {
        case SaslMechanism::Plain:
        case SaslMechanism::ScramSha256:
        case SaslMechanism::ScramSha512:
            return !options_.account.empty() && !options_.password.empty() &&
                   (options_.secure || options_.allowPlainSasl);
        case SaslMechanism::External:
            return options_.secure;
        case SaslMechanism::None:
            break;
    }
    return false;
}

// The first reason wins. Handlers call this before Finish, whose general line is then not shown.
void CCapNegotiation::ShowFailure(std::string_view text) {
    if (!failureShown_) {
        report_(text, false);
    }
    failureShown_ = true;
}

// A successful login must set loggedIn_ before calling this, or it is reported as not completed.
void CCapNegotiation::Finish() {
    if (state_ == State::Idle || state_ == State::Done) {
        return;
    }
    // Set before anything is sent, so a further call returns at once and CAP END goes out no more
    // than once per Start.
    state_ = State::Done;
    scram_.reset();  // the derived keys go with it
    if (saslSought_ && !loggedIn_) {
        // Whatever ended it, the user learns that no login took place.
        ShowFailure("* Not logged in: the SASL login did not complete");
    }
    send_("CAP END");
}

// Joins all the bits into one line: bits 0 and 1 give "CAP REQ :multi-prefix server-time". The
// server accepts or refuses such a line as a whole, which is why OnNak may have to split it.
void CCapNegotiation::Request(uint32_t caps) {
    std::string line = "CAP REQ :";
    bool first = true;
    for (const KnownCap& cap : kKnown) {
        if ((caps & cap.bit) != 0) {
            line += first ? "" : " ";
            line += cap.name;
            first = false;
        }
    }
    // Recorded before sending, so the bits are already there when the answer is checked against
    // them.
    requested_ |= caps;
    send_(line);
}

bool CCapNegotiation::RequestNext() {
    if (waiting_.empty()) {
        return false;
    }
    const uint32_t next = waiting_.front();
    waiting_.erase(waiting_.begin());
    Request(next);
    return true;
}

// True takes the line away from the caller. CAP lines are handled ahead of the Done test because a
// server may send NEW and DEL long after registration.
bool CCapNegotiation::OnLine(const char* command, const char* params) {
    if (state_ == State::Idle || command == nullptr) {
        return false;
    }
    const std::string_view p = params != nullptr ? params : "";
    if (std::strcmp(command, "CAP") == 0) {
        OnCap(p);
        return true;
    }
    const size_t length = std::strlen(command);
    if (length == 3 && command[0] == '9' && command[1] == '0') {
        // Only an exchange of Quill's own is answered by these; any other
        // would tell of a login that never took place.
        if (state_ == State::Authenticating) {
            OnSaslNumeric(std::atoi(command), p);
        }
        return true;
    }
    if (state_ == State::Done) {
        return false;
    }
    if (std::strcmp(command, "AUTHENTICATE") == 0) {
        OnAuthenticate(p);
        return true;
    }
    // The second parameter of a 421 is the unknown command, as in "me CAP :Unknown command"; a 421
    // about another command is left to the caller. Done is set without Finish, as CAP END would
    // only be one more unknown command.
    if (std::strcmp(command, "421") == 0 && Words(p).size() >= 2 && Words(p)[1] == "CAP") {
        // A server that does not know CAP registers with the lines already sent.
        if (options_.sasl != SaslMechanism::None) {
            report_("* The server does not know capabilities: no SASL login", false);
        }
        state_ = State::Done;
        return true;
    }
    if (std::strcmp(command, "001") == 0) {
        // Registered without waiting for CAP END: a server that did not know
        // CAP (some answer it with "not registered" instead of 421).
        if (state_ == State::Listing && options_.sasl != SaslMechanism::None) {
            report_("* The server does not know capabilities: no SASL login", false);
        }
        // No CAP END is due once the server has registered the client, and false leaves the
        // welcome to the caller.
        state_ = State::Done;
        return false;
    }
    return false;
}

void CCapNegotiation::OnCap(std::string_view params) {
    // "<nick> <subcommand> [*] :<capabilities>"
    const size_t colon = params.find(':');
    // Only the part before the colon is split, so capability names cannot pass for parameters: "me
    // LS * :sasl sts" gives the words me, LS and *, and the list "sasl sts". Without a colon the
    // last word is the list.
    const std::vector<std::string_view> words =
        Words(colon == std::string_view::npos ? params : params.substr(0, colon));
    if (words.size() < 2) {
        return;
    }
    const std::string_view sub = words[1];
    const std::string_view caps = colon != std::string_view::npos
                                      ? params.substr(colon + 1)
                                      : (words.size() > 2 ? words.back() : std::string_view());
    const bool more = words.size() >= 3 && words[2] == "*";
    // A list counts only while one is awaited, so a late LS cannot start the requests a second
    // time.
    if (sub == "LS" && state_ == State::Listing) {
        OnLs(caps, more);
    } else if (sub == "ACK") {
        OnAck(caps);
    } else if (sub == "NAK") {
        OnNak(caps);
    } else if (sub == "NEW") {
        OnNew(caps);
    } else if (sub == "DEL") {
        OnDel(caps);
    }
}

void CCapNegotiation::OnLs(std::string_view caps, bool more) {
    // Both counters run over all lines of the list, and the check comes before parsing, so the
    // line that crosses a bound is not read.
    ++listLines_;
    listBytes_ += caps.size();
    if (listLines_ > MAX_LIST_LINES || listBytes_ > MAX_LIST_BYTES) {
        report_("* The server's capability list is too long: registering without capabilities",
                false);
        offered_ = 0;
        saslValue_.clear();
        Finish();
        return;
    }
    ForEachWord(caps, [this](std::string_view cap) {
        const uint32_t bit = CapBit(Name(cap));
        offered_ |= bit;
        if (bit == CAP_SASL) {
            saslValue_.assign(Value(cap).substr(0, MAX_SASL_VALUE));
        } else if (bit == CAP_STS) {
            stsValue_.assign(Value(cap).substr(0, MAX_SASL_VALUE));
        }
    });
    if (more) {
        return;  // the list goes on in the next line
    }
    // Comes before any request or talk of a login: on a plain connection a policy with a port ends
    // the negotiation here.
    if (OnSts()) {
        return;
    }
    uint32_t wanted = offered_ & kWanted;
    if (options_.sasl != SaslMechanism::None) {
        if (!WantsSasl()) {
            if (options_.sasl == SaslMechanism::External) {
                report_("* SASL EXTERNAL not used: it needs a TLS connection", false);
            } else if (options_.account.empty() || options_.password.empty()) {
                report_(Concat({"* SASL ", MechanismName(options_.sasl),
                                " not used: the account name or password is empty"}),
                        false);
            } else {
                report_(
                    "* SASL login not sent: the connection is not encrypted, and the server "
                    "slot does not allow it over a plain connection",
                    false);
            }
        } else if ((offered_ & CAP_SASL) == 0) {
            report_("* SASL login not possible: the server does not offer it", false);
        } else {
            mechanism_ = ChooseMechanism();
            if (mechanism_ != SaslMechanism::None) {
                wanted |= CAP_SASL;
                // From here on Finish tells the user if no login took place.
                saslSought_ = true;
            }
        }
    }
    // With nothing to ask for, no ACK or NAK would come to drive the next step.
    if (wanted == 0) {
        Finish();
        return;
    }
    state_ = State::Requesting;
    Request(wanted);
}

// Compares whole items between commas and minds case. A substring search would find
// "SCRAM-SHA-256" inside "SCRAM-SHA-256-PLUS".
bool CCapNegotiation::ServerLists(std::string_view mechanism) const {
    const std::string_view value = saslValue_;
    for (size_t start = 0; start <= value.size();) {
        const size_t comma = std::min(value.find(',', start), value.size());
        if (value.substr(start, comma - start) == mechanism) {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

// With Plain chosen and "PLAIN,SCRAM-SHA-256" offered, the result is ScramSha256 if crypto is
// available, else Plain. An explicit SCRAM choice never falls back to Plain; it gives None with a
// message. OnLs then leaves sasl out of the request but still asks for the rest.
SaslMechanism CCapNegotiation::ChooseMechanism() {
    // A bare "sasl" names no mechanism: the one chosen is tried.
    const bool named = !saslValue_.empty();
    const SaslMechanism chosen = options_.sasl;
    std::string why;
    if (chosen == SaslMechanism::Plain && named) {
        // The password proved rather than sent, where the server can.
        for (SaslMechanism scram : {SaslMechanism::ScramSha512, SaslMechanism::ScramSha256}) {
            if (ServerLists(MechanismName(scram)) && crypto::Available(why)) {
                return scram;
            }
        }
    }
    if (named && !ServerLists(MechanismName(chosen))) {
        report_(Concat({"* SASL login not possible: the server does not offer ",
                        MechanismName(chosen)}),
                false);
        return SaslMechanism::None;
    }
    if ((chosen == SaslMechanism::ScramSha256 || chosen == SaslMechanism::ScramSha512) &&
        !crypto::Available(why)) {
        report_(Concat({"* SASL ", MechanismName(chosen), " not possible: ", why}), false);
        return SaslMechanism::None;
    }
    return chosen;
}

// Both conditions are needed: mechanism_ is chosen before the request goes out, while the sasl bit
// shows that the server granted it.
void CCapNegotiation::RequestsAnswered() {
    if ((enabled_ & CAP_SASL) != 0 && mechanism_ != SaslMechanism::None) {
        BeginExchange();
        return;
    }
    Finish();
}

void CCapNegotiation::OnAck(std::string_view caps) {
    // An ACK names what was asked for; one that names anything else is
    // the server's mistake and changes nothing.
    uint32_t on = 0;
    uint32_t off = 0;
    bool foreign = false;
    ForEachWord(caps, [&](std::string_view cap) {
        const bool remove = cap.front() == '-';
        const uint32_t bit = CapBit(remove ? cap.substr(1) : cap);
        if (bit == 0 || (requested_ & bit) == 0) {
            foreign = true;
        }
        (remove ? off : on) |= bit;
    });
    if (foreign || (on | off) == 0) {
        return;
    }
    // "-away-notify" lands in off and clears its bit. Either form settles the request.
    enabled_ = (enabled_ | on) & ~off;
    requested_ &= ~(on | off);
    // The order of the tests matters: requests in flight are awaited first, then the next waiting
    // one is sent, and only when neither is left does the login or the end follow. Outside
    // Requesting, an ACK for something asked after CAP NEW changes just the bits.
    if (state_ != State::Requesting || requested_ != 0 || RequestNext()) {
        return;
    }
    RequestsAnswered();
}

void CCapNegotiation::OnNak(std::string_view caps) {
    uint32_t refused = 0;
    bool foreign = false;
    ForEachWord(caps, [&](std::string_view cap) {
        const uint32_t bit = CapBit(cap);
        if (bit == 0 || (requested_ & bit) == 0) {
            foreign = true;
        }
        refused |= bit;
    });
    if (foreign || refused == 0) {
        return;
    }
    requested_ &= ~refused;
    if (state_ != State::Requesting) {
        return;
    }
    // If sasl and server-time are refused together, refused is 32 + 2 = 34 and waiting_ becomes
    // {32, 2}. A name refused alone has a popcount of 1 and is not queued again, so the retries
    // end. A refused group without sasl is simply given up.
    if ((refused & CAP_SASL) != 0 && std::popcount(refused) > 1) {
        // The whole request was refused, perhaps for one name of it: each
        // is asked for alone, the login first.
        waiting_.push_back(CAP_SASL);
        for (const KnownCap& cap : kKnown) {
            if (cap.bit != CAP_SASL && (refused & cap.bit) != 0) {
                waiting_.push_back(cap.bit);
            }
        }
    } else if (refused == CAP_SASL) {
        ShowFailure("* SASL login failed: the server refused the sasl capability");
        // Keeps RequestsAnswered from starting an exchange, while the other capabilities are still
        // asked for.
        mechanism_ = SaslMechanism::None;
        saslSought_ = false;
    }
    if (requested_ != 0 || RequestNext()) {
        return;
    }
    RequestsAnswered();
}

void CCapNegotiation::OnNew(std::string_view caps) {
    uint32_t wanted = 0;
    bool sts = false;
    ForEachWord(caps, [&](std::string_view cap) {
        const uint32_t bit = CapBit(Name(cap));
        offered_ |= bit;
        // sasl is not part of kWanted, so a server that offers it later has the bit noted in
        // offered_ but no login starts.
        wanted |= bit & kWanted;
        if (bit == CAP_STS) {
            stsValue_.assign(Value(cap).substr(0, MAX_SASL_VALUE));
            sts = true;
        }
    });
    if (sts && OnSts()) {
        return;
    }
    // Leaves out what is already on or awaiting an answer, so a repeated announcement causes no
    // second request.
    wanted &= ~(enabled_ | requested_);
    if (wanted != 0) {
        Request(wanted);
    }
}

bool CCapNegotiation::OnSts() {
    // Once a port is set, later offers are not acted on, so the reconnect is reported once.
    if ((offered_ & CAP_STS) == 0 || upgradePort_ != 0) {
        return false;
    }
    const StsPolicy policy = ParseStsPolicy(stsValue_);
    if (!options_.secure) {
        if (!policy.hasPort) {
            return false;  // nothing to upgrade to
        }
        // Nothing more goes over the plain connection, the login least of all.
        upgradePort_ = policy.port;
        // Set directly instead of through Finish, because CAP END would let registration go on
        // over the connection that is to be left.
        state_ = State::Done;
        report_(Concat({"* The server takes secure connections only (STS): reconnecting with "
                        "TLS to port ",
                        std::to_string(policy.port)}),
                true);
        return true;
    }
    // Over TLS only the duration matters; a policy without one is not passed on.
    if (policy.hasDuration && stsListener_) {
        stsListener_(policy);
    }
    return false;
}

void CCapNegotiation::OnDel(std::string_view caps) {
    uint32_t removed = 0;
    ForEachWord(caps, [&](std::string_view cap) { removed |= CapBit(Name(cap)); });
    offered_ &= ~removed;
    enabled_ &= ~removed;
    // After the exchange a withdrawn sasl only clears bits, and loggedIn_ stays as it was.
    if ((removed & CAP_SASL) != 0 && state_ == State::Authenticating) {
        // Nothing more of the login goes to a server that withdrew it.
        ShowFailure("* SASL login ended: the server withdrew the login");
        Finish();
    }
}

// Sends just the mechanism name; credentials wait for the server's empty challenge in OnChallenge.
// scram_ is created for the SCRAM mechanisms alone, and OnSaslNumeric takes a non-null scram_ to
// mean that the server must prove itself.
void CCapNegotiation::BeginExchange() {
    state_ = State::Authenticating;
    if (mechanism_ == SaslMechanism::ScramSha256 || mechanism_ == SaslMechanism::ScramSha512) {
        scram_ = std::make_unique<CScramClient>(
            mechanism_ == SaslMechanism::ScramSha256 ? crypto::Hash::Sha256 : crypto::Hash::Sha512,
            options_.account, options_.password);
        std::string why;
        // No AUTHENTICATE line has gone out yet, so there is no exchange to cancel with "*".
        if (!scram_->Ready(why)) {
            ShowFailure(Concat({"* SASL login not sent: ", why}));
            Finish();
            return;
        }
    }
    send_(Concat({"AUTHENTICATE ", MechanismName(mechanism_)}));
}

// 300 bytes encode to 400 characters: one full piece, then "+". 301 bytes encode to 404: pieces of
// 400 and 4, and no "+". An empty answer sends "+" alone.
void CCapNegotiation::SendAnswer(std::string_view answer) {
    const std::string payload = EncodeBase64(answer);
    // An empty payload, or one that ends on a whole piece, is closed by "+".
    size_t offset = 0;
    while (offset < payload.size()) {
        const size_t n = std::min(AUTHENTICATE_CHUNK, payload.size() - offset);
        send_(Concat({"AUTHENTICATE ", std::string_view(payload).substr(offset, n)}));
        offset += n;
    }
    if (payload.size() % AUTHENTICATE_CHUNK == 0) {
        send_("AUTHENTICATE +");
    }
}

// Finish sets Done at once, so a 906 the server sends in reply is swallowed by OnLine and adds no
// message.
void CCapNegotiation::Abort(std::string_view why) {
    send_("AUTHENTICATE *");
    ShowFailure(Concat({"* SASL login failed: ", why}));
    Finish();
}

void CCapNegotiation::OnAuthenticate(std::string_view params) {
    if (!params.empty() && params.front() == ':') {
        params.remove_prefix(1);  // some servers send the "+" as a trailing parameter
    }
    if (state_ != State::Authenticating) {
        return;
    }
    // A challenge comes in pieces of 400; a shorter piece or "+" ends it.
    if (params != "+") {
        // 4096 / 3 * 4 + 4 is 1365 * 4 + 4 = 5464, the padded base64 length of 4096 bytes. Testing
        // before the append keeps challenge_ within it.
        if (challenge_.size() + params.size() > MAX_CHALLENGE_BYTES / 3 * 4 + 4) {
            Abort("the server's challenge is too long");
            return;
        }
        challenge_.append(params);
        if (params.size() == AUTHENTICATE_CHUNK) {
            return;
        }
    }
    std::string challenge;
    if (!DecodeBase64(challenge_, challenge)) {
        Abort("the server's challenge is not base64");
        return;
    }
    // Emptied before the answer, so the next challenge does not continue this one.
    challenge_.clear();
    OnChallenge(challenge);
}

// PLAIN and EXTERNAL have one step. SCRAM has three, marked by answered_, proofSent_ and
// verified_: an empty challenge brings the client's first message, the server's first message
// brings the proof, and its final message is checked. A call advances one step at most.
void CCapNegotiation::OnChallenge(const std::string& challenge) {
    if (mechanism_ == SaslMechanism::Plain || mechanism_ == SaslMechanism::External) {
        if (!challenge.empty()) {
            // A challenge is what these two never get.
            Abort(Concat(
                {"the server sent a challenge ", MechanismName(mechanism_), " does not expect"}));
            return;
        }
        if (answered_) {
            return;  // the credentials go out once
        }
        answered_ = true;
        if (mechanism_ == SaslMechanism::External) {
            SendAnswer("");
            return;
        }
        // authorization identity (the account itself), account, password
        std::string message = options_.account;
        // Appended as a character because the literal "\0" would add nothing. Account "ann" with
        // password "pw" gives ann, NUL, ann, NUL, pw: 10 bytes.
        message += '\0';
        message += options_.account;
        message += '\0';
        message += options_.password;
        SendAnswer(message);
        return;
    }
    if (scram_ == nullptr) {
        return;
    }
    std::string why;
    if (!answered_) {
        if (!challenge.empty()) {
            Abort("the server's challenge came before the login's first message");
            return;
        }
        answered_ = true;
        SendAnswer(scram_->ClientFirst());
        return;
    }
    // Once verified_ is set, even an empty challenge goes on to the abort below.
    if (!verified_ && challenge.empty()) {
        return;  // an extra "+" asks for nothing
    }
    std::string clientFinal;
    if (!proofSent_) {
        if (!scram_->OnServerFirst(challenge, clientFinal, why)) {
            Abort(why);
            return;
        }
        proofSent_ = true;
        SendAnswer(clientFinal);
        return;
    }
    if (verified_ || !scram_->OnServerFinal(challenge, why)) {
        Abort(verified_ ? std::string_view("the server sent more than SCRAM has")
                        : std::string_view(why));
        return;
    }
    verified_ = true;
    // The server's final message came as a challenge, so it needs an empty answer before the
    // server can report the result.
    send_("AUTHENTICATE +");
}

// OnLine calls this only while Authenticating, before Finish has dropped scram_, so a null scram_
// here means PLAIN or EXTERNAL.
void CCapNegotiation::OnSaslNumeric(int numeric, std::string_view params) {
    const std::string_view text = Trailing(params);
    switch (numeric) {
        case 900:  // logged in as the account
            if (scram_ != nullptr && !verified_) {
                break;  // said by a server that has not proved itself
            }
            // Does not end the negotiation; the 903 that follows does.
            loggedIn_ = true;
            report_(Concat({"* ", text}), true);
            break;
        case 903:  // authentication succeeded
            // A success claimed before the SCRAM proof was checked counts as a failed login.
            if (scram_ != nullptr && !verified_) {
                ShowFailure(
                    "* SASL login failed: the server could not prove that it knows the "
                    "password");
                Finish();
                break;
            }
            loggedIn_ = true;
            report_(Concat({"* ", text}), true);
            Finish();
            break;
        case 902:  // the nick is locked
        case 904:  // the login failed
        case 905:  // the message was too long
        case 906:  // the login was aborted
            ShowFailure(Concat({"* SASL login failed: ", text}));
            Finish();
            break;
        case 907:  // logged in already
            loggedIn_ = true;
            Finish();
            break;
        case 908: {  // the mechanisms the server takes
            // In "me PLAIN,EXTERNAL :are available" the second word is the list; if it is missing,
            // the message ends without one.
            const std::vector<std::string_view> words = Words(params);
            ShowFailure(Concat({"* SASL login failed: the server takes only ",
                                words.size() >= 2 ? words[1] : std::string_view()}));
            Finish();
            break;
        }
        default:
            break;
    }
}

// Does nothing before the deadline or once the negotiation has ended, so it may be called at any
// rate. The timeout is reported directly rather than through ShowFailure, so Finish can still add
// that the login did not complete.
void CCapNegotiation::OnTime(Clock::time_point now) {
    if (Pending() && now >= deadline_) {
        report_(
            "* The server did not finish the capability negotiation within 30 s: registering "
            "without it",
            false);
        Finish();
    }
}

}  // namespace quill
