#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CodePage.h"
#include "view/FakeSurface.h"
#include "view/Layout.h"

using namespace quill;
using namespace quill::test;

namespace {

constexpr int kCell = 12;  // base font: 6 pixels a character, 12 tall
constexpr int kChar = 6;

class LayoutTest : public ::testing::Test {
protected:
    LayoutTest() { surface_.SelectFont(base_.get()); }

    int Draw(std::u16string_view text, int width, bool measureOnly = false, int yOffset = 0) {
        surface_.Log().draws.clear();
        return DrawMarkup(view_, yOffset, &surface_, text.data(), static_cast<int>(text.size()),
                          ViewRect{0, 0, width, 1000}, measureOnly);
    }

    // The words drawn, without the spaces drawn after them.
    std::vector<FakeDraw> Words() {
        std::vector<FakeDraw> words;
        for (const FakeDraw& d : surface_.Log().draws) {
            if (d.text != u" ")
                words.push_back(d);
        }
        return words;
    }
    std::vector<FakeDraw> Spaces() {
        std::vector<FakeDraw> spaces;
        for (const FakeDraw& d : surface_.Log().draws) {
            if (d.text == u" ")
                spaces.push_back(d);
        }
        return spaces;
    }

    CFakeSurface surface_;
    std::unique_ptr<CSurfaceFont> base_ = surface_.CreateFont(FontDescription{u"Tahoma", kCell});
    ViewLayoutState view_;
};

struct FontCase {
    uint32_t ff, fs;
    std::u16string face;
    int height;
};

class ViewFontTable : public ::testing::TestWithParam<FontCase> {};

TEST_P(ViewFontTable, FaceAndHeight) {
    const FontCase& c = GetParam();
    const FontDescription font = ViewFontDescription(c.ff, c.fs);
    EXPECT_EQ(font.face, c.face);
    EXPECT_EQ(font.height, c.height);
    EXPECT_EQ(font.weight, FONT_WEIGHT_NORMAL);
    EXPECT_FALSE(font.italic);
    EXPECT_FALSE(font.underline);
}

INSTANTIATE_TEST_SUITE_P(
    Layout, ViewFontTable,
    // Logical pixels whatever the screen: the window system scales them.
    ::testing::Values(FontCase{0, 0, u"Tahoma", 12}, FontCase{1, 1, u"Verdana", 14},
                      FontCase{2, 2, u"Courier New", 20}, FontCase{2, 0, u"Courier New", 12},
                      FontCase{0, 7, u"Tahoma", 12}, FontCase{3, 0, u"Verdana", 12},
                      FontCase{0, 3, u"Tahoma", 24}, FontCase{1, 4, u"Verdana", 28},
                      FontCase{2, 5, u"Courier New", 32}, FontCase{0, 6, u"Tahoma", 12}));

TEST(StyleFont, KeysChangeWeightItalicUnderlineAndSize) {
    const FontDescription base{u"Tahoma", 14};
    const FontDescription bold = StyleFontDescription(base, STYLE_BOLD | STYLE_UNDERLINE);
    EXPECT_EQ(bold.weight, FONT_WEIGHT_BOLD);
    EXPECT_TRUE(bold.underline);
    EXPECT_FALSE(bold.italic);
    EXPECT_EQ(bold.height, 14);
    const FontDescription raised = StyleFontDescription(base, STYLE_ITALIC | STYLE_RAISED);
    EXPECT_EQ(raised.weight, FONT_WEIGHT_NORMAL);
    EXPECT_TRUE(raised.italic);
    EXPECT_EQ(raised.height, 9);
    EXPECT_EQ(StyleFontDescription(FontDescription{u"x", 12}, STYLE_LOWERED).height, 8);
    EXPECT_EQ(StyleFontDescription(FontDescription{u"x", 20}, STYLE_LOWERED).height, 14);
    EXPECT_EQ(StyleFontDescription(base, 0), base);
    const FontDescription struck = StyleFontDescription(base, STYLE_STRIKE | STYLE_MONOSPACE);
    EXPECT_TRUE(struck.strikeOut);
    EXPECT_EQ(struck.face, u"Courier New");
    EXPECT_EQ(struck.height, 14);
    EXPECT_FALSE(bold.strikeOut);
}

TEST_F(LayoutTest, WrapsAtTheWidth) {
    // 4-character words are 24 pixels, a space 6: two fit in 60, the third wraps.
    EXPECT_EQ(Draw(u"aaaa bbbb cccc", 60), 2 * kCell);
    const auto words = Words();
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].rect, (ViewRect{0, 0, 60, kCell}));
    EXPECT_EQ(words[1].rect, (ViewRect{30, 0, 60, kCell}));
    EXPECT_EQ(words[2].rect, (ViewRect{0, kCell, 60, 2 * kCell}));
    // The space before "bbbb" is drawn; the wrapped word gets none.
    const auto spaces = Spaces();
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(spaces[0].rect, (ViewRect{24, 0, 30, kCell}));
    EXPECT_EQ(view_.lineHeight, kCell);
}

