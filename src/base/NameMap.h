#pragma once
// Maps and sets keyed by a name, looked up by a view of it without a copy.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quill {

// FNV-1a: names are short, and a hash computed in place beats a call.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
        uint64_t h = 14695981039346656037ull;
        for (const char c : s) {
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        return static_cast<size_t>(h);
    }
};

template <typename Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

}  // namespace quill
