/*
 * Checks how inline formatting codes become markup, how they are stripped, how the digits after a
 * colour code are read, and which colours the numbers stand for. Most checks are tables of cases
 * fed to parameterized tests. Codes turns a readable spelling such as {B} into the control
 * character, and both the input and the expected text of a case go through it, so the two sides
 * are compared as wide strings. The digit parser is also tested alone, which helps to tell a
 * parsing failure from a markup failure.
 */
#include "present/FormattingCodes.h"

#include <gtest/gtest.h>

#include "present/PresentTestSupport.h"

namespace quill::test {
namespace {

// Cases spell the codes as {B} bold, {C} colour, {O} plain, {U} underline,
// {R} reverse, {I} italic, {S} strikethrough, {M} monospace and {H} hex colour.
WideString Codes(std::string_view spelled) {
    // Each name includes its braces, so ordinary letters in a case never turn into codes. For
    // example, "{C}4" becomes the two units 0x03 and '4'.
    static const std::pair<std::string_view, char16_t> kCodes[] = {
        {"{B}", 0x02}, {"{C}", 0x03}, {"{O}", 0x0F}, {"{U}", 0x1F}, {"{R}", 0x16},
        {"{I}", 0x1D}, {"{S}", 0x1E}, {"{M}", 0x11}, {"{H}", 0x04}};
    WideString out;
    size_t i = 0;
    while (i < spelled.size()) {
        bool matched = false;
        for (const auto& [name, code] : kCodes) {
            // substr shortens itself near the end of the text, so a tail such as "{B" is compared
            // without reading past the end and is then copied as ordinary characters.
            if (spelled.substr(i, name.size()) == name) {
                out.push_back(code);
                i += name.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            // Going through unsigned char stops bytes above 0x7F from being sign-extended. Each
            // byte becomes one unit, with no UTF-8 decoding, so cases should stay in ASCII.
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(spelled[i])));
            ++i;
        }
    }
    return out;
}

// Shared by the convert and strip tables. The pointers are expected to refer to string literals,
// which outlive the registered tests.
struct CodeCase {
    const char* input;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the spelled input in place of raw
// pointers. It must stay in the namespace of CodeCase.
void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

// Both the Codes and Toggles tables run on this fixture; their different prefixes keep the test
// names apart.
class ConvertTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ConvertTest, TurnsCodesIntoMarkup) {
    EXPECT_EQ(ConvertFormattingCodes(Codes(GetParam().input)), Codes(GetParam().expected));
}

// Colour basics. Each opening colour tag is followed by a space, and the font tag closes before
// the bgfont tag although it was opened first. A comma without a number after it gives background
// 0, white, as in "{C}12,hi". Background 15 produces no tag, while foreground 15 is silver. In
// "{C}1234567" six digits are consumed without giving a colour, and only the 7 remains. A new
// colour code closes the earlier colour tags before it opens its own.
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
        CodeCase{"{C}100x", "x"}, CodeCase{"{C}15x", "<font color=\"silver\"> x</font>"},
        CodeCase{"{B}{C}4x{O}y", "<b><font color=\"red\"> x</font></b>y"},
        CodeCase{"{U}u{C}2b", "<u>u<font color=\"blue\"> b</font></u>"},
        CodeCase{"{C}4a{C}9b{C}c", "<font color=\"red\"> a</font><font color=\"lime\"> b</font>c"},
        CodeCase{"{C}1,4a{C}2b",
                 "<font color=\"black\"> <bgfont color=\"red\"> a</font></bgfont><font "
                 "color=\"blue\"> b</font>"},
        CodeCase{"{C}", ""}, CodeCase{"x{C}4", "x<font color=\"red\"> </font>"}));

