/*
 * Carries two 32-bit counters to and from the store, opening the key anew for each call; on
 * loading, the key's destructor saves any default written for a missing value.
 */
#include "settings/TrafficTotals.h"

#include "settings/VORegistry.h"

namespace quill {

void LoadTrafficTotals(std::atomic<uint32_t>& totalSent, std::atomic<uint32_t>& totalReceived,
                       CStore& store) {
    CVORegistry key(QUILL_REGISTRY_KEY, store);
    totalSent = key.ReadNumber(u"send", 0);
    totalReceived = key.ReadNumber(u"recv", 0);
}

bool SaveTrafficTotals(const std::atomic<uint32_t>& totalSent,
                       const std::atomic<uint32_t>& totalReceived, CStore& store) {
    CVORegistry key(QUILL_REGISTRY_KEY, store);
    const bool sent = key.WriteNumber(u"send", totalSent.load(std::memory_order_relaxed));
    const bool received = key.WriteNumber(u"recv", totalReceived.load(std::memory_order_relaxed));
    // Close stands first, so one total still reaches the file when writing the other failed.
    return key.Close() && sent && received;
}

}  // namespace quill
