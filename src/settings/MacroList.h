#pragma once
// The stored form of the macros list: the multi-string value "macros", each
// entry followed by a NUL, the whole closed by two more NULs.

#include <cstddef>
#include <vector>

#include "base/WideString.h"
#include "platform/store/Store.h"

namespace quill {

// A read accepts at most this many UTF-16 units of data, and a save keeps the
// stored form within them, so what is written is read back whole.
inline constexpr size_t MACROS_BUFFER_UNITS = 4096;
// At most this many entries are kept.
inline constexpr size_t MACROS_MAX_ENTRIES = 20;
// An entry pasted into or taken from the input line has at most this many characters.
inline constexpr size_t MACRO_TEXT_LIMIT = 255;

// The stored entries in order, empty pieces skipped. Empty when the value is
// missing, has another type or is larger than MACROS_BUFFER_UNITS.
std::vector<WideString> LoadMacroList(CStore& store = CStore::User());

// The units the stored form of these entries takes, closing NULs included.
size_t MacroListUnits(const std::vector<WideString>& entries);

// True when the entries can all be stored: no more than MACROS_MAX_ENTRIES and
// their stored form within MACROS_BUFFER_UNITS.
bool MacroListFits(const std::vector<WideString>& entries);

// Writes the entries as "macros": the first MACROS_MAX_ENTRIES in order, each
// up to its first NUL, leaving out empty ones and any that no longer fit the
// buffer. Returns the entries written (also when the write itself failed).
std::vector<WideString> SaveMacroList(const std::vector<WideString>& entries,
                                      CStore& store = CStore::User());

}  // namespace quill
