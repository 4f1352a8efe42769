// CChatView on the offscreen platform, with real fonts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "platform/MessageTarget.h"
#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "support/EventuallyTrue.h"
#include "support/WindowSupport.h"
#include "view/AutoScroll.h"
#include "view/Layout.h"
#include "view/Scrolling.h"
#include "view/ViewMessages.h"
#include "view/qt/ChatView.h"
#include "view/qt/QtSurface.h"

using namespace quill;

namespace {

// One message the view sent. The text is filled for WM_INSERTTEXT and the point for
// WM_VIEWCONTEXTMENU; for other messages both stay empty.
struct Sent {
    uint32_t message = 0;
    uintptr_t first = 0;
    std::u16string text;
    ViewPoint point;
};

// The chat font size setting for one test, then the one before.
struct ScopedChatFontSize {
    // Changes the preference and nothing else: a view made afterwards starts with the size, while
    // one that exists already needs Refont.
    explicit ScopedChatFontSize(uint32_t fs) : saved(GlobalPreferences().GetValues()) {
        PreferenceValues values = saved;
        values.fs = fs;
        GlobalPreferences().SetValues(values);
    }
    ~ScopedChatFontSize() { GlobalPreferences().SetValues(saved); }
    // A second copy would write the saved settings back once more, maybe after another test had
    // set its own.
    ScopedChatFontSize(const ScopedChatFontSize&) = delete;
    ScopedChatFontSize& operator=(const ScopedChatFontSize&) = delete;
    PreferenceValues saved;
};

// The chat font settings for one test, then the ones before.
struct ScopedChatFont {
    ScopedChatFont(uint32_t ff, uint32_t fs) : saved(GlobalPreferences().GetValues()) {
        // Starting from the saved values keeps the settings that have nothing to do with the font.
        PreferenceValues values = saved;
        values.ff = ff;
        values.fs = fs;
        GlobalPreferences().SetValues(values);
    }
    ~ScopedChatFont() { GlobalPreferences().SetValues(saved); }
    ScopedChatFont(const ScopedChatFont&) = delete;
    ScopedChatFont& operator=(const ScopedChatFont&) = delete;
    PreferenceValues saved;
};

// A shown view of its own, and what it shows.
struct ShownView {
    explicit ShownView(int width = 400, int height = 200) {
        // The setting belongs to no single view, so an earlier test may have left it off. It is
        // set here before any line is appended.
        SetAutoScroll(true);
        parent.resize(width, height);
        parent.show();
        // The parent owns the view and deletes it, so the pointer needs no delete.
        view = new CChatView(&parent, &target, QRect(0, 0, width, height));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // Handles pending events first, so that the layout, the scroll offset and the paint are up to
    // date. The fixed format lets two pictures be compared with == by their pixels.
    QImage Grab() {
        QApplication::processEvents();
        return view->grab(view->ClientRect()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The client area with only this line in it.
    static QImage Of(std::u16string_view markup, int width = 400) {
        // A fresh view for each picture: no earlier line, offset or selection can make two
        // pictures differ, so equal pictures mean equal drawing.
        ShownView shown(width);
        shown.view->AppendLine(markup);
        return shown.Grab();
    }

    // Declared before the parent, which deletes the view in its destructor, so the target outlives
    // the view that holds its address.
    CInlineMessageTarget target{[](uint32_t, uintptr_t, void*) -> intptr_t { return 0; }};
    QWidget parent;
    CChatView* view = nullptr;
};

// Whatever isn't pure white counts, the soft edges of letters included. This fits the light
// scheme, where the background is white.
bool IsInk(QRgb pixel) {
    return (pixel & 0xFFFFFF) != 0xFFFFFF;
}

// qGray weighs the channels, so full red gives 87 and full blue 39, and both count as dark. The
// pale edges of a letter don't.
bool IsDark(QRgb pixel) {
    return qGray(pixel) < 96;
}

// The line as the view shows a received message text: escaped, codes converted.
WideString Shown(std::u16string_view text) {
    // The order matters: codes become tags, and escaping after that would turn those tags into
    // visible text.
    return ConvertFormattingCodes(EscapeMarkup(text));
}

// The bounding box of the ink.
QRect InkBox(const QImage& image) {
    // Starts as a null rectangle, which takes over the first pixel joined to it. A picture without
    // ink gives a null box of width 0.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (IsInk(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The mean x of the dark pixels in rows top to bottom (excluded).
double MeanInkX(const QImage& image, int top, int bottom) {
    // Dark pixels at x 10 and 20 give 15.
    double sum = 0;
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (IsDark(image.pixel(x, y))) {
                sum += x;
                ++n;
            }
        }
    }
    // With no dark pixel there is no mean; -1 can't be mistaken for one, as real columns start at
    // 0.
    return n > 0 ? sum / n : -1;
}

// The longest run of dark pixels along one row.
int LongestDarkRun(const QImage& image) {
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Starts again with each row, so a run can't go on from the right edge to the next row's
        // left edge. Dark, dark, light, dark gives 2.
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = IsDark(image.pixel(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// Counts over the whole picture; callers cut out a part with copy() first when they care about
// where the pixels are.
int CountWhere(const QImage& image, const std::function<bool(QRgb)>& test) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    }
    return n;
}

class ChatViewTest : public ::testing::Test {
protected:
    // The target's function writes what it receives into sent_, so a test reads the view's
    // messages there in the order they came.
    ChatViewTest()
        : target_([this](uint32_t message, uintptr_t first, void* second) {
              Sent s{message, first, {}, {}};
              // The second parameter is a pointer whose meaning depends on the message. For an
              // inserted word it is a string ending in zero, copied here during the call.
              if (message == WM_INSERTTEXT)
                  s.text = static_cast<const char16_t*>(second);
              // For the menu it points to the place asked for, copied for the same reason.
              if (message == WM_VIEWCONTEXTMENU)
                  s.point = *static_cast<const ViewPoint*>(second);
              sent_.push_back(s);
              return 0;
          }) {
        SetAutoScroll(true);
        parent_.resize(400, 300);
        parent_.show();
        view_ = new CChatView(&parent_, &target_, QRect(0, 0, 400, 300));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent_));
    }
    // Many tests turn auto scroll off. It is shared by all views, so it goes back on for the next
    // test.
    ~ChatViewTest() override { SetAutoScroll(true); }

    void Fill(int lines) {
        for (int i = 0; i < lines; ++i)
            view_->AppendLine(u"line " + Utf8ToWide(std::to_string(appended_++)));
    }
    int SumOfHeights() const {
        // Adds up the heights stored in the lines, to be compared with the height the view keeps
        // for the document. Returning true makes the visit go on to the next line.
        int sum = 0;
        view_->Lines().Visit([&](const ChatLine& line) {
            sum += line.height;
            return true;
        });
        return sum;
    }
    // Presses at point and lets go after releaseAfterMs (never when negative).
    void Press(const QPoint& point, int releaseAfterMs, Qt::MouseButton button = Qt::LeftButton) {
        // The release is queued before the press is sent, because the press doesn't return until
        // it knows whether it is a tap or a hold. A release sent after it would come too late for
        // a tap.
        if (releaseAfterMs >= 0) {
            QTimer::singleShot(releaseAfterMs, view_, [this, point, button] {
                QTest::mouseRelease(view_, button, {}, point);
            });
        }
        QTest::mousePress(view_, button, {}, point);
    }

    // The number the next filled line gets; never set back, not even when lines are cleared.
    int appended_ = 0;
    // Declared before the target whose function fills it, so it is built earlier and destroyed
    // later. In the same way the target outlives parent_, which deletes the view.
    std::vector<Sent> sent_;
    CInlineMessageTarget target_;
    QWidget parent_;
    CChatView* view_ = nullptr;
};

// The lines each tab keeps, for one test.
struct ScopedViewLines {
    // The limit also applies to a view that was made before it was set, with no call on that view.
    explicit ScopedViewLines(uint32_t lines) : saved(GlobalPreferences().GetValues()) {
        PreferenceValues values = saved;
        values.ViewLines = lines;
        GlobalPreferences().SetValues(values);
    }
    ~ScopedViewLines() { GlobalPreferences().SetValues(saved); }
    ScopedViewLines(const ScopedViewLines&) = delete;
    ScopedViewLines& operator=(const ScopedViewLines&) = delete;
    PreferenceValues saved;
};

TEST_F(ChatViewTest, TwoThousandLinesAreKeptAndTheOldestGoInSmallRuns) {
    Fill(2000);
    ASSERT_EQ(view_->Lines().Count(), 2000u);
    EXPECT_EQ(view_->Lines().At(0).text, u"line 0");
    // Up to a run of twenty more, then the oldest run goes at once.
    Fill(20);
    EXPECT_EQ(view_->Lines().Count(), 2020u);
    Fill(1);
    ASSERT_EQ(view_->Lines().Count(), 2000u);
    EXPECT_EQ(view_->Lines().At(0).text, u"line 21");
    EXPECT_EQ(view_->Lines().At(1999).text, u"line 2020");
    for (int i = 0; i < 300; ++i) {
        // Checked after each append, since the count moves up and down between the two bounds and
        // a single look at the end could miss a step outside them.
        Fill(1);
        ASSERT_GE(view_->Lines().Count(), 2000u);
        ASSERT_LE(view_->Lines().Count(), 2020u);
    }
    // Oldest first, the newest last, and no line saying anything was cleared.
    const size_t count = view_->Lines().Count();
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(view_->Lines().At(i).text,
                  u"line " + Utf8ToWide(std::to_string(appended_ - count + i)));
    }
    // The height kept for the document has to lose the heights of the lines that went, or the
    // scroll range would drift from the text.
    EXPECT_EQ(view_->DocumentHeight(), SumOfHeights());
}

TEST_F(ChatViewTest, TheLinesKeptFollowTheSetting) {
    // The slack is smaller with a smaller limit: twenty lines at 2000, one line at 100.
    const ScopedViewLines hundred(100);
    Fill(150);
    const size_t count = view_->Lines().Count();
    EXPECT_GE(count, 100u);
    EXPECT_LE(count, 101u);
    EXPECT_EQ(view_->Lines().At(0).text, u"line " + Utf8ToWide(std::to_string(150 - count)));
    EXPECT_EQ(view_->DocumentHeight(), SumOfHeights());
}

// Someone reading older lines goes on reading them while the oldest go.
TEST_F(ChatViewTest, AReaderKeepsTheLinesInViewWhileTheOldestGo) {
    const ScopedViewLines hundred(100);
    SetAutoScroll(false);
    for (int i = 0; i < 100; ++i)
        view_->AppendLine(u"w" + Utf8ToWide(std::to_string(i)));
    const int line = view_->Lines().At(0).height;
    view_->ScrollTo(-(40 * line + 2), false);
    ASSERT_EQ(view_->WordAtPoint(QPoint(3, 2)), u"w40");
    // Thirty more lines push out about as many of the oldest. The line being read is number 40, so
    // it is still kept.
    for (int i = 100; i < 130; ++i)
        view_->AppendLine(u"w" + Utf8ToWide(std::to_string(i)));
    ASSERT_EQ(view_->Lines().At(0).text.substr(0, 1), u"w");
    EXPECT_NE(view_->Lines().At(0).text, u"w0");
    // Taking lines away above the view has to change the offset by their height; with the offset
    // left alone the word here would be about thirty lines further on.
    EXPECT_EQ(view_->WordAtPoint(QPoint(3, 2)), u"w40");
    // The bar has to agree with the changed offset and height as well, so its position is worked
    // out again from them.
    EXPECT_EQ(view_->ScrollPosition(),
              ScrollBarPosition(view_->ScrollPage(), view_->ScrollOffset(), view_->DocumentHeight(),
                                view_->ClientHeight()));
}

TEST_F(ChatViewTest, AutoScrollShowsTheNewestLineAtTheBottom) {
    view_->AppendLine(u"first");
    EXPECT_EQ(view_->ScrollOffset(), 0);  // the document fits
    // The page is the share of the document in view, in percent, so 100 means that all of it fits.
    EXPECT_EQ(view_->ScrollPage(), 100);
    while (view_->DocumentHeight() <= view_->ClientHeight()) {
        Fill(1);
        // A document exactly as high as the view counts as taller and is already scrolled, so
        // equal heights are left out of this check.
        if (view_->DocumentHeight() < view_->ClientHeight()) {
            EXPECT_EQ(view_->ScrollOffset(), 0);
        }
    }
    for (int i = 0; i < 5; ++i) {
        Fill(1);
        // The end of the document leaves ten pixels of room below it. With a view of 300 and a
        // document of 350 the offset is -60.
        EXPECT_EQ(view_->ScrollOffset(), view_->ClientHeight() - view_->DocumentHeight() - 10);
        // The bar runs from 0 to 100 less the page, so this is its lower end.
        EXPECT_EQ(view_->ScrollPosition(), 100 - view_->ScrollPage());
    }
}

TEST_F(ChatViewTest, WithoutAutoScrollAppendsKeepTheOffset) {
    SetAutoScroll(false);
    // Enough lines to pass the bottom edge: the offset stays at 0 because auto scroll is off, not
    // because everything fits.
    Fill(40);
    EXPECT_EQ(view_->ScrollOffset(), 0);
    view_->ScrollTo(-50, false);
    EXPECT_EQ(view_->ScrollOffset(), -50);
    Fill(3);
    EXPECT_EQ(view_->ScrollOffset(), -50);
}

TEST_F(ChatViewTest, ScrollToLimitsTheOffsetAndMovesTheBar) {
    SetAutoScroll(false);
    Fill(60);
    const int doc = view_->DocumentHeight();
    const int client = view_->ClientHeight();
    ASSERT_GT(doc, 2 * client);
    // Whole percent, rounded down: 300 of 1000 pixels give 30.
    EXPECT_EQ(view_->ScrollPage(), client * 100 / doc);

    // A positive offset would show empty space above the first line, so it is limited to 0.
    view_->ScrollTo(25, false);
    EXPECT_EQ(view_->ScrollOffset(), 0);
    EXPECT_EQ(view_->ScrollPosition(), 0);
    // Far past the end it stops where auto scroll does: with 300 of 1000 pixels in view, at -710.
    view_->ScrollTo(-1000000, false);
    EXPECT_EQ(view_->ScrollOffset(), client - doc - 10);
    EXPECT_EQ(view_->ScrollPosition(), 100 - view_->ScrollPage());
    // Halfway through the range the bar stands at half of its own: with a page of 30, 70 * 350 /
    // 700 is 35, with a fraction cut off.
    view_->ScrollTo(-(doc - client) / 2, false);
    EXPECT_EQ(view_->ScrollPosition(),
              static_cast<int>((100 - view_->ScrollPage()) * ((doc - client) / 2) /
                               static_cast<double>(doc - client)));
    // Keeping the bar leaves its position alone.
    const int position = view_->ScrollPosition();
    view_->ScrollTo(-10, true);
    EXPECT_EQ(view_->ScrollOffset(), -10);
    EXPECT_EQ(view_->ScrollPosition(), position);
}

TEST_F(ChatViewTest, LinesAndPagesScrollByTheirAmounts) {
    SetAutoScroll(false);
    Fill(95);  // well over two pages at any font size, and under the line cap
    const int line = view_->LineHeight();
    EXPECT_GT(line, 10);
    // One step is three rows, and the call and the scroll request of the same kind have to move by
    // the same amount.
    view_->ScrollLinesDown();
    EXPECT_EQ(view_->ScrollOffset(), -3 * line);
    view_->OnScrollRequest(SCROLL_LINE_DOWN, 0);
    EXPECT_EQ(view_->ScrollOffset(), -6 * line);
    view_->OnScrollRequest(SCROLL_PAGE_DOWN, 0);
    // A page is the full height of the view, with no rows carried over.
    EXPECT_EQ(view_->ScrollOffset(), -6 * line - view_->ClientHeight());
    view_->OnScrollRequest(SCROLL_PAGE_UP, 0);
    EXPECT_EQ(view_->ScrollOffset(), -6 * line);
    view_->ScrollLinesUp();
    // The two steps up together undo the two steps down. The next one starts at 0 and has to stay
    // there.
    view_->OnScrollRequest(SCROLL_LINE_UP, 0);
    EXPECT_EQ(view_->ScrollOffset(), 0);
    view_->OnScrollRequest(SCROLL_LINE_UP, 0);
    EXPECT_EQ(view_->ScrollOffset(), 0);
    view_->OnScrollRequest(99, 0);  // unknown request
    EXPECT_EQ(view_->ScrollOffset(), 0);
}

// Sends a wheel turn straight to the widget, handled before the call returns. The delta is in Qt's
// units, 120 to a notch and negative towards the end. The pixel delta is left empty, so the view
// has just the angle to go by.
void Wheel(QWidget* widget, int delta) {
    QWheelEvent event(QPointF(5, 5), QPointF(widget->mapToGlobal(QPoint(5, 5))), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

TEST_F(ChatViewTest, WheelNotchesScrollLikeTheKeys) {
    SetAutoScroll(false);
    Fill(60);
    const int line = view_->LineHeight();
    Wheel(view_, -120);
    EXPECT_EQ(view_->ScrollOffset(), -3 * line);
    Wheel(view_, -60);  // half a notch waits for the other half
    EXPECT_EQ(view_->ScrollOffset(), -3 * line);
    Wheel(view_, -60);
    EXPECT_EQ(view_->ScrollOffset(), -6 * line);
    // Two notches at once, which undo the six rows exactly, so no rest of the half notches is left
    // over.
    Wheel(view_, 240);
    EXPECT_EQ(view_->ScrollOffset(), 0);
}

TEST_F(ChatViewTest, DraggingTheThumbScrollsByItsShare) {
    SetAutoScroll(false);
    Fill(80);
    const int doc = view_->DocumentHeight();
    const int client = view_->ClientHeight();
    const int page = view_->ScrollPage();
    view_->OnScrollRequest(SCROLL_THUMB_TRACK, 10);
    // The thumb's travel is 100 less the page and stands for the part out of view: with 300 of
    // 1000 pixels and a page of 30, position 10 gives 10 * 700 / 70, an offset of -100.
    EXPECT_EQ(view_->ScrollOffset(), -(10 * (doc - client) / (100 - page)));
    EXPECT_EQ(view_->ScrollPosition(), 10);
    view_->OnScrollRequest(SCROLL_THUMB_POSITION, 100 - page);
    // The end of the thumb's travel leaves out the ten pixels of room that ScrollTo allows: -700
    // in the same example, not -710.
    EXPECT_EQ(view_->ScrollOffset(), -(doc - client));
}

TEST(ScrollArithmetic, ThumbPageAndPosition) {
    // 50 * 700 / 80 is 437.5; the half is cut off and the sign turned.
    EXPECT_EQ(ThumbOffset(50, 20, 1000, 300), -437);
    // A page of 100 leaves no travel, which would otherwise be the divisor.
    EXPECT_EQ(ThumbOffset(30, 100, 100, 300), 0);  // nothing to drag
    EXPECT_EQ(ScrollPageFor(300, 1000), 30);
    // An empty document has no height to divide by and counts as fully in view.
    EXPECT_EQ(ScrollPageFor(300, 0), 100);
    EXPECT_EQ(ScrollPageFor(300, 150), 100);
    // 70 * 350 / 700 gives 35. Next, an offset far past the end would give 500 and is limited to
    // 100, and a document shorter than the view gives 0 whatever the offset.
    EXPECT_EQ(ScrollBarPosition(30, -350, 1000, 300), 35);
    EXPECT_EQ(ScrollBarPosition(30, -5000, 1000, 300), 100);
    EXPECT_EQ(ScrollBarPosition(30, -10, 200, 300), 0);
    EXPECT_EQ(ClampScrollOffset(-100, 300, 300), -10);  // equal heights count as taller
}

TEST_F(ChatViewTest, ClearThenAppendStartsAtTheTop) {
    Fill(60);
    // Auto scroll has moved the text up, so the checks after the clearing show that the offset
    // went back and wasn't 0 all along.
    ASSERT_LT(view_->ScrollOffset(), 0);
    view_->ClearLines();
    EXPECT_EQ(view_->Lines().Count(), 0u);
    EXPECT_EQ(view_->DocumentHeight(), 0);
    EXPECT_EQ(view_->ScrollOffset(), 0);
    view_->AppendLine(u"again");
    EXPECT_EQ(view_->Lines().Count(), 1u);
    EXPECT_EQ(view_->ScrollOffset(), 0);
    // The text starts one pixel below the top edge, so this is the middle of the first row. An
    // offset left from before would put the new line out of view.
    EXPECT_EQ(view_->WordAtPoint(QPoint(3, 1 + view_->LineHeight() / 2)), u"again");
}

TEST_F(ChatViewTest, RefontRemeasuresEveryLine) {
    SetAutoScroll(false);
    Fill(30);
    view_->ScrollTo(-40, false);
    const int smallHeight = view_->Lines().At(0).height;
    const int smallFont = view_->FontDescriptionInUse().height;
    // The changed settings are in force just for the call of Refont and go back at once. The
    // checks below therefore also show that the view keeps the font it took then.
    PreferenceValues values = GlobalPreferences().GetValues();
    const PreferenceValues saved = values;
    values.fs = 2;
    values.ff = 2;
    GlobalPreferences().SetValues(values);
    view_->Refont();
    GlobalPreferences().SetValues(saved);

    EXPECT_EQ(view_->FontDescriptionInUse().face, u"Courier New");
    EXPECT_GT(view_->FontDescriptionInUse().height, smallFont);
    EXPECT_GT(view_->Lines().At(0).height, smallHeight);
    EXPECT_EQ(view_->DocumentHeight(), SumOfHeights());
    // The offset is kept in pixels, though the lines are taller now. A change of width behaves
    // otherwise and keeps the line at the top.
    EXPECT_EQ(view_->ScrollOffset(), -40);
}

TEST_F(ChatViewTest, LongLinesWrapAtTheViewWidth) {
    view_->AppendLine(u"short");
    const int one = view_->Lines().At(0).height;
    std::u16string longLine;
    for (int i = 0; i < 60; ++i)
        longLine += u"word ";
    view_->AppendLine(longLine);
    EXPECT_GE(view_->Lines().At(1).height, 3 * one);
    // A line's height is a whole number of rows, and the short line gives the height of one.
    EXPECT_EQ(view_->Lines().At(1).height % one, 0);
}

TEST_F(ChatViewTest, TapOnAWordOffersIt) {
    view_->AppendLine(u"<b>bob</b> says hi");
    view_->AppendLine(u"&lt;b&gt; is a tag");
    const int line = view_->LineHeight();
    // A release after 30 ms is well under the hold time, so it makes this a tap.
    Press(QPoint(3, 1 + line / 2), 30);
    Press(QPoint(3, 1 + line + line / 2), 30);
    Press(QPoint(view_->ClientWidth() - 4, 1 + line / 2), 30);  // right of the last word
    Press(QPoint(3, 1 + 5 * line), 30);                         // below every line
    // Four taps and two messages: beside the words and below the lines there is no word to offer,
    // and nothing is sent.
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[0].message, WM_INSERTTEXT);
    EXPECT_EQ(sent_[0].first, 0u);
    // The word goes out without its formatting, with escaped characters turned back, and with a
    // blank behind it.
    EXPECT_EQ(sent_[0].text, u"bob ");
    EXPECT_EQ(sent_[1].text, u"<b> ");
}

// A web address of 300 characters.
std::u16string LongAddress() {
    std::u16string url = u"https://example.org/";
    for (int i = 0; url.size() < 292; ++i)
        url += u"section-" + Utf8ToWide(std::to_string(i)) + u"/";
    // The loop may run past 292, so the text is cut there, perhaps inside a section. The eight
    // characters added last make it 300.
    url.resize(292);
    return url + u"?a=1&b=2";
}

TEST_F(ChatViewTest, A300CharacterAddressWrapsInsideA240PixelView) {
    view_->setGeometry(0, 0, 240, 300);
    const std::u16string url = LongAddress();
    ASSERT_EQ(url.size(), 300u);
    view_->AppendLine(FormatMessageLine(u"bob", Shown(url), u"me"));
    test::SettlePaints(*view_);
    // The guard keeps a row height of 0 from being a divisor; the check on the rows below would
    // then report the failure.
    const int row = view_->Lines().At(0).height / std::max(1, view_->LineHeight());
    // As wide as it is drawn, the address needs this many rows of the text area.
    CQtSurface measure(nullptr);
    // The same font the view uses, so that the widths measured here hold for what it draws.
    auto font = measure.CreateFont(view_->FontDescriptionInUse());
    measure.SelectFont(font.get());
    const int textWidth = view_->ClientWidth() - 2;
    // Division rounded up: an address 1500 pixels wide in an area of 236 fills six rows and part
    // of a seventh, and (1500 + 235) / 236 gives 7.
    const int rows = (measure.MeasureText(url).width + textWidth - 1) / textWidth;
    ASSERT_GE(rows, 5);
    // The view may need more rows than that, since the nick comes before the address in the same
    // line.
    EXPECT_GE(row, rows);
    // Ink on every row of it, none of it past the text area.
    const QImage shot = view_->grab(view_->ClientRect()).toImage();
    const int height = view_->Lines().At(0).height / row;
    // Starts at row 1, because row 0 has the nick in it and its ink would prove nothing about the
    // address.
    for (int r = 1; r < row; ++r) {
        const QImage band = shot.copy(0, 1 + r * height, textWidth, height);
        EXPECT_GT(CountWhere(band, [](QRgb p) { return IsDark(p); }), 20) << "row " << r;
    }
    EXPECT_EQ(
        CountWhere(shot.copy(textWidth + 1, 0, 1, shot.height()), [](QRgb p) { return IsInk(p); }),
        0);
    // A tap on any piece offers the whole address.
    Press(QPoint(20, 1 + height + height / 2), 30);
    // The last row, with x close to the left edge because the final piece may be short.
    Press(QPoint(10, 1 + (row - 1) * height + height / 2), 30);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[0].text, url + u" ");
    EXPECT_EQ(sent_[1].text, url + u" ");
}

TEST_F(ChatViewTest, HoldAsksForTheMenuAndOffersNoWord) {
    view_->AppendLine(u"bob says hi");
    const QPoint point(3, 1 + view_->LineHeight() / 2);
    QElapsedTimer clock;
    clock.start();
    Press(point, -1);
    // Nothing was queued to let go, so the press comes back by itself when the hold time is over.
    EXPECT_GE(clock.elapsed(), 450);
    QTest::mouseRelease(view_, Qt::LeftButton, {}, point);
    // The release after the hold must add no second message, or the word under the finger would be
    // inserted along with the menu.
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].message, WM_VIEWCONTEXTMENU);
    // The first parameter has a flag for the button; other bits may be set, so it is masked.
    EXPECT_EQ(sent_[0].first & MK_LBUTTON, MK_LBUTTON);
    // The menu's place is sent in screen coordinates, not in those of the view.
    const QPoint global = view_->mapToGlobal(point);
    EXPECT_EQ(sent_[0].point.x, global.x());
    EXPECT_EQ(sent_[0].point.y, global.y());

    // The right button is the context gesture at once.
    clock.restart();
    Press(point, 0, Qt::RightButton);
    // Less than the time a hold needs, so the right button can't have waited for one.
    EXPECT_LT(clock.elapsed(), 400);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[1].message, WM_VIEWCONTEXTMENU);
    EXPECT_EQ(sent_[1].first & MK_RBUTTON, MK_RBUTTON);
}