TEST_F(LayoutTest, NoWordPassesTheRightEdge) {
    std::u16string text;
    for (int i = 0; i < 60; ++i)
        text += std::u16string(static_cast<size_t>(1 + (i * 7) % 9), u'w') + u" ";
    const int width = 100;
    const int height = Draw(text, width);
    int lines = 0;
    for (const FakeDraw& word : Words()) {
        EXPECT_LE(word.rect.left + static_cast<int>(word.text.size()) * kChar, width);
        lines = std::max(lines, word.rect.top / kCell + 1);
    }
    EXPECT_GT(lines, 5);
    EXPECT_EQ(height, lines * kCell);
}

TEST_F(LayoutTest, WordWiderThanTheViewIsBrokenAtTheWidth) {
    // The long word is 120 pixels in a 60-pixel area: two rows of ten.
    view_.recording = true;
    EXPECT_EQ(Draw(u"aa " + std::u16string(20, u'b') + u" cc dd ee ff gg hh", 60), 5 * kCell);
    const auto words = Words();
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[0].rect.top, 0);
    EXPECT_EQ(words[1].text, std::u16string(10, u'b'));
    EXPECT_EQ(words[1].rect, (ViewRect{0, kCell, 60, 2 * kCell}));
    EXPECT_EQ(words[2].text, std::u16string(10, u'b'));
    EXPECT_EQ(words[2].rect, (ViewRect{0, 2 * kCell, 60, 3 * kCell}));
    // The rest wraps at the view's width again.
    EXPECT_EQ(words[3].rect, (ViewRect{0, 3 * kCell, 60, 4 * kCell}));
    EXPECT_EQ(words[8].rect.top, 4 * kCell);
    for (const FakeDraw& w : surface_.Log().draws)
        EXPECT_LE(w.rect.left + static_cast<int>(w.text.size()) * kChar, 60) << WideToUtf8(w.text);
    // Each piece records the whole word, numbered.
    ASSERT_EQ(view_.words.size(), 9u);
    EXPECT_EQ(view_.words[1], (WordRecord{std::u16string(20, u'b'), 0, kCell, 60, 2 * kCell, 0}));
    EXPECT_EQ(view_.words[2],
              (WordRecord{std::u16string(20, u'b'), 0, 2 * kCell, 60, 3 * kCell, 1}));
    EXPECT_EQ(view_.words[3].piece, 0);
}

struct BreakCase {
    std::u16string word;
    int width;
    std::vector<std::u16string> pieces;
};

