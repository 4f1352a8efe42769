/*
 * Drives CVORegistry keys against a real store file and checks both what a call returns and what
 * it leaves stored. Tests write through a key, then look at the result through the store itself,
 * through the file's bytes, or through a store opened anew. They cover reads that fall back to a
 * default, refused arguments, paths that cannot be opened, values kept over a restart, list
 * buffers and two threads on one store. A store is declared before the keys on it, so the keys are
 * destroyed first.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/store/StoreTestSupport.h"
#include "settings/VORegistry.h"

using namespace quill;
using namespace std::string_view_literals;
using quill::test::ConfigHomeTest;
using quill::test::Multi;
using quill::test::Number;
using quill::test::ReadWholeFile;
using quill::test::Text;

namespace {

// Asks the store directly, not through a key, because ReadNumber and ReadText may write their
// default and so change what is being checked. An absent value becomes nullopt, which lets one
// EXPECT_EQ cover both "holds this" and "holds nothing".
std::optional<StoreValue> StoredValue(CStore& store, std::u16string_view name) {
    StoreValue value;
    if (!store.Get(QUILL_REGISTRY_KEY, name, value)) {
        return std::nullopt;
    }
    return value;
}

// ---------------------------------------------------------------- read with default

struct ReadCase {
    const char* label;
    std::optional<StoreValue> stored;
    bool readNumber;              // ReadNumber, else ReadText
    const char16_t* defaultText;  // for ReadText
    uint32_t defaultNumber;       // for ReadNumber
    StoreValue result;            // what the read returns (number or text)
    // What the store must hold under the name after the read; nullopt means that the read must
    // leave no value there.
    std::optional<StoreValue> storedAfter;
};

// The label names the case in test lists and messages.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.label;
}

class ReadWithDefault : public ConfigHomeTest, public ::testing::WithParamInterface<ReadCase> {};

// For example, NumberStoredAsText seeds the text "5" and reads a number with default 113: the text
// is not converted, the read returns 113, and the number 113 replaces the text in the file.
TEST_P(ReadWithDefault, AFailedReadWritesTheDefault) {
    const ReadCase& c = GetParam();
    if (c.stored) {
        auto seed = OpenStore();
        ASSERT_TRUE(seed->Set(QUILL_REGISTRY_KEY, u"Value", *c.stored));
        // The store under test is opened separately, so the seed has to be in the file before
        // that.
        ASSERT_TRUE(seed->Flush());
    }
    auto store = OpenStore();
    {
        // The key's scope ends before the file is opened again. Nothing here flushes or closes by
        // hand, so the written default has to reach the file by the time the key is gone, while
        // the store is still open.
        CVORegistry key(QUILL_REGISTRY_KEY, *store);
        ASSERT_TRUE(key.IsOpen());
        if (c.readNumber) {
            EXPECT_EQ(key.ReadNumber(u"Value", c.defaultNumber), c.result.number);
        } else {
            EXPECT_EQ(key.ReadText(u"Value", c.defaultText), c.result.text);
        }
    }
    // What the read left behind reached the file.
    auto reread = OpenStore();
    EXPECT_EQ(StoredValue(*reread, u"Value"), c.storedAfter);
    // Holds even for TextMissingNullDefault, where no value is written: opening the key is enough
    // to create it.
    EXPECT_TRUE(reread->HasKey(QUILL_REGISTRY_KEY));
}

// A stored value of the right type wins, even an empty text. A missing one or one of another type
// gives way to the default. A null default text has nothing to write: the read returns empty text,
// and what was stored, such as the number 4, stays.
INSTANTIATE_TEST_SUITE_P(
    Registry, ReadWithDefault,
    ::testing::Values(
        ReadCase{"NumberMissing", std::nullopt, true, nullptr, 113, Number(113), Number(113)},
        ReadCase{"NumberStored", Number(5), true, nullptr, 113, Number(5), Number(5)},
        ReadCase{"NumberStoredAsText", Text(u"5"), true, nullptr, 113, Number(113), Number(113)},
        ReadCase{"NumberStoredAsList", Multi(u"5\0"sv), true, nullptr, 7, Number(7), Number(7)},
        ReadCase{"TextMissing", std::nullopt, false, u"quill", 0, Text(u"quill"), Text(u"quill")},
        ReadCase{"TextStored", Text(u"ник"), false, u"quill", 0, Text(u"ник"), Text(u"ник")},
        ReadCase{"TextStoredEmpty", Text(u""), false, u"quill", 0, Text(u""), Text(u"")},
        ReadCase{"TextStoredAsNumber", Number(1), false, u"d", 0, Text(u"d"), Text(u"d")},
        ReadCase{"TextStoredAsList", Multi(u"a\0"sv), false, u"d", 0, Text(u"d"), Text(u"d")},
        ReadCase{"TextMissingNullDefault", std::nullopt, false, nullptr, 0, Text(u""),
                 std::nullopt},
        ReadCase{"TextAsNumberNullDefault", Number(4), false, nullptr, 0, Text(u""), Number(4)}),
    [](const auto& test) { return std::string(test.param.label); });

// ---------------------------------------------------------------- refusals

struct Refusal {
    const char* label;
    // A refused read hands back its default, a refused write returns false, and a refused list
    // read returns 0.
    std::function<bool(CVORegistry&)> call;  // true when the call reported failure correctly
};

TEST_F(ConfigHomeTest, NullOrUnreadableNamesAndTextsAreRefusedWithoutTouchingTheStore) {
    // One unit over the limit, the shortest name that is too long.
    const WideString tooLong(STORE_MAX_NAME_UNITS + 1, u'n');
    char16_t buffer[16] = {};
    const Refusal refusals[] = {
        {"ReadNumber null name", [](CVORegistry& k) { return k.ReadNumber(nullptr, 9) == 9; }},
        {"ReadNumber empty name", [](CVORegistry& k) { return k.ReadNumber(u"", 9) == 9; }},
        {"ReadNumber long name",
         [&](CVORegistry& k) { return k.ReadNumber(tooLong.c_str(), 9) == 9; }},
        {"ReadText null name", [](CVORegistry& k) { return k.ReadText(nullptr, u"d") == u"d"; }},
        {"ReadText empty name", [](CVORegistry& k) { return k.ReadText(u"", u"d") == u"d"; }},
        {"WriteNumber null name", [](CVORegistry& k) { return !k.WriteNumber(nullptr, 1); }},
        {"WriteNumber long name",
         [&](CVORegistry& k) { return !k.WriteNumber(tooLong.c_str(), 1); }},
        {"WriteText null name", [](CVORegistry& k) { return !k.WriteText(nullptr, u"t"); }},
        {"WriteText null text", [](CVORegistry& k) { return !k.WriteText(u"Name", nullptr); }},
        {"WriteTextList null data",
         [](CVORegistry& k) { return !k.WriteTextList(u"Name", nullptr, 3); }},
        {"WriteTextList empty name",
         [](CVORegistry& k) { return !k.WriteTextList(u"", u"a\0", 2); }},
        {"ReadTextList null name",
         [&](CVORegistry& k) { return k.ReadTextList(nullptr, buffer, 16) == 0; }},
        {"ReadTextList null buffer",
         [](CVORegistry& k) { return k.ReadTextList(u"Name", nullptr, 16) == 0; }},
    };
    {
        auto seed = OpenStore();
        CVORegistry key(QUILL_REGISTRY_KEY, *seed);
        // Gives the refused calls something to damage: several of them use this same name.
        ASSERT_TRUE(key.WriteText(u"Name", u"kept"));
    }
    // Taken after the seeding key and store are gone, so their writes are already in these bytes.
    const std::string before = ReadWholeFile(storePath_);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.label);
        // A store of its own for each refusal, so that one call's effect cannot show up under the
        // next label.
        auto store = OpenStore();
        {
            CVORegistry key(QUILL_REGISTRY_KEY, *store);
            EXPECT_TRUE(r.call(key));
        }
        EXPECT_EQ(StoredValue(*store, u"Name"), Text(u"kept"));
        EXPECT_EQ(ReadWholeFile(storePath_), before);
    }
}

TEST_F(ConfigHomeTest, AKeyThatCannotBeOpenedYieldsDefaultsAndWritesNothing) {
    auto store = OpenStore();
    // The cast gives the list one element type; a bare nullptr beside the literals would not
    // compile. The last path has two backslashes in a row, which leaves an empty part between
    // them.
    for (const char16_t* path : {static_cast<const char16_t*>(nullptr), u"", u"Bad\\\\Path"}) {
        CVORegistry key;
        EXPECT_FALSE(key.Open(path, *store));
        EXPECT_FALSE(key.IsOpen());
        EXPECT_EQ(key.ReadNumber(u"Port0", 6667), 6667u);
        EXPECT_EQ(key.ReadText(u"Nick", u"quill"), u"quill");
        EXPECT_FALSE(key.WriteNumber(u"Port0", 1));
        EXPECT_FALSE(key.WriteText(u"Nick", u"x"));
        EXPECT_FALSE(key.WriteTextList(u"macros", u"a\0", 2));
    }
    // Nothing else in this test writes, so a file here would mean that one of the calls above got
    // through.
    EXPECT_FALSE(std::filesystem::exists(storePath_));
}

// ---------------------------------------------------------------- values

TEST_F(ConfigHomeTest, ValuesWrittenThroughAKeyReadBackAfterARestart) {
    // The sv suffix keeps the embedded and trailing nulls, 15 units in total; as a plain C string
    // the list would end after its first word.
    const std::u16string_view list = u"один\0\0two 😀\0\0\0"sv;
    {
        auto first = OpenStore();
        CVORegistry key(QUILL_REGISTRY_KEY, *first);
        ASSERT_TRUE(key.WriteText(u"Nick", u"Ñick 😀 \\ \"x\""));
        ASSERT_TRUE(key.WriteText(u"Blank", u"  "));
        ASSERT_TRUE(key.WriteNumber(u"Big", 4294967295u));
        ASSERT_TRUE(key.WriteTextList(u"macros", list.data(), list.size()));
        ASSERT_TRUE(key.Close());
    }
    auto second = OpenStore();
    CVORegistry key(QUILL_REGISTRY_KEY, *second);
    // Written as "Nick" and found as "NICK": case does not matter in names. The null default makes
    // a miss come back as empty text instead of hiding it.
    EXPECT_EQ(key.ReadText(u"NICK", nullptr), u"Ñick 😀 \\ \"x\"");
    EXPECT_EQ(key.ReadText(u"Blank", nullptr), u"  ");
    EXPECT_EQ(key.ReadNumber(u"Big", 0), 4294967295u);
    char16_t buffer[64] = {};
    ASSERT_EQ(key.ReadTextList(u"macros", buffer, 64), list.size());
    EXPECT_EQ(std::u16string_view(buffer, list.size()), list);
}

TEST_F(ConfigHomeTest, ATextListReadsOnlyIntoABufferItFits) {
    const std::u16string_view list = u"ab\0cd\0\0"sv;
    auto store = OpenStore();
    CVORegistry key(QUILL_REGISTRY_KEY, *store);
    ASSERT_TRUE(key.WriteTextList(u"macros", list.data(), list.size()));
    ASSERT_TRUE(key.WriteText(u"Text", u"ab"));

    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The list is 7 units long, nulls included, so a capacity of 6 is one too few.
    EXPECT_EQ(key.ReadTextList(u"macros", buffer, list.size() - 1), 0u);
    EXPECT_EQ(buffer[0], u'#');  // nothing copied when it does not fit
    EXPECT_EQ(key.ReadTextList(u"Text", buffer, 8), 0u);
    EXPECT_EQ(key.ReadTextList(u"Missing", buffer, 8), 0u);
    // Unlike the reads with a default, a list read that finds nothing leaves nothing behind.
    EXPECT_FALSE(StoredValue(*store, u"Missing"));
    ASSERT_EQ(key.ReadTextList(u"macros", buffer, list.size()), list.size());
    EXPECT_EQ(std::u16string_view(buffer, list.size()), list);
}

TEST_F(ConfigHomeTest, TwoThreadsWritingAtOnceLoseNothing) {
    constexpr int WRITES = 60;
    auto store = OpenStore();
    const auto writer = [&store](char16_t thread) {
        for (int i = 0; i < WRITES; ++i) {
            // Each round opens its own key, so the threads share only the store and the name
            // "Shared". The other names differ by prefix: A7 and B7 both hold 7.
            CVORegistry key(QUILL_REGISTRY_KEY, *store);
            const WideString name = WideString(1, thread) + WideFromAscii(std::to_string(i));
            key.WriteNumber(name.c_str(), static_cast<uint32_t>(i));
            key.WriteText(u"Shared", name.c_str());
            key.Close();
        }
    };
    std::thread first(writer, u'A');
    std::thread second(writer, u'B');
    first.join();
    second.join();

    auto reread = OpenStore();
    ASSERT_EQ(reread->GetLoadStatus(), CStore::LoadStatus::Loaded);
    CVORegistry key(QUILL_REGISTRY_KEY, *reread);
    for (const char16_t* prefix : {u"A", u"B"}) {
        for (int i = 0; i < WRITES; ++i) {
            const WideString name = WideString(prefix) + WideFromAscii(std::to_string(i));
            // The default lies outside 0 to 59, so a lost write cannot pass for a stored one.
            EXPECT_EQ(key.ReadNumber(name.c_str(), 0xFFFFFFFF), static_cast<uint32_t>(i));
        }
    }
    // Either thread may finish last, but its own last write is number 59, so no other ending is
    // possible.
    const WideString shared = key.ReadText(u"Shared", nullptr);
    EXPECT_TRUE(shared == u"A59" || shared == u"B59") << std::string(shared.begin(), shared.end());
}

}  // namespace