TEST_F(ChatViewTest, WordAtPointWorksWhileHidden) {
    view_->AppendLine(u"alpha beta");
    view_->hide();
    // Finding a word needs the line laid out, which has to work without a paint.
    EXPECT_EQ(view_->WordAtPoint(QPoint(3, 1 + view_->LineHeight() / 2)), u"alpha");
    // Below the text the answer is an empty string, not the nearest word.
    EXPECT_EQ(view_->WordAtPoint(QPoint(3, 1 + 3 * view_->LineHeight())), u"");
}

// ---- bursts, paints and size changes ----

// Lines of one word each, "w0", "w1", ...: a tap on a line tells which it is.
void Burst(CChatView& view, int from, int count) {
    // No events are handled between the appends, which is what makes it a burst for the view.
    for (int i = from; i < from + count; ++i)
        view.AppendLine(u"w" + Utf8ToWide(std::to_string(i)));
}

// The word at the left of the line whose middle is y pixels above the text
// area's bottom (the view at the end leaves the last line 9 pixels above it).
WideString WordAtBottom(CChatView& view, int above) {
    // Callers pass ten plus half a row, which is the middle of the last row: with rows of 20 in a
    // view of 300 this looks at y 280, and the row covers 271 to 290.
    return view.WordAtPoint(QPoint(3, view.ClientHeight() - above));
}