// What the common clients show, as markup: each style code switches its style
// on and off, plain ends everything, colours 16 to 98 are the extended
// colours, a hex colour code sets an exact colour (the markup writes colours
// blue first, as the view reads them).
INSTANTIATE_TEST_SUITE_P(
    Toggles, ConvertTest,
    ::testing::Values(
        // "a" bold, "b" not.
        CodeCase{"{B}a{B}b", "<b>a</b>b"},
        CodeCase{"x {B}bold{B} y {B}again", "x <b>bold</b> y <b>again</b>"},
        CodeCase{"{U}{U}u{O}{O}v{U}w", "<u></u>uv<u>w</u>"},
        CodeCase{"{I}it{I} {S}gone{S} {M}mono{M}", "<i>it</i> <strike>gone</strike> <tt>mono</tt>"},
        CodeCase{"a{R}b{R}c", "a<rev>b</rev>c"},
        // Plain closes every style, colours first, then the styles in a fixed order.
        CodeCase{"{R}{M}{S}{I}{U}{B}{C}4x{O}y",
                 "<rev><tt><strike><i><u><b><font color=\"red\"> "
                 "x</font></b></u></i></strike></tt></rev>y"},
        // Styles left open are closed at the end, cut-off codes leave nothing.
        CodeCase{"{I}{S}x", "<i><strike>x</i></strike>"}, CodeCase{"x{B}", "x<b></b>"},
        CodeCase{"x{H}", "x"}, CodeCase{"x{H}12ab", "x12ab"},
        CodeCase{"x{C}4,",
                 "x<font "
                 "color=\"red\"> <bgfont color=\"white\"> </font></bgfont>"},
        // Codes inside a code: the colour code reads no digits, the bold code is bold.
        CodeCase{"{C}{B}4x", "<b>4x</b>"},
        CodeCase{"{C}4,{B}1x",
                 "<font color=\"red\"> "
                 "<bgfont color=\"white\"> <b>1x</font></bgfont></b>"},
        CodeCase{"{H}ff00{B}00x", "ff00<b>00x</b>"},
        // Extended colours 16..98; 99 is the default colour, no tag.
        CodeCase{"{C}16x", "<font color=\"#000047\"> x</font>"},
        CodeCase{"{C}52x", "<font color=\"#0000ff\"> x</font>"},
        CodeCase{"{C}59,88x",
                 "<font color=\"#ff8c00\"> <bgfont color=\"#000000\"> x</font></bgfont>"},
        CodeCase{"{C}98,16x",
                 "<font color=\"#ffffff\"> <bgfont color=\"#000047\"> x</font></bgfont>"},
        CodeCase{"{C}99x", "x"}, CodeCase{"{C}99,2x", "<bgfont color=\"blue\"> x</bgfont>"},
        // Hex colours: exact foreground, optional background, else dropped.
        CodeCase{"{H}FF8800x", "<font color=\"#0088ff\"> x</font>"},
        CodeCase{"{H}123456,abcdefx",
                 "<font color=\"#563412\"> <bgfont color=\"#efcdab\"> x</font></bgfont>"},
        CodeCase{"{H}123456,abcx", "<font color=\"#563412\"> ,abcx</font>"},
        CodeCase{"{H}12345gx", "12345gx"},
        CodeCase{"{C}4r{H}00ff00g{H}b",
                 "<font color=\"red\"> r</font><font "
                 "color=\"#00ff00\"> g</font>b"},
        CodeCase{"{H}000000,ffffffx{C}y",
                 "<font color=\"#000000\"> <bgfont "
                 "color=\"#ffffff\"> x</font></bgfont>y"}));

TEST(ConvertLengthTest, ConvertsOnlyTheGivenLength) {
    // The length counts units including the codes: 2 covers the bold code and "a". The style still
    // open at the cut is closed all the same.
    EXPECT_EQ(U(ConvertFormattingCodes(Codes("{B}abc"), 2)), "<b>a</b>");
    EXPECT_EQ(U(ConvertFormattingCodes(u"abc", 0)), "");
    // A length beyond the end is limited to the text, so 99 converts just the three units.
    EXPECT_EQ(U(ConvertFormattingCodes(u"abc", 99)), "abc");
    // The length also bounds the colour digits read.
    EXPECT_EQ(U(ConvertFormattingCodes(Codes("{C}12x"), 2)), "<font color=\"black\"> </font>");
}

// One run of text following a colour code, without the code itself. consumed is the number of
// units the parser takes, and -1 means that no colour is set. An accepted run may still have -1
// for both colours, as "99,99" does.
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

// A run must start with a digit and is read for at most six units, so "5,4,3,2" consumes "5,4,3,"
// and leaves the last 2. Numbers after the second are consumed but ignored: "1,2,3x" takes five
// units and yields 1 and 2. A number of 99 or more gives -1, an empty background gives 0, and 15
// as background gives -1 although 16 is kept.
INSTANTIATE_TEST_SUITE_P(
    Runs, ParseColorDigitsTest,
    ::testing::Values(DigitsCase{"", false, 0, -1, -1}, DigitsCase{"x4", false, 0, -1, -1},
                      DigitsCase{",4", false, 0, -1, -1}, DigitsCase{"4", true, 1, 4, -1},
                      DigitsCase{"04x", true, 2, 4, -1}, DigitsCase{"15", true, 2, 15, -1},
                      DigitsCase{"16", true, 2, 16, -1}, DigitsCase{"0,0", true, 3, 0, 0},
                      DigitsCase{"98,98", true, 5, 98, 98}, DigitsCase{"99,99", true, 5, -1, -1},
                      DigitsCase{"100", true, 3, -1, -1}, DigitsCase{"4,16", true, 4, 4, 16},
                      DigitsCase{"3,14", true, 4, 3, 14}, DigitsCase{"3,15", true, 4, 3, -1},
                      DigitsCase{"99,1", true, 4, -1, 1}, DigitsCase{"12,", true, 3, 12, 0},
                      DigitsCase{"1,2,3x", true, 5, 1, 2}, DigitsCase{"1,,2", true, 4, 1, 0},
                      DigitsCase{"1234567", true, 6, -1, -1}, DigitsCase{"999999", true, 6, -1, -1},
                      DigitsCase{"1,99999", true, 6, 1, -1}, DigitsCase{"5,4,3,2", true, 6, 5, 4}));

