/*
 * Checks how a locale's time format is cut down to hours and minutes, and how a given time is then
 * printed. The format cases are pure string rewriting and need no locale to be installed.
 */
#include "present/Timestamp.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

struct FormatCase {
    const char* localeFormat;
    const char* shortFormat;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << '"' << c.localeFormat << '"';
}

class ShortTimeFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Seconds go together with the separator before them, twelve-hour codes become 24-hour ones and
// the AM/PM mark disappears: "%l:%M:%S %p %Z" becomes "%-H:%M %Z". A format left without hours and
// minutes, such as "%S" or an empty one, gives "%H:%M".
TEST_P(ShortTimeFormatTest, KeepsHoursAndMinutesOnA24HourClock) {
    EXPECT_EQ(ShortTimeFormat(GetParam().localeFormat), GetParam().shortFormat);
}

// Time formats as locales give them (C, de, en_US, fi, ja, ko, and odd ones).
INSTANTIATE_TEST_SUITE_P(
    Locales, ShortTimeFormatTest,
    ::testing::Values(FormatCase{"%H:%M:%S", "%H:%M"}, FormatCase{"%T", "%H:%M"},
                      FormatCase{"%r", "%H:%M"}, FormatCase{"%I:%M:%S %p", "%H:%M"},
                      FormatCase{"%l:%M:%S %p %Z", "%-H:%M %Z"}, FormatCase{"%H.%M.%S", "%H.%M"},
                      FormatCase{"%H時%M分%S秒", "%H時%M分"},
                      FormatCase{"%p %I시 %M분 %S초", "%H시 %M분"},
                      FormatCase{"%OH:%OM:%OS", "%H:%M"}, FormatCase{"%R", "%H:%M"},
                      FormatCase{"%S", "%H:%M"}, FormatCase{"", "%H:%M"}));

TEST(TimestampTest, FormatsAGivenTimeInTheCLocale) {
    setenv("LC_ALL", "C", 1);
    // Zeroed first, since only hour and minute are set below.
    std::tm t{};
    t.tm_hour = 0;
    t.tm_min = 0;
    EXPECT_EQ(FormatTimestamp(t), u"00:00");
    t.tm_hour = 17;
    t.tm_min = 30;
    EXPECT_EQ(FormatTimestamp(t), u"17:30");
    unsetenv("LC_ALL");
}

}  // namespace
}  // namespace quill