int BarValue(const CChatView& view) {
    // Reads the scroll bar widget itself. The view's ScrollPosition is a number of its own, which
    // the widget follows at a paint.
    return view.findChild<QScrollBar*>()->value();
}

TEST_F(ChatViewTest, ABurstPaintsOnceAtTheBottomWithTheCapApplied) {
    // Lines tall enough that what the view keeps fills more than the view.
    const ScopedChatFontSize large(2);
    const ScopedViewLines hundred(100);
    // The view was made by the fixture with the former size, so it has to be told of the new one.
    view_->Refont();
    // Paints still due from the set-up are let through first, or they would be counted with the
    // burst.
    test::SettlePaints(*view_);
    const int before = view_->PaintCount();
    Burst(*view_, 0, 1000);
    EXPECT_EQ(view_->PaintCount(), before);  // nothing is painted inside the burst
    ASSERT_TRUE(test::PumpUntil([&] { return view_->PaintCount() > before; }));
    test::SettlePaints(*view_);
    // Laying out the lines, dropping the oldest and moving the bar must not ask for another paint.
    EXPECT_EQ(view_->PaintCount(), before + 1);

    // The newest lines were kept, in order.
    const size_t count = view_->Lines().Count();
    ASSERT_LE(count, 101u);
    ASSERT_GE(count, 100u);
    for (size_t i = 0; i < count; ++i) {
        // With 100 lines kept the first is "w900".
        EXPECT_EQ(view_->Lines().At(i).text, u"w" + Utf8ToWide(std::to_string(1000 - count + i)));
    }
    EXPECT_EQ(view_->DocumentHeight(), SumOfHeights());
    ASSERT_GT(view_->DocumentHeight(), view_->ClientHeight());
    EXPECT_EQ(view_->ScrollOffset(), view_->ClientHeight() - view_->DocumentHeight() - 10);
    EXPECT_EQ(BarValue(*view_), 100 - view_->ScrollPage());  // the bar followed at the paint
    EXPECT_EQ(WordAtBottom(*view_, 10 + view_->LineHeight() / 2), u"w999");
}

