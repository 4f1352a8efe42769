#pragma once
// The control characters IRC users colour and emphasise text with: converted
// into chat markup, or removed.

#include <cstddef>

#include "base/WideString.h"

namespace quill {

inline constexpr char16_t CODE_BOLD = 0x02;
inline constexpr char16_t CODE_COLOR = 0x03;
inline constexpr char16_t CODE_PLAIN = 0x0F;
inline constexpr char16_t CODE_UNDERLINE = 0x1F;

// The markup colour name of colour number 0..15; empty for other numbers.
WideStringView FormattingColorName(int number);

struct ColorDigits {
    bool accepted = false;
    size_t consumed = 0;
    int foreground = -1;  // 0..15, or -1 for none
    int background = -1;  // 0..14, or -1 for none
};

// Reads the digits after a colour code: a run of up to 6 digits and commas,
// "fg" or "fg,bg". A run that is empty or begins with "," is not accepted.
ColorDigits ParseColorDigits(WideStringView afterCode);

// Turns bold, underline, colour and plain codes of an already escaped text
// into markup tags; every other character is copied. Open styles are closed
// at the end of the text.
WideString ConvertFormattingCodes(WideStringView text);
// The first `length` characters of text (never more than it holds).
WideString ConvertFormattingCodes(WideStringView text, size_t length);

// Removes bold, underline and plain codes, and colour codes with the digits
// and comma that follow them.
WideString StripFormattingCodes(WideStringView text);

}  // namespace quill
