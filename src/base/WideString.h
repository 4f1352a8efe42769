#pragma once
// UTF-16 text as the UI side, the events and the settings hold it.

#include <string>
#include <string_view>

namespace quill {

using WideString = std::u16string;
using WideStringView = std::u16string_view;

// Builds a WideString from ASCII literal text (for fixed texts in code and tests).
WideString WideFromAscii(std::string_view ascii);

}  // namespace quill
