#include "settings/MacroList.h"

#include <array>

#include "settings/VORegistry.h"

namespace quill {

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
            piece.clear();
        }
    }
    // Data without its closing NUL still ends its last piece.
    if (!piece.empty()) {
        macros.push_back(std::move(piece));
    }
    return macros;
}

}  // namespace quill
