/*
 * Collects what the system says about itself and formats it as one CTCP reply. ReadSystemVersion()
 * passes the kernel release to ParseReleaseVersion() and the os-release content to
 * PlatformTypeFrom(), which picks a name and makes it fit for an IRC line. A source that cannot be
 * read does not stop the reply: the next one is tried, or the default in SystemVersion stays. The
 * parsers work on text alone, apart from the system calls.
 */
#include "services/VersionReply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "base/Version.h"

namespace quill {

namespace {

constexpr char16_t CTCP_MARK = 0x01;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number of at most 6 digits at pos; false when there is none.
bool ReadNumber(std::string_view text, size_t& pos, int& value) {
    const size_t start = pos;
    int result = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        // Six digits keep the result at 999999 or less, so the int cannot overflow. "1234567" is
        // refused at its seventh digit, with `value` untouched although `pos` has moved.
        if (pos - start == 6) {
            return false;
        }
        result = result * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == start) {
        return false;
    }
    value = result;
    return true;
}

// The value after "=" in os-release syntax; false when a quote is not closed.
bool UnquoteValue(std::string_view raw, std::string& out) {
    out.clear();
    if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) {
        out.assign(raw);
        return true;
    }
    const char quote = raw.front();
    for (size_t i = 1; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == quote) {
            return true;  // anything after the closing quote is ignored
        }
        // In double quotes a backslash gives the next character as it is, so \" does not close the
        // value; in single quotes it is an ordinary character.
        if (c == '\\' && quote == '"' && i + 1 < raw.size()) {
            out += raw[++i];
        } else {
            out += c;
        }
    }
    return false;
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    // The "\r" goes too, so that lines ending in CR LF give the same values.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

bool ParseReleaseVersion(std::string_view release, int& major, int& minor) {
    size_t pos = 0;
    int first = 0;
    if (!ReadNumber(release, pos, first)) {
        return false;
    }
    int second = 0;
    if (pos < release.size() && release[pos] == '.') {
        ++pos;
        if (pos < release.size() && IsDigit(release[pos]) && !ReadNumber(release, pos, second)) {
            return false;
        }
    }
    // Stored only after both numbers were read, so that a refusal such as "6.1234567" leaves the
    // caller's values alone. "6.x" is no refusal: it gives 6 and 0.
    major = first;
    minor = second;
    return true;
}

std::string OsReleaseValue(std::string_view content, std::string_view key) {
    std::string value;
    while (!content.empty()) {
        const size_t end = content.find('\n');
        std::string_view line = TrimSpaces(content.substr(0, end));
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        // The size test comes first because line[key.size()] must exist. The key has to start the
        // line and meet "=" at once: "NAME" finds neither "PRETTY_NAME=" nor "NAME_X=".
        if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
            line[key.size()] != '=') {
            continue;
        }
        // A later assignment wins, as in a shell.
        std::string candidate;
        // A line with an unclosed quote keeps the value of an earlier line, while a well-formed
        // empty value replaces it.
        if (UnquoteValue(line.substr(key.size() + 1), candidate)) {
            value = std::move(candidate);
        }
    }
    return value;
}

std::string ReadSmallFile(const std::string& path, size_t limit) {
    // O_NONBLOCK: a pipe put in the file's place cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return {};
    }
    std::string data;
    struct stat st {};
    // The open descriptor is examined, not the path, so the answer holds for the very file that is
    // read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        data.resize(limit);
        size_t got = 0;
        // One read() may return less than asked for. The loop runs to the limit, the end of the
        // file or an error, and what came before an error is kept.
        while (got < limit) {
            const ssize_t n = ::read(fd, data.data() + got, limit - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        data.resize(got);
    }
    ::close(fd);
    return data;
}

WideString PlatformTypeFrom(std::string_view osRelease, std::string_view machine) {
    std::string name = OsReleaseValue(osRelease, "PRETTY_NAME");
    if (name.empty()) {
        name = OsReleaseValue(osRelease, "NAME");
    }
    if (name.empty()) {
        name.assign(machine);
    }
    // Control characters would end the IRC line or the CTCP reply early.
    WideString platform;
    for (const char16_t c : Utf8ToWide(name)) {
        // Dropped characters do not count towards the limit, which is in UTF-16 units.
        if (c >= 0x20 && c != 0x7F && platform.size() < PLATFORM_TYPE_CHARS) {
            platform += c;
        }
    }
    // A cut may have split a surrogate pair: drop the lone half.
    if (!platform.empty() && platform.back() >= 0xD800 && platform.back() <= 0xDBFF) {
        platform.pop_back();
    }
    // A name of control characters alone ends here as well; the machine type is not tried again
    // for it.
    return platform.empty() ? WideString(DEFAULT_PLATFORM_TYPE) : platform;
}

SystemVersion ReadSystemVersion() {
    SystemVersion version;
    struct utsname names {};
    std::string machine;
    if (::uname(&names) == 0) {
        // The result can be ignored: a refused release leaves both numbers at 0.
        ParseReleaseVersion(names.release, version.major, version.minor);
        machine = names.machine;
    }
    std::string osRelease = ReadSmallFile("/etc/os-release");
    if (osRelease.empty()) {
        osRelease = ReadSmallFile("/usr/lib/os-release");
    }
    version.platformType = PlatformTypeFrom(osRelease, machine);
    return version;
}

WideString BuildVersionReply(const SystemVersion& version) {
    const WideString text =
        FormatText(LoadString(IDS_VERSION_TEXT),
                   {QUILL_VERSION_W, version.major, version.minor, version.platformType});
    WideString reply;
    reply += CTCP_MARK;
    reply += FormatText(u"VERSION %s", {text});
    reply += CTCP_MARK;
    return reply;
}

WideString BuildVersionReply() {
    return BuildVersionReply(ReadSystemVersion());
}

}  // namespace quill