class LongWordTable : public LayoutTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(LongWordTable, BreaksIntoPieces) {
    const BreakCase& c = GetParam();
    Draw(c.word, c.width);
    std::vector<std::u16string> pieces;
    for (const FakeDraw& d : Words())
        pieces.push_back(d.text);
    EXPECT_EQ(pieces, c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Layout, LongWordTable,
    ::testing::Values(
        // 20 characters a row: an address breaks after its last "/", "-", "?"
        // or "&" in the second half of what fits.
        BreakCase{u"https://a.example/path-to/page?x=1&y=2",
                  120,
                  {u"https://a.example/", u"path-to/page?x=1&y=2"}},
        BreakCase{u"www.example.org/a-very-long-name-here",
                  120,
                  {u"www.example.org/a-", u"very-long-name-here"}},
        BreakCase{u"http://x.org/?q=abcdefghijklmnopqrstuvw",
                  120,
                  {u"http://x.org/?", u"q=abcdefghijklmnopqr", u"stuvw"}},
        // Other words break where the row ends.
        BreakCase{u"abcdefghij/klmnopqrstuvwxyz", 120, {u"abcdefghij/klmnopqrs", u"tuvwxyz"}},
        // A surrogate pair stays whole; a character wider than the row has a row.
        BreakCase{u"abcd\U0001F600ef", 30, {u"abcd", u"\U0001F600ef"}},
        BreakCase{u"abc", 5, {u"a", u"b", u"c"}}));

TEST_F(LayoutTest, RowsTakeTheTallestCellOnOneBaseline) {
    // The monospace cell is 4 taller with 3 more above the baseline.
    EXPECT_EQ(Draw(u"aa <tt>bb</tt> cc dd", 60), 2 * (kCell + 4));
    const auto words = Words();
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0].rect, (ViewRect{0, 3, 60, kCell + 4}));
    EXPECT_EQ(words[1].font.face, u"Courier New");
    EXPECT_EQ(words[1].rect, (ViewRect{18, 0, 60, kCell + 4}));
    EXPECT_EQ(words[3].rect, (ViewRect{0, kCell + 4 + 3, 60, 2 * (kCell + 4)}));
    EXPECT_EQ(view_.lineHeight, kCell);  // the base font's cell
    // A line without the face keeps the base cell.
    EXPECT_EQ(Draw(u"aa <b>bb</b> cc dd", 60), 2 * kCell);
}

TEST_F(LayoutTest, ReverseSwapsTheColoursOfWhatItHolds) {
    Draw(u"<font color=\"red\">a <rev>b <bgfont color=\"navy\">c</bgfont></rev> d</font>", 200);
    const auto words = Words();
    ASSERT_EQ(words.size(), 4u);
    const ViewColor red = MakeViewColor(255, 0, 0);
    const ViewColor navy = MakeViewColor(0, 0, 128);
    EXPECT_EQ(words[0].textColor, red);
    EXPECT_EQ(words[0].backColor, COLOR_WHITE);
    EXPECT_EQ(words[1].textColor, COLOR_WHITE);
    EXPECT_EQ(words[1].backColor, red);
    EXPECT_EQ(words[2].textColor, navy);
    EXPECT_EQ(words[2].backColor, red);
    EXPECT_EQ(words[3].textColor, red);
    EXPECT_EQ(words[3].backColor, COLOR_WHITE);
    // A blank is drawn as it stood: before the reverse plain, inside it reversed.
    const auto spaces = Spaces();
    ASSERT_EQ(spaces.size(), 3u);
    EXPECT_EQ(spaces[0].backColor, COLOR_WHITE);
    EXPECT_EQ(spaces[0].textColor, red);
    EXPECT_EQ(spaces[1].backColor, red);
    EXPECT_EQ(spaces[1].textColor, COLOR_WHITE);
    EXPECT_EQ(spaces[2].backColor, COLOR_WHITE);
}

TEST_F(LayoutTest, ABlankBeforeATagKeepsTheStyleWhereItStands) {
    // Underline, bold and a background that begin after the blank leave it as it was.
    Draw(u"a <u>b</u> <b>c</b> <bgfont color=\"yellow\">d</bgfont> <tt>e</tt>", 200);
    const auto spaces = Spaces();
    ASSERT_EQ(spaces.size(), 4u);
    for (const FakeDraw& space : spaces) {
        EXPECT_FALSE(space.font.underline);
        EXPECT_EQ(space.font.weight, FONT_WEIGHT_NORMAL);
        EXPECT_EQ(space.font.face, u"Tahoma");
        EXPECT_EQ(space.backColor, COLOR_WHITE);
    }
    // The space keeps its place: it ends where its word begins.
    EXPECT_EQ(spaces[0].rect.right, Words()[1].rect.left);
    // Inside a style the blank has it, whatever begins after it.
    Draw(u"<u>a <b>b</b></u>", 200);
    ASSERT_EQ(Spaces().size(), 1u);
    EXPECT_TRUE(Spaces()[0].font.underline);
    EXPECT_EQ(Spaces()[0].font.weight, FONT_WEIGHT_NORMAL);
    EXPECT_EQ(Words()[1].font.weight, FONT_WEIGHT_BOLD);
}

