/*
 * Converts IRC formatting control characters in a text into chat markup tags, or strips them. Both
 * directions walk the text the same way: stretches of ordinary characters are copied whole, and
 * each control character is then handled on its own. The converter reads colours through
 * ParseColorDigits and ReadHexColors, which report how many characters they used so that the
 * caller can skip them, and writes them as names for numbers 0 to 15 or as exact values. All
 * state, such as which tags are open, lives in local variables for one call, so nothing carries
 * over from one text to the next.
 */
#include "present/FormattingCodes.h"

#include <algorithm>
#include <array>

namespace quill {

namespace {

// The index is the colour number, so the order of the names must not change.
constexpr std::array<const char16_t*, 16> kColorNames{
    u"white",  u"black", u"blue", u"green", u"red",  u"maroon",  u"purple", u"orange",
    u"yellow", u"lime",  u"teal", u"aqua",  u"navy", u"fuchsia", u"gray",   u"silver",
};

// Colours 16 to 98 as the common clients show them, 0xRRGGBB.
constexpr std::array<long, FORMATTING_COLORS - 16> kExtendedColors{
    0x470000, 0x472100, 0x474700, 0x324700, 0x004700, 0x00472c, 0x004747, 0x002747, 0x000047,
    0x2e0047, 0x470047, 0x47002a, 0x740000, 0x743a00, 0x747400, 0x517400, 0x007400, 0x007449,
    0x007474, 0x004074, 0x000074, 0x4b0074, 0x740074, 0x740045, 0xb50000, 0xb56300, 0xb5b500,
    0x7db500, 0x00b500, 0x00b571, 0x00b5b5, 0x0063b5, 0x0000b5, 0x7500b5, 0xb500b5, 0xb5006b,
    0xff0000, 0xff8c00, 0xffff00, 0xb2ff00, 0x00ff00, 0x00ffa0, 0x00ffff, 0x008cff, 0x0000ff,
    0xa500ff, 0xff00ff, 0xff0098, 0xff5959, 0xffb459, 0xffff71, 0xcfff60, 0x6fff6f, 0x65ffc9,
    0x6dffff, 0x59b4ff, 0x5959ff, 0xc459ff, 0xff66ff, 0xff59bc, 0xff9c9c, 0xffd39c, 0xffff9c,
    0xe2ff9c, 0x9cff9c, 0x9cffdb, 0x9cffff, 0x9cd3ff, 0x9c9cff, 0xdc9cff, 0xff9cff, 0xff94d3,
    0x000000, 0x131313, 0x282828, 0x363636, 0x4d4d4d, 0x656565, 0x818181, 0x9f9f9f, 0xbcbcbc,
    0xe2e2e2, 0xffffff,
};

// Bounds what ParseColorDigits reads, which also keeps a number to at most 999999, well within an
// int.
constexpr size_t MAX_COLOR_RUN = 6;
constexpr size_t HEX_COLOR_DIGITS = 6;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Decimal value of the digits at the start of `s` (at most MAX_COLOR_RUN of
// them, so the value always fits).
int LeadingNumber(WideStringView s) {
    int value = 0;
    for (char16_t c : s) {
        if (!IsDigit(c))
            break;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Accepts both letter cases; -1 marks anything that is not a hex digit, since 0 is a valid value.
int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The 0xRRGGBB of the six hex digits at the start of s, or -1.
long ReadHexColor(WideStringView s) {
    // Without this check the loop would read past the end of a short view.
    if (s.size() < HEX_COLOR_DIGITS)
        return -1;
    long value = 0;
    for (size_t i = 0; i < HEX_COLOR_DIGITS; ++i) {
        const int digit = HexDigitValue(s[i]);
        if (digit < 0)
            return -1;
        // Six digits fill 24 bits, so a colour that was read is never negative and -1 stays free
        // as the failure value.
        value = (value << 4) | digit;
    }
    return value;
}

// An exact colour as the markup writes it: "#" and the hex digits of the
// view's colour value, blue first.
void AppendExactColor(WideString& out, long rgb) {
    constexpr char16_t kHex[] = u"0123456789abcdef";
    // Swaps the outer bytes and keeps the middle one: 0xff8c00 becomes 0x008cff and is written as
    // "#008cff".
    const long bgr = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    out.push_back(u'#');
    // Goes from the highest four bits to the lowest, so leading zeros are kept and there are
    // always six digits.
    for (int shift = 20; shift >= 0; shift -= 4)
        out.push_back(kHex[(bgr >> shift) & 0xF]);
}

// The type of the last argument chooses the overload: a long is an RGB value, an int is a colour
// number. Changing the type of a colour field would therefore silently change its meaning.
void AppendColorTag(WideString& out, WideStringView tag, long rgb) {
    out.append(tag);
    out.append(u"\"");
    AppendExactColor(out, rgb);
    out.append(u"\"> ");
}

void AppendColorTag(WideString& out, WideStringView tag, int number) {
    if (number >= 16) {
        // ExtendedColorRgb returns long, so this calls the RGB overload and not this one again.
        // Numbers must be at most 98 here, because beyond that it returns -1, which is no colour.
        AppendColorTag(out, tag, ExtendedColorRgb(number));
        return;
    }
    out.append(tag);
    out.append(u"\"");
    out.append(FormattingColorName(number));
    out.append(u"\"> ");
}

// What a hex colour code reads after it: the foreground, and a background
// when ",RRGGBB" follows; consumed is 0 when no colour follows.
struct HexColors {
    size_t consumed = 0;
    long foreground = -1;
    long background = -1;
};

HexColors ReadHexColors(WideStringView afterCode) {
    HexColors colors;
    colors.foreground = ReadHexColor(afterCode);
    // consumed is still 0 here, so the caller skips the code itself and the following characters
    // remain text.
    if (colors.foreground < 0)
        return colors;
    colors.consumed = HEX_COLOR_DIGITS;
    // The comma counts as part of the code only if six hex digits follow it. "ff0000,00ff00"
    // consumes 13 characters, while "ff0000,hi" consumes 6 and leaves ",hi" as text.
    if (afterCode.size() > HEX_COLOR_DIGITS && afterCode[HEX_COLOR_DIGITS] == u',') {
        colors.background = ReadHexColor(afterCode.substr(HEX_COLOR_DIGITS + 1));
        if (colors.background >= 0)
            colors.consumed += 1 + HEX_COLOR_DIGITS;
    }
    return colors;
}

// The switched styles, in the order they are closed.
struct Toggle {
    char16_t code;
    const char16_t* open;
    const char16_t* close;
};
constexpr std::array<Toggle, 6> kToggles{{
    {CODE_BOLD, u"<b>", u"</b>"},
    {CODE_UNDERLINE, u"<u>", u"</u>"},
    {CODE_ITALIC, u"<i>", u"</i>"},
    {CODE_STRIKETHROUGH, u"<strike>", u"</strike>"},
    {CODE_MONOSPACE, u"<tt>", u"</tt>"},
    {CODE_REVERSE, u"<rev>", u"</rev>"},
}};

bool IsToggle(char16_t c) {
    return std::any_of(kToggles.begin(), kToggles.end(),
                       [c](const Toggle& t) { return t.code == c; });
}

// Every formatting code is a control character: text runs of anything else
// are copied as they stand.
constexpr char16_t FIRST_PRINTABLE = 0x20;

// The end of the run of characters from `from` on that cannot be a code.
size_t EndOfText(WideStringView text, size_t from) {
    // Returns from itself when a control character stands there, and the text's size when none
    // follows.
    while (from < text.size() && text[from] >= FIRST_PRINTABLE)
        ++from;
    return from;
}

}  // namespace

WideString MarkupColorValue(long rgb) {
    WideString out;
    AppendExactColor(out, rgb);
    return out;
}

long ExtendedColorRgb(int number) {
    if (number < 16 || number >= FORMATTING_COLORS)
        return -1;
    // Number 16 is at index 0 and number 98 at index 82, the last entry.
    return kExtendedColors[static_cast<size_t>(number - 16)];
}

WideStringView FormattingColorName(int number) {
    if (number < 0 || number >= static_cast<int>(kColorNames.size()))
        return WideStringView();
    // The view refers to a string literal, so it stays valid after the call.
    return kColorNames[static_cast<size_t>(number)];
}

ColorDigits ParseColorDigits(WideStringView afterCode) {
    ColorDigits result;
    size_t run = 0;
    while (run < afterCode.size() && run < MAX_COLOR_RUN &&
           (IsDigit(afterCode[run]) || afterCode[run] == u',')) {
        ++run;
    }
    // The test for an empty run comes first because afterCode[0] may not exist.
    if (run == 0 || afterCode[0] == u',')
        return result;

    const WideStringView digits = afterCode.substr(0, run);
    // Accepted means that digits were read, not that a colour results: "99" consumes 2 characters
    // and leaves both colours at -1, so the digits vanish from the output without a tag.
    result.accepted = true;
    result.consumed = run;
    const size_t comma = digits.find(u',');
    // Stops at the comma by itself. For "4,12 hi" the run is "4,12", so consumed is 4, the
    // foreground 4 and the background 12.
    result.foreground = LeadingNumber(digits);
    if (comma != WideStringView::npos)
        result.background = LeadingNumber(digits.substr(comma + 1));
    // 99 is the default colour; a background of 15 is refused as it always was.
    if (result.foreground >= FORMATTING_COLORS)
        result.foreground = -1;
    if (result.background == 15 || result.background >= FORMATTING_COLORS)
        result.background = -1;
    return result;
}

WideString ConvertFormattingCodes(WideStringView text, size_t length) {
    // The clamp lets a caller pass a length beyond the end of the text.
    return ConvertFormattingCodes(text.substr(0, std::min(length, text.size())));
}

WideString ConvertFormattingCodes(WideStringView text) {
    WideString out;
    out.reserve(text.size() + text.size() / 2);
    bool colorOpen = false;
    bool backgroundOpen = false;
    // Runs parallel to kToggles: open[t] tells whether the tag of kToggles[t] is open.
    std::array<bool, kToggles.size()> open{};

    // Writes only the closing tags that are due and clears both flags, so calling it again adds
    // nothing.
    const auto closeColors = [&] {
        if (colorOpen)
            out.append(u"</font>");
        if (backgroundOpen)
            out.append(u"</bgfont>");
        colorOpen = backgroundOpen = false;
    };
    // Colours go first, then the styles in table order, whatever order they were opened in.
    const auto closeAll = [&] {
        closeColors();
        for (size_t t = 0; t < kToggles.size(); ++t) {
            if (open[t])
                out.append(kToggles[t].close);
            open[t] = false;
        }
    };

    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= FIRST_PRINTABLE) {
            const size_t end = EndOfText(text, i);
            out.append(text.substr(i, end - i));
            // The loop's own ++i then lands on end, the first character not yet copied.
            i = end - 1;
            continue;
        }
        switch (c) {
            case CODE_COLOR: {
                // Closing comes before reading, so a code without a colour still ends the open
                // ones, and a new colour never nests inside the old.
                closeColors();
                const ColorDigits digits = ParseColorDigits(text.substr(i + 1));
                if (digits.accepted) {
                    if (digits.foreground != -1) {
                        AppendColorTag(out, u"<font color=", digits.foreground);
                        colorOpen = true;
                    }
                    if (digits.background != -1) {
                        AppendColorTag(out, u"<bgfont color=", digits.background);
                        backgroundOpen = true;
                    }
                    // Leaves i on the last character consumed. With the code at 0 and "4,12" after
                    // it, i becomes 4 and the loop goes on at 5.
                    i += digits.consumed;
                }
                break;
            }
            case CODE_HEX_COLOR: {
                closeColors();
                const HexColors colors = ReadHexColors(text.substr(i + 1));
                if (colors.foreground >= 0) {
                    AppendColorTag(out, u"<font color=", colors.foreground);
                    colorOpen = true;
                }
                if (colors.background >= 0) {
                    AppendColorTag(out, u"<bgfont color=", colors.background);
                    backgroundOpen = true;
                }
                i += colors.consumed;
                break;
            }
            case CODE_PLAIN:
                closeAll();
                break;
            default: {
                const auto toggle = std::find_if(kToggles.begin(), kToggles.end(),
                                                 [c](const Toggle& t) { return t.code == c; });
                // Control characters that are not formatting codes, such as a tab, are kept.
                if (toggle == kToggles.end()) {
                    out.push_back(c);
                    break;
                }
                const size_t t = static_cast<size_t>(toggle - kToggles.begin());
                // The same code opens and closes its style, so a second 0x02 writes "</b>".
                // Colours and other styles stay as they are.
                out.append(open[t] ? toggle->close : toggle->open);
                open[t] = !open[t];
                break;
            }
        }
    }
    // Styles still open at the end must not run on into whatever the caller appends after this
    // text.
    closeAll();
    return out;
}

WideString StripFormattingCodes(WideStringView text) {
    WideString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c >= FIRST_PRINTABLE) {
            const size_t end = EndOfText(text, i);
            out.append(text.substr(i, end - i));
            i = end;
        } else if (c == CODE_PLAIN || IsToggle(c)) {
            ++i;
        } else if (c == CODE_HEX_COLOR) {
            // When no hex colour follows, consumed is 0 and just the code is dropped.
            i += 1 + ReadHexColors(text.substr(i + 1)).consumed;
        } else if (c == CODE_COLOR) {
            ++i;
            bool commaSeen = false;
            // One comma belongs to the run and a second ends it: after the code, "4,5,6" leaves
            // ",6". The length is not limited by MAX_COLOR_RUN here.
            while (i < text.size() && (IsDigit(text[i]) || (text[i] == u',' && !commaSeen))) {
                commaSeen = commaSeen || text[i] == u',';
                ++i;
            }
            // The character that ended the run is read as any other: a code
            // right after the digits is removed too.
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace quill
