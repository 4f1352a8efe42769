// Finding text in chat lines: what is searched of the markup, letter case,
// and line numbers that stay with their lines while older ones go.

#include <gtest/gtest.h>

#include <string>

#include "base/CodePage.h"
#include "view/ScrollbackSearch.h"

using namespace quill;

TEST(ScrollbackSearch, TheShownTextIsSearchedWithoutLetterCase) {
    struct Case {
        const char16_t* markup;
        const char16_t* shown;  // folded
    };
    // A tag cut short is dropped but the blank before it stays, and an unfinished entity is kept
    // as text.
    const Case cases[] = {
        {u"<font color=\"blue\">Bob </font>(12:00): Hello", u"bob (12:00): hello"},
        {u"a &lt;b&gt; &amp; c", u"a <b> &amp; c"},
        {u"<b>\u00c4rger</b> \u0421\u041e\u041a", u"\u00e4rger \u0441\u043e\u043a"},
        {u"cut <font", u"cut "},
        {u"&l", u"&l"},
    };
    // One buffer serves all cases, so each call must replace what the last one left.
    WideString out;
    for (const Case& c : cases) {
        FoldedPlainText(c.markup, out);
        EXPECT_EQ(out, WideString(c.shown)) << WideToUtf8(c.markup);
    }
}

TEST(ScrollbackSearch, LineNumbersStayWithTheirLines) {
    CChatDocument lines;
    for (const char16_t* text : {u"one Apple", u"<b>two</b>", u"three apple", u"apple<u>s</u>"}) {
        lines.Append(text, 16);
    }
    EXPECT_EQ(FindInLines(lines, u"APPLE"), (std::vector<int64_t>{0, 2, 3}));
    // The match runs across a tag, since the search sees "apples" without it.
    EXPECT_EQ(FindInLines(lines, u"apples"), (std::vector<int64_t>{3}));
    EXPECT_TRUE(FindInLines(lines, u"b>").empty());  // tags are not text
    EXPECT_TRUE(FindInLines(lines, u"").empty());
    lines.RemoveFirst(2);
    // The two lines left keep numbers 2 and 3 instead of starting again at 0.
    EXPECT_EQ(FindInLines(lines, u"apple"), (std::vector<int64_t>{2, 3}));
    lines.InsertFront(u"an apple", 16);
    // A line put in front takes the number just below the first one, here 1.
    EXPECT_EQ(FindInLines(lines, u"apple"), (std::vector<int64_t>{1, 2, 3}));
    lines.RemoveAll();
    lines.Append(u"apple", 16);
    // Clearing doesn't restart the numbering: 3 was the last number, so the next line gets 4.
    EXPECT_EQ(FindInLines(lines, u"apple"), (std::vector<int64_t>{4}));
}

TEST(ScrollbackSearch, OneLineAmongTwentyThousand) {
    CChatDocument lines;
    for (int i = 0; i < 20000; ++i) {
        const WideString text = i == 12345 ? WideString(u"who has the <b>Needle</b>?")
                                           : u"hay " + WideFromAscii(std::to_string(i));
        lines.Append(u"<font color=\"blue\">bob </font>" + text, 16);
    }
    lines.RemoveFirst(5);  // numbers stay with their lines
    // Still 12345 and not 12340, although five lines before it are gone. The phrase also spans the
    // opening tag in front of "Needle".
    EXPECT_EQ(FindInLines(lines, u"the needle"), (std::vector<int64_t>{12345}));
    EXPECT_EQ(FindInLines(lines, u"hay 19999").size(), 1u);
}
