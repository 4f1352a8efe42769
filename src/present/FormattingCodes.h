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
inline constexpr char16_t CODE_HEX_COLOR = 0x04;
inline constexpr char16_t CODE_MONOSPACE = 0x11;
inline constexpr char16_t CODE_REVERSE = 0x16;
inline constexpr char16_t CODE_ITALIC = 0x1D;
inline constexpr char16_t CODE_STRIKETHROUGH = 0x1E;

// Colour numbers 16 to 98 are the extended colours; 99 is "the default", no colour.
inline constexpr int FORMATTING_COLORS = 99;

// The red, green and blue of colour number 16..98 as 0xRRGGBB; -1 for other numbers.
long ExtendedColorRgb(int number);

// An exact colour (0xRRGGBB) as a markup colour value: "#" and six hex
// digits, blue first, as the view reads them.
WideString MarkupColorValue(long rgb);

// The markup colour name of colour number 0..15; empty for other numbers.
WideStringView FormattingColorName(int number);

struct ColorDigits {
    bool accepted = false;
    size_t consumed = 0;
    int foreground = -1;  // 0..98, or -1 for none
    int background = -1;  // 0..14 or 16..98, or -1 for none
};

// Reads the digits after a colour code: a run of up to 6 digits and commas,
// "fg" or "fg,bg". A run that is empty or begins with "," is not accepted.
ColorDigits ParseColorDigits(WideStringView afterCode);

// Turns the formatting codes of an already escaped text into markup tags;
// every other character is copied. Bold, italic, underline, strikethrough,
// monospace and reverse each switch on and off; plain ends them all with the
// colours. A hex colour code (0x04) takes "RRGGBB" and an optional ",RRGGBB"
// background; without six hex digits it only ends the open colours, as a
// colour code without digits does. Open styles are closed at the end of the
// text.
WideString ConvertFormattingCodes(WideStringView text);
// The first `length` characters of text (never more than it holds).
WideString ConvertFormattingCodes(WideStringView text, size_t length);

// Removes every formatting code: the styles, plain, colour codes with the
// digits and comma that follow them, and hex colour codes with their colours.
WideString StripFormattingCodes(WideStringView text);

}  // namespace quill