TEST_F(LayoutTest, WordsWithoutBlankBetweenThemNeverWrap) {
    Draw(u"aaaaaaaa<b>bbbbb</b>", 60);
    const auto words = Words();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1].rect, (ViewRect{48, 0, 60, kCell}));  // clipped at the area's edge
}

TEST_F(LayoutTest, BreaksAndParagraphs) {
    EXPECT_EQ(Draw(u"a<br>b", 100, true), 2 * kCell);
    EXPECT_EQ(Draw(u"a<p>b", 100, true), 2 * kCell + kCell / 2);
    EXPECT_EQ(Draw(u"<p>b", 100, true), kCell);
    EXPECT_EQ(Draw(u" <p>b", 100, true), kCell + kCell * 3 / 2);
    EXPECT_EQ(Draw(u"a</br></p>b", 100, true), kCell);  // closing forms do nothing
    EXPECT_EQ(Draw(u"", 100, true), kCell);
    Draw(u"a<p>b c", 100);
    const auto words = Words();
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1].rect, (ViewRect{0, 18, 100, 30}));
    EXPECT_EQ(words[2].rect.left, 12);
}

TEST_F(LayoutTest, SpaceTakesTheStyleOfTheFollowingWord) {
    Draw(u"<u>a b</u>", 100);
    ASSERT_EQ(Spaces().size(), 1u);
    EXPECT_TRUE(Spaces()[0].font.underline);
    Draw(u"<u>a</u> b", 100);
    ASSERT_EQ(Spaces().size(), 1u);
    EXPECT_FALSE(Spaces()[0].font.underline);
    EXPECT_TRUE(Words()[0].font.underline);

    Draw(u"<bgfont color=\"yellow\">a b</bgfont> c", 100);
    const ViewColor yellow = 0x00FFFF;
    const auto& draws = surface_.Log().draws;
    ASSERT_EQ(draws.size(), 5u);  // a, b, its space, c, its space
    EXPECT_EQ(draws[0].backColor, yellow);
    EXPECT_EQ(draws[1].backColor, yellow);
    EXPECT_EQ(draws[2].backColor, yellow);
    EXPECT_EQ(draws[2].rect, (ViewRect{6, 0, 12, kCell}));
    EXPECT_EQ(draws[3].backColor, COLOR_WHITE);
    EXPECT_EQ(draws[4].backColor, COLOR_WHITE);
}

TEST_F(LayoutTest, EntitiesAreMeasuredAsDrawn) {
    // "<x" is two characters wide, so "b" follows after one space, with no
    // hole left by the entity's own characters.
    view_.recording = true;
    Draw(u"&lt;x b a&gt;b&amp;", 100);
    const auto words = Words();
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, u"<x");
    EXPECT_EQ(words[1].rect.left, 2 * kChar + kChar);
    EXPECT_EQ(words[2].text, u"a>b&amp;");
    EXPECT_EQ(words[2].rect.left, 4 * kChar + kChar);
    ASSERT_EQ(view_.words.size(), 3u);
    EXPECT_EQ(view_.words[0], (WordRecord{u"<x", 0, 0, 2 * kChar, kCell}));
    EXPECT_EQ(view_.words[2].right, 5 * kChar + 8 * kChar);
    // The wrap uses the drawn width too: "&lt;&lt;" fits where eight characters would not.
    Draw(u"abc &lt;&lt;", 6 * kChar);
    EXPECT_EQ(Words().back().rect.top, 0);
}

