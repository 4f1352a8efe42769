#pragma once
// Conversion between UTF-16 and the 8-bit text of an IRC server.
//
// Code page numbers follow the server settings: 0 is the character set of the
// user's locale (LC_CTYPE), 65001 is UTF-8, and the others are the single- and
// double-byte pages the server page offers.
//
// Reactions to bad input, the same for every page:
//  - decoding: a byte sequence that is invalid or cut off at the end of the
//    input becomes one U+FFFD per offending byte; decoding never reads past
//    the end of the given view;
//  - encoding: a character the page cannot hold becomes "?"; a lone surrogate
//    is such a character;
//  - an unsupported code page makes the call fail and leaves the output as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/WideString.h"

namespace quill {

inline constexpr uint32_t CP_LOCALE = 0;
inline constexpr uint32_t CP_UTF8_PAGE = 65001;

// True for the code pages listed on the server page (and 0).
bool IsSupportedCodePage(uint32_t codePage);

// Decodes into out (replacing its content). False when the page is unsupported.
bool DecodeText(uint32_t codePage, std::string_view in, WideString& out);

// Decodes into out only when the result fits in maxUnits UTF-16 units; otherwise
// returns false and out keeps its previous content.
bool DecodeTextBounded(uint32_t codePage, std::string_view in, size_t maxUnits, WideString& out);

// Encodes into out (replacing its content). False when the page is unsupported.
bool EncodeText(uint32_t codePage, WideStringView in, std::string& out);

// Convenience forms: an unsupported page gives an empty result.
WideString Widen(uint32_t codePage, std::string_view in);
std::string Narrow(uint32_t codePage, WideStringView in);

// UTF-8 <-> UTF-16 without a code page lookup (files, the store, the terminal).
WideString Utf8ToWide(std::string_view in);
std::string WideToUtf8(WideStringView in);

// One code point (at most U+10FFFF) appended in UTF-8 or in UTF-16.
void AppendUtf8(char32_t codePoint, std::string& out);
void AppendUtf16(char32_t codePoint, WideString& out);
// Reads the well-formed UTF-8 sequence at in[pos] (no overlong form, no
// surrogate, nothing above U+10FFFF, not cut off) and moves pos past it;
// false with pos unchanged otherwise.
bool ReadUtf8(std::string_view in, size_t& pos, char32_t& codePoint);

}  // namespace quill