TEST_F(ChatViewTest, AHiddenViewPaintsWhenShown) {
    view_->hide();
    const int before = view_->PaintCount();
    Burst(*view_, 0, 200);
    // Time for a paint that was wrongly asked for to show up in the count.
    QTest::qWait(60);
    EXPECT_EQ(view_->PaintCount(), before);
    view_->show();
    ASSERT_TRUE(test::PumpUntil([&] { return view_->PaintCount() > before; }));
    // The bar was left behind while the view was hidden and catches up with the first paint.
    EXPECT_EQ(BarValue(*view_), 100 - view_->ScrollPage());
}

TEST_F(ChatViewTest, ScrolledUpABurstKeepsThePosition) {
    SetAutoScroll(false);
    Burst(*view_, 0, 60);
    view_->ScrollTo(-100, false);
    const int position = view_->ScrollPosition();
    test::SettlePaints(*view_);
    const int before = view_->PaintCount();
    // Half as many lines again, all below the part in view.
    Burst(*view_, 60, 30);
    ASSERT_TRUE(test::PumpUntil([&] { return view_->PaintCount() > before; }));
    test::SettlePaints(*view_);
    // The paint is still asked for, though the new lines are out of sight, and there is one for
    // all thirty.
    EXPECT_EQ(view_->PaintCount(), before + 1);
    EXPECT_EQ(view_->ScrollOffset(), -100);
    EXPECT_EQ(BarValue(*view_), position);
}

