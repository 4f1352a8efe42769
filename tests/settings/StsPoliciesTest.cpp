/*
 * Checks that an STS policy, a host's port with an end time, is kept in the store, found again
 * after a restart and dropped when it ends. The current time is passed into each call, so the
 * tests step through a policy's life without waiting. The last test also writes the stored list
 * directly through a registry key, to see how damaged entries are read.
 */
#include <gtest/gtest.h>

#include "platform/store/StoreTestSupport.h"
#include "settings/StsPolicies.h"
#include "settings/VORegistry.h"

using namespace quill;
using quill::test::ConfigHomeTest;

namespace {

// Stands for the present; a policy stored at this moment ends at T0 plus its duration.
constexpr int64_t T0 = 1800000000;

TEST_F(ConfigHomeTest, AStsPolicyHoldsUntilItEndsAcrossARestart) {
    {
        auto store = OpenStore();
        ASSERT_TRUE(StoreStsPolicy("IRC.Example.NET", 6697, 3600, T0, *store));
        ASSERT_TRUE(StoreStsPolicy("other.example", 7000, 7200, T0, *store));
    }
    auto store = OpenStore();  // as after a restart
    uint16_t port = 0;
    EXPECT_TRUE(LookUpStsPolicy("irc.example.net", T0 + 3599, port, *store));
    EXPECT_EQ(port, 6697);
    // The end itself is already outside: with a duration of 3600 the policy holds at T0 + 3599 and
    // no longer at T0 + 3600.
    EXPECT_FALSE(LookUpStsPolicy("irc.example.net", T0 + 3600, port, *store));
    // A policy covers just the host it was stored for, not the parent domain.
    EXPECT_FALSE(LookUpStsPolicy("example.net", T0, port, *store));
    EXPECT_TRUE(LookUpStsPolicy("other.example", T0, port, *store));
    EXPECT_EQ(port, 7000);
    // A new policy replaces the old; duration 0 removes it.
    ASSERT_TRUE(StoreStsPolicy("irc.example.net", 6698, 10, T0 + 100, *store));
    EXPECT_TRUE(LookUpStsPolicy("irc.example.net", T0 + 105, port, *store));
    EXPECT_EQ(port, 6698);
    ASSERT_TRUE(StoreStsPolicy("irc.example.net", 6698, 0, T0 + 101, *store));
    EXPECT_FALSE(LookUpStsPolicy("irc.example.net", T0 + 105, port, *store));
    EXPECT_TRUE(LookUpStsPolicy("other.example", T0 + 7199, port, *store));
    EXPECT_FALSE(LookUpStsPolicy("other.example", T0 + 7200, port, *store));
}

TEST_F(ConfigHomeTest, StsPoliciesAreBoundedAndADamagedEntryIsSkipped) {
    auto store = OpenStore();
    for (size_t i = 0; i < STS_MAX_HOSTS + 8; ++i) {
        // Durations grow with i, so h0 ends first and is the first to give way once the list is
        // full.
        ASSERT_TRUE(StoreStsPolicy("h" + std::to_string(i), 6697, static_cast<uint32_t>(1000 + i),
                                   T0, *store));
    }
    uint16_t port = 0;
    size_t kept = 0;
    for (size_t i = 0; i < STS_MAX_HOSTS + 8; ++i) {
        kept += LookUpStsPolicy("h" + std::to_string(i), T0, port, *store) ? 1 : 0;
    }
    EXPECT_EQ(kept, STS_MAX_HOSTS);
    // The newest stays; the one that ends first went.
    EXPECT_TRUE(LookUpStsPolicy("h" + std::to_string(STS_MAX_HOSTS + 7), T0, port, *store));
    EXPECT_FALSE(LookUpStsPolicy("h0", T0, port, *store));
    EXPECT_FALSE(StoreStsPolicy("with space", 6697, 10, T0, *store));

    // Entries read "host port end". The first lacks port and end, the last has port 0, and only
    // the middle one is usable; its end lies after T0.
    const char16_t damaged[] = u"bad\0good.example 6697 1900000000\0x 0 1900000000\0\0";
    {
        CVORegistry key(QUILL_REGISTRY_KEY, *store);
        // The -1 leaves out the terminator the compiler adds and keeps the two nulls written in
        // the literal.
        ASSERT_TRUE(key.WriteTextList(u"sts", damaged, sizeof damaged / sizeof damaged[0] - 1));
    }
    EXPECT_TRUE(LookUpStsPolicy("good.example", T0, port, *store));
    EXPECT_FALSE(LookUpStsPolicy("x", T0, port, *store));
    EXPECT_FALSE(LookUpStsPolicy("bad", T0, port, *store));
}

}  // namespace
