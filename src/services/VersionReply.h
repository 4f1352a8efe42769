#pragma once
// The automatic answer to a CTCP VERSION request: IDS_VERSION_TEXT filled with the
// program's version and this system's, wrapped as a CTCP reply:
// "Quill 2.2, running on Linux 6.1 (Debian GNU/Linux 12 (bookworm))".
//
// On Linux the version is the kernel's major and minor number (uname release
// "6.1.0-18-amd64" gives 6.1) and the platform is the distribution's
// PRETTY_NAME from os-release ("Debian GNU/Linux 12 (bookworm)"), or the
// machine type from uname ("x86_64") when no os-release names one.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/WideString.h"

namespace quill {

inline constexpr char16_t DEFAULT_PLATFORM_TYPE[] = u"unknown system";
// The platform type is held in 260 characters, its terminator included.
inline constexpr size_t PLATFORM_TYPE_CHARS = 259;
// Of an os-release file only this much is read.
inline constexpr size_t OS_RELEASE_LIMIT = 16 * 1024;

struct SystemVersion {
    int major = 0;
    int minor = 0;
    WideString platformType = DEFAULT_PLATFORM_TYPE;
};

// Major and minor number at the start of a kernel release ("6.1.0-18-amd64");
// false, leaving both as they were, when it does not begin with a number. A
// missing minor number is 0; numbers too large to hold are refused.
bool ParseReleaseVersion(std::string_view release, int& major, int& minor);

// The value of `key` in os-release content: KEY=value lines, the value
// unquoted or in single or double quotes with backslash escapes; empty when the
// key is missing or its line is malformed.
std::string OsReleaseValue(std::string_view content, std::string_view key);

// At most `limit` bytes of the regular file at path; empty for a missing file,
// a folder, a pipe or a device (never blocks on one).
std::string ReadSmallFile(const std::string& path, size_t limit = OS_RELEASE_LIMIT);

// The platform string from os-release content, else the machine type, else
// the default; control characters dropped, at most PLATFORM_TYPE_CHARS long.
WideString PlatformTypeFrom(std::string_view osRelease, std::string_view machine);

// This system's version: uname, then /etc/os-release or /usr/lib/os-release.
SystemVersion ReadSystemVersion();

// 0x01, "VERSION ", IDS_VERSION_TEXT filled with both versions, 0x01.
WideString BuildVersionReply(const SystemVersion& version);
WideString BuildVersionReply();

}  // namespace quill
