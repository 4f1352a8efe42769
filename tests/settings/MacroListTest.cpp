/*
 * Checks how the macro list passes between memory and the "macros" value of the store. The loading
 * cases put a raw value into the store and compare the list LoadMacroList splits out of it. The
 * saving cases go the other way: which entries SaveMacroList keeps, the exact text it stores, and
 * what a newly opened store reads back. Both directions are held to MACROS_BUFFER_UNITS, a size in
 * units that includes the NULs, and the last test checks that count by itself.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string_view>

#include "platform/store/StoreTestSupport.h"
#include "settings/MacroList.h"
#include "settings/VORegistry.h"

using namespace quill;
using namespace std::string_view_literals;
using quill::test::ConfigHomeTest;
using quill::test::Multi;

namespace {

struct MacroCase {
    const char* label;
    // With no value here the test stores nothing, which is the case of a missing "macros" value.
    std::optional<StoreValue> stored;
    std::vector<WideString> expected;
};

// The label names the case in test lists and messages.
void PrintTo(const MacroCase& c, std::ostream* out) {
    *out << c.label;
}

class MacroLoading : public ConfigHomeTest, public ::testing::WithParamInterface<MacroCase> {};

TEST_P(MacroLoading, SplitsTheStoredValue) {
    auto store = OpenStore();
    if (GetParam().stored) {
        ASSERT_TRUE(store->Set(QUILL_REGISTRY_KEY, u"macros", *GetParam().stored));
    }
    EXPECT_EQ(LoadMacroList(*store), GetParam().expected);
    StoreValue after;
    // Loading must not create the value: it is present afterwards exactly when the case stored it.
    EXPECT_EQ(store->Get(QUILL_REGISTRY_KEY, u"macros", after), GetParam().stored.has_value());
}

// Builds a text of exactly the given number of units from "abc" pieces with their NULs, and fills
// the rest with NULs. For 10 units that is two pieces, 8 units, and two more NULs.
WideString Entries(size_t units) {
    WideString data;
    while (data.size() + 4 <= units) {
        data += u"abc";
        data += u'\0';
    }
    data.resize(units, u'\0');
    return data;
}

// A value one unit above the buffer gives an empty list, not a shortened one, and so does a value
// of the wrong type. A last piece without its NUL still counts.
INSTANTIATE_TEST_SUITE_P(
    Macros, MacroLoading,
    ::testing::Values(MacroCase{"EmptyPiecesSkipped", Multi(u"a\0\0b\0\0\0"sv), {u"a", u"b"}},
                      MacroCase{"InStoredOrder",
                                Multi(u"zeta\0алфа 😀\0beta\0\0"sv),
                                {u"zeta", u"алфа 😀", u"beta"}},
                      MacroCase{"Missing", std::nullopt, {}},
                      MacroCase{"StoredAsText", StoreValue{StoreType::String, 0, u"a"}, {}},
                      MacroCase{"LargerThanTheBuffer", Multi(Entries(MACROS_BUFFER_UNITS + 1)), {}},
                      MacroCase{"FillsTheBuffer", Multi(Entries(MACROS_BUFFER_UNITS)),
                                std::vector<WideString>(MACROS_BUFFER_UNITS / 4, u"abc")},
                      MacroCase{"LastPieceWithoutNul", Multi(u"a\0b"sv), {u"a", u"b"}}),
    [](const auto& test) { return std::string(test.param.label); });

// ---- saving ----

struct SaveCase {
    const char* label;
    std::vector<WideString> entries;
    std::vector<WideString> kept;
};

void PrintTo(const SaveCase& c, std::ostream* out) {
    *out << c.label;
}

class MacroSaving : public ConfigHomeTest, public ::testing::WithParamInterface<SaveCase> {};

// Makes entries that differ in their last letter: Numbered(3) gives A, B, C, and a length of 4
// gives xxxA, xxxB, xxxC. The length must be at least 1, since length - 1 would wrap around at 0.
std::vector<WideString> Numbered(size_t count, size_t length = 1) {
    std::vector<WideString> list;
    for (size_t i = 0; i < count; ++i) {
        list.push_back(WideString(length - 1, u'x') + static_cast<char16_t>(u'A' + i));
    }
    return list;
}

// What a save keeps is what a new start reads back, in the file's own form.
TEST_P(MacroSaving, KeepsWhatFitsAndReadsBackTheSame) {
    auto store = OpenStore();
    const std::vector<WideString> kept = SaveMacroList(GetParam().entries, *store);
    EXPECT_EQ(kept, GetParam().kept);
    EXPECT_TRUE(MacroListFits(kept));
    StoreValue stored;
    ASSERT_TRUE(store->Get(QUILL_REGISTRY_KEY, u"macros", stored));
    EXPECT_EQ(stored.type, StoreType::MultiString);
    WideString form;  // each entry with its NUL, then two more NULs
    for (const WideString& entry : GetParam().kept) {
        form += entry + u'\0';
    }
    EXPECT_EQ(stored.text, form + WideString(2, u'\0'));
    // The list is read through a newly opened store, so it has to come from the file.
    EXPECT_EQ(LoadMacroList(*OpenStore()), GetParam().kept);
}

// An entry takes its length plus one NUL, and the list two more NULs. With a buffer of 100 units
// this would be 48, and 2 * 49 + 2 = 100.
const size_t kLong = (MACROS_BUFFER_UNITS - 2) / 2 - 1;  // two of them fill the buffer

// An entry that does not fit is passed over and the ones after it are still tried, so "short" is
// kept behind the long one. The explicit length 5 carries the NUL inside "ab\0cd" into the string,
// and saving cuts the entry there.
INSTANTIATE_TEST_SUITE_P(
    Macros, MacroSaving,
    ::testing::Values(SaveCase{"Nothing", {}, {}},
                      SaveCase{"InListOrder", {u"zeta", u"alpha"}, {u"zeta", u"alpha"}},
                      SaveCase{"FirstTwentyOfTwentyFive", Numbered(25), Numbered(20)},
                      SaveCase{"ExactlyTheBuffer", Numbered(2, kLong), Numbered(2, kLong)},
                      SaveCase{"OneUnitTooManyLeavesTheLastOut",
                               {Numbered(1, kLong)[0], WideString(kLong + 1, u'y'), u"short"},
                               {Numbered(1, kLong)[0], u"short"}},
                      SaveCase{"EmptyLeftOutAndNulEndsAnEntry",
                               {u"", WideString(u"ab\0cd", 5), u"e"},
                               {u"ab", u"e"}}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(MacroListFits, CountsEntriesAndUnits) {
    EXPECT_TRUE(MacroListFits(Numbered(20)));
    EXPECT_FALSE(MacroListFits(Numbered(21)));
    EXPECT_EQ(MacroListUnits({}), 2u);
    // One letter and its NUL make 2, two letters and their NUL make 3, and the closing NULs add 2.
    EXPECT_EQ(MacroListUnits({u"a", u"bc"}), 7u);
    EXPECT_TRUE(MacroListFits(Numbered(2, kLong)));
    std::vector<WideString> over = Numbered(2, kLong);
    over[1] += u'z';
    EXPECT_FALSE(MacroListFits(over));
}

}  // namespace
