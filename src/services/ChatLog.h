#pragma once
// Chat logs: one UTF-8 file per tab name and month in the log folder, each line
// appended with CR LF by opening, writing and closing the file.

#include <string>

#include "base/WideString.h"

namespace quill {

class CChatLog {
public:
    void SetFolder(const WideString& folder);
    WideString Folder() const { return folder_; }

    // False only when no buffer could be had; a line that cannot be written is
    // lost silently. An empty text writes nothing.
    bool WriteLine(const WideString& name, const WideString& text);
    // The file of name for the current month, opened for appending (created
    // with its header line when new); -1 on failure.
    int OpenLogFile(const WideString& name);

    // The path of name's log for the current month.
    std::string LogFilePath(const WideString& name) const;
    // A tab name as a file name component: "/" and NUL become "_"; the rest,
    // letter case included, stays as it is.
    static WideString FileNameFor(const WideString& name);

private:
    void MakeFolder() const;
    WideString folder_;
};

// The program's one log.
CChatLog& GlobalChatLog();

}  // namespace quill