// Reuses CodeCase, with the expected side holding the bare text that remains.
class StripTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(StripTest, RemovesCodes) {
    EXPECT_EQ(StripFormattingCodes(Codes(GetParam().input)), Codes(GetParam().expected));
}

// Stripping reads colour digits by other rules than converting, so the two cannot simply share a
// parser. "{C},5hi" leaves "hi" here but ",5hi" when converted; "{C}123456789x" loses all nine
// digits, where converting stops after six; and "{C}12,4,5x" keeps ",5x", where converting
// consumes a third number. A hex code without six digits after it loses only the code itself.
INSTANTIATE_TEST_SUITE_P(
    Codes, StripTest,
    ::testing::Values(CodeCase{"plain <text>", "plain <text>"}, CodeCase{"", ""},
                      CodeCase{"{B}b{U}u{O}p", "bup"}, CodeCase{"{C}4,12hi", "hi"},
                      CodeCase{"{C}12,4,5x", ",5x"}, CodeCase{"{C}{B}hi", "hi"},
                      CodeCase{"ab{C}", "ab"}, CodeCase{"ab{C}12", "ab"},
                      CodeCase{"{C}123456789x", "x"}, CodeCase{"{C},5hi", "hi"},
                      CodeCase{"{C}4{C}5x", "x"}, CodeCase{"a{R}b{I}c{S}d{M}e{R}", "abcde"},
                      CodeCase{"{H}ff0000red{H}00ff00,0000ffgb{H}x", "redgbx"},
                      CodeCase{"{H}ff00,x", "ff00,x"}, CodeCase{"{H}ff0000,12x", ",12x"},
                      CodeCase{"{C}4{I}x{H}", "x"}));

TEST(FormattingColorNameTest, NamesTheSixteenColours) {
    EXPECT_EQ(U(FormattingColorName(0)), "white");
    EXPECT_EQ(U(FormattingColorName(2)), "blue");
    EXPECT_EQ(U(FormattingColorName(12)), "navy");
    EXPECT_EQ(U(FormattingColorName(15)), "silver");
    // Numbers outside 0 to 15 give an empty name on both sides, with no wrapping round to another
    // colour.
    EXPECT_TRUE(FormattingColorName(16).empty());
    EXPECT_TRUE(FormattingColorName(-1).empty());
}

TEST(ExtendedColorTest, SixteenToNinetyEightHaveTheirPublishedValues) {
    // These values have red in the high byte, while the markup has blue first: colour 16 is
    // 0x470000 here and "#000047" in the convert cases.
    EXPECT_EQ(ExtendedColorRgb(16), 0x470000);
    EXPECT_EQ(ExtendedColorRgb(28), 0x740000);
    EXPECT_EQ(ExtendedColorRgb(52), 0xff0000);
    EXPECT_EQ(ExtendedColorRgb(69), 0x65ffc9);
    EXPECT_EQ(ExtendedColorRgb(87), 0xff94d3);
    EXPECT_EQ(ExtendedColorRgb(88), 0x000000);
    EXPECT_EQ(ExtendedColorRgb(98), 0xffffff);
    // Numbers outside the extended range give -1, because 0 is already a real colour, the black of
    // 88.
    EXPECT_EQ(ExtendedColorRgb(15), -1);
    EXPECT_EQ(ExtendedColorRgb(99), -1);
    // 88 to 98 run from black to white in even steps of grey.
    for (int n = 89; n <= 98; ++n) {
        // Starting at 89 keeps n - 1 within the greys. From 88 the comparison would be with 87,
        // 0xff94d3, and the rise would fail.
        const long rgb = ExtendedColorRgb(n);
        EXPECT_EQ(rgb & 0xFF, (rgb >> 8) & 0xFF) << n;
        EXPECT_GT(rgb, ExtendedColorRgb(n - 1)) << n;
    }
}

}  // namespace
}  // namespace quill::test
