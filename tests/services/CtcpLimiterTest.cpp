/*
 * Feeds a limiter a series of requests with made-up times and checks which ones are answered; no
 * real time passes.
 */
#include <gtest/gtest.h>

#include "services/CtcpLimiter.h"

using namespace quill;

namespace {

using std::chrono::milliseconds;

TEST(CtcpLimiter, OneAnswerPerSenderEveryTwoSecondsAndFourInTenSeconds) {
    CCtcpLimiter limiter;
    const auto t0 = CCtcpLimiter::Clock::time_point{} + std::chrono::hours(1);
    struct Step {
        const char* sender;
        int atMs;
        bool allowed;
    };
    const Step steps[] = {
        {"bob", 0, true},      {"BOB", 1500, false},  // the same sender
        {"bob", 1999, false},  {"bob", 2000, true},  {"amy", 2100, true},
        {"cat", 2200, true},   {"dan", 2300, false},  // a fifth answer within ten seconds
        {"dan", 9999, false},  {"dan", 10000, true},  // the first answer left the window
        {"eve", 10001, false}, {"eve", 12000, true},
    };
    // The steps share one limiter, so their order matters. Refusals do not count: bob is refused
    // at 1999 and answered at 2000, two seconds after his last answer.
    for (const Step& s : steps) {
        EXPECT_EQ(limiter.Allow(s.sender, t0 + milliseconds(s.atMs)), s.allowed)
            << s.sender << " at " << s.atMs;
    }
}

}  // namespace