// Lines of several rows each at the view's width, every word naming its
// line: a word anywhere in a line tells which line it is.
void WrappedBurst(CChatView& view, int from, int count) {
    // Forty words to a line, so the lines wrap in the 400 pixels of the fixture's view.
    for (int i = from; i < from + count; ++i) {
        WideString line;
        for (int k = 0; k < 40; ++k)
            line += u"w" + Utf8ToWide(std::to_string(i)) + u" ";
        view.AppendLine(line);
    }
}

WideString LineWord(int i) {
    return u"w" + Utf8ToWide(std::to_string(i));
}

// Lines filled into a tab while it is hidden are laid out when it is shown:
// the last line ends at the bottom, and the bar reaches the first and the
// last line.
TEST_F(ChatViewTest, ATabFilledWhileHiddenShowsItsLastLineAndTheBarReachesEveryLine) {
    view_->hide();
    // Appended while hidden, so it is the showing that has to lay out what comes into view.
    WrappedBurst(*view_, 0, 300);
    const int before = view_->PaintCount();
    view_->show();
    ASSERT_EVENTUALLY(view_->PaintCount() > before, 5000);
    test::SettlePaints(*view_);
    EXPECT_EQ(view_->PaintCount(), before + 1);  // the lines measured in it need no second
    auto* bar = view_->findChild<QScrollBar*>();
    const QRect last = view_->LineRect(299);
    // Makes sure that the last line really wraps; with lines of one row the test would miss a
    // wrong guess of their height.
    ASSERT_GE(last.height(), 2 * view_->LineHeight());
    // A QRect's bottom is its last row of pixels, so 290 in a view of 300 leaves the nine rows
    // from 291 to 299 free.
    EXPECT_EQ(last.bottom(), view_->ClientHeight() - 10);
    EXPECT_EQ(WordAtBottom(*view_, 10 + view_->LineHeight() / 2), LineWord(299));
    EXPECT_EQ(BarValue(*view_), bar->maximum());

    view_->OnScrollRequest(SCROLL_THUMB_POSITION, 0);
    EXPECT_EQ(view_->WordAtPoint(QPoint(3, 2)), LineWord(0));
    view_->OnScrollRequest(SCROLL_THUMB_POSITION, bar->maximum());
    EXPECT_EQ(WordAtBottom(*view_, 10 + view_->LineHeight() / 2), LineWord(299));
    // Bounded and not equal, because the end of the thumb's travel leaves out the room of ten
    // pixels below the last line.
    EXPECT_LE(view_->LineRect(299).bottom(), view_->ClientHeight());
}

// A reader scrolled up among lines never measured sees exactly the same
// while they are measured, new lines arrive and the oldest go; a found line
// among them is shown whole.
TEST_F(ChatViewTest, AReaderAmongLinesNeverMeasuredKeepsTheView) {
    const ScopedViewLines hundred(100);
    SetAutoScroll(false);
    WrappedBurst(*view_, 0, 100);
    // Goes in among lines that were never laid out; which line that is depends on guessed heights,
    // so the test reads it from the view in the next step.
    view_->OnScrollRequest(SCROLL_THUMB_POSITION, 40);
    const WideString top = view_->WordAtPoint(QPoint(3, 2));
    ASSERT_EQ(top.substr(0, 1), u"w");
    const QImage before = view_->grab(view_->ClientRect()).toImage();
    // The limit is 100, so these thirty make about thirty of the oldest go, above the part being
    // read.
    WrappedBurst(*view_, 100, 30);
    test::SettlePaints(*view_);
    EXPECT_EQ(view_->WordAtPoint(QPoint(3, 2)), top);
    // The picture is compared as well as the word, since a shift by a single pixel would leave the
    // word the same.
    EXPECT_EQ(view_->grab(view_->ClientRect()).toImage(), before);
    // Every line measured at once, those above the view included.
    EXPECT_EQ(view_->DocumentHeight(), SumOfHeights());
    // Measured heights replace the guessed ones above the view, and the offset has to take up the
    // difference.
    EXPECT_EQ(view_->grab(view_->ClientRect()).toImage(), before);

    WrappedBurst(*view_, 130, 20);
    // The number counts from the first line ever appended: about fifty of the 150 have gone, yet
    // 140 still means the line of "w140". Indexes in Lines().At() do shift when the oldest go.
    ASSERT_TRUE(view_->ScrollToLine(140));
    const QRect line = view_->LineRect(140);
    // The line has several rows, and all of them have to be in view, not just the first.
    EXPECT_TRUE(view_->ClientRect().contains(line));
    EXPECT_EQ(view_->WordAtPoint(QPoint(3, line.top() + view_->LineHeight() / 2)), LineWord(140));
}

