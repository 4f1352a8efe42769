/*
 * Converts the macros list between a vector of strings and one NUL-separated block of UTF-16 units
 * in the store. Saving cuts and drops entries so that the block fits the fixed buffer loading
 * reads into, and hands back what it put in. The two counting functions test a list against the
 * same limits beforehand.
 */
#include "settings/MacroList.h"

#include <array>

#include "settings/VORegistry.h"

namespace quill {

namespace {

// Each entry's NUL, then the two that close the list.
constexpr size_t CLOSING_UNITS = 2;

}  // namespace

std::vector<WideString> LoadMacroList(CStore& store) {
    std::array<char16_t, MACROS_BUFFER_UNITS> buffer{};
    size_t length = 0;
    {
        CVORegistry key(QUILL_REGISTRY_KEY, store);
        length = key.ReadTextList(u"macros", buffer.data(), buffer.size());
    }
    std::vector<WideString> macros;
    WideString piece;
    for (size_t i = 0; i < length; ++i) {
        if (buffer[i] != u'\0') {
            piece += buffer[i];
            continue;
        }
        if (!piece.empty()) {
            macros.push_back(std::move(piece));
            // A moved-from string has no specified content, so it is emptied before the next piece
            // grows in it.
            piece.clear();
        }
    }
    // Data without its closing NUL still ends its last piece.
    if (!piece.empty()) {
        macros.push_back(std::move(piece));
    }
    return macros;
}

size_t MacroListUnits(const std::vector<WideString>& entries) {
    // "ab" and "c" take 2 + 3 + 2 = 7 units; an empty list takes 2.
    size_t units = CLOSING_UNITS;
    for (const WideString& entry : entries) {
        units += entry.size() + 1;
    }
    return units;
}

bool MacroListFits(const std::vector<WideString>& entries) {
    return entries.size() <= MACROS_MAX_ENTRIES && MacroListUnits(entries) <= MACROS_BUFFER_UNITS;
}

std::vector<WideString> SaveMacroList(const std::vector<WideString>& entries, CStore& store) {
    std::vector<WideString> kept;
    WideString data;
    const size_t count = std::min(entries.size(), MACROS_MAX_ENTRIES);
    for (size_t i = 0; i < count; ++i) {
        // A NUL would end the entry when it is read back.
        const WideStringView text = WideStringView(entries[i]).substr(0, entries[i].find(u'\0'));
        // Room for the closing NULs is held back: a lone entry of 4093 units fits (4093 + 1 + 2 =
        // 4096), one of 4094 does not. Skipping rather than stopping lets a shorter entry further
        // on still fit.
        if (text.empty() || data.size() + text.size() + 1 + CLOSING_UNITS > MACROS_BUFFER_UNITS) {
            continue;
        }
        data += text;
        data += u'\0';
        kept.emplace_back(text);
    }
    data.append(CLOSING_UNITS, u'\0');
    CVORegistry key(QUILL_REGISTRY_KEY, store);
    key.WriteTextList(u"macros", data.data(), data.size());
    return kept;
}

}  // namespace quill
