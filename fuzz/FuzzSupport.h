#pragma once
// Small helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/WideString.h"

namespace quill::fuzz {

// Stops the run with a message when an invariant of the code under test fails.
inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The input read as UTF-16 units, two bytes each (a last odd byte is dropped).
inline WideString UnitsOf(const uint8_t* data, size_t size) {
    WideString out;
    out.reserve(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2) {
        out.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return out;
}

}  // namespace quill::fuzz
