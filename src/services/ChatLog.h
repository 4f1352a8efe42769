#pragma once
// Chat logs: one UTF-8 file per tab name and month in the log folder, each line
// appended with CR LF by opening, writing and closing the file.

#include <functional>
#include <optional>
#include <string>

#include "base/WideString.h"

namespace quill {

class CChatLog {
public:
    // Told once when lines cannot be written in the folder (with the system's
    // reason), and again only after a line was written or the folder changed.
    using FailureObserver = std::function<void(const WideString& folder, const std::string& why)>;

    void SetFolder(const WideString& folder);
    WideString Folder() const { return folder_; }
    void SetFailureObserver(FailureObserver observer) { failureObserver_ = std::move(observer); }

    // False only when no buffer could be had; a line that cannot be written is
    // lost (the failure observer hears of it). An empty text writes nothing.
    // CR, LF and NUL in the text are written as blanks, so that a line of the
    // log is always one line of the conversation; other control characters
    // but tab and the formatting codes as their visible symbols (LogBytes).
    bool WriteLine(const WideString& name, const WideString& text);
    // The file of name for the current month, opened for appending (created
    // with its header line when new); -1 on failure.
    int OpenLogFile(const WideString& name);

    // The path of name's log for the current month (valid until the next call).
    const std::string& LogFilePath(const WideString& name) const;
    // A tab name as a file name component: "/" and NUL become "_"; a name
    // that would be special as a path component ("", "." or "..") has each
    // of its characters replaced by "_" (an empty one becomes "_"); the
    // rest, letter case included, stays as it is.
    static WideString FileNameFor(const WideString& name);

private:
    void ReportFailure(int error);

    void MakeFolder() const;

    WideString folder_;
    // The last path's parts (LogFilePath), UI thread only as the log is.
    mutable std::optional<std::string> cachedStem_;  // folder and file name
    mutable WideString cachedName_;
    mutable std::string cachedSuffix_;
    mutable std::string cachedPath_;  // stem and suffix
    mutable int cachedYear_ = -1;
    mutable int cachedMonth_ = -1;
    FailureObserver failureObserver_;
    bool failureReported_ = false;
};

// A line's text as the log file holds it (UTF-8, without the CR LF).
std::string LogBytes(const WideString& text);

// The program's one log.
CChatLog& GlobalChatLog();

}  // namespace quill
