#pragma once
// The time stamp of chat lines: the local time of day as hours and minutes on
// a 24-hour clock, written the way the user's locale writes times.

#include <ctime>
#include <string>
#include <string_view>

#include "base/WideString.h"

namespace quill {

// At most this many characters; a longer result counts as a failure.
inline constexpr size_t MAX_TIMESTAMP_CHARS = 18;

// The time stamp for the clock's current time (base/Clock.h); empty when the
// time cannot be formatted.
WideString FormatTimestamp();

// While one lives, FormatTimestamp() on this thread stamps lines with `time`
// instead of the clock's: a line the server replayed shows when it was sent.
class CScopedLineTime {
public:
    explicit CScopedLineTime(const std::tm& time);
    ~CScopedLineTime();
    CScopedLineTime(const CScopedLineTime&) = delete;
    CScopedLineTime& operator=(const CScopedLineTime&) = delete;

private:
    const std::tm* previous_;
    std::tm time_;
};

// The time stamp for `time`, in the locale named by the environment
// (LC_ALL, LC_TIME, LANG; the "C" locale when that one cannot be loaded).
WideString FormatTimestamp(const std::tm& time);

// Turns a locale's strftime time format into hours and minutes only on a
// 24-hour clock: seconds with their separator and the AM/PM marker go, 12-hour
// fields become 24-hour ones, and the locale's separators and padding stay.
// A format without both an hour and a minute field gives "%H:%M".
std::string ShortTimeFormat(std::string_view localeFormat);

}  // namespace quill
