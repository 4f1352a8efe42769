/*
 * Pins down the text helpers: strings and menus looked up by number, placeholder formatting,
 * caseless comparison and cutting to a length. Several formatting checks feed loaded strings
 * straight into FormatText, so they also fail when the wording of a string changes.
 */
#include "base/Strings.h"

#include <gtest/gtest.h>

#include "base/CodePage.h"

namespace quill {
namespace {

// Lets expectations be plain literals and failures print as readable text.
std::string U(WideStringView w) {
    return WideToUtf8(w);
}

TEST(StringsTest, LoadsTextsByIdAndEmptyForUnknownIds) {
    EXPECT_EQ(U(LoadString(40048)), "* Connecting to %s ...");
    EXPECT_EQ(U(LoadString(IDS_IDENT_REQUEST)), "* Ident request: %s");
    // Ids that are menu commands too hold the string.
    EXPECT_EQ(U(LoadString(40067)), "* Now talking with %s");
    EXPECT_EQ(U(LoadString(40101)), "- End of channel list");
    EXPECT_EQ(U(LoadString(18)), "Chinese: PRC; Macau SAR, PRC; Singapore (Simplified GBK)");
    EXPECT_TRUE(LoadString(4).empty());
    EXPECT_TRUE(LoadString(40031).empty());
    // The second argument caps the length: 9 keeps the trailing space, while a cap longer than the
    // text returns it whole.
    EXPECT_EQ(U(LoadString(40046, 9)), "* Unable ");
    EXPECT_EQ(U(LoadString(1, 100)), "Quill");
}

TEST(StringsTest, FormatTextFillsPlaceholdersInOrder) {
    EXPECT_EQ(U(FormatText(LoadString(40061), {u"ann", u"bob", u"flood"})),
              "* ann has kicked bob (flood)");
    EXPECT_EQ(U(FormatText(LoadString(40069), {u"2.2", 6, 1, u"Debian GNU/Linux 12 (bookworm)"})),
              "Quill 2.2, running on Linux 6.1 (Debian GNU/Linux 12 (bookworm))");
    // The doubled percent sign prints one and uses up no argument, so 100 goes to %d.
    EXPECT_EQ(U(FormatText(u"%i KB, %d%%", {-3, 100})), "-3 KB, 100%");
    // The argument's own type decides how it prints: a number under %s comes out as digits.
    EXPECT_EQ(U(FormatText(u"%s", {42})), "42");
}

TEST(StringsTest, FormatTextNeverReadsMissingArguments) {
    // A placeholder without an argument becomes empty text; in the next check the surplus argument
    // is ignored.
    EXPECT_EQ(U(FormatText(u"* %s has joined %s", {u"bob"})), "* bob has joined ");
    EXPECT_EQ(U(FormatText(u"%s", {u"a", u"b"})), "a");
    // An argument's own "%s" is text, not a placeholder.
    EXPECT_EQ(U(FormatText(u"<%s|%s>", {u"%s", u"x"})), "<%s|x>");
    // An unknown placeholder and a lone percent sign at the end are copied as they stand.
    EXPECT_EQ(U(FormatText(u"50%x %", {})), "50%x %");
}

TEST(StringsTest, CaseFoldingCoversLatinGreekCyrillic) {
    EXPECT_TRUE(EqualsIgnoreCase(u"#Chat", u"#chAT"));
    EXPECT_TRUE(EqualsIgnoreCase(u"ÄÖÜ", u"äöü"));
    EXPECT_TRUE(EqualsIgnoreCase(u"ΣΩ", u"σω"));
    EXPECT_TRUE(EqualsIgnoreCase(u"ПРИВЕТ Ё", u"привет ё"));
    // These signs lie 0x20 apart, just as the Latin-1 letter pairs around them do, so folding the
    // whole range by that offset would wrongly match them.
    EXPECT_FALSE(EqualsIgnoreCase(u"×", u"÷"));
    EXPECT_FALSE(EqualsIgnoreCase(u"bob", u"bobby"));
    // The rfc1459 case mapping of IRC pairs these brackets; this comparison does not.
    EXPECT_FALSE(EqualsIgnoreCase(u"[a]", u"{a}"));
}

TEST(StringsTest, AsciiCaseFoldingFoldsAToZAlone) {
    EXPECT_TRUE(EqualsIgnoreAsciiCase(u"Software\\Quill", u"SOFTWARE\\quill"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase(u"Ä", u"ä"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase(u"@", u"`"));  // one apart from A and a
    // The other edge of the range: these follow Z and z.
    EXPECT_FALSE(EqualsIgnoreAsciiCase(u"[", u"{"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase(u"ab", u"abc"));
}

TEST(StringsTest, MenuTablesHoldTheMainSoftKeys) {
    const auto* main = LoadMenuResource(IDM_MAIN_MENU);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->size(), 2u);
    EXPECT_EQ(U((*main)[0].label), "Commands");
    EXPECT_EQ(U((*main)[1].label), "Menu");
    // The top level holds only Commands and Menu, so finding this entry shows that the search
    // descends into submenus.
    const MenuEntry* tab2 = FindMenuEntry(*main, 40018);
    ASSERT_NE(tab2, nullptr);
    EXPECT_EQ(U(tab2->label), "Tab2");
    const MenuEntry* lastMessage4 = FindMenuEntry(*main, 40110);
    ASSERT_NE(lastMessage4, nullptr);
    EXPECT_EQ(U(lastMessage4->label), "4");
    // The same number gives a different text through LoadString: menu labels and strings are
    // looked up separately.
    EXPECT_EQ(U(FindMenuEntry(*main, 40067)->label), "Select Macros...");
    EXPECT_EQ(FindMenuEntry(*main, 0), nullptr);
    EXPECT_EQ(LoadMenuResource(999), nullptr);
    const auto* blank = LoadMenuResource(IDM_BLANK_BAR);
    ASSERT_NE(blank, nullptr);
    ASSERT_EQ(blank->size(), 1u);
    EXPECT_EQ((*blank)[0].label, LoadString(IDS_BLANK_KEY));
}

TEST(StringsTest, CutTextKeepsSurrogatePairsWhole) {
    // Limits count UTF-16 units, and this text has four.
    const WideString smile = u"ab\U0001F600";  // a, b, then a pair
    EXPECT_EQ(CutText(smile, 10), smile);
    EXPECT_EQ(CutText(smile, 4), smile);
    EXPECT_EQ(CutText(smile, 3), u"ab");  // the pair is not split
    EXPECT_EQ(CutText(smile, 2), u"ab");
    EXPECT_EQ(CutText(smile, 0), u"");
}

}  // namespace
}  // namespace quill
