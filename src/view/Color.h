#pragma once
// Colours of the chat view: red in the lowest byte, then green, then blue
// (0x00BBGGRR); the top byte is always 0.

#include <cstdint>

namespace quill {

using ViewColor = uint32_t;

constexpr ViewColor MakeViewColor(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<ViewColor>(red) | (static_cast<ViewColor>(green) << 8) |
           (static_cast<ViewColor>(blue) << 16);
}
constexpr uint8_t RedOf(ViewColor c) {
    return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t GreenOf(ViewColor c) {
    return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t BlueOf(ViewColor c) {
    return static_cast<uint8_t>((c >> 16) & 0xFF);
}

inline constexpr ViewColor COLOR_BLACK = 0;
inline constexpr ViewColor COLOR_WHITE = MakeViewColor(255, 255, 255);

}  // namespace quill
