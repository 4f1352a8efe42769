// The colour schemes: WCAG contrast, and every colour a line can carry (the
// 16 named colours, the extended colours, the nick colours and the status
// lines' colours) readable in the dark and high-contrast schemes.

#include <gtest/gtest.h>

#include <vector>

#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "view/ColorScheme.h"
#include "view/Markup.h"

using namespace quill;

namespace {

ViewColor FromRgb(long rgb) {
    return MakeViewColor(static_cast<uint8_t>((rgb >> 16) & 0xFF),
                         static_cast<uint8_t>((rgb >> 8) & 0xFF), static_cast<uint8_t>(rgb & 0xFF));
}

// Every text colour the line builders and formatting codes can give.
std::vector<ViewColor> LineColors() {
    std::vector<ViewColor> colors;
    for (const NamedColor& named : VIEW_COLOR_NAMES)
        colors.push_back(named.color);
    for (int number = 16; number < FORMATTING_COLORS; ++number)
        colors.push_back(FromRgb(ExtendedColorRgb(number)));
    for (long rgb : NICK_COLORS)
        colors.push_back(FromRgb(rgb));
    return colors;
}

}  // namespace

TEST(ColorSchemeTest, ContrastRatiosAsWcagComputesThem) {
    struct Case {
        ViewColor a;
        ViewColor b;
        double ratio;
    };
    const Case cases[] = {
        {COLOR_WHITE, COLOR_BLACK, 21.0},
        {COLOR_BLACK, COLOR_WHITE, 21.0},
        {MakeViewColor(0x77, 0x77, 0x77), COLOR_WHITE, 4.48},
        {MakeViewColor(0, 0, 255), COLOR_WHITE, 8.59},
        {MakeViewColor(255, 0, 0), COLOR_WHITE, 4.0},
        {MakeViewColor(12, 34, 56), MakeViewColor(12, 34, 56), 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " " << c.b;
}

TEST(ColorSchemeTest, EveryLineColourReadsOnTheDarkSchemes) {
    for (ViewScheme scheme : {ViewScheme::Dark, ViewScheme::HighContrast}) {
        const SchemeBase base = SchemeBaseOf(scheme);
        EXPECT_GE(base.minContrast, 4.5);
        EXPECT_LT(RelativeLuminance(base.background), 0.05);
        EXPECT_GE(ContrastRatio(base.text, base.background), base.minContrast);
        for (ViewColor color : LineColors()) {
            const ViewColor mapped = SchemeTextColor(scheme, color);
            EXPECT_GE(ContrastRatio(mapped, base.background), base.minContrast)
                << std::hex << color << " -> " << mapped;
            if (color == COLOR_BLACK) {
                EXPECT_EQ(mapped, base.text);
                continue;
            }
            // Only lightened, never shifted in hue: each channel grows.
            EXPECT_GE(RedOf(mapped), RedOf(color));
            EXPECT_GE(GreenOf(mapped), GreenOf(color));
            EXPECT_GE(BlueOf(mapped), BlueOf(color));
            // A colour that already reads stays as it is.
            if (ContrastRatio(color, base.background) >= base.minContrast) {
                EXPECT_EQ(mapped, color) << std::hex << color;
            }
        }
        // Backgrounds: white is the scheme's own; others darken until the
        // scheme's text reads on them.
        EXPECT_EQ(SchemeBackColor(scheme, COLOR_WHITE), base.background);
        for (ViewColor back : {MakeViewColor(0x77, 0xff, 0xff), MakeViewColor(255, 255, 0),
                               MakeViewColor(0, 0, 128), COLOR_BLACK}) {
            const ViewColor mappedBack = SchemeBackColor(scheme, back);
            EXPECT_GE(ContrastRatio(mappedBack, base.text), base.minContrast) << std::hex << back;
            // Every line colour reads on such a background too.
            for (ViewColor color : LineColors()) {
                EXPECT_GE(ContrastRatio(SchemeTextColorOn(scheme, color, mappedBack), mappedBack),
                          base.minContrast)
                    << std::hex << color << " on " << back;
            }
        }
    }
}

TEST(ColorSchemeTest, TheDarkSchemeKeepsTheNamedColoursApart) {
    // Lightening must not fold two of the 16 into one.
    std::vector<ViewColor> mapped;
    for (const NamedColor& named : VIEW_COLOR_NAMES)
        mapped.push_back(SchemeTextColor(ViewScheme::Dark, named.color));
    for (size_t i = 0; i < mapped.size(); ++i) {
        for (size_t j = i + 1; j < mapped.size(); ++j)
            EXPECT_NE(mapped[i], mapped[j]) << i << " " << j;
    }
}

TEST(ColorSchemeTest, TheLightSchemeDrawsEveryColourAsNamed) {
    for (ViewColor color : LineColors()) {
        EXPECT_EQ(SchemeTextColor(ViewScheme::Light, color), color);
        EXPECT_EQ(SchemeBackColor(ViewScheme::Light, color), color);
    }
}
