#pragma once
// The text form of the settings store: what the file holds and how it is read.
//
//   # comment
//   [Software\Quill]
//   Nick = string "quill"
//   Port0 = number 6667
//   macros = multi "first\0second\0\0"
//   end
//
// A line is a comment (starting with "#" or ";"), a key path in brackets, a
// value, or the closing "end". Names made of letters, digits and "_%.$@-" are
// written bare, any other name in quotes. Quoted texts are UTF-8 with the
// escapes \\ \" \n \r \t \0 and \uXXXX (one UTF-16 unit), so every sequence of
// UTF-16 units, embedded NULs and lone surrogates included, reads back exactly.
// The closing "end" line tells a complete file from one that was cut off.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/WideString.h"

namespace quill {

enum class StoreType { String, Number, MultiString };

struct StoreValue {
    StoreType type = StoreType::String;
    uint32_t number = 0;  // Number
    WideString text;      // String; MultiString: the raw units, NULs included

    bool operator==(const StoreValue&) const = default;
};

struct StoreEntry {
    WideString name;
    StoreValue value;
};

struct StoreKey {
    WideString path;
    std::vector<StoreEntry> entries;
};

// A file larger than this is not read; a store that would grow past it is not written.
inline constexpr size_t STORE_MAX_FILE_BYTES = 64u * 1024u * 1024u;
// Bounds of one value, so that any store that is written can be read again.
inline constexpr size_t STORE_MAX_NAME_UNITS = 255;
inline constexpr size_t STORE_MAX_KEY_UNITS = 255;
inline constexpr size_t STORE_MAX_VALUE_UNITS = 256u * 1024u;

// Names and key paths compare without regard to ASCII letter case.
bool StoreNamesEqual(WideStringView a, WideStringView b);

// True for a key path the store can hold: components separated by "\", none
// empty, no control characters, "[" or "]", at most STORE_MAX_KEY_UNITS units.
bool IsValidKeyPath(WideStringView path);
// True for a value name the store can hold: 1 to STORE_MAX_NAME_UNITS units.
bool IsValidValueName(WideStringView name);

// The whole file for keys. Never fails for keys that pass the checks above.
std::string SerializeStore(const std::vector<StoreKey>& keys);

// Reads a whole file. On damage returns false with a reason such as
// "line 12: unterminated text" and leaves keys empty. The reason never quotes
// the file's content, which may hold passwords.
bool ParseStore(std::string_view text, std::vector<StoreKey>& keys, std::string& reason);

}  // namespace quill
