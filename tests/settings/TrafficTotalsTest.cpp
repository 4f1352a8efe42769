/*
 * Checks that two 32-bit traffic counters survive in the settings store: each test works through
 * one store in an inner scope, then opens another to see what was kept.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/store/StoreTestSupport.h"
#include "settings/TrafficTotals.h"
#include "settings/VORegistry.h"

using namespace quill;
using quill::test::ConfigHomeTest;

namespace {

TEST_F(ConfigHomeTest, AFreshInstallationStartsAtZeroAndCreatesBothTotals) {
    // Nonzero starting values show that loading from an empty store overwrites both counters with
    // 0 instead of leaving them alone.
    std::atomic<uint32_t> sent{77};
    std::atomic<uint32_t> received{88};
    {
        auto store = OpenStore();
        LoadTrafficTotals(sent, received, *store);
    }
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(received, 0u);
    auto reread = OpenStore();
    StoreValue value;
    ASSERT_TRUE(reread->Get(QUILL_REGISTRY_KEY, u"send", value));
    EXPECT_EQ(value, (StoreValue{StoreType::Number, 0, {}}));
    ASSERT_TRUE(reread->Get(QUILL_REGISTRY_KEY, u"recv", value));
    EXPECT_EQ(value, (StoreValue{StoreType::Number, 0, {}}));
}

TEST_F(ConfigHomeTest, SavedTotalsLoadBackAfterARestart) {
    // The largest uint32_t: a total clamped to the signed maximum, 2147483647, would fail the
    // comparison below.
    const std::atomic<uint32_t> sent{4294967295u};
    const std::atomic<uint32_t> received{2047};
    {
        auto store = OpenStore();
        ASSERT_TRUE(SaveTrafficTotals(sent, received, *store));
    }
    // Zero differs from both saved totals, so a load that changes nothing fails.
    std::atomic<uint32_t> loadedSent{0};
    std::atomic<uint32_t> loadedReceived{0};
    auto reread = OpenStore();
    LoadTrafficTotals(loadedSent, loadedReceived, *reread);
    EXPECT_EQ(loadedSent, 4294967295u);
    EXPECT_EQ(loadedReceived, 2047u);
}

}  // namespace
