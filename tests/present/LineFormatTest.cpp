/*
 * Compares chat lines character for character with the markup or log text they should produce. The
 * clock stands at 14:05 through FixedTimeTest, so the time in each line is known and whole strings
 * can be compared. The template tests switch nick colours off and expect blue nicks, while the
 * colour tests switch them on and look at the opening font tag. That switch lives in the global
 * preferences, which the whole process shares, so each fixture holds a guard that puts the old
 * values back.
 */
#include "present/LineFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "present/FormattingCodes.h"
#include "present/PresentTestSupport.h"
#include "present/Timestamp.h"
#include "settings/Preferences.h"

namespace quill::test {
namespace {

// The NickColors setting for one test, then the one before.
class ScopedNickColors {
public:
    // Saves the complete set of values, not just NickColors, so the destructor can hand the same
    // set back to SetValues.
    explicit ScopedNickColors(bool on) : saved_(GlobalPreferences().GetValues()) {
        PreferenceValues values = saved_;
        values.NickColors = on ? 1 : 0;
        GlobalPreferences().SetValues(values);
    }
    ~ScopedNickColors() { GlobalPreferences().SetValues(saved_); }
    // A copy would write the saved values back a second time, at whatever moment it happened to
    // die.
    ScopedNickColors(const ScopedNickColors&) = delete;
    ScopedNickColors& operator=(const ScopedNickColors&) = delete;

private:
    PreferenceValues saved_;
};

// The templates as they stand, every nick in blue.
class LineFormatTest : public FixedTimeTest {
    // As a member of the fixture, the guard is built before SetUp and destroyed after TearDown, so
    // the setting holds for the whole test.
    ScopedNickColors plain_{false};
};

// An ampersand passes through unchanged, so text that already holds an entity is not escaped
// twice. The view below is five characters long with a NUL at index 2: the output ends after "x<",
// and the '>' and 'y' behind the NUL are dropped.
TEST_F(LineFormatTest, EscapeReplacesOnlyAngleBracketsAndStopsAtNul) {
    EXPECT_EQ(U(EscapeMarkup(u"a<b>&c")), "a&lt;b&gt;&c");
    EXPECT_EQ(U(EscapeMarkup(u"")), "");
    const char16_t withNul[] = {u'x', u'<', 0, u'>', u'y'};
    EXPECT_EQ(U(EscapeMarkup(WideStringView(withNul, 5))), "x&lt;");
}

// Hours and minutes keep their leading zero, and seconds are cut, not rounded: 23:59:59 gives
// 23:59.
TEST_F(LineFormatTest, TimestampIsHoursAndMinutesOfTheClock) {
    EXPECT_EQ(U(FormatTimestamp()), "14:05");
    SetFixedLocalTime(MakeLocalTime(2024, 3, 9, 9, 7, 0));
    EXPECT_EQ(U(FormatTimestamp()), "09:07");
    SetFixedLocalTime(MakeLocalTime(2024, 3, 9, 23, 59, 59));
    EXPECT_EQ(U(FormatTimestamp()), "23:59");
}

// The nick is plain text and gets escaped; the message text is taken as finished markup, so its
// bold tags come through as tags.
TEST_F(LineFormatTest, MessageLineEscapesNickAndKeepsText) {
    EXPECT_EQ(U(FormatMessageLine(u"a<b", u"<b>hi</b>", u"me")),
              "<font color=\"blue\">a&lt;b </font><font color=\"gray\">(14:05)</font>: <b>hi</b>");
}

struct HighlightCase {
    const char* ownNick;
    const char* text;
    bool highlighted;
};

// GoogleTest finds this overload by argument type and prints it for a failing case; without it the
// struct would appear as raw bytes.
void PrintTo(const HighlightCase& c, std::ostream* os) {
    *os << '"' << c.ownNick << "\" in \"" << c.text << '"';
}

class OwnNickTest : public FixedTimeTest, public ::testing::WithParamInterface<HighlightCase> {
    ScopedNickColors plain_{false};
};

// The background tag goes around nick, time and text together, and the line inside it is the same
// as one without highlight.
TEST_P(OwnNickTest, HighlightWrapsTheWholeLine) {
    const HighlightCase& c = GetParam();
    const WideString line = FormatMessageLine(u"ann", W(c.text), W(c.ownNick));
    const std::string plain =
        "<font color=\"blue\">ann </font><font color=\"gray\">(14:05)</font>: " +
        std::string(c.text);
    if (c.highlighted) {
        EXPECT_EQ(U(line), "<bgfont color=\"#77ffff\">" + plain + "</bgfont>");
    } else {
        EXPECT_EQ(U(line), plain);
    }
}

// The own nick counts only at the start of the text, ignoring case, and only if the text ends
// there or goes on with a colon, a comma or a space. So "bobby hi" fails on the 'b' after the nick
// and "bob!" on the exclamation mark. Case is ignored beyond ASCII too, as Ärger shows. An empty
// nick matches at position 0, which leaves the same test on the first character: " hi" and ":x"
// match, "hi" does not.
INSTANTIATE_TEST_SUITE_P(
    Texts, OwnNickTest,
    ::testing::Values(HighlightCase{"bob", "bob", true}, HighlightCase{"bob", "Bob: hi", true},
                      HighlightCase{"bob", "BOB, hi", true}, HighlightCase{"bob", "bob hi", true},
                      HighlightCase{"bob", "bobby hi", false}, HighlightCase{"bob", "bob!", false},
                      HighlightCase{"bob", "hi bob", false}, HighlightCase{"bob", "bo", false},
                      HighlightCase{"bob", "<b>bob</b>", false},
                      HighlightCase{"Ärger", "äRGER: hi", true}, HighlightCase{"", "", true},
                      HighlightCase{"", " hi", true}, HighlightCase{"", ":x", true},
                      HighlightCase{"", "hi", false}));

// Unlike a message line, these templates escape the text as well as the nick. The arrow of a
// notice belongs to the template and keeps its raw angle bracket; true gives "-->" and false gives
// "<--".
TEST_F(LineFormatTest, ActionNoticeTopicAndStatusTemplates) {
    EXPECT_EQ(U(FormatActionLine(u"bob", u"* waves")),
              "<font color=\"blue\">bob </font><font color=\"gray\">(14:05)</font>:<font "
              "color=\"orange\">* waves</font>");
    EXPECT_EQ(U(FormatActionLine(u"b<", u"* a>b")),
              "<font color=\"blue\">b&lt; </font><font color=\"gray\">(14:05)</font>:<font "
              "color=\"orange\">* a&gt;b</font>");
    EXPECT_EQ(U(FormatNoticeLine(u"ann", u"hi", true)),
              "<font color=\"blue\">--> ann </font><font color=\"gray\">(14:05)</font>:<font "
              "color=\"maroon\"> hi</font>");
    EXPECT_EQ(U(FormatNoticeLine(u"a<n", u"<hi>", false)),
              "<font color=\"blue\"><-- a&lt;n </font><font color=\"gray\">(14:05)</font>:<font "
              "color=\"maroon\"> &lt;hi&gt;</font>");
    EXPECT_EQ(
        U(FormatTopicLine(u"new <topic>")),
        "<font color=\"blue\">(14:05)</font>: <font color=\"purple\">new &lt;topic&gt;</font>");
    EXPECT_EQ(U(FormatRedLine(u"a<b")), "<font color=\"red\">a&lt;b</font>");
    EXPECT_EQ(U(FormatGreenLine(u"")), "<font color=\"green\"></font>");
}

// Log lines are plain text, so angle brackets and formatting codes such as \x02 are kept as they
// are.
TEST_F(LineFormatTest, LogLinesArePlain) {
    EXPECT_EQ(U(FormatLogMessage(u"bob", u"hi")), "bob (14:05): hi");
    EXPECT_EQ(U(FormatLogMessage(u"a<b", u"\x02<x>")), "a<b (14:05): \x02<x>");
    EXPECT_EQ(U(FormatLogTimed(u"* Now talking in #c")), "(14:05): * Now talking in #c");
    EXPECT_EQ(U(FormatLogNotice(u"ann", u"hi", true)), "--> ann (14:05): hi");
    EXPECT_EQ(U(FormatLogNotice(u"ann", u"hi", false)), "<-- ann (14:05): hi");
}

// Empty arguments leave the template's own spaces in place, hence the two spaces between the arrow
// and the time.
TEST_F(LineFormatTest, EmptyArgumentsFillNothing) {
    EXPECT_EQ(U(FormatLogNotice(u"", u"", false)), "<--  (14:05): ");
    EXPECT_EQ(U(FormatNoticeLine(u"", u"", false)),
              "<font color=\"blue\"><--  </font><font color=\"gray\">(14:05)</font>:<font "
              "color=\"maroon\"> </font>");
}

// ---------------------------------------------------------------- nick colours

class NickColorTest : public FixedTimeTest {
protected:
    ScopedNickColors on_{true};
};

// The opening tag of the nick of a message line.
std::string NickTagOf(const WideString& line) {
    // The first '>' closes the font tag, because one inside the nick would have been escaped.
    return U(line.substr(0, line.find(u'>') + 1));
}

// Builds the expected tag with the program's own MarkupColorValue, so a wrong byte order there
// would go unnoticed in the comparisons. The literal "#327d2e" for 0x2e7d32 in the test below pins
// that order down.
std::string TagFor(long rgb) {
    return "<font color=\"" + U(MarkupColorValue(rgb)) + "\">";
}

TEST_F(NickColorTest, EachNickKeepsItsColourAsTheServerFoldsIt) {
    // The colour never changes between runs or builds.
    EXPECT_EQ(NickColor(u"alice"), 0x2e7d32);
    EXPECT_EQ(NickColor(u"bob"), 0xc0392b);
    const std::pair<std::u16string, std::u16string> same[] = {
        {u"Alice", u"alice"}, {u"BOB", u"bob"}, {u"[x]\\~", u"{X}|^"}, {u"dave[m]", u"Dave{M}"}};
    for (const auto& [a, b] : same)
        EXPECT_EQ(NickColor(a), NickColor(b)) << U(a);
    // The message and action lines draw the nick in it.
    EXPECT_EQ(NickTagOf(FormatMessageLine(u"Alice", u"hi", u"me")), TagFor(0x2e7d32));
    EXPECT_EQ(NickTagOf(FormatActionTextLine(u"bob", u"* waves")), TagFor(0xc0392b));
    EXPECT_EQ(NickTagOf(FormatActionLine(u"bob", u"* waves")), TagFor(0xc0392b));
    // The markup puts blue first.
    EXPECT_EQ(TagFor(0x2e7d32), "<font color=\"#327d2e\">");
}

TEST_F(NickColorTest, TheOwnNickStaysBlueAndTheSettingTurnsThemOff) {
    const std::string blue = "<font color=\"blue\">";
    // The own nick is recognised with the same folding as the colours: "dave{}" is "DAVE[]".
    EXPECT_EQ(NickTagOf(FormatMessageLine(u"Me", u"hi", u"me")), blue);
    EXPECT_EQ(NickTagOf(FormatMessageLine(u"dave{}", u"hi", u"DAVE[]")), blue);
    // FormatActionTextLine is not given an own nick, so the one from the global preferences is
    // used here.
    const WideString own = GlobalPreferences().GetNick();
    EXPECT_EQ(NickTagOf(FormatActionTextLine(own, u"* waves")), blue);
    EXPECT_NE(NickTagOf(FormatMessageLine(u"bob", u"hi", u"me")), blue);
    // This guard is nested in the fixture's: it saves the "on" state and, as a local, restores it
    // before on_ restores the original values.
    const ScopedNickColors off(false);
    EXPECT_EQ(NickTagOf(FormatMessageLine(u"bob", u"hi", u"me")), blue);
    EXPECT_EQ(NickTagOf(FormatActionTextLine(u"bob", u"* waves")), blue);
}

TEST_F(NickColorTest, TheColoursAreReadableOnLightAndDarkAndAllInUse) {
    // The contrast of the colours with white and with black, as WCAG counts it.
    const auto luminance = [](long rgb) {
        const auto channel = [](long v) {
            const double c = static_cast<double>(v) / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        // Red is the high byte here, the reverse of the order in the markup.
        return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
               0.0722 * channel(rgb & 0xFF);
    };
    for (const long rgb : NICK_COLORS) {
        const double l = luminance(rgb);
        // White has luminance 1 and black 0, each raised by 0.05 in the ratio. A contrast of at
        // least 3 with both keeps l between 0.10 and 0.30, so a new colour has to fall in that
        // band.
        EXPECT_GE(1.05 / (l + 0.05), 3.0) << std::hex << rgb;
        EXPECT_GE((l + 0.05) / 0.05, 3.0) << std::hex << rgb;
    }
    // A channel's nicks spread over every colour.
    std::map<long, int> used;
    // The names are fixed, so the spread is the same on every run. Adding or changing a colour
    // shifts the counts and can fail the floor of 10 below.
    for (int i = 0; i < 300; ++i)
        ++used[NickColor(W("user" + std::to_string(i)))];
    EXPECT_EQ(used.size(), NICK_COLORS.size());
    for (const auto& [rgb, n] : used)
        EXPECT_GE(n, 10) << std::hex << rgb;
}

}  // namespace
}  // namespace quill::test
