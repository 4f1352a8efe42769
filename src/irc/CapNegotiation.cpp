#include "irc/CapNegotiation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quill {

namespace {

// What Quill can make use of, in the order it asks for them.
constexpr std::string_view kWanted[] = {"multi-prefix", "server-time", "cap-notify", "away-notify",
                                        "message-tags"};

std::string_view Name(std::string_view cap) {
    return cap.substr(0, cap.find('='));
}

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
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    const size_t left = bytes.size() - i;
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

void CCapNegotiation::Reset() {
    state_ = State::Idle;
    offered_.clear();
    enabled_.clear();
    loggedIn_ = false;
    failureShown_ = false;
}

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
    return std::find(enabled_.begin(), enabled_.end(), capability) != enabled_.end();
}

bool CCapNegotiation::WantsSasl() const {
    switch (options_.sasl) {
        case SaslMechanism::Plain:
            return !options_.account.empty() && !options_.password.empty() &&
                   (options_.secure || options_.allowPlainSasl);
        case SaslMechanism::External:
            return options_.secure;
        case SaslMechanism::None:
            break;
    }
    return false;
}

void CCapNegotiation::Finish() {
    if (state_ == State::Idle || state_ == State::Done) {
        return;
    }
    state_ = State::Done;
    send_("CAP END");
}

void CCapNegotiation::Request(const std::vector<std::string>& caps) {
    std::string line = "CAP REQ :";
    for (size_t i = 0; i < caps.size(); ++i) {
        line += i == 0 ? "" : " ";
        line += caps[i];
    }
    send_(line);
}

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
        OnSaslNumeric(std::atoi(command), p);
        return true;
    }
    if (state_ == State::Done) {
        return false;
    }
    if (std::strcmp(command, "AUTHENTICATE") == 0) {
        OnAuthenticate(p);
        return true;
    }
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
        state_ = State::Done;
        return false;
    }
    return false;
}

void CCapNegotiation::OnCap(std::string_view params) {
    // "<nick> <subcommand> [*] :<capabilities>"
    const size_t colon = params.find(':');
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
    if (sub == "LS" && state_ == State::Listing) {
        OnLs(caps, more);
    } else if (sub == "ACK") {
        OnAck(caps);
    } else if (sub == "NAK") {
        if (state_ == State::Requesting) {
            Finish();
        }
    } else if (sub == "NEW") {
        std::vector<std::string> wanted;
        for (std::string_view cap : Words(caps)) {
            offered_.emplace_back(cap);
            const std::string_view name = Name(cap);
            if (std::find(std::begin(kWanted), std::end(kWanted), name) != std::end(kWanted) &&
                !Enabled(name)) {
                wanted.emplace_back(name);
            }
        }
        if (!wanted.empty()) {
            Request(wanted);
        }
    } else if (sub == "DEL") {
        for (std::string_view cap : Words(caps)) {
            std::erase(enabled_, std::string(Name(cap)));
        }
    }
}

void CCapNegotiation::OnLs(std::string_view caps, bool more) {
    for (std::string_view cap : Words(caps)) {
        offered_.emplace_back(cap);
    }
    if (more) {
        return;  // the list goes on in the next line
    }
    std::vector<std::string> wanted;
    for (std::string_view want : kWanted) {
        for (const std::string& cap : offered_) {
            if (Name(cap) == want) {
                wanted.emplace_back(want);
                break;
            }
        }
    }
    if (options_.sasl != SaslMechanism::None) {
        const std::string_view mechanism =
            options_.sasl == SaslMechanism::Plain ? "PLAIN" : "EXTERNAL";
        const auto sasl = std::find_if(offered_.begin(), offered_.end(),
                                       [](const std::string& c) { return Name(c) == "sasl"; });
        if (!WantsSasl()) {
            if (options_.sasl == SaslMechanism::External) {
                report_("* SASL EXTERNAL not used: it needs a TLS connection", false);
            } else if (options_.account.empty() || options_.password.empty()) {
                report_("* SASL PLAIN not used: the account name or password is empty", false);
            } else {
                report_(
                    "* SASL login not sent: the connection is not encrypted, and the server "
                    "slot does not allow it over a plain connection",
                    false);
            }
        } else if (sasl == offered_.end()) {
            report_("* SASL login not possible: the server does not offer it", false);
        } else {
            // "sasl=PLAIN,EXTERNAL" names the mechanisms; a bare "sasl" names none.
            const std::string_view value =
                sasl->size() > 5 ? std::string_view(*sasl).substr(5) : std::string_view();
            bool listed = value.empty();
            for (size_t start = 0; !listed && start <= value.size();) {
                const size_t comma = std::min(value.find(',', start), value.size());
                listed = value.substr(start, comma - start) == mechanism;
                start = comma + 1;
            }
            if (listed) {
                wanted.emplace_back("sasl");
            } else {
                report_(
                    Concat({"* SASL login not possible: the server does not offer ", mechanism}),
                    false);
            }
        }
    }
    if (wanted.empty()) {
        Finish();
        return;
    }
    state_ = State::Requesting;
    Request(wanted);
}

void CCapNegotiation::OnAck(std::string_view caps) {
    for (std::string_view cap : Words(caps)) {
        if (cap.front() == '-') {
            std::erase(enabled_, std::string(cap.substr(1)));
        } else if (!Enabled(cap)) {
            enabled_.emplace_back(cap);
        }
    }
    if (state_ != State::Requesting) {
        return;
    }
    if (Enabled("sasl") && WantsSasl()) {
        state_ = State::Authenticating;
        send_(options_.sasl == SaslMechanism::Plain ? "AUTHENTICATE PLAIN"
                                                    : "AUTHENTICATE EXTERNAL");
        return;
    }
    Finish();
}

void CCapNegotiation::OnAuthenticate(std::string_view params) {
    if (!params.empty() && params.front() == ':') {
        params.remove_prefix(1);  // some servers send the "+" as a trailing parameter
    }
    if (state_ != State::Authenticating || params != "+") {
        return;  // a challenge is what PLAIN and EXTERNAL never get
    }
    std::string payload;
    if (options_.sasl == SaslMechanism::Plain) {
        // authorization identity (empty: the same), account, password
        std::string message;
        message += '\0';
        message += options_.account;
        message += '\0';
        message += options_.password;
        payload = EncodeBase64(message);
    }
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

void CCapNegotiation::OnSaslNumeric(int numeric, std::string_view params) {
    const std::string_view text = Trailing(params);
    switch (numeric) {
        case 900:  // logged in as the account
            loggedIn_ = true;
            report_(Concat({"* ", text}), true);
            break;
        case 903:  // authentication succeeded
            loggedIn_ = true;
            report_(Concat({"* ", text}), true);
            Finish();
            break;
        case 902:  // the nick is locked
        case 904:  // the login failed
        case 905:  // the message was too long
        case 906:  // the login was aborted
            if (!failureShown_) {
                report_(Concat({"* SASL login failed: ", text}), false);
            }
            failureShown_ = true;
            Finish();
            break;
        case 907:  // logged in already
            Finish();
            break;
        case 908: {  // the mechanisms the server takes
            const std::vector<std::string_view> words = Words(params);
            if (!failureShown_) {
                report_(Concat({"* SASL login failed: the server takes only ",
                                words.size() >= 2 ? words[1] : std::string_view()}),
                        false);
            }
            failureShown_ = true;
            Finish();
            break;
        }
        default:
            break;
    }
}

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
