#pragma once
// The chat markup: words separated by white space, a dozen tags and two
// entities. Lines come only from the line builders, which escape "<" and ">"
// in user text, but the reader below still takes any text without reading
// past the count it is given.

#include <array>
#include <cstddef>

#include "base/WideString.h"
#include "view/Color.h"

namespace quill {

// Token values: a word, the kind of a tag (plus MARKUP_CLOSING for "</..."),
// or the end of the text.
inline constexpr int MARKUP_END = -1;
inline constexpr int MARKUP_WORD = 0;
inline constexpr int MARKUP_BOLD = 1;
inline constexpr int MARKUP_BREAK = 2;
inline constexpr int MARKUP_FONT = 3;
inline constexpr int MARKUP_ITALIC = 4;
inline constexpr int MARKUP_PARAGRAPH = 5;
inline constexpr int MARKUP_LOWERED = 6;
inline constexpr int MARKUP_RAISED = 7;
inline constexpr int MARKUP_UNDERLINE = 8;
inline constexpr int MARKUP_BGFONT = 10;
inline constexpr int MARKUP_IMAGE = 11;
inline constexpr int MARKUP_STRIKE = 12;
inline constexpr int MARKUP_MONOSPACE = 13;
inline constexpr int MARKUP_REVERSE = 14;
inline constexpr int MARKUP_CLOSING = 0x100;

struct MarkupTag {
    WideStringView name;
    int value;
    bool takesAttribute;
    bool block;
};

// In matching order from the last row back: "bgfont" and "br" are found
// before "b", "img" before "i". "strike" (strikethrough), "tt" (monospace)
// and "rev" (foreground and background swapped) are the styles of the
// formatting codes; no other tag begins with their names.
inline constexpr std::array<MarkupTag, 15> MARKUP_TAGS{{
    {u"b", MARKUP_BOLD, false, false},
    {u"br", MARKUP_BREAK, false, true},
    {u"em", MARKUP_ITALIC, false, false},
    {u"font", MARKUP_FONT, true, false},
    {u"i", MARKUP_ITALIC, false, false},
    {u"p", MARKUP_PARAGRAPH, false, true},
    {u"strong", MARKUP_BOLD, false, false},
    {u"sub", MARKUP_LOWERED, false, false},
    {u"sup", MARKUP_RAISED, false, false},
    {u"u", MARKUP_UNDERLINE, false, false},
    {u"bgfont", MARKUP_BGFONT, true, false},
    {u"img", MARKUP_IMAGE, true, true},
    {u"strike", MARKUP_STRIKE, false, false},
    {u"tt", MARKUP_MONOSPACE, false, false},
    {u"rev", MARKUP_REVERSE, false, false},
}};

// White space as the markup counts it: the C0 spaces (tab to carriage
// return), the blank, and the Unicode spaces and separators that break a line
// (non-breaking spaces stay inside a word).
bool IsMarkupSpace(char16_t c);

// Reads the token at cursor. Moves cursor past skipped white space to the
// start of the token, reduces remaining by the skipped white space and the
// token length, and stores the token length. pendingSpace is set when white
// space stands before the next word; the caller clears it after placing a
// word. Never reads at or beyond cursor + remaining.
int NextMarkupToken(const char16_t*& cursor, int& remaining, int& tokenLength, bool& pendingSpace);

// The colour of an attribute value: text holds the characters after "color="
// up to the end of the line.
ViewColor ParseColorValue(WideStringView text);

// The colour named by the characters after an opening quote, up to the closing
// quote; black when there is none or the name is unknown.
ViewColor LookupColorName(WideStringView text);

// "&gt;" becomes ">", then "&lt;" becomes "<"; every other "&" stays.
WideString DecodeEntities(WideStringView word);

// The 16 colour names and their values.
struct NamedColor {
    WideStringView name;
    ViewColor color;
};
extern const std::array<NamedColor, 16> VIEW_COLOR_NAMES;

}  // namespace quill
