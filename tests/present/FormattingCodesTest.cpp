#include "present/FormattingCodes.h"

#include <gtest/gtest.h>

#include "present/PresentTestSupport.h"

namespace quill::test {
namespace {

// Cases spell the codes as {B} bold, {C} colour, {O} plain, {U} underline,
// {R} reverse and {I} italic.
WideString Codes(std::string_view spelled) {
    static const std::pair<std::string_view, char16_t> kCodes[] = {
        {"{B}", 0x02}, {"{C}", 0x03}, {"{O}", 0x0F}, {"{U}", 0x1F}, {"{R}", 0x16}, {"{I}", 0x1D}};
    WideString out;
    size_t i = 0;
    while (i < spelled.size()) {
        bool matched = false;
        for (const auto& [name, code] : kCodes) {
            if (spelled.substr(i, name.size()) == name) {
                out.push_back(code);
                i += name.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(spelled[i])));
            ++i;
        }
    }
    return out;
}

struct CodeCase {
    const char* input;
    const char* expected;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

class ConvertTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ConvertTest, TurnsCodesIntoMarkup) {
    EXPECT_EQ(ConvertFormattingCodes(Codes(GetParam().input)), Codes(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ConvertTest,
    ::testing::Values(
        CodeCase{"hello", "hello"}, CodeCase{"", ""},
        CodeCase{"{C}4hi", "<font color=\"red\"> hi</font>"},
        CodeCase{"{C}04,12hi", "<font color=\"red\"> <bgfont color=\"navy\"> hi</font></bgfont>"},
        CodeCase{"{C}4,15hi", "<font color=\"red\"> hi</font>"},
        CodeCase{"{C}4,14hi", "<font color=\"red\"> <bgfont color=\"gray\"> hi</font></bgfont>"},
        CodeCase{"{C}12,hi", "<font color=\"navy\"> <bgfont color=\"white\"> hi</font></bgfont>"},
        CodeCase{"{C},5hi", ",5hi"}, CodeCase{"{C}hi", "hi"}, CodeCase{"{C}1234567", "7"},
        CodeCase{"{C}1,2,3x", "<font color=\"black\"> <bgfont color=\"blue\"> x</font></bgfont>"},
        CodeCase{"{C}100x", "x"}, CodeCase{"{C}16x", "x"},
        CodeCase{"{C}15x", "<font color=\"silver\"> x</font>"}, CodeCase{"{B}a{B}b", "<b>ab</b>"},
        CodeCase{"{B}{C}4x{O}y", "<b><font color=\"red\"> x</font></b>y"},
        CodeCase{"{U}u{C}2b", "<u>u<font color=\"blue\"> b</font></u>"},
        CodeCase{"{C}4a{C}9b{C}c", "<font color=\"red\"> a</font><font color=\"lime\"> b</font>c"},
        CodeCase{"{C}1,4a{C}2b",
                 "<font color=\"black\"> <bgfont color=\"red\"> a</font></bgfont><font "
                 "color=\"blue\"> b</font>"},
        CodeCase{"{U}{U}u{O}{O}v{U}w", "<u>u</u>v<u>w</u>"}, CodeCase{"a{R}b{I}c", "a{R}b{I}c"},
        CodeCase{"{C}", ""}, CodeCase{"x{C}4", "x<font color=\"red\"> </font>"}));

TEST(ConvertLengthTest, ConvertsOnlyTheGivenLength) {
    EXPECT_EQ(U(ConvertFormattingCodes(Codes("{B}abc"), 2)), "<b>a</b>");
    EXPECT_EQ(U(ConvertFormattingCodes(u"abc", 0)), "");
    EXPECT_EQ(U(ConvertFormattingCodes(u"abc", 99)), "abc");
    // The length also bounds the colour digits read.
    EXPECT_EQ(U(ConvertFormattingCodes(Codes("{C}12x"), 2)), "<font color=\"black\"> </font>");
}

struct DigitsCase {
    const char* after;
    bool accepted;
    size_t consumed;
    int foreground;
    int background;
};

void PrintTo(const DigitsCase& c, std::ostream* os) {
    *os << '"' << c.after << '"';
}

class ParseColorDigitsTest : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(ParseColorDigitsTest, ReadsTheRun) {
    const DigitsCase& c = GetParam();
    const ColorDigits d = ParseColorDigits(W(c.after));
    EXPECT_EQ(d.accepted, c.accepted);
    EXPECT_EQ(d.consumed, c.consumed);
    EXPECT_EQ(d.foreground, c.foreground);
    EXPECT_EQ(d.background, c.background);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ParseColorDigitsTest,
    ::testing::Values(DigitsCase{"", false, 0, -1, -1}, DigitsCase{"x4", false, 0, -1, -1},
                      DigitsCase{",4", false, 0, -1, -1}, DigitsCase{"4", true, 1, 4, -1},
                      DigitsCase{"04x", true, 2, 4, -1}, DigitsCase{"15", true, 2, 15, -1},
                      DigitsCase{"16", true, 2, -1, -1}, DigitsCase{"0,0", true, 3, 0, 0},
                      DigitsCase{"3,14", true, 4, 3, 14}, DigitsCase{"3,15", true, 4, 3, -1},
                      DigitsCase{"99,1", true, 4, -1, 1}, DigitsCase{"12,", true, 3, 12, 0},
                      DigitsCase{"1,2,3x", true, 5, 1, 2}, DigitsCase{"1,,2", true, 4, 1, 0},
                      DigitsCase{"1234567", true, 6, -1, -1}, DigitsCase{"999999", true, 6, -1, -1},
                      DigitsCase{"1,99999", true, 6, 1, -1}, DigitsCase{"5,4,3,2", true, 6, 5, 4}));

class StripTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(StripTest, RemovesCodes) {
    EXPECT_EQ(StripFormattingCodes(Codes(GetParam().input)), Codes(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StripTest,
    ::testing::Values(CodeCase{"plain <text>", "plain <text>"}, CodeCase{"", ""},
                      CodeCase{"{B}b{U}u{O}p", "bup"}, CodeCase{"{C}4,12hi", "hi"},
                      CodeCase{"{C}12,4,5x", ",5x"}, CodeCase{"{C}{B}hi", "{B}hi"},
                      CodeCase{"ab{C}", "ab"}, CodeCase{"ab{C}12", "ab"},
                      CodeCase{"{C}123456789x", "x"}, CodeCase{"{C},5hi", "hi"},
                      CodeCase{"{C}4{C}5x", "{C}5x"}, CodeCase{"a{R}b{I}", "a{R}b{I}"}));

TEST(FormattingColorNameTest, NamesTheSixteenColours) {
    EXPECT_EQ(U(FormattingColorName(0)), "white");
    EXPECT_EQ(U(FormattingColorName(2)), "blue");
    EXPECT_EQ(U(FormattingColorName(12)), "navy");
    EXPECT_EQ(U(FormattingColorName(15)), "silver");
    EXPECT_TRUE(FormattingColorName(16).empty());
    EXPECT_TRUE(FormattingColorName(-1).empty());
}

}  // namespace
}  // namespace quill::test
