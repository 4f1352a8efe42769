#include "present/LineFormat.h"

#include <gtest/gtest.h>

#include "present/PresentTestSupport.h"
#include "present/Timestamp.h"

namespace quill::test {
namespace {

class LineFormatTest : public FixedTimeTest {};

TEST_F(LineFormatTest, EscapeReplacesOnlyAngleBracketsAndStopsAtNul) {
    EXPECT_EQ(U(EscapeMarkup(u"a<b>&c")), "a&lt;b&gt;&c");
    EXPECT_EQ(U(EscapeMarkup(u"")), "");
    const char16_t withNul[] = {u'x', u'<', 0, u'>', u'y'};
    EXPECT_EQ(U(EscapeMarkup(WideStringView(withNul, 5))), "x&lt;");
}

TEST_F(LineFormatTest, TimestampIsHoursAndMinutesOfTheClock) {
    EXPECT_EQ(U(FormatTimestamp()), "14:05");
    SetFixedLocalTime(MakeLocalTime(2024, 3, 9, 9, 7, 0));
    EXPECT_EQ(U(FormatTimestamp()), "09:07");
    SetFixedLocalTime(MakeLocalTime(2024, 3, 9, 23, 59, 59));
    EXPECT_EQ(U(FormatTimestamp()), "23:59");
}

TEST_F(LineFormatTest, MessageLineEscapesNickAndKeepsText) {
    EXPECT_EQ(U(FormatMessageLine(u"a<b", u"<b>hi</b>", u"me")),
              "<font color=\"blue\">a&lt;b </font><font color=\"gray\">(14:05)</font>: <b>hi</b>");
}

struct HighlightCase {
    const char* ownNick;
    const char* text;
    bool highlighted;
};

void PrintTo(const HighlightCase& c, std::ostream* os) {
    *os << '"' << c.ownNick << "\" in \"" << c.text << '"';
}

class OwnNickTest : public FixedTimeTest, public ::testing::WithParamInterface<HighlightCase> {};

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

TEST_F(LineFormatTest, LogLinesArePlain) {
    EXPECT_EQ(U(FormatLogMessage(u"bob", u"hi")), "bob (14:05): hi");
    EXPECT_EQ(U(FormatLogMessage(u"a<b", u"\x02<x>")), "a<b (14:05): \x02<x>");
    EXPECT_EQ(U(FormatLogTimed(u"* Now talking in #c")), "(14:05): * Now talking in #c");
    EXPECT_EQ(U(FormatLogNotice(u"ann", u"hi", true)), "--> ann (14:05): hi");
    EXPECT_EQ(U(FormatLogNotice(u"ann", u"hi", false)), "<-- ann (14:05): hi");
}

TEST_F(LineFormatTest, EmptyArgumentsFillNothing) {
    EXPECT_EQ(U(FormatLogNotice(u"", u"", false)), "<--  (14:05): ");
    EXPECT_EQ(U(FormatNoticeLine(u"", u"", false)),
              "<font color=\"blue\"><--  </font><font color=\"gray\">(14:05)</font>:<font "
              "color=\"maroon\"> </font>");
}

}  // namespace
}  // namespace quill::test
