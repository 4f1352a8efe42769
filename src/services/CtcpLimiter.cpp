/*
 * Applies two limits, a gap per sender and a total over a sliding window; a refused request is not
 * recorded, so asking again does not prolong the wait.
 */
#include "services/CtcpLimiter.h"

namespace quill {

bool CCtcpLimiter::Allow(std::string_view sender, Clock::time_point now) {
    while (!answers_.empty() && now - answers_.front() >= WINDOW) {
        answers_.pop_front();
    }
    // Senders not heard from for a window are forgotten: the map stays small.
    for (auto it = lastBySender_.begin(); it != lastBySender_.end();) {
        it = now - it->second >= WINDOW ? lastBySender_.erase(it) : std::next(it);
    }
    std::string key(sender);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    const auto last = lastBySender_.find(key);
    if (last != lastBySender_.end() && now - last->second < PER_SENDER_GAP) {
        return false;
    }
    // With answers at 0, 1, 2 and 3 s, a fifth sender waits until 10 s, when the first one leaves.
    if (answers_.size() >= ANSWERS_PER_WINDOW) {
        return false;
    }
    answers_.push_back(now);
    lastBySender_[key] = now;
    return true;
}

}  // namespace quill
