#pragma once
// Laying out, drawing and hit-testing markup lines, and painting a view.

#include <array>
#include <memory>
#include <vector>

#include "base/WideString.h"
#include "view/ChatDocument.h"
#include "view/Color.h"
#include "view/Surface.h"

namespace quill {

inline constexpr int VIEW_DEFAULT_LINE_HEIGHT = 16;
inline constexpr int COLOR_STACK_DEPTH = 20;

// Style key bits; the 128 combinations index the per-call font cache.
inline constexpr unsigned STYLE_BOLD = 1;
inline constexpr unsigned STYLE_ITALIC = 2;
inline constexpr unsigned STYLE_UNDERLINE = 4;
inline constexpr unsigned STYLE_RAISED = 8;
inline constexpr unsigned STYLE_LOWERED = 16;
inline constexpr unsigned STYLE_STRIKE = 32;
inline constexpr unsigned STYLE_MONOSPACE = 64;
inline constexpr size_t STYLE_KEYS = 128;

// The chat font heights in pixels, by the fs setting: the three sizes of old,
// then three large ones for low vision.
inline constexpr std::array<int, 6> VIEW_FONT_HEIGHTS{12, 14, 20, 24, 28, 32};

// The base font for the chat font settings: ff picks the face (0 "Tahoma",
// 1 "Verdana", 2 "Courier New"; any other value "Verdana"), fs the size
// (VIEW_FONT_HEIGHTS; 12 pixels for a value beyond it), in the window
// system's logical pixels.
FontDescription ViewFontDescription(uint32_t ff, uint32_t fs);
// The same from the program's settings.
FontDescription CreateViewFont();

// The description of the cache font for a style key, made from the base;
// monospace takes the third chat font face.
FontDescription StyleFontDescription(const FontDescription& base, unsigned styleKey);

struct WordRecord {
    WideString text;  // as drawn, entities decoded
    int left = 0;
    int top = 0;
    int right = 0;  // left + the width of the drawn text
    int bottom = 0;
    // A word wider than the area is drawn in pieces, one a row: each records
    // the whole word, numbered from 0; a word in one piece is piece 0.
    int piece = 0;

    bool operator==(const WordRecord&) const = default;
};

struct ColorStack {
    std::array<ViewColor, COLOR_STACK_DEPTH> saved{};
    int count = 0;
};

// What the layout reads and writes of its view.
struct ViewLayoutState {
    int lineHeight = VIEW_DEFAULT_LINE_HEIGHT;  // the base font's cell
    ColorStack textColors;
    ColorStack backColors;
    bool recording = false;
    std::vector<WordRecord> words;
};

// Lays out count characters of text (-1: up to its terminating NUL) in the
// area from rect.left to rect.right starting at rect.top + yOffset; draws the
// words unless measureOnly, and records them when view.recording is set.
// Every row of the text is as tall as the cells of all the fonts its words
// use, on one baseline, so nothing one row draws reaches into the next. A
// word wider than the area is broken across rows (in a web address after a
// "/", "-", "?" or "&" where one falls in the row's second half).
// Returns the height: the top of the last row plus one row height; 0 for a
// missing surface or text. The surface's selected font is the base font.
int DrawMarkup(ViewLayoutState& view, int yOffset, CSurface* surface, const char16_t* text,
               int count, const ViewRect& rect, bool measureOnly);

// What DrawMarkup drew for one line, to be drawn again without laying the
// line out: each piece of text with its font, colours and place (the line's
// top at 0), and the style fonts it was drawn in.
struct LineDrawing {
    struct Piece {
        CSurfaceFont* font = nullptr;
        ViewColor ink = COLOR_BLACK;
        ViewColor back = COLOR_WHITE;
        ViewRect rect;
        bool bottomAligned = false;
        WideString text;
    };
    std::vector<std::unique_ptr<CSurfaceFont>> fonts;
    std::vector<Piece> pieces;
};

// The drawings of the lines the last paint drew, numbered as the document
// numbers them, for the text width and base font they were laid out with:
// a repaint of unchanged lines draws them from here. Only lines in view are
// kept; another width or font lets them all go.
struct LineDrawings {
    int64_t first = 0;  // the number of drawn.front()
    std::vector<LineDrawing> drawn;
    int width = -1;
    const CSurfaceFont* font = nullptr;
    FontDescription description;

    void Clear() { *this = LineDrawings(); }
};

// The whole state of a chat view that painting reads.
struct ChatViewState {
    CChatDocument lines;
    int clientWidth = 0;
    int clientHeight = 0;
    int scrollOffset = 0;  // 0 or negative: the document's top relative to the text area
    std::unique_ptr<CSurfaceFont> font;
    ViewLayoutState layout;
    LineDrawings drawings;
};

// Paints the lines that reach into the client area through an off-screen
// surface copied onto target, each from its drawing when the last paint
// drew it (unless the layout records words), and keeps their drawings.
void PaintView(ChatViewState& view, CSurface& target);

}  // namespace quill
