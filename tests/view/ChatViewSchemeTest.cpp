// The chat view in the dark and high-contrast schemes: the scheme the desktop's
// palette and the setting pick, and the view painted in it at a desktop's and
// a phone's size (the screenshots land in the build folder).

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QWidget>
#include <map>
#include <vector>

#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "view/AutoScroll.h"
#include "view/ColorScheme.h"
#include "view/Layout.h"
#include "view/qt/ChatView.h"
#include "view/qt/DesktopScheme.h"

using namespace quill;

namespace {

// The scheme for one test, then light again.
struct ScopedScheme {
    explicit ScopedScheme(ViewScheme scheme) { SetCurrentViewScheme(scheme); }
    ~ScopedScheme() { SetCurrentViewScheme(ViewScheme::Light); }
    // A copy's destructor would put the light scheme back while the first object is still in use.
    ScopedScheme(const ScopedScheme&) = delete;
    ScopedScheme& operator=(const ScopedScheme&) = delete;
};

// qRgb sets the alpha byte to 255, so callers mask with 0xFFFFFF before they compare with a pixel
// whose alpha they have cut off.
QRgb Rgb(ViewColor c) {
    return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
}

}  // namespace

// The two window colours differ in lightness, 239 against about 54, and that decides between light
// and dark. With the setting on, both give high contrast.
TEST(DesktopSchemeTest, TheWindowColourAndTheSettingPickTheScheme) {
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(49, 54, 59));
    EXPECT_EQ(DesktopViewScheme(light, false), ViewScheme::Light);
    EXPECT_EQ(DesktopViewScheme(dark, false), ViewScheme::Dark);
    EXPECT_EQ(DesktopViewScheme(light, true), ViewScheme::HighContrast);
    EXPECT_EQ(DesktopViewScheme(dark, true), ViewScheme::HighContrast);
}

