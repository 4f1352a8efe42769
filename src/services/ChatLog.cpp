#include "services/ChatLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

CChatLog& GlobalChatLog() {
    static CChatLog log;
    return log;
}

void CChatLog::SetFolder(const WideString& folder) {
    folder_ = folder;
    failureReported_ = false;
    MakeFolder();
}

void CChatLog::ReportFailure(int error) {
    if (failureReported_) {
        return;
    }
    failureReported_ = true;
    if (failureObserver_) {
        failureObserver_(folder_, std::strerror(error));
    }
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
        line = WideToUtf8(text);
        line += "\r\n";
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i + 2 < line.size(); ++i) {
        if (line[i] == '\r' || line[i] == '\n' || line[i] == '\0') {
            line[i] = ' ';
        }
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