// A width change measures every line again: narrower, the long lines take
// more rows; the bottom stays the bottom, and scrolled up the top line stays.
TEST_F(ChatViewTest, AWidthChangeRemeasuresAndKeepsTheViewsLine) {
    std::u16string longLine;
    for (int i = 0; i < 12; ++i)
        longLine += u"word ";
    // Both rounds use the same view, so each starts with its width set back and its lines cleared.
    for (const bool atBottom : {true, false}) {
        SCOPED_TRACE(atBottom ? "at the bottom" : "scrolled up");
        view_->setGeometry(0, 0, 400, 300);
        view_->ClearLines();
        for (int i = 0; i < 40; ++i)
            view_->AppendLine(u"w" + Utf8ToWide(std::to_string(i)) + u" " + longLine);
        const int wide = view_->Lines().At(0).height;
        if (!atBottom)
            view_->ScrollTo(-(10 * wide + 3), false);  // line 10 at the top, 3 pixels in
        // Half the width, so the twelve words behind each number need more rows.
        view_->setGeometry(0, 0, 200, 300);
        test::SettlePaints(*view_);
        EXPECT_GT(view_->Lines().At(0).height, wide);
        EXPECT_EQ(view_->DocumentHeight(), SumOfHeights());
        if (atBottom) {
            EXPECT_EQ(view_->ScrollOffset(), view_->ClientHeight() - view_->DocumentHeight() - 10);
        } else {
            // The place is kept as a line and the pixels into it, not as an offset: if the rows
            // went from 40 to 60 pixels a line, the offset would go from -403 to -603.
            EXPECT_EQ(view_->ScrollOffset(), -(10 * view_->Lines().At(0).height + 3));
            EXPECT_EQ(view_->WordAtPoint(QPoint(3, 2)), u"w10");
        }
        // Back to the first width: the heights are those of the first measure.
        view_->setGeometry(0, 0, 400, 300);
        test::SettlePaints(*view_);
        EXPECT_EQ(view_->Lines().At(0).height, wide);
    }
}

TEST(QtSurface, SelectingAFontHandsBackTheDefaultAsNullAndRestoresIt) {
    CQtSurface surface(64, 16, 1.0);
    auto font = surface.CreateFont({u"Courier New", 20, FONT_WEIGHT_NORMAL});
    // Nothing was selected: the default is handed back as nullptr, not made.
    EXPECT_EQ(surface.SelectFont(font.get()), nullptr);
    EXPECT_EQ(surface.SelectedFont(), font.get());
    // Each call returns the font that was selected before it, so a caller can pass that back to
    // restore it, null included.
    EXPECT_EQ(surface.SelectFont(nullptr), font.get());
    CSurfaceFont* fallback = surface.SelectedFont();
    // The default is made when it is asked for, and from then on it is a real font.
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback, font.get());
    EXPECT_EQ(fallback->Description(), FontDescription{});
}

TEST(QtSurface, WidthsAgreeWithTheTextEngine) {
    CQtSurface surface(nullptr);
    const std::vector<FontDescription> fonts{{u"Tahoma", 24},
                                             {u"Verdana", 14, FONT_WEIGHT_BOLD},
                                             {u"Courier New", 20, FONT_WEIGHT_NORMAL, true, true}};
    // Besides plain words these have letter pairs that fonts move closer, letters they may join,
    // escaped markup and Cyrillic, where adding up single widths could differ from the engine.
    const std::vector<std::u16string> texts{u"hello",
                                            u"(10:32):",
                                            u"AVAST WAVE",
                                            u"fi fl ffi",
                                            u"w\u00f6rd\u00df",
                                            u"&lt;b&gt;",
                                            u"\u041f\u0440\u0438\u0432\u0435\u0442"};
    for (const FontDescription& description : fonts) {
        auto font = surface.CreateFont(description);
        surface.SelectFont(font.get());
        const QFontMetrics metrics(static_cast<CQtFont*>(font.get())->Font());
        // The cell height is the one asked for, or just under it.
        EXPECT_LE(metrics.height(), description.height);
        EXPECT_GE(metrics.height(), description.height - 2);
        for (const std::u16string& text : texts) {
            const int engine = metrics.horizontalAdvance(QString::fromStdU16String(text));
            // One pixel of room for rounding the width to whole pixels.
            EXPECT_NEAR(surface.MeasureText(text).width, engine, 1) << WideToUtf8(text);
        }
        // The font is deleted at the end of this round while the surface lives on, so it is
        // deselected first.
        surface.SelectFont(nullptr);
    }
}

// A word the surface draws as glyphs looks exactly as the text engine draws
// it; words it leaves to the engine (other scripts, controls, a character
// the face lacks) are drawn too.
TEST(QtSurface, WordsLookAsTheTextEngineDrawsThem) {
    const std::vector<FontDescription> fonts{
        {u"Tahoma", 14}, {u"Verdana", 20, FONT_WEIGHT_BOLD, true}, {u"Courier New", 12}};
    const std::vector<std::u16string> words{u"hello",       u"(10:32):",
                                            u"AVAST,WAVE!", u"w\u00f6rd\u00df",
                                            u"fi_ffi|{}",   u"\u041f\u0440\u0438\u0432\u0435\u0442",
                                            u"\u0250\u4e2d"};
    for (const FontDescription& description : fonts) {
        for (const std::u16string& word : words) {
            QImage ours(160, 40, QImage::Format_RGB32);
            ours.fill(Qt::white);
            // A copy taken while the picture is blank, so both start alike. Qt separates the two
            // when one is painted on.
            QImage engine = ours;
            int top = 0;
            {
                // The inner block ends both painters before the pictures are read.
                QPainter painter(&ours);
                CQtSurface surface(&painter);
                auto font = surface.CreateFont(description);
                surface.SelectFont(font.get());
                surface.FillWhite(ViewRect{0, 0, 160, 40});
                surface.DrawText(word, ViewRect{3, 5, 160, 40}, false);
                // The surface is given the top of the text cell and Qt's drawText the baseline, so
                // the ascent is added: a cell at 5 with an ascent of 11 has its baseline at 16.
                top = 5 + static_cast<CQtFont*>(font.get())->Ascent();
                QPainter text(&engine);
                text.setFont(static_cast<CQtFont*>(font.get())->Font());
                text.setPen(Qt::black);
                text.drawText(QPoint(3, top), QString::fromStdU16String(word));
            }
            int inked = 0;
            for (int y = 0; y < ours.height(); ++y) {
                for (int x = 0; x < ours.width(); ++x) {
                    // Stops at the first pixel that differs, which keeps a word that is off by one
                    // from filling the log.
                    ASSERT_EQ(ours.pixel(x, y), engine.pixel(x, y))
                        << WideToUtf8(word) << " at " << x << "," << y;
                    inked += (ours.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
                }
            }
            // Two blank pictures would be equal as well, so there has to be ink.
            EXPECT_GT(inked, 10) << WideToUtf8(word);
        }
    }
}

int CountPixels(const QImage& image, QRgb color) {
    // The alpha byte is ignored on both sides, so a colour may be given with or without it.
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF) ? 1 : 0;
    }
    return n;
}

