#include "services/ChatLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <new>

#include "base/Clock.h"
#include "base/CodePage.h"
#include "platform/FileIo.h"

namespace quill {

namespace {

// The wide form reads the locale's names as characters, whatever character
// set the rest of the locale uses; the result is UTF-8.
std::string FormatLocalTime(const wchar_t* picture, const std::tm& time) {
    wchar_t buffer[256];
    const size_t n = std::wcsftime(buffer, sizeof buffer / sizeof buffer[0], picture, &time);
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        AppendUtf8(static_cast<char32_t>(buffer[i]), out);
    }
    return out;
}

// Creates the folder and the folders above it that are missing, each for the
// user only.
void MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(path.c_str(), 0700);
}

// The IRC text codes the log keeps: the CTCP marker, and the mIRC codes bold,
// colour, hex colour, plain, monospace, reverse, italic, strike-through and
// underline. No terminal acts on them.
constexpr uint32_t KEPT_CODES = (1u << 0x01) | (1u << 0x02) | (1u << 0x03) | (1u << 0x04) |
                                (1u << 0x0F) | (1u << 0x11) | (1u << 0x16) | (1u << 0x1D) |
                                (1u << 0x1E) | (1u << 0x1F);
bool IsKeptFormattingCode(char16_t c) {
    return c < 0x20 && (KEPT_CODES >> c & 1u) != 0;
}

}  // namespace

CChatLog& GlobalChatLog() {
    static CChatLog log;
    return log;
}

void CChatLog::SetFolder(const WideString& folder) {
    folder_ = folder;
    cachedStem_.reset();
    failureReported_ = false;
    MakeFolder();
}

void CChatLog::ReportFailure(int error) {
    if (failureReported_) {
        return;
    }
    failureReported_ = true;
    if (failureObserver_) {
        // O_NOFOLLOW's refusal reads as a loop of links; say what it is.
        failureObserver_(folder_, error == ELOOP    ? "a log file is a symbolic link"
                                  : error == EINVAL ? "a log file is not a regular file"
                                                    : std::strerror(error));
    }
}

std::string LogBytes(const WideString& text) {
    // A terminal that shows a log obeys the control characters in it: they go
    // in as their visible symbols (ESC as U+241B, and so on). Tab stays, and so
    // do the IRC text codes the log keeps; CR, LF and NUL become blanks so that
    // a line stays one line.
    // Most lines are ASCII without a control character to show: those bytes
    // are written as they come, the rest from the first other character on
    // through the wide text.
    std::string out;
    out.reserve(text.size() + 2);  // and the line's end, which the caller adds
    out.resize(text.size());
    size_t ascii = 0;
    for (; ascii < text.size(); ++ascii) {
        const char16_t c = text[ascii];
        if (c == u'\r' || c == u'\n' || c == u'\0') {
            out[ascii] = ' ';
        } else if (c >= 0x7F || (c < 0x20 && c != u'\t' && !IsKeptFormattingCode(c))) {
            break;
        } else {
            out[ascii] = static_cast<char>(c);
        }
    }
    out.resize(ascii);
    if (ascii == text.size()) {
        return out;
    }
    WideString safe;
    safe.reserve(text.size() - ascii);
    for (const char16_t c : WideStringView(text).substr(ascii)) {
        if (c == u'\r' || c == u'\n' || c == u'\0') {
            safe += u' ';
        } else if (c < 0x20 && c != u'\t' && !IsKeptFormattingCode(c)) {
            safe += static_cast<char16_t>(0x2400 + c);
        } else if (c == 0x7F) {
            safe += u'\u2421';
        } else {
            safe += c;
        }
    }
    return out + WideToUtf8(safe);
}

void CChatLog::MakeFolder() const {
    // One level only here: the folders above are made when a line needs them.
    ::mkdir(WideToUtf8(folder_).c_str(), 0700);
}

WideString CChatLog::FileNameFor(const WideString& name) {
    if (name.empty()) {
        return u"_";
    }
    if (name == u"." || name == u"..") {
        return WideString(name.size(), u'_');
    }
    WideString out = name;
    for (char16_t& c : out) {
        if (c == u'/' || c == u'\0') {
            c = u'_';
        }
    }
    return out;
}

const std::string& CChatLog::LogFilePath(const WideString& name) const {
    // "-MM-yy.txt": the month and the year of the current date, two digits
    // each. A flood writes line after line to one file: the path is made
    // again only when the month or the name changes.
    const std::tm now = LocalNow();
    bool changed = false;
    if (now.tm_year != cachedYear_ || now.tm_mon != cachedMonth_) {
        cachedSuffix_ = FormatLocalTime(L"-%m-%y.txt", now);
        cachedYear_ = now.tm_year;
        cachedMonth_ = now.tm_mon;
        changed = true;
    }
    if (!cachedStem_.has_value() || name != cachedName_) {
        cachedStem_ = WideToUtf8(folder_) + "/" + WideToUtf8(FileNameFor(name));
        cachedName_ = name;
        changed = true;
    }
    if (changed) {
        cachedPath_ = *cachedStem_ + cachedSuffix_;
    }
    return cachedPath_;
}

int CChatLog::OpenLogFile(const WideString& name) {
    const std::string& path = LogFilePath(name);
    // A symbolic link planted at the path would send the conversation (and
    // what it says) into another file: only the file itself is opened, and
    // only a regular one (a pipe or a device would block or swallow lines).
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    }
    if (errno != ENOENT) {
        return -1;
    }
    // The logs hold private conversations: readable by the user only.
    constexpr int kCreate = O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    fd = ::open(path.c_str(), kCreate, 0600);
    if (fd < 0 && errno == ENOENT) {
        // The folder went away (or was never made): make it, with the folders
        // above it that are missing (the data folder's "quill" on a first
        // run), once per new file.
        MakeFolders(WideToUtf8(folder_));
        fd = ::open(path.c_str(), kCreate, 0600);
    }
    if (fd < 0) {
        return -1;
    }
    // The long date in the user's locale.
    const std::string header =
        "* Log file started at " + FormatLocalTime(L"%A, %d %B %Y", LocalNow()) + "\r\n";
    WriteAll(fd, header);
    return fd;
}

bool CChatLog::WriteLine(const WideString& name, const WideString& text) {
    if (text.empty()) {
        return true;
    }
    std::string line;
    try {
        line = LogBytes(text);
        line += "\r\n";
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int fd = OpenLogFile(name);
    if (fd < 0) {
        ReportFailure(errno);
        return true;
    }
    const bool written = WriteAll(fd, line);
    const int error = errno;
    ::close(fd);
    if (written) {
        failureReported_ = false;
    } else {
        ReportFailure(error);
    }
    return true;
}

}  // namespace quill
