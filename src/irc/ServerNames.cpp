/*
 * Decides by plain byte tests which nicks and channels are kept and which lines may be sent. The
 * functions hold no state and change nothing; IsSafeWireLine looks at the whole formatted line,
 * whatever names went into it.
 */
#include "irc/ServerNames.h"

namespace quill {

namespace {

bool IsControl(char c) {
    // A signed char would make UTF-8 bytes from 0x80 up negative, and so smaller than 0x20.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// Only s is folded, so word must be given in upper case.
bool StartsWithNoCase(std::string_view s, std::string_view word) {
    if (s.size() < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 32) : s[i];
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsUsableNick(std::string_view nick) {
    if (nick.empty() || nick.front() == ':' || nick.front() == '#') {
        return false;
    }
    for (const char c : nick) {
        if (IsControl(c) || c == ' ' || c == ',' || c == '!' || c == '@' || c == '*' || c == '?') {
            return false;
        }
    }
    return true;
}

bool IsUsableChannel(std::string_view channel) {
    if (channel.empty() || channel.front() != '#') {
        return false;
    }
    // A narrower list than IsControl: other control bytes, such as 0x02, pass, and so does a lone
    // "#".
    for (const char c : channel) {
        if (c == '\0' || c == '\r' || c == '\n' || c == CTCP_MARKER || c == '\x07' || c == ' ' ||
            c == ',') {
            return false;
        }
    }
    return true;
}

bool IsSafeWireLine(std::string_view line) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return false;
    }
    const size_t marker = line.find(CTCP_MARKER);
    if (marker == std::string_view::npos) {
        return true;
    }
    // "PRIVMSG target :\x01...\x01" or the same with NOTICE.
    std::string_view rest;
    if (StartsWithNoCase(line, "PRIVMSG ")) {
        rest = line.substr(8);
    } else if (StartsWithNoCase(line, "NOTICE ")) {
        rest = line.substr(7);
    } else {
        return false;
    }
    // The first " :" starts the text, so a blank left in front of it means an extra parameter.
    const size_t textStart = rest.find(" :");
    if (textStart == std::string_view::npos) {
        return false;
    }
    const std::string_view target = rest.substr(0, textStart);
    if (target.empty() ||
        target.find_first_of(std::string_view(" \x01", 2)) != std::string_view::npos) {
        return false;  // a marker in the target, or in a middle parameter
    }
    const std::string_view text = rest.substr(textStart + 2);
    if (text.empty() || text.front() != CTCP_MARKER) {
        return false;
    }
    // The search starts after the opening marker; a second marker must be the last character, so
    // "\x01A\x01B" is refused.
    const size_t close = text.find(CTCP_MARKER, 1);
    return close == std::string_view::npos || close == text.size() - 1;
}

}  // namespace quill