// A line below a line paints nothing over it: every pixel of the first
// line's ink, underscores included, is still there, in every face and size.
TEST(ChatViewPixels, UnderscoresKeepTheirInkWhenALineFollows) {
    for (uint32_t ff = 0; ff < 3; ++ff) {
        for (uint32_t fs = 0; fs < 3; ++fs) {
            SCOPED_TRACE("ff " + std::to_string(ff) + ", fs " + std::to_string(fs));
            // Set before the view is made, which then starts with this face and size and needs no
            // Refont.
            const ScopedChatFont font(ff, fs);
            for (const std::u16string_view second :
                 {std::u16string_view(u"plain text"),
                  std::u16string_view(u"<bgfont color=\"yellow\">\u00c9\u00c5 bgl</bgfont>"),
                  std::u16string_view(u"<u>under</u> <b>bold</b> <i>it</i> <tt>mono</tt>")}) {
                ShownView shown;
                shown.view->AppendLine(u"____ bobby_ x86_64 <b>b_</b> <tt>m_</tt> <u>u_ _</u>");
                // The two pictures are compared pixel by pixel, so the first line must stand in
                // the same place in both. That holds as long as both lines fit and nothing
                // scrolls.
                const QImage alone = shown.Grab();
                shown.view->AppendLine(second);
                const QImage below = shown.Grab();
                int ink = 0;
                int lost = 0;
                for (int y = 0; y < alone.height(); ++y) {
                    for (int x = 0; x < alone.width(); ++x) {
                        // The second line brings ink of its own, so just the places inked before
                        // are looked at.
                        if (!IsInk(alone.pixel(x, y)))
                            continue;
                        ++ink;
                        // A changed shade counts as lost too, not just a pixel gone white.
                        lost += below.pixel(x, y) != alone.pixel(x, y) ? 1 : 0;
                    }
                }
                // Without ink in the first picture nothing could be lost, and the check after this
                // would say nothing.
                EXPECT_GT(ink, 40);
                EXPECT_EQ(lost, 0) << WideToUtf8(WideString(second));
            }
        }
    }
}

TEST(ChatViewPixels, FormattingCodesShowAsTheirStyles) {
    const ScopedChatFontSize large(2);
    // Toggled bold ends where the second code is: "plain" is drawn as plain text.
    const QImage toggled =
        ShownView::Of(Shown(u"\x02"
                            u"bold\x02 plain"));
    EXPECT_EQ(toggled, ShownView::Of(u"<b>bold</b> plain"));
    // Also shows that bold running on to the end would be noticed, so the equality before isn't a
    // matter of two fonts looking alike.
    EXPECT_NE(toggled, ShownView::Of(u"<b>bold plain</b>"));

    // Italic slants: the strokes' top lies right of their bottom.
    for (const bool italic : {true, false}) {
        const QImage image = ShownView::Of(Shown(italic ? u"\x1dIIII\x1d" : u"IIII"));
        const QRect box = InkBox(image);
        // Needs enough rows for its quarters to mean something: 16 rows give four at the top.
        ASSERT_GT(box.height(), 8);
        const double top = MeanInkX(image, box.top(), box.top() + box.height() / 4);
        // The lower bound is excluded in MeanInkX while bottom() is the last inked row, hence the
        // one added. For a box from 5 to 20 the rows are 16 to 20.
        const double bottom = MeanInkX(image, box.bottom() - box.height() / 4, box.bottom() + 1);
        if (italic)
            EXPECT_GT(top - bottom, 1.5);
        else
            EXPECT_NEAR(top, bottom, 0.5);
    }

    // Strikethrough draws one line through the words and the blank between them.
    const QImage struck = ShownView::Of(Shown(u"\x1enn nn\x1e"));
    const int struckWidth = InkBox(struck).width();
    // Two pixels less than the full width, since the ends of the line may be too pale to count as
    // dark.
    EXPECT_GE(LongestDarkRun(struck), struckWidth - 2);
    // The same letters without the code have gaps, so no row of theirs comes near that length.
    EXPECT_LT(LongestDarkRun(ShownView::Of(u"nn nn")), struckWidth / 2);

    // Reverse swaps the colours: white letters in black cells.
    const QImage reversed = ShownView::Of(Shown(u"\x16REV\x16"));
    const QImage upright = ShownView::Of(u"REV");
    const auto black = [](QRgb p) { return (p & 0xFFFFFF) == 0; };
    const auto light = [](QRgb p) { return !IsDark(p); };
    // Filled cells have far more black than the strokes of the same letters.
    EXPECT_GT(CountWhere(reversed, black), 4 * CountWhere(upright, black));
    // White letters don't count as ink, so this is the box of the black cells and not of the
    // letters.
    const QRect cells = InkBox(reversed);
    // The two top rows of the cells lie above the letters and have to be filled without a gap.
    EXPECT_EQ(CountWhere(reversed.copy(cells.left(), cells.top(), cells.width(), 2), light), 0);
    EXPECT_GT(CountWhere(reversed.copy(cells), light), 20);  // the letters
    // After the second code the text is plain again.
    EXPECT_EQ(ShownView::Of(Shown(u"\x16REV\x16 text")), ShownView::Of(u"<rev>REV</rev> text"));
    // Rules out that the reverse simply goes on to the end of the line.
    EXPECT_NE(ShownView::Of(Shown(u"\x16REV\x16 text")), ShownView::Of(u"<rev>REV text</rev>"));

    // Exact and extended colours.
    const auto orange = [](QRgb p) { return (p & 0xFFFFFF) == 0xFF8800; };
    // The code takes six hex digits as the colour and leaves "orange" as text. The literal is
    // split because \x04 would take in the digits after it.
    EXPECT_GT(CountWhere(ShownView::Of(Shown(u"\x04"
                                             u"FF8800orange")),
                         orange),
              20);
    const auto deepBlue = [](QRgb p) { return (p & 0xFFFFFF) == 0x0000B5; };
    // The second number is the background. It fills whole cells, so many more pixels are asked for
    // than with the coloured letters before.
    EXPECT_GT(CountWhere(ShownView::Of(Shown(u"\x03"
                                             u"0,48on blue")),
                         deepBlue),
              200);
}

