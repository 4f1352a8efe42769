#pragma once
// The persisted traffic totals: values "send" and "recv". The counters live
// in the engine; this layer sees only the two words it loads and saves.

#include <atomic>
#include <cstdint>

#include "platform/store/Store.h"

namespace quill {

// Reads "send" into totalSent and "recv" into totalReceived; a missing value
// is created with 0.
void LoadTrafficTotals(std::atomic<uint32_t>& totalSent, std::atomic<uint32_t>& totalReceived,
                       CStore& store = CStore::User());

// Writes both totals. False when the store could not be saved.
bool SaveTrafficTotals(const std::atomic<uint32_t>& totalSent,
                       const std::atomic<uint32_t>& totalReceived, CStore& store = CStore::User());

}  // namespace quill
