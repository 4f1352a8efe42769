#include "present/Timestamp.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "base/Clock.h"
#include "base/CodePage.h"

namespace quill {

namespace {

// One piece of a strftime format: a literal run or a conversion.
struct Piece {
    bool conversion = false;
    std::string text;  // literal text, or the conversion's flags and width
    char letter = 0;   // conversion letter
};

bool IsFlag(char c) {
    return c == '-' || c == '_' || c == '0' || c == '^' || c == '#';
}
bool IsBlank(std::string_view s) {
    for (char c : s) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

void AddLiteral(std::vector<Piece>& pieces, std::string_view text) {
    if (text.empty())
        return;
    if (!pieces.empty() && !pieces.back().conversion) {
        pieces.back().text.append(text);
    } else {
        pieces.push_back(Piece{false, std::string(text), 0});
    }
}

void AddConversion(std::vector<Piece>& pieces, std::string flags, char letter) {
    pieces.push_back(Piece{true, std::move(flags), letter});
}

// A composite conversion written out: each letter of parts is a conversion,
// anything else stands as it is.
void AddParts(std::vector<Piece>& pieces, std::string_view parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const char c = parts[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            AddConversion(pieces, "", c);
        } else {
            AddLiteral(pieces, parts.substr(i, 1));
        }
    }
}

// Splits the format, writing the composite conversions out as their parts.
std::vector<Piece> Split(std::string_view fmt) {
    std::vector<Piece> pieces;
    size_t i = 0;
    while (i < fmt.size()) {
        if (fmt[i] != '%') {
            const size_t next = fmt.find('%', i);
            const size_t end = next == std::string_view::npos ? fmt.size() : next;
            AddLiteral(pieces, fmt.substr(i, end - i));
            i = end;
            continue;
        }
        size_t j = i + 1;
        while (j < fmt.size() && IsFlag(fmt[j]))
            ++j;
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9')
            ++j;
        std::string flags(fmt.substr(i + 1, j - i - 1));
        if (j < fmt.size() && (fmt[j] == 'E' || fmt[j] == 'O'))
            ++j;                // alternative digits
        if (j >= fmt.size()) {  // a lone "%" at the end stays literal
            AddLiteral(pieces, fmt.substr(i));
            break;
        }
        const char letter = fmt[j];
        switch (letter) {
            case 'T':
            case 'X':
                AddParts(pieces, "H:M:S");
                break;
            case 'R':
                AddParts(pieces, "H:M");
                break;
            case 'r':
                AddParts(pieces, "I:M:S p");
                break;
            default:
                AddConversion(pieces, std::move(flags), letter);
                break;
        }
        i = j + 1;
    }
    return pieces;
}

// Removes pieces[index] and, when they are blank, the literals around it.
void RemoveWithBlanks(std::vector<Piece>& pieces, size_t index) {
    size_t first = index;
    size_t last = index;
    if (last + 1 < pieces.size() && !pieces[last + 1].conversion &&
        IsBlank(pieces[last + 1].text)) {
        ++last;
    } else if (first > 0 && !pieces[first - 1].conversion && IsBlank(pieces[first - 1].text)) {
        --first;
    }
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(first),
                 pieces.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

// Removes the seconds with their separator: the literal after them when it is
// a unit mark ("%S秒"), otherwise the separator before them ("%M:%S").
void RemoveSeconds(std::vector<Piece>& pieces, size_t index) {
    size_t first = index;
    size_t last = index;
    if (last + 1 < pieces.size() && !pieces[last + 1].conversion &&
        !IsBlank(pieces[last + 1].text)) {
        ++last;
    } else if (first > 0 && !pieces[first - 1].conversion) {
        --first;
    }
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(first),
                 pieces.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

}  // namespace

std::string ShortTimeFormat(std::string_view localeFormat) {
    std::vector<Piece> pieces = Split(localeFormat);

    for (size_t i = 0; i < pieces.size();) {
        const Piece& p = pieces[i];
        if (p.conversion && (p.letter == 'p' || p.letter == 'P')) {
            RemoveWithBlanks(pieces, i);
            i = 0;
        } else if (p.conversion && p.letter == 'S') {
            RemoveSeconds(pieces, i);
            i = 0;
        } else {
            ++i;
        }
    }

    bool hasHour = false;
    bool hasMinute = false;
    std::string out;
    for (Piece& p : pieces) {
        if (!p.conversion) {
            for (char c : p.text) {
                out += c;
                if (c == '%')
                    out += '%';  // stays literal for strftime
            }
            continue;
        }
        if (p.letter == 'I')
            p.letter = 'H';
        if (p.letter == 'l') {  // unpadded 12-hour: unpadded 24-hour
            p.letter = 'H';
            if (p.text.empty())
                p.text.push_back('-');
        }
        hasHour = hasHour || p.letter == 'H' || p.letter == 'k';
        hasMinute = hasMinute || p.letter == 'M';
        out += '%';
        out += p.text;
        out += p.letter;
    }
    const size_t begin = out.find_first_not_of(" \t");
    const size_t end = out.find_last_not_of(" \t");
    out = begin == std::string::npos ? std::string() : out.substr(begin, end - begin + 1);
    if (!hasHour || !hasMinute)
        return "%H:%M";
    return out;
}

namespace {

// The user's time locale, loaded again only when the environment naming it
// changes: loading one costs far more than formatting a time.
struct TimeLocale {
    std::string key;
    locale_t handle = nullptr;
    std::string format;
    bool utf8 = false;
    // The last time formatted and its stamp: a flood stamps thousands of
    // lines within the same minute.
    std::optional<std::tm> lastTime;
    WideString lastStamp;
};

bool SameTime(const std::tm& a, const std::tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
           a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year &&
           a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst &&
           a.tm_gmtoff == b.tm_gmtoff && a.tm_zone == b.tm_zone;
}

constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_TIME", "LC_CTYPE", "LANG"};

std::string LocaleKey() {
    std::string key;
    for (const char* name : kLocaleVariables) {
        const char* value = std::getenv(name);
        key += value != nullptr ? value : "";
        key += '\n';
    }
    return key;
}

// Whether the environment still gives key, without making it again: every
// line's time stamp asks.
bool IsLocaleKey(const std::string& key) {
    size_t at = 0;
    for (const char* name : kLocaleVariables) {
        const char* value = std::getenv(name);
        const std::string_view part = value != nullptr ? value : "";
        if (key.compare(at, part.size(), part) != 0 || at + part.size() >= key.size() ||
            key[at + part.size()] != '\n')
            return false;
        at += part.size() + 1;
    }
    return at == key.size();
}

bool LoadTimeLocale(TimeLocale& cache, const std::string& key) {
    locale_t handle = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", nullptr);
    if (handle == nullptr)
        handle = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", nullptr);
    if (handle == nullptr)
        return false;
    if (cache.handle != nullptr)
        freelocale(cache.handle);
    cache.key = key;
    cache.handle = handle;
    cache.lastTime.reset();
    cache.format = ShortTimeFormat(nl_langinfo_l(T_FMT, handle));
    cache.utf8 = std::strcmp(nl_langinfo_l(CODESET, handle), "UTF-8") == 0;
    return true;
}

}  // namespace

WideString FormatTimestamp(const std::tm& time) {
    static std::mutex mutex;
    static TimeLocale cache;

    std::array<char, 128> buffer{};
    size_t length = 0;
    bool utf8 = false;
    std::lock_guard<std::mutex> lock(mutex);
    // The same second stamps the same: the environment is read again only
    // for another time, so a flood does not scan it line after line.
    if (cache.handle != nullptr && cache.lastTime.has_value() && SameTime(*cache.lastTime, time))
        return cache.lastStamp;
    if ((cache.handle == nullptr || !IsLocaleKey(cache.key)) && !LoadTimeLocale(cache, LocaleKey()))
        return WideString();
    length = strftime_l(buffer.data(), buffer.size(), cache.format.c_str(), &time, cache.handle);
    utf8 = cache.utf8;

    WideString stamp;
    if (length != 0) {
        const std::string_view bytes(buffer.data(), length);
        stamp = utf8 ? Utf8ToWide(bytes) : Widen(CP_LOCALE, bytes);
        if (stamp.size() > MAX_TIMESTAMP_CHARS)
            stamp.clear();
    }
    cache.lastTime = time;
    cache.lastStamp = stamp;
    return stamp;
}

namespace {
thread_local const std::tm* t_lineTime = nullptr;
}  // namespace

CScopedLineTime::CScopedLineTime(const std::tm& time) : previous_(t_lineTime), time_(time) {
    t_lineTime = &time_;
}

CScopedLineTime::~CScopedLineTime() {
    t_lineTime = previous_;
}

WideString FormatTimestamp() {
    return FormatTimestamp(t_lineTime != nullptr ? *t_lineTime : LocalNow());
}

}  // namespace quill
