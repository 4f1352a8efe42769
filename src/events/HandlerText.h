#pragma once
// Small text steps the event handlers share.

#include "base/WideString.h"

namespace quill {

// The text without one leading ":" (a trailing parameter's mark).
inline WideStringView SkipColon(WideStringView text) {
    return !text.empty() && text.front() == u':' ? text.substr(1) : text;
}

// The same in place, without a copy of the text.
inline void DropColon(WideString& text) {
    text.erase(0, text.size() - SkipColon(text).size());
}

}  // namespace quill
