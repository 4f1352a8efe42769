#include "base/Clock.h"

#include <mutex>

namespace quill {

namespace {

// Read on the UI thread and by the workers' log and status paths; a test may
// set it from its own thread, so it is guarded.
std::mutex g_clockMutex;
std::optional<std::tm> g_fixed;

}  // namespace

std::tm LocalNow() {
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        if (g_fixed)
            return *g_fixed;
    }
    // Lines come by the thousand within one second: the broken-down time of
    // the last second asked is kept (localtime_r takes a process-wide lock
    // and walks the zone's rules).
    thread_local std::time_t lastSecond = -1;
    thread_local std::tm lastLocal{};
    const std::time_t now = std::time(nullptr);
    if (now != lastSecond) {
        std::tm local{};
        if (localtime_r(&now, &local) == nullptr)
            local = std::tm{};
        lastLocal = local;
        lastSecond = now;
    }
    return lastLocal;
}

void SetFixedLocalTime(const std::tm& fixed) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_fixed = fixed;
}

void ClearFixedLocalTime() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_fixed.reset();
}

std::tm MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    std::tm normalised = t;
    // mktime fills in the day of week and of year; the fields asked for stay as
    // given even across a daylight-saving gap.
    if (std::mktime(&normalised) != static_cast<std::time_t>(-1)) {
        t.tm_wday = normalised.tm_wday;
        t.tm_yday = normalised.tm_yday;
        t.tm_isdst = normalised.tm_isdst;
    }
    return t;
}

}  // namespace quill
