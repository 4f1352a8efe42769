#pragma once
// Byte counts of the IRC connection. Incremented by the network side, read and
// reset by the UI; each counter wraps at 2^32.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quill {

struct TrafficCounters {
    std::atomic<uint32_t> totalSent{0};
    std::atomic<uint32_t> totalReceived{0};
    std::atomic<uint32_t> sessionSent{0};
    std::atomic<uint32_t> sessionReceived{0};

    void CountSent(size_t n) {
        totalSent.fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
        sessionSent.fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
    }
    void CountReceived(size_t n) {
        totalReceived.fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
        sessionReceived.fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
    }
    void Reset() {
        totalSent = 0;
        totalReceived = 0;
        sessionSent = 0;
        sessionReceived = 0;
    }
};

// The program's one set of counters.
TrafficCounters& GlobalTraffic();

}  // namespace quill