TEST_F(LayoutTest, FontColoursAndTheirAttributeForm) {
    Draw(u"<font color=\"red\">r</font>k<FONT COLOR=\"RED\">R<font  color=\"blue\">x</font>y", 200);
    const auto words = Words();
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[0].textColor, 0x0000FFu);
    EXPECT_EQ(words[1].textColor, COLOR_BLACK);
    EXPECT_EQ(words[2].textColor, 0x0000FFu);
    // Two blanks before "color=": no colour, but its closing tag still restores.
    EXPECT_EQ(words[3].textColor, 0x0000FFu);
    EXPECT_EQ(words[4].textColor, COLOR_BLACK);
    // The attribute is read inside the tag only.
    Draw(u"<font>color=\"red\"x", 200);
    EXPECT_EQ(Words()[0].textColor, COLOR_BLACK);
}

TEST_F(LayoutTest, ClosingColourWithoutOpeningRestoresTheLineStart) {
    surface_.SetTextColor(0x008000);
    Draw(u"<font color=\"red\">a", 100);  // leaves green saved from this line
    surface_.SetTextColor(0xFF0000);
    Draw(u"</font>x", 100);
    ASSERT_EQ(Words().size(), 1u);
    EXPECT_EQ(Words()[0].textColor, 0xFF0000u);
    // Colours and the font are back as they were after each line.
    EXPECT_EQ(surface_.TextColor(), 0xFF0000u);
    EXPECT_EQ(surface_.SelectedFont(), base_.get());
    EXPECT_EQ(surface_.SavedDepth(), 0u);
}

TEST_F(LayoutTest, ColourStackSavesTwentyAndShowsTheRest) {
    const ViewColor start = 0x123456;
    surface_.SetTextColor(start);
    std::u16string text;
    const int pushes = 23;
    for (int k = 1; k <= pushes; ++k)
        text += u"<font color=\"#" + Utf8ToWide(std::to_string(k)) + u"\">w ";
    for (int k = 1; k <= pushes; ++k)
        text += u"</font>w ";
    Draw(text, 2000);
    const auto words = Words();
    ASSERT_EQ(words.size(), 2u * pushes);
    for (int k = 1; k <= pushes; ++k)  // every colour is shown, saved or not
        EXPECT_EQ(words[k - 1].textColor,
                  static_cast<ViewColor>(std::stoi(std::to_string(k), nullptr, 16)));
    // The first push saved the start twice, the 19 after it one colour each;
    // the 20th colour and later were not saved, so closing the last one shows
    // the 18th colour, and closings beyond the saved ones show the start.
    for (int j = 1; j <= pushes; ++j) {
        const ViewColor expected =
            j <= 18 ? static_cast<ViewColor>(std::stoi(std::to_string(19 - j), nullptr, 16))
                    : start;
        EXPECT_EQ(words[pushes + j - 1].textColor, expected) << "closing " << j;
    }
}

TEST_F(LayoutTest, LoweredTextSitsAtTheBottomRaisedAtTheTop) {
    Draw(u"<sub>x</sub><sup>y</sup>z", 100);
    const auto words = Words();
    ASSERT_EQ(words.size(), 3u);
    EXPECT_TRUE(words[0].bottomAligned);
    EXPECT_EQ(words[0].font.height, 8);
    EXPECT_FALSE(words[1].bottomAligned);
    EXPECT_EQ(words[1].font.height, 8);
    EXPECT_EQ(words[1].rect.left, 4);  // measured in the small font
    EXPECT_EQ(words[2].font.height, kCell);
    EXPECT_EQ(words[2].rect, (ViewRect{8, 0, 100, kCell}));
}

TEST_F(LayoutTest, MakesEachStyleFontOnceAndReleasesThem) {
    const int before = surface_.Log().fontsCreated;
    Draw(u"<b>a</b> b <b>c</b> <i>d</i> <b>e</b>", 200);
    EXPECT_EQ(surface_.Log().fontsCreated - before, 2);
    EXPECT_EQ(Words()[0].font.weight, FONT_WEIGHT_BOLD);
    EXPECT_EQ(Words()[1].font.weight, FONT_WEIGHT_NORMAL);
    EXPECT_TRUE(Words()[3].font.italic);
    EXPECT_EQ(surface_.SelectedFont(), base_.get());
}

