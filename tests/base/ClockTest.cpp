/*
 * Checks that LocalNow reports the given time while a CScopedFixedClock is in scope, and the
 * system's local time again once it is destroyed.
 */
#include "base/Clock.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(ClockTest, FixedTimeStandsUntilCleared) {
    const std::tm fixed = MakeLocalTime(2023, 12, 31, 23, 59, 30);
    EXPECT_EQ(fixed.tm_wday, 0);  // a Sunday
    EXPECT_EQ(fixed.tm_yday, 364);
    {
        CScopedFixedClock clock(fixed);
        const std::tm now = LocalNow();
        // A tm counts years from 1900 and months from 0.
        EXPECT_EQ(now.tm_year, 123);
        EXPECT_EQ(now.tm_mon, 11);
        EXPECT_EQ(now.tm_hour, 23);
        EXPECT_EQ(now.tm_min, 59);
    }
    const std::time_t t = std::time(nullptr);
    std::tm expected{};
    localtime_r(&t, &expected);
    EXPECT_EQ(LocalNow().tm_year, expected.tm_year);
}

}  // namespace
}  // namespace quill
