#pragma once
// Messages a chat view sends to its parent's message target, synchronously.

#include <cstdint>

namespace quill {

// first: 0; second: const char16_t*, the tapped word and one blank,
// NUL-terminated, valid only during the call.
inline constexpr uint32_t WM_INSERTTEXT = 0x6F2;
// first: the key state of the press (MK_ bits); second: const ViewPoint*, the
// press in screen coordinates, valid only during the call.
inline constexpr uint32_t WM_VIEWCONTEXTMENU = 0x6F3;

// Key state bits of a press.
inline constexpr uintptr_t MK_LBUTTON = 0x0001;
inline constexpr uintptr_t MK_RBUTTON = 0x0002;
inline constexpr uintptr_t MK_SHIFT = 0x0004;
inline constexpr uintptr_t MK_CONTROL = 0x0008;
inline constexpr uintptr_t MK_MBUTTON = 0x0010;

struct ViewPoint {
    int x = 0;
    int y = 0;
};

}  // namespace quill