TEST_F(LayoutTest, RecordsEveryDrawnWordOnlyWhenDrawing) {
    view_.recording = true;
    Draw(u"aa bbbbbbbbbbbbbbbbbbbb", 60, true);
    EXPECT_TRUE(view_.words.empty());
    EXPECT_TRUE(surface_.Log().draws.empty());
    Draw(u"aa bbbbbbbbbb", 60, false, 100);
    ASSERT_EQ(view_.words.size(), 2u);
    EXPECT_EQ(view_.words[0], (WordRecord{u"aa", 0, 100, 12, 100 + kCell}));
    // Right edge is the measured width.
    EXPECT_EQ(view_.words[1], (WordRecord{u"bbbbbbbbbb", 0, 100 + kCell, 60, 100 + 2 * kCell}));
}

TEST_F(LayoutTest, CountLimitsTheText) {
    const std::u16string text = u"abc def";
    EXPECT_EQ(DrawMarkup(view_, 0, &surface_, text.c_str(), 3, ViewRect{0, 0, 100, 0}, false),
              kCell);
    ASSERT_EQ(Words().size(), 1u);
    EXPECT_EQ(Words()[0].text, u"abc");
    surface_.Log().draws.clear();
    DrawMarkup(view_, 0, &surface_, text.c_str(), -1, ViewRect{0, 0, 100, 0}, false);
    EXPECT_EQ(Words().size(), 2u);
}

TEST_F(LayoutTest, MissingSurfaceOrTextGivesNothing) {
    EXPECT_EQ(DrawMarkup(view_, 0, nullptr, u"a", -1, ViewRect{0, 0, 100, 0}, false), 0);
    EXPECT_EQ(DrawMarkup(view_, 0, &surface_, nullptr, -1, ViewRect{0, 0, 100, 0}, false), 0);
    EXPECT_TRUE(surface_.Log().draws.empty());
}

TEST_F(LayoutTest, UnknownTagsAreTextAndImagesDrawTheirTag) {
    Draw(u"<xyz> </xyz>a <img src=x>", 300);
    const auto words = Words();
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, u"<xyz>");
    EXPECT_EQ(words[1].text, u"a");
    EXPECT_EQ(words[2].text, u"<img src=x>");
}

class PaintViewTest : public ::testing::Test {
protected:
    PaintViewTest() {
        view_.font = target_.CreateFont(FontDescription{u"Tahoma", kCell});
        for (int i = 0; i < 10; ++i)
            view_.lines.Append(u"line" + Utf8ToWide(std::to_string(i)), kCell);
        view_.clientWidth = 200;
        view_.clientHeight = 30;
    }
    std::vector<std::u16string> Drawn() {
        std::vector<std::u16string> texts;
        for (const FakeDraw& d : target_.Log().draws)
            texts.push_back(d.text);
        return texts;
    }

    CFakeSurface target_;
    ChatViewState view_;
};

TEST_F(PaintViewTest, DrawsOnlyTheVisibleLinesThroughAnOffscreenCopy) {
    view_.scrollOffset = -24;
    PaintView(view_, target_);
    const FakeLog& log = target_.Log();
    EXPECT_EQ(log.offscreensCreated, 1);
    EXPECT_EQ(log.offscreenWidth, 200);
    EXPECT_EQ(log.offscreenHeight, 30);
    EXPECT_EQ(log.copies, 1);
    ASSERT_EQ(log.whiteFills.size(), 1u);
    EXPECT_EQ(log.whiteFills[0], (ViewRect{0, 0, 200, 30}));
    // Line 0 ends above the top; line 4 starts inside and is the last one.
    EXPECT_EQ(Drawn(), (std::vector<std::u16string>{u"line1", u"line2", u"line3", u"line4"}));
    EXPECT_EQ(log.draws[0].rect, (ViewRect{1, -11, 199, 1}));
    EXPECT_EQ(log.draws[0].font.face, u"Tahoma");
    EXPECT_EQ(log.draws[0].backColor, COLOR_WHITE);
}

TEST_F(PaintViewTest, NothingWithoutAnOffscreenSurface) {
    target_.Log().failOffscreen = true;
    PaintView(view_, target_);
    EXPECT_EQ(target_.Log().copies, 0);
    EXPECT_TRUE(target_.Log().draws.empty());
}

}  // namespace
