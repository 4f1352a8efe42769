/*
 * Exercises the conversions between bytes in a numbered code page and UTF-16. One table of samples
 * is run in both directions, so each sample has to be reversible. The other tests take input
 * without an exact counterpart: unsupported pages, malformed bytes, unmappable characters and text
 * over a limit. Page 0 follows the process locale, which is global state, so the test that changes
 * it puts the old one back.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "base/CodePage.h"

using namespace quill;

namespace {

struct RoundTrip {
    uint32_t codePage;
    std::string bytes;  // the page's encoding of text
    std::u16string text;
};

class CodePageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodePageRoundTrip, DecodesAndEncodes) {
    const RoundTrip& c = GetParam();
    WideString wide;
    ASSERT_TRUE(DecodeText(c.codePage, c.bytes, wide));
    EXPECT_EQ(wide, c.text);
    std::string narrow;
    ASSERT_TRUE(EncodeText(c.codePage, c.text, narrow));
    EXPECT_EQ(narrow, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    EveryServerPage, CodePageRoundTrip,
    ::testing::Values(RoundTrip{866, "\x8f\xe0\xa8\xa2\xa5\xe2", u"Привет"},
                      RoundTrip{1251, "\xcf\xf0\xe8\xe2\xe5\xf2", u"Привет"},
                      RoundTrip{1252, "caf\xe9 \x80", u"café €"},
                      RoundTrip{1253, "\xe1\xe2\xe3", u"αβγ"},
                      RoundTrip{1254, "\xf0\xfe\xfd", u"ğşı"}, RoundTrip{1257, "\xe0\xe8", u"ąč"},
                      RoundTrip{20866, "\xf0\xd2\xc9\xd7\xc5\xd4", u"Привет"},
                      RoundTrip{21866, "\xa4\xa6\xa7", u"єії"}, RoundTrip{28592, "\xb1\xe6", u"ąć"},
                      RoundTrip{28593, "\xbb\xfe", u"ğŝ"}, RoundTrip{28594, "\xb1\xe8", u"ąč"},
                      RoundTrip{28595, "\xbf\xe0\xd8", u"При"}, RoundTrip{28597, "\xe1\xe2", u"αβ"},
                      RoundTrip{932, "\x93\xfa\x96\x7b", u"日本"},
                      RoundTrip{936, "\xd6\xd0\xce\xc4", u"中文"},
                      RoundTrip{949, "\xc7\xd1\xb1\xdb", u"한글"},
                      RoundTrip{65001, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", u"é€😀"}),
    [](const ::testing::TestParamInfo<RoundTrip>& p) {
        // Test names may hold only letters, digits and underscores and must be unique, so a page
        // can stand in the table once.
        return "cp" + std::to_string(p.param.codePage);
    });

TEST(CodePage, UnsupportedPageFailsAndLeavesOutput) {
    WideString wide = u"keep";
    // The output holds text beforehand, so a failing call that clears or partly fills it is
    // noticed.
    EXPECT_FALSE(DecodeText(1200, "abc", wide));
    EXPECT_EQ(wide, u"keep");
    std::string narrow = "keep";
    EXPECT_FALSE(EncodeText(437, u"abc", narrow));
    EXPECT_EQ(narrow, "keep");
    EXPECT_FALSE(IsSupportedCodePage(1200));
    EXPECT_TRUE(IsSupportedCodePage(0));
}

// Bad input: each offending byte becomes U+FFFD, and nothing past the end is read.
TEST(CodePage, InvalidAndTruncatedInputIsReplaced) {
    struct Case {
        uint32_t codePage;
        std::string bytes;
        std::u16string expected;
    };
    // The first literal is split because a hex escape swallows every hex digit after it: the b
    // would become part of the escape.
    const Case cases[] = {
        {65001,
         "a\xff"
         "b",
         u"a\uFFFDb"},
        {65001, "\xc0\xaf", u"\uFFFD\uFFFD"},                      // overlong "/"
        {65001, "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {65001, "x\xe2\x82", u"x\uFFFD\uFFFD"},                    // cut off
        {65001, "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {932, "a\x93", u"a\uFFFD"},                                // lead byte at the end
        {936,
         "\xff\xff"
         "z",
         u"\uFFFD\uFFFDz"},
        {1253, "\xaa", u"\uFFFD"},  // undefined in the page
    };
    for (const Case& c : cases) {
        // The view is shorter than the string's storage: bytes after it must not count.
        std::string padded = c.bytes + "\x82\xac";
        WideString wide;
        // For the cut-off E2 82, the next stored byte is 82, a valid continuation: reading past
        // the view would give the single character U+2082 instead of two replacements.
        ASSERT_TRUE(DecodeText(c.codePage, std::string_view(padded.data(), c.bytes.size()), wide));
        EXPECT_EQ(wide, c.expected) << "page " << c.codePage;
    }
}

TEST(CodePage, UnmappableCharactersAndLoneSurrogatesBecomeQuestionMarks) {
    EXPECT_EQ(Narrow(1252, u"a日b"), "a?b");
    // The emoji is a surrogate pair, two UTF-16 units, yet gives one question mark: a replacement
    // stands for a character, not a unit.
    EXPECT_EQ(Narrow(932, u"日\U0001F600本"), "\x93\xfa?\x96\x7b");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(Narrow(1251, lone), "a?b");
    // UTF-8 can express U+FFFD, so here the lone surrogate becomes EF BF BD instead of a question
    // mark.
    EXPECT_EQ(WideToUtf8(lone),
              "a\xef\xbf\xbd"
              "b");
}

TEST(CodePage, BoundedDecodeRefusesWhatDoesNotFit) {
    WideString slot = u"old";
    // The limit is inclusive and nothing is truncated: 4096 characters are refused whole, 4095 fit
    // exactly.
    EXPECT_FALSE(DecodeTextBounded(65001, std::string(4096, 'x'), 4095, slot));
    EXPECT_EQ(slot, u"old");
    EXPECT_TRUE(DecodeTextBounded(65001, std::string(4095, 'x'), 4095, slot));
    EXPECT_EQ(slot.size(), 4095u);
}

TEST(CodePage, LocalePageFollowsTheCharacterSet) {
    // Copied at once, because a later setlocale call may overwrite the string the pointer refers
    // to.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "C.UTF-8 locale not available";
    }
    EXPECT_EQ(Widen(0, "\xc3\xa9"), u"é");
    EXPECT_EQ(Narrow(0, u"é"), "\xc3\xa9");
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(Widen(0, "ok\xc3"), u"ok\uFFFD");
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
