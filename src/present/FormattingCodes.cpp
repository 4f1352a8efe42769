#include "present/FormattingCodes.h"

#include <algorithm>
#include <array>

namespace quill {

namespace {

constexpr std::array<const char16_t*, 16> kColorNames{
    u"white",  u"black", u"blue", u"green", u"red",  u"maroon",  u"purple", u"orange",
    u"yellow", u"lime",  u"teal", u"aqua",  u"navy", u"fuchsia", u"gray",   u"silver",
};

constexpr size_t MAX_COLOR_RUN = 6;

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

void AppendColorTag(WideString& out, WideStringView tag, int number) {
    out.append(tag);
    out.append(u"\"");
    out.append(FormattingColorName(number));
    out.append(u"\"> ");
}

}  // namespace

WideStringView FormattingColorName(int number) {
    if (number < 0 || number >= static_cast<int>(kColorNames.size()))
        return WideStringView();
    return kColorNames[static_cast<size_t>(number)];
}

ColorDigits ParseColorDigits(WideStringView afterCode) {
    ColorDigits result;
    size_t run = 0;
    while (run < afterCode.size() && run < MAX_COLOR_RUN &&
           (IsDigit(afterCode[run]) || afterCode[run] == u',')) {
        ++run;
    }
    if (run == 0 || afterCode[0] == u',')
        return result;

    const WideStringView digits = afterCode.substr(0, run);
    result.accepted = true;
    result.consumed = run;
    const size_t comma = digits.find(u',');
    result.foreground = LeadingNumber(digits);
    if (comma != WideStringView::npos)
        result.background = LeadingNumber(digits.substr(comma + 1));
    if (result.foreground > 15)
        result.foreground = -1;
    if (result.background >= 15)
        result.background = -1;
    return result;
}

WideString ConvertFormattingCodes(WideStringView text, size_t length) {
    return ConvertFormattingCodes(text.substr(0, std::min(length, text.size())));
}

WideString ConvertFormattingCodes(WideStringView text) {
    WideString out;
    out.reserve(text.size() + text.size() / 2);
    bool colorOpen = false;
    bool backgroundOpen = false;
    bool boldOpen = false;
    bool underlineOpen = false;

    const auto closeAll = [&] {
        if (colorOpen)
            out.append(u"</font>");
        if (backgroundOpen)
            out.append(u"</bgfont>");
        if (boldOpen)
            out.append(u"</b>");
        if (underlineOpen)
            out.append(u"</u>");
        colorOpen = backgroundOpen = boldOpen = underlineOpen = false;
    };

    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (c) {
            case CODE_COLOR: {
                if (colorOpen)
                    out.append(u"</font>");
                if (backgroundOpen)
                    out.append(u"</bgfont>");
                colorOpen = backgroundOpen = false;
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
                    i += digits.consumed;
                }
                break;
            }
            case CODE_BOLD:
                if (!boldOpen)
                    out.append(u"<b>");
                boldOpen = true;
                break;
            case CODE_UNDERLINE:
                if (!underlineOpen)
                    out.append(u"<u>");
                underlineOpen = true;
                break;
            case CODE_PLAIN:
                closeAll();
                break;
            default:
                out.push_back(c);
                break;
        }
    }
    closeAll();
    return out;
}

WideString StripFormattingCodes(WideStringView text) {
    WideString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == CODE_BOLD || c == CODE_PLAIN || c == CODE_UNDERLINE) {
            ++i;
        } else if (c == CODE_COLOR) {
            ++i;
            bool commaSeen = false;
            while (i < text.size() && (IsDigit(text[i]) || (text[i] == u',' && !commaSeen))) {
                commaSeen = commaSeen || text[i] == u',';
                ++i;
            }
            // The character that ended the run is kept as it is.
            if (i < text.size())
                out.push_back(text[i++]);
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace quill
