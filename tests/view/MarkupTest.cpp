/*
 * Checks how chat markup splits into words and tags, how colour values and entities are read, how
 * a document keeps its lines and heights, and what plain text is left of a line. The token table
 * goes through Tokenize, which calls NextMarkupToken until the text ends and plays the layout's
 * part with the pending space. Cursor, remaining count and that flag carry over from one call to
 * the next, so the order of steps in its loop matters. Each document test builds its own
 * CChatDocument, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CodePage.h"
#include "view/ChatDocument.h"
#include "view/Markup.h"
#include "view/PlainText.h"

using namespace quill;

namespace {

struct Token {
    // The tables expect 0 for a word, a small number for a tag, and that number plus
    // MARKUP_CLOSING for its closing form.
    int value;
    std::u16string text;
    bool pendingSpace;  // the flag as the token is returned

    // Compares the flag too, so a token with the right text but a wrong space still fails.
    bool operator==(const Token&) const = default;
};

// GoogleTest finds this by argument lookup and uses it in failure messages. The value is printed
// in hex, and std::dec puts the stream back afterwards.
void PrintTo(const Token& t, std::ostream* os) {
    *os << "{0x" << std::hex << t.value << std::dec << ", \"" << WideToUtf8(t.text) << "\", "
        << (t.pendingSpace ? "space" : "no space") << "}";
}

// Reads the whole text the way the layout does: the pending space is cleared
// once a word (anything the layout places as text) has been read.
std::vector<Token> Tokenize(std::u16string_view text, int count = -1) {
    std::vector<Token> tokens;
    const char16_t* cursor = text.data();
    // A negative count means the whole text. A smaller count leaves real characters behind the
    // limit, which shows whether the tokenizer stops there.
    int remaining = count < 0 ? static_cast<int>(text.size()) : count;
    bool pending = false;
    int length = 0;
    // Bounds the loop, so a tokenizer that stops advancing gives a failed comparison instead of a
    // hang. A text of more than 1000 tokens would be cut off here.
    for (int guard = 0; guard < 1000; ++guard) {
        const int value = NextMarkupToken(cursor, remaining, length, pending);
        if (value == MARKUP_END)
            break;
        // The call leaves the cursor on the token's first character, past skipped blanks, so
        // cursor and length give its exact source text. The flag must be stored before it is
        // cleared below.
        tokens.push_back(
            Token{value, std::u16string(cursor, static_cast<size_t>(length)), pending});
        // Other tags leave the flag set. In "a", blank, b tag, "b", the blank is reported with the
        // tag and again with the word after it, because the tag places nothing.
        const bool placed = value == MARKUP_WORD || (value & 0xFF) == MARKUP_IMAGE;
        if (placed)
            pending = false;
        // Only the cursor is moved here; the remaining count is left to NextMarkupToken, which
        // takes it by reference.
        cursor += length;
    }
    return tokens;
}

struct TokenCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    std::u16string text;
    std::vector<Token> tokens;
};

class TokenizerTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizerTable, ReadsTokens) {
    EXPECT_EQ(Tokenize(GetParam().text), GetParam().tokens);
}

// Added to a tag's number it gives the closing form; alone it stands for a closing tag with an
// unknown name.
const int CL = MARKUP_CLOSING;

// A tag is known by how its name begins: "bold" reads as b (1), "brown" as br (2), "pre" as p (5).
// Longer names must therefore be tried before their own beginnings, bgfont and br before b, img
// before i. A blank inside a tag other than font, bgfont or img splits it into words. Breaks and
// paragraphs drop the space pending before them and take the blanks after them into their own
// text, so the next word starts without a space.
INSTANTIATE_TEST_SUITE_P(
    Markup, TokenizerTable,
    ::testing::Values(
        TokenCase{
            "RunOfBlanksIsOneSpace", u"hello  world", {{0, u"hello", false}, {0, u"world", true}}},
        TokenCase{"BoldAndClosing",
                  u"<b>bold</b> text",
                  {{1, u"<b>", false},
                   {0, u"bold", false},
                   {1 + CL, u"</b>", false},
                   {0, u"text", true}}},
        TokenCase{"StrikeMonospaceAndReverse",
                  u"<strike>s</strike><tt>m</tt><rev>r</rev><sub>x</sub>",
                  {{MARKUP_STRIKE, u"<strike>", false},
                   {0, u"s", false},
                   {MARKUP_STRIKE + CL, u"</strike>", false},
                   {MARKUP_MONOSPACE, u"<tt>", false},
                   {0, u"m", false},
                   {MARKUP_MONOSPACE + CL, u"</tt>", false},
                   {MARKUP_REVERSE, u"<rev>", false},
                   {0, u"r", false},
                   {MARKUP_REVERSE + CL, u"</rev>", false},
                   {MARKUP_LOWERED, u"<sub>", false},
                   {0, u"x", false},
                   {MARKUP_LOWERED + CL, u"</sub>", false}}},
        // Escaped user text never becomes one of them.
        TokenCase{"EscapedTagsStayWords",
                  u"&lt;rev&gt;x &lt;tt&gt;",
                  {{0, u"&lt;rev&gt;x", false}, {0, u"&lt;tt&gt;", true}}},
        TokenCase{"BreakSwallowsBlanksAround",
                  u"a <br>  b",
                  {{0, u"a", false}, {2, u"<br>  ", false}, {0, u"b", false}}},
        TokenCase{"ParagraphSwallowsBlanks",
                  u"a <p> b",
                  {{0, u"a", false}, {5, u"<p> ", false}, {0, u"b", false}}},
        TokenCase{"FontRunsToItsBracket",
                  u"<font color=\"red\">x",
                  {{3, u"<font color=\"red\">", false}, {0, u"x", false}}},
        TokenCase{
            "FontWithoutBracketRunsToTheEnd", u"<font color=red", {{3, u"<font color=red", false}}},
        TokenCase{
            "BgfontBeforeB", u"<bgfont color=\"navy\">", {{10, u"<bgfont color=\"navy\">", false}}},
        TokenCase{"ImgBeforeIAndDrawnAsText",
                  u"<img src=\"x\"> y",
                  {{11, u"<img src=\"x\"> ", false}, {0, u"y", false}}},
        TokenCase{"OtherTags",
                  u"<i>a</i><em>b</em><strong>c</strong><sub>d</sub><sup>e</sup><u>f</u>",
                  {{4, u"<i>", false},
                   {0, u"a", false},
                   {4 + CL, u"</i>", false},
                   {4, u"<em>", false},
                   {0, u"b", false},
                   {4 + CL, u"</em>", false},
                   {1, u"<strong>", false},
                   {0, u"c", false},
                   {1 + CL, u"</strong>", false},
                   {6, u"<sub>", false},
                   {0, u"d", false},
                   {6 + CL, u"</sub>", false},
                   {7, u"<sup>", false},
                   {0, u"e", false},
                   {7 + CL, u"</sup>", false},
                   {8, u"<u>", false},
                   {0, u"f", false},
                   {8 + CL, u"</u>", false}}},
        TokenCase{"NamesIgnoreCase",
                  u"<B>x</B>",
                  {{1, u"<B>", false}, {0, u"x", false}, {1 + CL, u"</B>", false}}},
        TokenCase{"NameOnlyHasToBeginWithATag",
                  u"<bold><brown><pre>",
                  {{1, u"<bold>", false}, {2, u"<brown>", false}, {5, u"<pre>", false}}},
        TokenCase{"BlankAfterNameIsText", u"<b >", {{0, u"<b", false}, {0, u">", true}}},
        TokenCase{"SlashSpaceBreakIsText", u"<br />", {{0, u"<br", false}, {0, u"/>", true}}},
        TokenCase{"SlashBreakIsABreak", u"<br/>x", {{2, u"<br/>", false}, {0, u"x", false}}},
        TokenCase{"UnknownOpeningTagIsAWord", u"<xyz>", {{0, u"<xyz>", false}}},
        TokenCase{"UnknownClosingTag", u"</xyz>", {{CL, u"</xyz>", false}}},
        TokenCase{
            "ClosingTagWithTrailingText", u"</font x>", {{CL, u"</font", false}, {0, u"x>", true}}},
        TokenCase{"EntitiesStayInTheWord", u"&lt;b&gt;", {{0, u"&lt;b&gt;", false}}},
        TokenCase{"UnfinishedTagIsAWord", u"<b", {{0, u"<b", false}}},
        TokenCase{"EmptyBrackets", u"<>", {{0, u"<>", false}}},
        TokenCase{"GreaterIsAWordCharacter", u"a>b c", {{0, u"a>b", false}, {0, u"c", true}}},
        TokenCase{"TagsDoNotSeparateWords",
                  u"a<b>b</b>c",
                  {{0, u"a", false},
                   {1, u"<b>", false},
                   {0, u"b", false},
                   {1 + CL, u"</b>", false},
                   {0, u"c", false}}},
        TokenCase{"BlankBeforeTagGoesToNextWord",
                  u"a <b>b",
                  {{0, u"a", false}, {1, u"<b>", true}, {0, u"b", true}}},
        TokenCase{"LeadingBlankGivesASpace", u"  a", {{0, u"a", true}}},
        TokenCase{"EveryKindOfBlank",
                  u"a\tb\nc\r\x0b\x0c"
                  u"d\u3000e\u00a0f",
                  {{0, u"a", false},
                   {0, u"b", true},
                   {0, u"c", true},
                   {0, u"d", true},
                   {0, u"e\u00a0f", true}}},
        TokenCase{"OnlyBlanks", u"   ", {}}, TokenCase{"Empty", u"", {}}),
    [](const ::testing::TestParamInfo<TokenCase>& p) { return std::string(p.param.name); });

TEST(Tokenizer, NeverReadsBeyondTheCount) {
    // The count ends the text inside a word, a tag and an attribute.
    EXPECT_EQ(Tokenize(u"abcdef", 3), (std::vector<Token>{{0, u"abc", false}}));
    // Two characters leave the tag without its bracket, so it is read as a word, although the
    // bracket does follow in memory.
    EXPECT_EQ(Tokenize(u"<b>x", 2), (std::vector<Token>{{0, u"<b", false}}));
    // Eight characters end inside the attribute name. A font tag needs no closing bracket, so it
    // is still a tag and runs to the limit.
    EXPECT_EQ(Tokenize(u"<font color=\"red\">x", 8), (std::vector<Token>{{3, u"<font co", false}}));
    // Blanks at the end yield no token of their own.
    EXPECT_EQ(Tokenize(u"a    ", 3), (std::vector<Token>{{0, u"a", false}}));
}

TEST(Tokenizer, EndOfTextLeavesNothingToRead) {
    const char16_t* text = u"";
    const char16_t* cursor = text;
    int remaining = 0;
    // Starts at a value other than 0, so the 0 expected below must have been written by the call.
    int length = 7;
    bool pending = false;
    EXPECT_EQ(NextMarkupToken(cursor, remaining, length, pending), MARKUP_END);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(cursor, text);
}

struct ColorCase {
    std::u16string value;  // what follows "color="
    // Red is the lowest byte and blue the highest, so navy is 0x800000. The value 0 is black and
    // also the result expected for text that can't be read as a colour.
    ViewColor color;
};

class ColorValueTable : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorValueTable, ReadsTheColour) {
    EXPECT_EQ(ParseColorValue(GetParam().value), GetParam().color) << WideToUtf8(GetParam().value);
}

// Names need quotes and a closing quote, while a number after # is also read without them. Its
// digits are taken as one hex number and not reordered: FF8000 becomes 0xFF8000, which has 0xFF in
// the blue byte and 0 in the red one. Of a longer number the lowest three bytes remain.
INSTANTIATE_TEST_SUITE_P(
    Markup, ColorValueTable,
    ::testing::Values(ColorCase{u"\"red\">x", 0x0000FF}, ColorCase{u"\"RED\">x", 0x0000FF},
                      ColorCase{u"\"navy\">", 0x800000}, ColorCase{u"\"orange\">", 0x00A5FF},
                      ColorCase{u"\"Silver\">", 0xC0C0C0}, ColorCase{u"\"teal\">", 0x808000},
                      ColorCase{u"'green'>x", 0x008000},
                      // A double quote later in the line ends a single-quoted name.
                      ColorCase{u"'green'> say \"hi\"", 0}, ColorCase{u"red>x", 0},  // unquoted
                      ColorCase{u"\"\">", 0},                                        // empty name
                      ColorCase{u"\"pink\">", 0},                                    // unknown name
                      ColorCase{u"\"purple", 0},             // no closing quote
                      ColorCase{u"\"#0000ff\">", 0x0000FF},  // lowest byte is red
                      ColorCase{u"\"#77ffff\">", 0x77FFFF}, ColorCase{u"#FF8000>", 0xFF8000},
                      ColorCase{u"'#1a'>", 0x1A}, ColorCase{u"\"#\">", 0},
                      ColorCase{u"\"#zz\">", 0},
                      ColorCase{u"\"#123456789a\">", 0x56789A},  // only three bytes are a colour
                      ColorCase{u"", 0}));

TEST(ColorName, EveryNameHasItsValue) {
    const std::vector<std::pair<std::u16string, ViewColor>> expected{
        {u"white", 0xFFFFFF},  {u"black", 0x000000},   {u"blue", 0xFF0000},
        {u"green", 0x008000},  {u"red", 0x0000FF},     {u"maroon", 0x000080},
        {u"purple", 0x800080}, {u"orange", 0x00A5FF},  {u"yellow", 0x00FFFF},
        {u"lime", 0x00FF00},   {u"teal", 0x808000},    {u"aqua", 0xFFFF00},
        {u"navy", 0x800000},   {u"fuchsia", 0xFF00FF}, {u"gray", 0x808080},
        {u"silver", 0xC0C0C0}};
    // The name is passed with the quote and bracket that follow it in markup, so the lookup has to
    // find the name's end itself.
    for (const auto& [name, color] : expected)
        EXPECT_EQ(LookupColorName(name + u"\">"), color) << WideToUtf8(name);
}

struct EntityCase {
    std::u16string word;
    std::u16string decoded;
};

class EntityTable : public ::testing::TestWithParam<EntityCase> {};

TEST_P(EntityTable, Decodes) {
    EXPECT_EQ(DecodeEntities(GetParam().word), GetParam().decoded);
}

// Only the lower-case forms of lt and gt with their semicolon are decoded; amp stays as written.
// Decoding goes on after an ampersand that starts no entity, so "&&gt;" gives "&>". What follows a
// decoded entity is not joined to it: "x&gt;lt;" gives "x>lt;".
INSTANTIATE_TEST_SUITE_P(
    Markup, EntityTable,
    ::testing::Values(EntityCase{u"&lt;b&gt;", u"<b>"}, EntityCase{u"a&gt;&gt;b", u"a>>b"},
                      EntityCase{u"&amp;", u"&amp;"}, EntityCase{u"&&gt;", u"&>"},
                      EntityCase{u"&lt", u"&lt"}, EntityCase{u"&LT;", u"&LT;"},
                      EntityCase{u"x&gt;lt;", u"x>lt;"}, EntityCase{u"", u""}));

TEST(ChatDocument, KeepsLinesAndHeight) {
    CChatDocument doc;
    doc.Append(u"one", 10);
    doc.Append(u"two", 20);
    doc.InsertFront(u"zero", 5);
    ASSERT_EQ(doc.Count(), 3u);
    // 5 + 10 + 20: a line put in front counts towards the total like an appended one.
    EXPECT_EQ(doc.Height(), 35);
    EXPECT_EQ(doc.At(0).text, u"zero");
    EXPECT_EQ(doc.At(2).text, u"two");

    std::vector<std::u16string> seen;
    doc.Visit([&](const ChatLine& line) {
        seen.push_back(line.text);
        // Returning false ends the visit after the current line, so "one" is still seen and "two"
        // is not.
        return line.text != u"one";
    });
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"zero", u"one"}));

    doc.RemoveFirst(2);
    ASSERT_EQ(doc.Count(), 1u);
    EXPECT_EQ(doc.At(0).text, u"two");
    EXPECT_EQ(doc.Height(), 20);

    // The callback sees the stored text again, and its result replaces the old height: "two" has
    // three units, so 20 becomes 3.
    doc.Remeasure([](const ChatLine& line) { return static_cast<int>(line.text.size()); });
    EXPECT_EQ(doc.At(0).height, 3);
    EXPECT_EQ(doc.Height(), 3);

    doc.RemoveFirst(5);  // more than it holds
    EXPECT_EQ(doc.Count(), 0u);
    EXPECT_EQ(doc.Height(), 0);

    doc.Append(u"a", 7);
    doc.RemoveAll();
    EXPECT_EQ(doc.Count(), 0u);
    EXPECT_EQ(doc.Height(), 0);
}

// Lines given an estimate count with it until measured; finding the line at
// a height and the top of a line agree from either end of the document.
TEST(ChatDocument, EstimatesUntilMeasuredAndFindsLinesByHeight) {
    CChatDocument doc;
    const int heights[] = {5, 10, 20, 1, 7, 30};
    for (const int height : heights)
        doc.Append(u"line", height, height != 10 && height != 30);
    EXPECT_EQ(doc.UnmeasuredCount(), 2u);
    EXPECT_FALSE(doc.IsMeasured(1));
    EXPECT_FALSE(doc.IsMeasured(5));
    // Setting a height makes the line measured and corrects the total by the difference: 73 - 10 +
    // 12 = 75.
    doc.SetHeight(1, 12);
    EXPECT_TRUE(doc.IsMeasured(1));
    EXPECT_EQ(doc.UnmeasuredCount(), 1u);
    EXPECT_EQ(doc.Height(), 75);
    // The callback is used for measured lines, each growing by 1, and the 9 replaces the estimate
    // of the others.
    doc.Remeasure([](const ChatLine& line) { return line.height + 1; }, 9);
    EXPECT_EQ(doc.LineHeight(1), 13);  // measured: measured again
    EXPECT_EQ(doc.LineHeight(5), 9);   // not measured: the new estimate
    EXPECT_EQ(doc.Height(), 6 + 13 + 21 + 2 + 8 + 9);

    int top = 0;
    // Runs one past the last line on purpose: the top of that position must equal the full height,
    // 59.
    for (size_t i = 0; i <= doc.Count(); ++i) {
        EXPECT_EQ(doc.TopOf(i), top) << i;
        if (i == doc.Count())
            break;
        for (int y = top; y < top + doc.LineHeight(i); ++y) {
            int found = -1;
            EXPECT_EQ(doc.LineAt(y, found), i) << y;
            EXPECT_EQ(found, top) << y;
        }
        top += doc.LineHeight(i);
    }
    int found = -1;
    EXPECT_EQ(doc.LineAt(doc.Height(), found), doc.Count());
    EXPECT_EQ(found, doc.Height());
    EXPECT_EQ(doc.LineAt(-5, found), 0u);
    EXPECT_EQ(found, 0);
    // The five removed lines were measured, so the one estimate left is still counted.
    doc.RemoveFirst(5);
    EXPECT_EQ(doc.UnmeasuredCount(), 1u);
    doc.RemoveAll();
    EXPECT_EQ(doc.UnmeasuredCount(), 0u);
}

// Whatever the markup holds comes back unit for unit, at either end and
// after older lines went; ASCII is stored a byte a character, the builders'
// usual tags in fewer.
TEST(ChatDocument, GivesBackEveryTextExactlyAsStored) {
    // The texts mix common tags, a tag cut short, characters at the limits where the UTF-8 length
    // changes, and surrogates without a partner. The one with a zero inside needs its length
    // given, since the literal alone would end at the zero.
    const std::u16string texts[] = {
        u"<b>plain</b> ascii &amp; tags",
        u"<font color=\"#0000ff\">ann </font><font color=\"gray\">(12:00)</font>: hi</font>",
        u"\">\"><font color=\"gray\"></b><u></u> </font><font color=\"gra",  // the last cut short
        u")</font>:<font color=\"orange\">\u00e9</font>\u0080\u00bf",
        u"\u00e9\u00df\u0416 two bytes, \u4e2d\u6587 three, \U0001F600 a pair",
        std::u16string(u"a\0b", 3),
        u"\u007f\u0080\u07ff\u0800\uffff",
        std::u16string{u'x', char16_t(0xD83D)},              // a high surrogate alone at the end
        std::u16string{char16_t(0xDE00), u'y'},              // a low one alone
        std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)},  // the last pair
        std::u16string{char16_t(0xDC00), char16_t(0xD800)},  // the wrong order: two lone ones
        u"",
    };
    CChatDocument doc;
    for (size_t i = 0; i < std::size(texts); ++i)
        doc.Append(texts[i], static_cast<int>(i));
    // The front now holds texts[1] and then texts[0]. Removing two leaves the appended texts[1]
    // first, and putting texts[0] before it brings every text back to its own index.
    doc.InsertFront(texts[1], 100);
    doc.RemoveFirst(2);
    doc.InsertFront(texts[0], 200);
    ASSERT_EQ(doc.Count(), std::size(texts));
    for (size_t i = 1; i < std::size(texts); ++i) {
        EXPECT_EQ(doc.At(i).text, texts[i]) << i;
        EXPECT_EQ(doc.LineHeight(i), static_cast<int>(i));
    }
    EXPECT_EQ(doc.At(0).text, texts[0]);
    EXPECT_EQ(doc.LineHeight(0), 200);

    CChatDocument ascii;
    ascii.Append(u"plain ascii &amp; words", 1);
    EXPECT_EQ(ascii.StoredBytes(), std::u16string(u"plain ascii &amp; words").size());
    CChatDocument message;
    message.Append(texts[1], 1);
    // The text has 77 characters, so fewer than 37 bytes may be stored. A text shorter than 40
    // would make this unsigned subtraction wrap round.
    EXPECT_LT(message.StoredBytes(), texts[1].size() - 40);
}

}  // namespace

TEST(MarkupPlainTextTest, WordsAsDrawnWithoutTagsOrEntities) {
    struct Case {
        std::u16string markup;
        std::u16string text;
    };
    // Tags alone don't part words, so "bold" and "under" join, while a break or paragraph gives
    // one space. Runs of blanks shrink to one and vanish at both ends. An unfinished font tag
    // takes the rest of the text and leaves nothing.
    const Case cases[] = {
        {u"<font color=\"blue\">ann </font><font color=\"gray\">(12:00)</font>: hi",
         u"ann (12:00): hi"},
        {u"<b>bold</b><u>under</u> x", u"boldunder x"},
        {u"a &lt;b&gt; &amp; c", u"a <b> &amp; c"},
        {u"one<br>two<p>three</p>", u"one two three"},
        {u"  spaced \t out  ", u"spaced out"},
        {u"<bgfont color=\"#77ffff\"><rev>rev</rev></bgfont>", u"rev"},
        {u"", u""},
        {u"<font color=\"red\"", u""},
    };
    // The index goes into the message because these cases have no names.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(MarkupPlainText(cases[i].markup), cases[i].text) << "case " << i;
}
