// The capability negotiation and the SASL login it carries: server lines
// in, client lines out. The first byte picks the slot's login; each further
// line is "COMMAND params". Whatever the server sends, the client answers a
// line with at most one line of its own beyond the login's AUTHENTICATE
// pieces, and a credential never leaves outside AUTHENTICATE.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "irc/CapNegotiation.h"

namespace {

constexpr std::string_view PASSWORD = "pw-Secret-7";
constexpr std::string_view ACCOUNT = "acct";

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quill::fuzz::Require;
    if (size == 0) {
        return 0;
    }
    std::vector<std::string> sent;
    quill::CCapNegotiation cap([&](std::string_view line) { sent.emplace_back(line); },
                               [](std::string_view, bool) {});
    quill::CapOptions options;
    options.enabled = true;
    options.sasl = static_cast<quill::SaslMechanism>(data[0] % 5);
    options.secure = (data[0] & 0x10) != 0;
    options.allowPlainSasl = (data[0] & 0x20) != 0;
    options.account = ACCOUNT;
    options.password = PASSWORD;
    auto now = quill::CCapNegotiation::Clock::time_point{} + std::chrono::seconds(1);
    cap.Start(options, now);
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    while (!input.empty()) {
        const size_t nl = input.find('\n');
        std::string line(input.substr(0, nl));
        input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
        const size_t sp = line.find(' ');
        const std::string command = line.substr(0, sp);
        const std::string params = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        sent.clear();
        cap.OnLine(command.c_str(), params.c_str());
        size_t others = 0;
        for (const std::string& out : sent) {
            Require(out.find(PASSWORD) == std::string::npos, "no password in clear");
            if (StartsWith(out, "AUTHENTICATE ")) {
                Require(out.size() <= 13 + quill::CCapNegotiation::AUTHENTICATE_CHUNK,
                        "AUTHENTICATE pieces are bounded");
                continue;
            }
            ++others;
            Require(out == "CAP END" || StartsWith(out, "CAP REQ :"),
                    "only CAP REQ and CAP END besides the login");
            Require(out.size() < 200, "a request names only what Quill knows");
        }
        Require(others <= 1, "at most one line beyond the login per server line");
        Require(sent.size() <= 8, "a server line is answered in a few lines");
        // The deadline ends what is open with CAP END and nothing else.
        sent.clear();
        now += std::chrono::seconds(line.size() % 7);
        cap.OnTime(now);
        Require(sent.empty() || (sent.size() == 1 && sent[0] == "CAP END"),
                "the deadline sends CAP END alone");
    }
    return 0;
}
