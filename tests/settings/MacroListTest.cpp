#include <gtest/gtest.h>

#include <ostream>

#include <string_view>

#include "platform/store/StoreTestSupport.h"
#include "settings/MacroList.h"
#include "settings/VORegistry.h"

using namespace quill;
using namespace std::string_view_literals;
using quill::test::ConfigHomeTest;

namespace {

struct MacroCase {
    const char* label;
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
    EXPECT_EQ(store->Get(QUILL_REGISTRY_KEY, u"macros", after), GetParam().stored.has_value());
}

StoreValue Multi(std::u16string_view data) {
    return StoreValue{StoreType::MultiString, 0, WideString(data)};
}

WideString Entries(size_t units) {
    WideString data;
    while (data.size() + 4 <= units) {
        data += u"abc";
        data += u'\0';
    }
    data.resize(units, u'\0');
    return data;
}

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

}  // namespace
