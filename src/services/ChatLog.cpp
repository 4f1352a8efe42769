#include "services/ChatLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

CChatLog& GlobalChatLog() {
    static CChatLog log;
    return log;
}

void CChatLog::SetFolder(const WideString& folder) {
    folder_ = folder;
    MakeFolder();
}

void CChatLog::MakeFolder() const {
    // One level only: a missing parent makes the opens fail.
    ::mkdir(WideToUtf8(folder_).c_str(), 0700);
}

WideString CChatLog::FileNameFor(const WideString& name) {
    WideString out = name;
    for (char16_t& c : out) {
        if (c == u'/' || c == u'\0') {
            c = u'_';
        }
    }
    return out;
}

std::string CChatLog::LogFilePath(const WideString& name) const {
    // "-MM-yy.txt": the month and the year of the current date, two digits each.
    const std::string suffix = FormatLocalTime(L"-%m-%y.txt", LocalNow());
    return WideToUtf8(folder_) + "/" + WideToUtf8(FileNameFor(name)) + suffix;
}

int CChatLog::OpenLogFile(const WideString& name) {
    const std::string path = LogFilePath(name);
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        return fd;
    }
    if (errno != ENOENT) {
        return -1;
    }
    // The logs hold private conversations: readable by the user only.
    constexpr int kCreate = O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC;
    fd = ::open(path.c_str(), kCreate, 0600);
    if (fd < 0 && errno == ENOENT) {
        // The folder went away (or was never made): make it, once per new file.
        MakeFolder();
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
        line = WideToUtf8(text);
        line += "\r\n";
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int fd = OpenLogFile(name);
    if (fd >= 0) {
        WriteAll(fd, line);
        ::close(fd);
    }
    return true;
}

}  // namespace quill
