#pragma once
// What the layout needs of a drawing surface: fonts, measuring and drawing
// text, two colours, a saved drawing state and an off-screen copy. The
// program draws through Qt; tests use a surface with fixed metrics.

#include <cstddef>
#include <memory>
#include <utility>

#include "base/WideString.h"
#include "view/Color.h"

namespace quill {

inline constexpr int FONT_WEIGHT_NORMAL = 400;
inline constexpr int FONT_WEIGHT_BOLD = 700;
inline constexpr size_t FONT_FACE_MAX = 31;

struct FontDescription {
    WideString face;
    int height = 12;  // character cell height in pixels, internal leading included
    int weight = FONT_WEIGHT_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    bool operator==(const FontDescription&) const = default;
};

// A font made by a surface; any surface of the same kind can select it.
class CSurfaceFont {
public:
    explicit CSurfaceFont(FontDescription description) : description_(std::move(description)) {}
    virtual ~CSurfaceFont() = default;
    CSurfaceFont(const CSurfaceFont&) = delete;
    CSurfaceFont& operator=(const CSurfaceFont&) = delete;

    const FontDescription& Description() const { return description_; }

private:
    FontDescription description_;
};

// A text's width and its font's cell: height holds everything the font's
// glyphs, underline included, draw; the baseline lies ascent below the
// cell's top (0: at the bottom of a cell that draws nothing below it).
struct TextSize {
    int width = 0;
    int height = 0;
    int ascent = 0;
};

// Left, top, right, bottom; right and bottom are outside.
struct ViewRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const ViewRect&) const = default;
};

class CSurface {
public:
    virtual ~CSurface() = default;

    virtual std::unique_ptr<CSurfaceFont> CreateFont(const FontDescription& description) = 0;
    // Selects font (which must outlive its selection) and returns the one
    // selected before, nullptr when that was the default; nullptr selects the
    // surface's own default font, so the selected font is never nullptr.
    virtual CSurfaceFont* SelectFont(CSurfaceFont* font) = 0;
    virtual CSurfaceFont* SelectedFont() const = 0;

    // Width, cell height and ascent of text in the selected font.
    virtual TextSize MeasureText(WideStringView text) = 0;
    // Draws text on one line in the selected font and text colour, the
    // character cells filled with the background colour, clipped to rect.
    // Top-aligned, or aligned to the rect's bottom when bottomAligned.
    virtual void DrawText(WideStringView text, const ViewRect& rect, bool bottomAligned) = 0;

    virtual ViewColor TextColor() const = 0;
    virtual void SetTextColor(ViewColor color) = 0;
    virtual ViewColor BackColor() const = 0;
    virtual void SetBackColor(ViewColor color) = 0;

    // Saves and restores the selected font and both colours, nesting.
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;

    virtual void FillWhite(const ViewRect& rect) = 0;

    // An off-screen surface of the given size that draws like this one, or
    // nullptr when it cannot be made; CopyFrom puts it onto this surface at
    // (0, 0).
    virtual std::unique_ptr<CSurface> CreateOffscreen(int width, int height) = 0;
    virtual void CopyFrom(CSurface& offscreen, int width, int height) = 0;
};

}  // namespace quill
