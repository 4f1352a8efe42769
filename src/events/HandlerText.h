#pragma once
// Small text steps the event handlers share.

#include "base/WideString.h"

namespace quill {

// The text without one leading ":" (a trailing parameter's mark).
inline WideStringView SkipColon(WideStringView text) {
    return !text.empty() && text.front() == u':' ? text.substr(1) : text;
}

}  // namespace quill
