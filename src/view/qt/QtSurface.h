#pragma once
// The chat view's drawing surface on QPainter. Without a painter it only
// measures, which is what appending and re-measuring lines need.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "view/Surface.h"

namespace quill {

// A font of the chat view. The fonts of one description share what they
// are made of and what they looked up (advances, glyphs), kept for the run of
// the program: a layout call makes its style fonts afresh for every line.
class CQtFont final : public CSurfaceFont {
public:
    explicit CQtFont(const FontDescription& description);

    const QFont& Font() const;
    const QFontMetrics& Metrics() const;
    const QFontMetricsF& ExactMetrics() const;
    // The cell: from the highest to the lowest pixel the font's glyphs,
    // underline and strikeout draw, at least ascent + descent; the baseline
    // lies Ascent() below its top.
    int CellHeight() const;
    int Ascent() const;

    // The width of text in this font. Latin text is laid out without shaping
    // (see MakeQtFont), so its width is the sum of its characters' advances,
    // which are kept once looked up; other text is measured by the text engine.
    int Width(WideStringView text) const;
    // Latin text as the font's own glyphs, each where the text engine would
    // place it (one after the other by the advances Width sums), the first at
    // origin; false for text the engine has to lay out (controls, other
    // scripts, a character the face lacks and another font would draw).
    // Appends them to glyphs and positions; on false both are as they were.
    bool AppendLatinGlyphs(WideStringView text, QPointF origin, QList<quint32>& glyphs,
                           QList<QPointF>& positions) const;
    const QRawFont& RawFont() const;

    struct Data;

private:
    std::shared_ptr<Data> data_;
};

// The installed family that stands for a face name: the face itself when it
// is installed; otherwise the system's substitute, except that the three chat
// font choices always get three different families (a sans, a serif when the
// second would look like the first, the system's monospace).
QString InstalledFamily(WideStringView face);

// The Qt font for a description: the face asked for by name (the font system
// substitutes a face it lacks), sized so that its character cell
// (ascent + descent) is the description's height, underlined or struck out
// as it says.
QFont MakeQtFont(const FontDescription& description);

inline QColor ToQColor(ViewColor c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

class CQtSurface final : public CSurface {
public:
    // painter may be nullptr: the surface then measures and draws nothing.
    explicit CQtSurface(QPainter* painter);
    // An off-screen surface drawing into an image of its own.
    CQtSurface(int width, int height, qreal devicePixelRatio);
    ~CQtSurface() override;

    const QImage* Image() const { return image_.get(); }

    std::unique_ptr<CSurfaceFont> CreateFont(const FontDescription& description) override;
    CSurfaceFont* SelectFont(CSurfaceFont* font) override;
    CSurfaceFont* SelectedFont() const override;
    TextSize MeasureText(WideStringView text) override;
    void DrawText(WideStringView text, const ViewRect& rect, bool bottomAligned) override;
    ViewColor TextColor() const override { return state_.text; }
    void SetTextColor(ViewColor color) override { state_.text = color; }
    ViewColor BackColor() const override { return state_.back; }
    void SetBackColor(ViewColor color) override { state_.back = color; }
    void SaveState() override { saved_.push_back(state_); }
    void RestoreState() override;
    void FillWhite(const ViewRect& rect) override;
    std::unique_ptr<CSurface> CreateOffscreen(int width, int height) override;
    void CopyFrom(CSurface& offscreen, int width, int height) override;

private:
    struct State {
        CQtFont* font = nullptr;
        ViewColor text = COLOR_BLACK;
        ViewColor back = COLOR_WHITE;
    };

    CQtFont& Current() const;
    // Sets font and pen on the painter unless they are set already: setting
    // a font costs a resolution and an engine look-up on every word.
    void UsePainterFont(const QFont& font);
    void UsePainterPen(const QColor& ink);

    // Words of one font and one pen in a row go to the painter as one run of
    // glyphs, each at the place its own word gives it: every run the painter
    // draws costs its set-up, whatever its length. Anything else painted
    // draws the run first, so the order on screen stays.
    struct PendingGlyphs {
        const QRawFont* font = nullptr;
        QColor ink;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    void DrawPendingGlyphs();

    PendingGlyphs pending_;
    std::unique_ptr<QImage> image_;
    std::unique_ptr<QPainter> ownPainter_;
    QPainter* painter_ = nullptr;
    State state_;
    std::vector<State> saved_;
    // What this surface last set on the painter; the copy of the font keeps
    // it apart from any font made later.
    std::optional<QFont> painterFont_;
    std::optional<QColor> painterInk_;
    // FillWhite painted the scheme's base colour: cells of that colour need
    // no fill of their own.
    std::optional<ViewColor> filledWith_;
    mutable std::unique_ptr<CQtFont> defaultFont_;
};

}  // namespace quill
