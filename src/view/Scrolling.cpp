/*
 * Converts between a view's pixel offset and a scroll bar of 0 to 100, and holds the auto-scroll
 * flag. Offsets are 0 at the top and negative below it, so -350 means 350 pixels scrolled.
 * ScrollPageFor gives the page that ScrollBarPosition and ThumbOffset take.
 */
#include "view/Scrolling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quill {

int ScrollPageFor(int clientHeight, int documentHeight) {
    if (documentHeight <= 0)
        return SCROLL_RANGE;
    const double page = static_cast<double>(clientHeight) * SCROLL_RANGE / documentHeight;
    return static_cast<int>(std::clamp(std::trunc(page), 0.0, static_cast<double>(SCROLL_RANGE)));
}

int ClampScrollOffset(int offset, int documentHeight, int clientHeight) {
    if (documentHeight < clientHeight || offset > 0)
        return 0;
    // For a document of 1000 in a view of 300, -700 stays as it is and -701 becomes -710.
    if (-static_cast<long long>(offset) > static_cast<long long>(documentHeight) - clientHeight)
        return clientHeight - documentHeight - SCROLL_END_MARGIN;
    return offset;
}

int ScrollBarPosition(int page, int offset, int documentHeight, int clientHeight) {
    if (documentHeight <= clientHeight)
        return 0;
    const double position =
        static_cast<double>(SCROLL_RANGE - page) * offset / (documentHeight - clientHeight);
    return static_cast<int>(
        std::min(std::fabs(std::trunc(position)), static_cast<double>(SCROLL_RANGE)));
}

// Runs ScrollBarPosition backwards: with page 30, document 1000 and view 300, thumb 35 gives 35 *
// 700 / 70 = 350, so the offset is -350.
int ThumbOffset(int thumbPosition, int page, int documentHeight, int clientHeight) {
    const int span = SCROLL_RANGE - page;
    if (span <= 0)
        return 0;
    const long long scrolled = static_cast<long long>(thumbPosition) *
                               (static_cast<long long>(documentHeight) - clientHeight) / span;
    return static_cast<int>(-std::clamp(scrolled, static_cast<long long>(INT32_MIN + 1),
                                        static_cast<long long>(INT32_MAX)));
}

}  // namespace quill

#include "view/AutoScroll.h"

namespace quill {

namespace {
// One flag shared by all views, on at the start.
bool autoScroll = true;
}

bool IsAutoScroll() {
    return autoScroll;
}
void SetAutoScroll(bool on) {
    autoScroll = on;
}

}  // namespace quill