TEST(DesktopSchemeTest, ASwitchOfTheDesktopsPaletteRepaintsInTheNewScheme) {
    const QPalette before = QApplication::palette();
    QWidget window;
    window.resize(200, 100);
    CChatView view(&window, nullptr, QRect(0, 0, 200, 100));
    bool highContrast = false;
    // The function reads the local by reference, so a later change of the variable is seen at the
    // next switch of the palette.
    FollowDesktopScheme(window, [&highContrast] { return highContrast; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The colour of one pixel just inside the view. Events are handled first so that a pending
    // repaint or change of palette has reached the view before it is grabbed.
    const auto corner = [&view] {
        QApplication::processEvents();
        return view.grab(QRect(2, 2, 1, 1)).toImage().pixel(0, 0) & 0xFFFFFF;
    };
    // Tests before this one may have left any scheme: either the call reports true or the scheme
    // has to be light already.
    ASSERT_TRUE(ApplyDesktopViewScheme(false) || CurrentViewScheme() == ViewScheme::Light);
    EXPECT_EQ(corner(), 0xFFFFFFu);

    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    QApplication::setPalette(dark);
    // Read before corner() handles events, so the switch has to happen within setPalette itself.
    EXPECT_EQ(CurrentViewScheme(), ViewScheme::Dark);
    EXPECT_EQ(corner(), Rgb(SchemeBaseOf(ViewScheme::Dark).background) & 0xFFFFFF);
    // The window's own palette takes the scheme's background too, not the grey the desktop set.
    EXPECT_EQ(window.palette().color(QPalette::Window).rgb() & 0xFFFFFF,
              Rgb(SchemeBaseOf(ViewScheme::Dark).background) & 0xFFFFFF);

    // The setting wins over the desktop.
    highContrast = true;
    QApplication::setPalette(before);
    EXPECT_EQ(CurrentViewScheme(), ViewScheme::HighContrast);
    EXPECT_EQ(corner(), 0u);
    highContrast = false;
    // The application already has the first palette, so setting it again would be no change. Going
    // by way of the dark one makes the next call a real switch, and it leaves the palette as the
    // test found it.
    QApplication::setPalette(dark);
    QApplication::setPalette(before);
    EXPECT_EQ(CurrentViewScheme(), ViewScheme::Light);
}

TEST(ChatViewSchemeShot, DarkAndHighContrastAtTwoSizes) {
    SetAutoScroll(true);
    // The large chat font: its glyphs have solid pixels of their colours.
    const PreferenceValues saved = GlobalPreferences().GetValues();
    // The whole set of preferences is copied and a single field changed, so the other settings
    // stay as they are. They are put back at the end.
    PreferenceValues large = saved;
    large.fs = 2;
    GlobalPreferences().SetValues(large);
    const std::u16string own = u"quill";
    // Escaping comes first: the conversion makes markup of the codes, and escaping that would show
    // the tags as text.
    const auto shown = [](std::u16string_view text) {
        return ConvertFormattingCodes(EscapeMarkup(text));
    };
    const std::vector<WideString> lines = {
        FormatGreenLine(u"* Now talking in #quill"),
        FormatTopicLine(u"Accessible chat for everyone"),
        FormatMessageLine(u"alice",
                          shown(u"\x02"
                                u"bold\x02 and \x1d"
                                u"italic\x1d text"),
                          own),
        FormatMessageLine(u"bob",
                          shown(u"\x03"
                                u"4red \x03"
                                u"2blue \x03"
                                u"3green \x03"
                                u"7orange \x03"
                                u"8yellow \x03"
                                u"12light blue \x03"
                                u"14grey \x03"
                                u"1black"),
                          own),
        FormatMessageLine(u"carol", shown(u"quill: this line addresses you"), own),
        FormatActionTextLine(u"dave", u"* waves"),
        FormatNoticeLine(u"NickServ", u"This nickname is registered.", false),
        FormatRedLine(u"* Connection refused by irc.example.org"),
        FormatMessageLine(own, shown(u"my own line"), own),
    };
    for (ViewScheme scheme : {ViewScheme::Dark, ViewScheme::HighContrast}) {
        // Set before the view is built and painted. It ends with each round of the loop, which
        // puts light back before the next scheme is chosen.
        const ScopedScheme use(scheme);
        const SchemeBase base = SchemeBaseOf(scheme);
        for (const QSize size : {QSize(1280, 800), QSize(720, 1440)}) {
            QWidget parent;
            parent.resize(size);
            parent.show();
            // A local object with a parent: declared after it, the view is destroyed first and the
            // parent doesn't delete it again.
            CChatView view(&parent, nullptr, QRect(QPoint(0, 0), size));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
            for (const WideString& line : lines)
                view.AppendLine(line);
            QApplication::processEvents();
            // RGB32 stores a pixel as one QRgb, which lets the counting below read whole scan
            // lines through a pointer.
            const QImage shot =
                view.grab(view.ClientRect()).toImage().convertToFormat(QImage::Format_RGB32);
            // The macro has to be a string literal, as it is joined to the next one at compile
            // time. The file is named like chat-view-dark-1280x800.png.
            const QString path = QStringLiteral(QUILL_VIEW_SHOT_DIR "/chat-view-%1-%2x%3.png")
                                     .arg(scheme == ViewScheme::Dark ? "dark" : "high-contrast")
                                     .arg(size.width())
                                     .arg(size.height());
            ASSERT_TRUE(shot.save(path)) << path.toStdString();
            // Pixels counted by colour without alpha. Looking up a colour that was never seen adds
            // it with zero, so the checks for absent colours work too.
            std::map<QRgb, int> counts;
            for (int y = 0; y < shot.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
                for (int x = 0; x < shot.width(); ++x)
                    ++counts[row[x] & 0xFFFFFF];
            }
            // The scheme's background fills the view; no white is left.
            const QRgb back = Rgb(base.background) & 0xFFFFFF;
            // More than half of all pixels: at 1280 by 800 that is over 512000, far more than text
            // alone could cover.
            EXPECT_GT(counts[back], shot.width() * shot.height() / 2);
            EXPECT_EQ(counts[0xFFFFFF & Rgb(COLOR_WHITE)] > 0, scheme == ViewScheme::HighContrast)
                << "white is text only in the high-contrast scheme";
            // The colours are drawn as the scheme maps them: red and blue in
            // their readable forms, the default text in the scheme's own.
            for (ViewColor named :
                 {MakeViewColor(255, 0, 0), MakeViewColor(0, 0, 255), COLOR_BLACK}) {
                // The check asks the same mapping for its colour that the drawing is expected to
                // use, so it follows a change of the scheme's tables.
                const QRgb mapped = Rgb(SchemeTextColor(scheme, named)) & 0xFFFFFF;
                EXPECT_GT(counts[mapped], 10) << std::hex << named << " as " << mapped;
            }
            EXPECT_EQ(counts[0x0000FF], 0) << "plain blue is unreadable on dark";
        }
    }
    GlobalPreferences().SetValues(saved);
}

TEST(ChatViewLargeFont, TheLargestSizeReflowsLikeTheOthers) {
    const PreferenceValues saved = GlobalPreferences().GetValues();
    QWidget parent;
    parent.resize(320, 400);
    parent.show();
    CChatView view(&parent, nullptr, QRect(0, 0, 320, 400));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    view.AppendLine(u"a line of several words that needs more than one row at a large size");
    std::vector<int> heights;
    for (uint32_t fs : {0u, 2u, 5u}) {
        PreferenceValues values = saved;
        values.fs = fs;
        GlobalPreferences().SetValues(values);
        // The view takes up the changed size here, so each round sets the preference first and
        // calls this after it.
        view.Refont();
        QApplication::processEvents();
        EXPECT_EQ(view.FontDescriptionInUse().height, VIEW_FONT_HEIGHTS[fs]);
        EXPECT_GE(view.LineHeight(), VIEW_FONT_HEIGHTS[fs]);
        // Asked after the new font is in use, so the line has been measured again for this size.
        heights.push_back(view.DocumentHeight());
    }
    GlobalPreferences().SetValues(saved);
    // Each larger size takes more rows, and at 32 px the line wraps.
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
    // At 32 pixels the bound is 96, which two rows of about that height don't reach.
    EXPECT_GE(heights[2], 3 * VIEW_FONT_HEIGHTS[5]);
}
