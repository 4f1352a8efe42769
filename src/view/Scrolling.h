#pragma once
// The arithmetic of a chat view's scrolling. The scroll bar keeps the range
// 0 to 100 as a percentage scale: its page is the visible share of the
// document, its position the scrolled share.

namespace quill {

inline constexpr int SCROLL_RANGE = 100;
// Scrolled to the end, the last line ends this far above the bottom edge
// (less one pixel).
inline constexpr int SCROLL_END_MARGIN = 10;

// The bar's page for a document; an empty document counts as fully visible.
// Limited to the range, as the bar itself limits it.
int ScrollPageFor(int clientHeight, int documentHeight);

// The offset ScrollTo stores for a requested offset: 0 when the document is
// shorter than the view or the offset is above 0, the end position when the
// offset reaches beyond the end, the offset itself otherwise.
int ClampScrollOffset(int offset, int documentHeight, int clientHeight);

// The bar position that shows offset; 0 when the document is not taller than
// the view.
int ScrollBarPosition(int page, int offset, int documentHeight, int clientHeight);

// The offset for a dragged thumb; 0 when the page leaves nothing to drag.
int ThumbOffset(int thumbPosition, int page, int documentHeight, int clientHeight);

}  // namespace quill
