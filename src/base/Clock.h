#pragma once
// The one clock the program reads local time from. Tests fix it so that time
// stamps and dated file names come out exactly.

#include <ctime>
#include <optional>

namespace quill {

// The current local time (broken down, as localtime_r gives it), or the fixed
// time while one is set.
std::tm LocalNow();

// Makes LocalNow return `fixed` until ClearFixedLocalTime. Meant for tests.
void SetFixedLocalTime(const std::tm& fixed);
void ClearFixedLocalTime();

// A broken-down time with the given fields (day of week and of year filled in).
std::tm MakeLocalTime(int year, int month, int day, int hour, int minute, int second = 0);

// Fixes the clock for the lifetime of the object.
class CScopedFixedClock {
public:
    explicit CScopedFixedClock(const std::tm& fixed) { SetFixedLocalTime(fixed); }
    ~CScopedFixedClock() { ClearFixedLocalTime(); }
    CScopedFixedClock(const CScopedFixedClock&) = delete;
    CScopedFixedClock& operator=(const CScopedFixedClock&) = delete;
};

}  // namespace quill
