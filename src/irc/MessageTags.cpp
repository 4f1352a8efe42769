#include "irc/MessageTags.h"

#include <cstring>

#include "base/Clock.h"

namespace quill {

namespace {

// Unescapes one value in place; returns its new end.
char* Unescape(char* value, char* end) {
    char* out = value;
    for (char* in = value; in < end; ++in) {
        if (*in != '\\') {
            *out++ = *in;
            continue;
        }
        if (++in == end) {
            break;  // a lone backslash at the end is dropped
        }
        switch (*in) {
            case ':':
                *out++ = ';';
                break;
            case 's':
                *out++ = ' ';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 'n':
                *out++ = '\n';
                break;
            default:
                *out++ = *in;  // "\\" and any other escaped character stand for themselves
                break;
        }
    }
    return out;
}

bool Digits(const char* s, int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

char* CMessageTags::Split(char* line) {
    begin_ = end_ = nullptr;
    if (line == nullptr || line[0] != '@') {
        return line;
    }
    char* space = std::strchr(line, ' ');
    if (space == nullptr || static_cast<size_t>(space - line) + 1 > MAX_TAG_BYTES) {
        return nullptr;
    }
    char* rest = space + 1;
    while (*rest == ' ') {
        ++rest;
    }
    if (*rest == '\0') {
        return nullptr;  // tags with no command
    }
    // Each tag becomes "key" or "key=value" followed by a NUL; unescaping
    // only ever shortens a value, and the bytes it frees become NULs too.
    char* tag = line + 1;
    while (tag < space) {
        char* semi = static_cast<char*>(std::memchr(tag, ';', static_cast<size_t>(space - tag)));
        char* const tagEnd = semi != nullptr ? semi : space;
        if (char* eq =
                static_cast<char*>(std::memchr(tag, '=', static_cast<size_t>(tagEnd - tag)))) {
            char* valueEnd = Unescape(eq + 1, tagEnd);
            std::memset(valueEnd, '\0', static_cast<size_t>(tagEnd - valueEnd));
        }
        *tagEnd = '\0';
        tag = tagEnd + 1;
    }
    begin_ = line + 1;
    end_ = space + 1;
    return rest;
}

const char* CMessageTags::Find(const char* key) const {
    const size_t keyLength = std::strlen(key);
    for (const char* entry = begin_; entry < end_;) {
        const size_t length = std::strlen(entry);
        if (length >= keyLength && std::memcmp(entry, key, keyLength) == 0 &&
            (entry[keyLength] == '\0' || entry[keyLength] == '=')) {
            return entry[keyLength] == '=' ? entry + keyLength + 1 : entry + keyLength;
        }
        // Skip the entry and the NULs an unescaped value left behind it.
        entry += length;
        while (entry < end_ && *entry == '\0') {
            ++entry;
        }
    }
    return nullptr;
}

bool ParseServerTime(const char* value, std::time_t& out) {
    // YYYY-MM-DDThh:mm:ss[.fraction]Z
    if (value == nullptr || std::strlen(value) < 20) {
        return false;
    }
    int year, month, day, hour, minute, second;
    const char* v = value;
    if (!Digits(v, 4, year) || v[4] != '-' || !Digits(v + 5, 2, month) || v[7] != '-' ||
        !Digits(v + 8, 2, day) || v[10] != 'T' || !Digits(v + 11, 2, hour) || v[13] != ':' ||
        !Digits(v + 14, 2, minute) || v[16] != ':' || !Digits(v + 17, 2, second)) {
        return false;
    }
    const char* p = v + 19;
    if (*p == '.') {
        ++p;
        if (*p < '0' || *p > '9') {
            return false;
        }
        while (*p >= '0' && *p <= '9') {
            ++p;
        }
    }
    if (p[0] != 'Z' || p[1] != '\0' || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour > 23 || minute > 59 || second > 60) {
        return false;
    }
    // The broken-down fields as given, read as UTC.
    std::tm tm = MakeLocalTime(year, month, day, hour, minute, second);
    out = timegm(&tm);
    return true;
}

}  // namespace quill
