#pragma once
// The stored form of the macros list: the multi-string value "macros", each
// entry followed by a NUL, the whole closed by two more NULs.

#include <cstddef>
#include <vector>

#include "base/WideString.h"
#include "platform/store/Store.h"

namespace quill {

// A read accepts at most this many UTF-16 units of data.
inline constexpr size_t MACROS_BUFFER_UNITS = 4096;

// The stored entries in order, empty pieces skipped. Empty when the value is
// missing, has another type or is larger than MACROS_BUFFER_UNITS.
std::vector<WideString> LoadMacroList(CStore& store = CStore::User());

}  // namespace quill
