#pragma once
// Maps and sets keyed by a name, looked up by a view of it without a copy.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quill {

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <typename Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

}  // namespace quill