TEST(ChatViewShot, EveryLineFormIsShown) {
    SetAutoScroll(true);
    // The large chat font: its glyphs have solid pixels of their colours.
    const ScopedChatFontSize large(2);
    CInlineMessageTarget target([](uint32_t, uintptr_t, void*) -> intptr_t { return 0; });
    QWidget parent;
    parent.resize(480, 640);
    parent.show();
    CChatView* view = new CChatView(&parent, &target, QRect(0, 0, 480, 640));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    const std::u16string own = u"quill";
    // Treats the text as one that was received: escaped first, then its codes converted, then
    // formatted with the nick and our own nick.
    auto message = [&](std::u16string_view nick, std::u16string_view text) {
        view->AppendLine(FormatMessageLine(nick, ConvertFormattingCodes(EscapeMarkup(text)), own));
    };
    view->AppendLine(FormatGreenLine(u"* Now talking in #quill"));
    view->AppendLine(FormatTopicLine(u"Topic is: Quill on small screens <and> big ones"));
    message(u"alice", u"hello there, does a <b> tag show as text?");
    // Our own nick in the text brings the highlight, whose fill is counted below as (255, 255,
    // 119).
    message(u"bob", u"quill: this line addresses you, so its background is pale yellow");
    view->AppendLine(FormatActionLine(u"carol", ConvertFormattingCodes(u"* waves at everyone")));
    view->AppendLine(FormatNoticeLine(u"NickServ", u"This nickname is registered.", false));
    view->AppendLine(FormatNoticeLine(u"ann", u"hi", true));
    // The second number after a code sets the background, so "12,8" gives the yellow fill counted
    // at the end. Splitting the literals keeps the digits out of the escapes.
    message(u"dave",
            u"\x03"
            u"4red\x03 \x03"
            u"12,8navy on yellow\x03 \x03"
            u"3green\x03 \x03"
            u"13fuchsia"
            u"\x03 \x02"
            u"bold\x02 \x1funderlined words\x1f plain");
    view->AppendLine(u"H<sub>2</sub>O and E = mc<sup>2</sup>, <i>italic</i>, <u>under line</u>");
    message(u"erin",
            u"a long line that has to wrap at the right edge of the view, word by word, "
            u"without cutting any word in two, until it ends here.");
    view->AppendLine(FormatRedLine(u"Connection with server lost."));
    QApplication::processEvents();

    // The whole widget is taken here, not just the client area as in the other pictures.
    const QImage shot = view->grab().toImage();
    const QString path = QStringLiteral(QUILL_VIEW_SHOT_DIR "/chat-view.png");
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    // Backgrounds are filled exactly: the highlight and the yellow of a colour code.
    EXPECT_GT(CountPixels(shot, qRgb(255, 255, 119)), 500);
    EXPECT_GT(CountPixels(shot, qRgb(255, 255, 0)), 100);
    EXPECT_GT(CountPixels(shot, qRgb(255, 0, 0)), 10);
    EXPECT_GT(CountPixels(shot, qRgb(0, 128, 0)), 10);
    EXPECT_GT(CountPixels(shot, qRgb(0, 0, 255)), 10);
    // Depends on how tall the fonts in use make the text: with everything in view the offset is 0,
    // otherwise the newest line is at the bottom.
    EXPECT_EQ(view->ScrollOffset(), view->DocumentHeight() > view->ClientHeight()
                                        ? view->ClientHeight() - view->DocumentHeight() - 10
                                        : 0);
}

// The lines that show what senders meant, at a desktop's and a phone's size:
// toggled and modern formatting, extended and exact colours, underscores, a
// long address, nick colours.
TEST(ChatViewShot, FormattingUnderscoresAndLongWordsAtTwoSizes) {
    // The large chat font: its glyphs have solid pixels of their colours.
    const ScopedChatFontSize large(2);
    const std::u16string own = u"quill";
    // Message texts go through Shown, which keeps their styles, while the notice and the topic
    // have their codes stripped and appear plain.
    const std::vector<WideString> lines = {
        FormatGreenLine(u"* Now talking in #quill"),
        FormatMessageLine(u"alice",
                          Shown(u"\x02"
                                u"bold\x02 then plain, \x1d"
                                u"italic\x1d, "
                                u"\x1f"
                                u"under\x1f, \x1e"
                                u"struck\x1e, \x11"
                                u"mono\x11, "
                                u"\x16"
                                u"reverse\x16 and back"),
                          own),
        FormatMessageLine(u"bobby_", Shown(u"x86_64 snake_case __init__ ____"), own),
        FormatMessageLine(u"carol",
                          Shown(u"\x03"
                                u"52red\x03 \x03"
                                u"53,88orange on black\x03 "
                                u"\x04"
                                u"8e44adexact\x04 \x03"
                                u"4,15no silver "
                                u"background\x0f plain"),
                          own),
        FormatMessageLine(u"dave", Shown(u"see " + LongAddress() + u" please"), own),
        FormatActionTextLine(u"erin",
                             u"* waves at \x02"
                             u"everyone\x02 here"),
        FormatMessageLine(own, Shown(u"my own nick stays blue"), own),
        FormatNoticeLine(u"NickServ",
                         StripFormattingCodes(u"\x02"
                                              u"This\x02 nickname "
                                              u"\x1d"
                                              u"is\x1d registered."),
                         false),
        FormatTopicLine(StripFormattingCodes(u"\x03"
                                             u"4Topic\x03 with \x16"
                                             u"codes\x16 gone")),
    };
    for (const QSize size : {QSize(1280, 800), QSize(720, 1440)}) {
        // A new view for each size, so the lines are wrapped for that width from the start.
        ShownView shown(size.width(), size.height());
        for (const WideString& line : lines)
            shown.view->AppendLine(line);
        const QImage shot = shown.Grab();
        const QString path = QStringLiteral(QUILL_VIEW_SHOT_DIR "/chat-view-%1x%2.png")
                                 .arg(size.width())
                                 .arg(size.height());
        ASSERT_TRUE(shot.save(path)) << path.toStdString();
        // The colours asked for are there, and nothing is drawn past the text area.
        const auto is = [](QRgb rgb) { return [rgb](QRgb p) { return (p & 0xFFFFFF) == rgb; }; };
        EXPECT_GT(CountWhere(shot, is(0xFF0000)), 10);
        // The code gives this colour in small letters as 8e44ad, and it has to be drawn exactly.
        EXPECT_GT(CountWhere(shot, is(0x8E44AD)), 10);
        EXPECT_GT(CountWhere(shot, is(0x000000)), 100);
        // The last column of the client area lies outside the text and has to stay white, even
        // beside the long address.
        const int textRight = shown.view->ClientWidth() - 1;
        EXPECT_EQ(CountWhere(shot.copy(textRight, 0, 1, shot.height()), IsInk), 0);
    }
}

}  // namespace

namespace {

TEST(ChatFonts, TheThreeChoicesLookDifferentAndTheThirdIsMonospace) {
    // A face asked for need not be installed, so the families actually found are compared. Two
    // choices that ended in the same family would look alike to the user.
    const QString sans = InstalledFamily(u"Tahoma");
    const QString second = InstalledFamily(u"Verdana");
    const QString mono = InstalledFamily(u"Courier New");
    EXPECT_NE(sans, second);
    EXPECT_NE(sans, mono);
    EXPECT_NE(second, mono);
    EXPECT_TRUE(QFontInfo(QFont(mono)).fixedPitch()) << mono.toStdString();
    EXPECT_FALSE(QFontInfo(QFont(sans)).fixedPitch()) << sans.toStdString();
    // The character cell is the size asked for, in logical pixels.
    const QFont medium = MakeQtFont(ViewFontDescription(1, 1));
    // The arguments count from 0, so this is the second face at the second size, with a cell of 14
    // pixels.
    EXPECT_EQ(medium.family(), second);
    EXPECT_LE(QFontMetrics(medium).height(), 14);
    // Up to two pixels less is accepted, because a font can't always meet the height exactly.
    EXPECT_GE(QFontMetrics(medium).height(), 12);
}

}  // namespace
