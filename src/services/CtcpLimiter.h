#pragma once
// How often Quill answers CTCP requests, so that strangers who ask many times
// cannot get it dropped by the server for excess flood.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quill {

class CCtcpLimiter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds PER_SENDER_GAP{2};
    static constexpr std::chrono::seconds WINDOW{10};
    static constexpr size_t ANSWERS_PER_WINDOW = 4;

    // True when a request from sender (nicks compared without ASCII letter
    // case) may be answered at `now`, and counts the answer.
    bool Allow(std::string_view sender, Clock::time_point now);

private:
    std::deque<Clock::time_point> answers_;  // within the last WINDOW, oldest first
    std::unordered_map<std::string, Clock::time_point> lastBySender_;
};

}  // namespace quill
