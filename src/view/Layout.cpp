#include "view/Layout.h"

#include <algorithm>
#include <bitset>
#include <string>

#include "base/Strings.h"
#include "settings/Preferences.h"
#include "view/Markup.h"

namespace quill {

static_assert(VIEW_FONT_HEIGHTS.size() == CHAT_FONT_SIZES, "a height for each size choice");

FontDescription ViewFontDescription(uint32_t ff, uint32_t fs) {
    FontDescription font;
    if (ff <= 2)
        font.face = LoadString(IDS_FACE_TAHOMA + ff, FONT_FACE_MAX);
    if (font.face.empty())
        font.face = u"Verdana";
    // Logical pixels: a screen of twice the density gets twice the device
    // pixels from the window system, so no size is doubled for a wide screen.
    font.height = fs < VIEW_FONT_HEIGHTS.size() ? VIEW_FONT_HEIGHTS[fs] : VIEW_FONT_HEIGHTS[0];
    font.weight = FONT_WEIGHT_NORMAL;
    return font;
}

FontDescription CreateViewFont() {
    const PreferenceValues values = GlobalPreferences().GetValues();
    return ViewFontDescription(values.ff, values.fs);
}

FontDescription StyleFontDescription(const FontDescription& base, unsigned styleKey) {
    FontDescription font = base;
    font.weight = (styleKey & STYLE_BOLD) != 0 ? FONT_WEIGHT_BOLD : FONT_WEIGHT_NORMAL;
    if ((styleKey & STYLE_ITALIC) != 0)
        font.italic = true;
    if ((styleKey & STYLE_UNDERLINE) != 0)
        font.underline = true;
    if ((styleKey & STYLE_STRIKE) != 0)
        font.strikeOut = true;
    if ((styleKey & STYLE_MONOSPACE) != 0) {
        const WideString& mono = LoadString(IDS_FACE_TAHOMA + 2, FONT_FACE_MAX);
        if (!mono.empty())
            font.face = mono;
    }
    if ((styleKey & (STYLE_RAISED | STYLE_LOWERED)) != 0)
        font.height = font.height * 7 / 10;
    return font;
}

namespace {

// A "font" or "bgfont" tag with a colour saves the current colour and
// replaces it. The first push of a line saves the starting colour twice, so
// that closing the outermost colour finds it; beyond the stack's depth colours
// are shown but not saved.
void PushColor(ColorStack& stack, ViewColor current) {
    if (stack.count == 0)
        stack.saved[static_cast<size_t>(stack.count++)] = current;
    if (stack.count < COLOR_STACK_DEPTH)
        stack.saved[static_cast<size_t>(stack.count++)] = current;
}

ViewColor PopColor(ColorStack& stack) {
    if (stack.count > 0)
        return stack.saved[static_cast<size_t>(--stack.count)];
    return stack.saved[0];
}

// The colour of an opening "font" or "bgfont" token, understood only in the
// form name, one space, "color=" inside the tag; false when it has none.
bool ReadTagColor(const char16_t* tag, int tagLength, size_t attributeOffset,
                  const char16_t* textEnd, ViewColor& color) {
    constexpr WideStringView kAttribute = u"color=";
    if (static_cast<size_t>(tagLength) < attributeOffset + kAttribute.size())
        return false;
    if (!EqualsIgnoreCase(WideStringView(tag + attributeOffset, kAttribute.size()), kAttribute))
        return false;
    const char16_t* value = tag + attributeOffset + kAttribute.size();
    color = ParseColorValue(WideStringView(value, static_cast<size_t>(textEnd - value)));
    return true;
}

// The fonts of one call, the base font for key 0. A line uses few styles:
// they are kept in a short list rather than a slot for each of the keys.
class CFontCache {
public:
    CFontCache(CSurface& surface, CSurfaceFont* base) : surface_(surface), base_(base) {}

    CSurfaceFont* Get(unsigned key) {
        if (key == 0)
            return base_;
        for (const Made& made : made_) {
            if (made.key == key)
                return made.font != nullptr ? made.font.get() : base_;
        }
        made_.push_back(
            Made{key, surface_.CreateFont(StyleFontDescription(base_->Description(), key))});
        return made_.back().font != nullptr ? made_.back().font.get() : base_;
    }

private:
    struct Made {
        unsigned key;
        std::unique_ptr<CSurfaceFont> font;
    };
    CSurface& surface_;
    CSurfaceFont* base_;
    std::vector<Made> made_;
};

}  // namespace

namespace {

// The style a style tag switches; false for every other token.
bool ApplyStyleToken(int value, unsigned& styleKey) {
    unsigned bit = 0;
    switch (value & ~MARKUP_CLOSING) {
        case MARKUP_BOLD:
            bit = STYLE_BOLD;
            break;
        case MARKUP_ITALIC:
            bit = STYLE_ITALIC;
            break;
        case MARKUP_UNDERLINE:
            bit = STYLE_UNDERLINE;
            break;
        case MARKUP_RAISED:
            bit = STYLE_RAISED;
            break;
        case MARKUP_LOWERED:
            bit = STYLE_LOWERED;
            break;
        case MARKUP_STRIKE:
            bit = STYLE_STRIKE;
            break;
        case MARKUP_MONOSPACE:
            bit = STYLE_MONOSPACE;
            break;
        default:
            return false;
    }
    if ((value & MARKUP_CLOSING) != 0)
        styleKey &= ~bit;
    else
        styleKey |= bit;
    return true;
}

// Tokens placed as text: words, unknown opening tags and images.
bool IsPlacedToken(int value) {
    switch (value) {
        case MARKUP_FONT:
        case MARKUP_FONT + MARKUP_CLOSING:
        case MARKUP_BGFONT:
        case MARKUP_BGFONT + MARKUP_CLOSING:
        case MARKUP_BREAK:
        case MARKUP_PARAGRAPH:
        case MARKUP_BREAK + MARKUP_CLOSING:
        case MARKUP_PARAGRAPH + MARKUP_CLOSING:
        case MARKUP_CLOSING:
        case MARKUP_REVERSE:
        case MARKUP_REVERSE + MARKUP_CLOSING:
            return false;
        default: {
            unsigned ignored = 0;
            return !ApplyStyleToken(value, ignored);
        }
    }
}

// Whether an opening style tag may stand in the text: every one begins with
// "<" and one of these letters.
bool MayHoldStyleTag(const char16_t* text, int count) {
    for (int i = 0; i + 1 < count; ++i) {
        if (text[i] != u'<')
            continue;
        const char16_t lower = text[i + 1] | 0x20;  // an ASCII letter in lower case
        if (lower == u'b' || lower == u'e' || lower == u'i' || lower == u's' || lower == u't' ||
            lower == u'u')
            return true;
    }
    return false;
}

// The style keys of the fonts the text's words are drawn in.
std::bitset<STYLE_KEYS> UsedStyleKeys(const char16_t* text, int count) {
    std::bitset<STYLE_KEYS> used;
    if (!MayHoldStyleTag(text, count))
        return used;  // every word in the base font, key 0
    const char16_t* cursor = text;
    int remaining = count;
    int length = 0;
    bool pendingSpace = false;
    unsigned styleKey = 0;
    for (;;) {
        const int value = NextMarkupToken(cursor, remaining, length, pendingSpace);
        if (value == MARKUP_END)
            break;
        if (!ApplyStyleToken(value, styleKey) && IsPlacedToken(value)) {
            used.set(styleKey);
            pendingSpace = false;
        }
        cursor += length;
    }
    return used;
}

bool IsBreakAfter(char16_t c) {
    return c == u'/' || c == u'-' || c == u'?' || c == u'&';
}

bool LooksLikeAddress(WideStringView word) {
    if (word.find(u"://") != WideStringView::npos)
        return true;
    return word.size() > 4 && EqualsIgnoreCase(word.substr(0, 4), u"www.");
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// How many characters of word, from start, fit in room pixels: at least one
// character (a surrogate pair stays whole), at most the rest of the word. In
// an address the piece ends after the last "/", "-", "?" or "&" that leaves
// it at least half of what fits.
size_t FittingPiece(CSurface& surface, WideStringView word, size_t start, int room, bool address) {
    const size_t rest = word.size() - start;
    size_t low = 1;  // fits, or is the least a piece holds
    size_t high = rest;
    if (surface.MeasureText(word.substr(start, rest)).width <= room)
        return rest;
    // The widths of the prefixes grow with their length.
    while (low + 1 < high) {
        const size_t middle = low + (high - low) / 2;
        if (surface.MeasureText(word.substr(start, middle)).width <= room)
            low = middle;
        else
            high = middle;
    }
    size_t n = low;
    if (address) {
        for (size_t k = n; k > n / 2 && k > 1; --k) {
            if (IsBreakAfter(word[start + k - 1])) {
                n = k;
                break;
            }
        }
    }
    if (n < rest && IsHighSurrogate(word[start + n - 1]))
        n = n > 1 ? n - 1 : n + 1;
    return n;
}

}  // namespace

int DrawMarkup(ViewLayoutState& view, int yOffset, CSurface* surface, const char16_t* text,
               int count, const ViewRect& rect, bool measureOnly) {
    if (surface == nullptr || text == nullptr)
        return 0;
    if (count == -1)
        count = static_cast<int>(std::char_traits<char16_t>::length(text));
    count = std::max(count, 0);
    const int available = std::max(0, rect.right - rect.left);

    surface->SaveState();
    CFontCache fonts(*surface, surface->SelectedFont());
    const TextSize baseCell = surface->MeasureText(u"tb");
    view.lineHeight = baseCell.height;

    // One baseline for every row: below it the deepest cell, above it the
    // tallest ascent of the fonts the words use (raised and lowered text sits
    // at the row's top and bottom in its smaller font).
    int rowAscent = baseCell.ascent;
    int rowDescent = baseCell.height - baseCell.ascent;
    const std::bitset<STYLE_KEYS> used = UsedStyleKeys(text, count);
    for (size_t key = 1; key < STYLE_KEYS && used.any(); ++key) {
        if (!used.test(key) || (key & (STYLE_RAISED | STYLE_LOWERED)) != 0)
            continue;
        surface->SelectFont(fonts.Get(static_cast<unsigned>(key)));
        const TextSize cell = surface->MeasureText(u"tb");
        rowAscent = std::max(rowAscent, cell.ascent);
        rowDescent = std::max(rowDescent, cell.height - cell.ascent);
    }
    const int lineHeight = rowAscent + rowDescent;

    int x = 0;
    int y = 0;
    bool pendingSpace = false;
    bool reversed = false;
    int currentKey = -1;
    unsigned styleKey = 0;
    int spaceWidth = 0;
    int fontAscent = 0;
    view.textColors.count = 0;
    view.backColors.count = 0;
    // A closing colour tag before any opening one restores the line's start.
    view.textColors.saved[0] = surface->TextColor();
    view.backColors.saved[0] = surface->BackColor();

    // The style where the blank before the next word stood, kept when a tag
    // comes between the blank and the word.
    struct BlankStyle {
        bool held = false;
        unsigned key = 0;
        ViewColor ink = COLOR_BLACK;
        ViewColor back = COLOR_WHITE;
        bool reversed = false;
    };
    BlankStyle blank;

    // Draws one piece of a word at x on the current row, with the space
    // before it when asked, the colours swapped while reversed.
    const auto drawPiece = [&](WideStringView piece, WideStringView word, int pieceIndex, int width,
                               bool withSpace) {
        const int top = rect.top + yOffset + y;
        const bool lowered = (styleKey & STYLE_LOWERED) != 0;
        const bool raised = (styleKey & STYLE_RAISED) != 0;
        const int drawTop = lowered || raised ? top : top + rowAscent - fontAscent;
        const ViewRect wordRect{rect.left + x, drawTop, rect.left + available, top + lineHeight};
        const ViewColor ink = surface->TextColor();
        const ViewColor back = surface->BackColor();
        if (reversed) {
            surface->SetTextColor(back);
            surface->SetBackColor(ink);
        }
        surface->DrawText(piece, wordRect, lowered);
        if (view.recording) {
            view.words.push_back(WordRecord{WideString(word), wordRect.left, top,
                                            wordRect.left + width, top + lineHeight, pieceIndex});
        }
        if (reversed) {
            surface->SetTextColor(ink);
            surface->SetBackColor(back);
        }
        // The space before a word is drawn after it, in the style where the
        // blank stood: the word's, unless a tag came between them.
        if (withSpace && x >= spaceWidth) {
            const bool held = blank.held;
            const unsigned key = held ? blank.key : styleKey;
            const ViewColor blankInk = held ? blank.ink : ink;
            const ViewColor blankBack = held ? blank.back : back;
            const bool blankReversed = held ? blank.reversed : reversed;
            int blankTop = drawTop;
            if (held) {
                surface->SelectFont(fonts.Get(key));
                if ((key & (STYLE_RAISED | STYLE_LOWERED)) == 0)
                    blankTop = top + rowAscent - surface->MeasureText(u" ").ascent;
                else
                    blankTop = top;
            }
            surface->SetTextColor(blankReversed ? blankBack : blankInk);
            surface->SetBackColor(blankReversed ? blankInk : blankBack);
            surface->DrawText(
                u" ",
                ViewRect{rect.left + x - spaceWidth, blankTop, rect.left + x, top + lineHeight},
                (key & STYLE_LOWERED) != 0);
            if (held)
                surface->SelectFont(fonts.Get(styleKey));
            surface->SetTextColor(ink);
            surface->SetBackColor(back);
        }
    };

    const char16_t* const textEnd = text + count;
    const char16_t* cursor = text;
    int remaining = count;
    int length = 0;
    for (;;) {
        const int value = NextMarkupToken(cursor, remaining, length, pendingSpace);
        if (value == MARKUP_END)
            break;
        const WideStringView token(cursor, static_cast<size_t>(length));
        if (pendingSpace && !blank.held && !IsPlacedToken(value)) {
            blank =
                BlankStyle{true, styleKey, surface->TextColor(), surface->BackColor(), reversed};
        }
        if (ApplyStyleToken(value, styleKey)) {
            cursor += length;
            continue;
        }
        if (measureOnly && (value & ~MARKUP_CLOSING) != MARKUP_BREAK &&
            (value & ~MARKUP_CLOSING) != MARKUP_PARAGRAPH && !IsPlacedToken(value)) {
            cursor += length;  // colours and reversing take no room
            continue;
        }
        switch (value) {
            case MARKUP_REVERSE:
                reversed = true;
                break;
            case MARKUP_REVERSE + MARKUP_CLOSING:
                reversed = false;
                break;
            case MARKUP_FONT: {
                ViewColor color = 0;
                if (ReadTagColor(cursor, length, 6, textEnd, color)) {
                    PushColor(view.textColors, surface->TextColor());
                    surface->SetTextColor(color);
                }
                break;
            }
            case MARKUP_FONT + MARKUP_CLOSING:
                surface->SetTextColor(PopColor(view.textColors));
                break;
            case MARKUP_BGFONT: {
                ViewColor color = 0;
                if (ReadTagColor(cursor, length, 8, textEnd, color)) {
                    PushColor(view.backColors, surface->BackColor());
                    surface->SetBackColor(color);
                }
                break;
            }
            case MARKUP_BGFONT + MARKUP_CLOSING:
                surface->SetBackColor(PopColor(view.backColors));
                break;
            case MARKUP_BREAK:
                y += lineHeight;
                x = 0;
                break;
            case MARKUP_PARAGRAPH:
                if (cursor != text)
                    y += lineHeight * 3 / 2;
                x = 0;
                break;
            case MARKUP_BREAK + MARKUP_CLOSING:
            case MARKUP_PARAGRAPH + MARKUP_CLOSING:
            case MARKUP_CLOSING:
                break;
            default: {
                // A word, an unknown opening tag or an image tag: placed as text.
                if (static_cast<int>(styleKey) != currentKey) {
                    surface->SelectFont(fonts.Get(styleKey));
                    currentKey = static_cast<int>(styleKey);
                    const TextSize space = surface->MeasureText(u" ");
                    spaceWidth = space.width;
                    fontAscent = space.ascent;
                }
                // What is drawn is measured: "&lt;" takes the room of one "<".
                const bool hasEntity = token.find(u'&') != WideStringView::npos;
                WideString decoded;
                if (hasEntity)
                    decoded = DecodeEntities(token);
                const WideStringView drawn = hasEntity ? WideStringView(decoded) : token;
                const int width = surface->MeasureText(drawn).width;
                const bool withSpace = pendingSpace;
                if (pendingSpace)
                    x += spaceWidth;
                if (pendingSpace && x + width > available) {
                    // A row holding nothing but the blank is not left empty.
                    if (x > spaceWidth)
                        y += lineHeight;
                    x = 0;
                }
                if (x + width <= available || width <= available || available <= 0) {
                    // Fits the row, or stays glued to the word before it, clipped.
                    if (!measureOnly)
                        drawPiece(drawn, drawn, 0, width, withSpace);
                    x += width;
                } else {
                    // Wider than the whole area: a piece on each row.
                    const bool address = LooksLikeAddress(drawn);
                    size_t start = 0;
                    int piece = 0;
                    while (start < drawn.size()) {
                        int room = available - x;
                        if (x > 0 && room < surface->MeasureText(drawn.substr(start, 1)).width) {
                            x = 0;
                            y += lineHeight;
                            room = available;
                        }
                        const size_t n = FittingPiece(*surface, drawn, start, room, address);
                        const WideStringView part = drawn.substr(start, n);
                        const int partWidth = surface->MeasureText(part).width;
                        if (!measureOnly)
                            drawPiece(part, drawn, piece, partWidth, withSpace && piece == 0);
                        start += n;
                        x += partWidth;
                        ++piece;
                        if (start < drawn.size()) {
                            x = 0;
                            y += lineHeight;
                        }
                    }
                }
                pendingSpace = false;
                blank.held = false;
                break;
            }
        }
        cursor += length;
    }

    surface->RestoreState();
    return y + lineHeight;
}

namespace {

// A font made while recording: the font itself stays with the drawing.
class CRecordedFont final : public CSurfaceFont {
public:
    explicit CRecordedFont(CSurfaceFont* made) : CSurfaceFont(made->Description()), made_(made) {}
    CSurfaceFont* Made() const { return made_; }

private:
    CSurfaceFont* made_;
};

// Records what DrawMarkup draws into a drawing; measures, and makes fonts,
// through the surface the line would be drawn on.
class CRecordingSurface final : public CSurface {
public:
    CRecordingSurface(CSurface& inner, LineDrawing& drawing) : inner_(inner), drawing_(drawing) {
        state_.font = inner.SelectedFont();
        state_.ink = inner.TextColor();
        state_.back = inner.BackColor();
    }

    std::unique_ptr<CSurfaceFont> CreateFont(const FontDescription& description) override {
        std::unique_ptr<CSurfaceFont> made = inner_.CreateFont(description);
        if (made == nullptr)
            return nullptr;
        drawing_.fonts.push_back(std::move(made));
        return std::make_unique<CRecordedFont>(drawing_.fonts.back().get());
    }
    CSurfaceFont* SelectFont(CSurfaceFont* font) override {
        if (const auto* recorded = dynamic_cast<const CRecordedFont*>(font))
            font = recorded->Made();
        CSurfaceFont* previous = state_.font;
        inner_.SelectFont(font);
        state_.font = inner_.SelectedFont();
        return previous;
    }
    CSurfaceFont* SelectedFont() const override { return state_.font; }
    TextSize MeasureText(WideStringView text) override { return inner_.MeasureText(text); }
    void DrawText(WideStringView text, const ViewRect& rect, bool bottomAligned) override {
        drawing_.pieces.push_back(LineDrawing::Piece{state_.font, state_.ink, state_.back, rect,
                                                     bottomAligned, WideString(text)});
    }
    ViewColor TextColor() const override { return state_.ink; }
    void SetTextColor(ViewColor color) override { state_.ink = color; }
    ViewColor BackColor() const override { return state_.back; }
    void SetBackColor(ViewColor color) override { state_.back = color; }
    void SaveState() override {
        inner_.SaveState();
        saved_.push_back(state_);
    }
    void RestoreState() override {
        inner_.RestoreState();
        if (!saved_.empty()) {
            state_ = saved_.back();
            saved_.pop_back();
        }
    }
    void FillWhite(const ViewRect& /*rect*/) override {}
    std::unique_ptr<CSurface> CreateOffscreen(int /*width*/, int /*height*/) override {
        return nullptr;
    }
    void CopyFrom(CSurface& /*offscreen*/, int /*width*/, int /*height*/) override {}

private:
    struct State {
        CSurfaceFont* font = nullptr;
        ViewColor ink = COLOR_BLACK;
        ViewColor back = COLOR_WHITE;
    };
    CSurface& inner_;
    LineDrawing& drawing_;
    State state_;
    std::vector<State> saved_;
};

void DrawRecorded(const LineDrawing& drawing, CSurface& surface, int yOffset) {
    surface.SaveState();
    for (const LineDrawing::Piece& piece : drawing.pieces) {
        surface.SelectFont(piece.font);
        surface.SetTextColor(piece.ink);
        surface.SetBackColor(piece.back);
        surface.DrawText(piece.text,
                         ViewRect{piece.rect.left, piece.rect.top + yOffset, piece.rect.right,
                                  piece.rect.bottom + yOffset},
                         piece.bottomAligned);
    }
    surface.RestoreState();
}

}  // namespace

void PaintView(ChatViewState& view, CSurface& target) {
    const int width = view.clientWidth;
    const int height = view.clientHeight;
    if (width <= 0 || height <= 0)
        return;
    std::unique_ptr<CSurface> offscreen = target.CreateOffscreen(width, height);
    if (offscreen == nullptr)
        return;
    offscreen->SetBackColor(COLOR_WHITE);
    CSurfaceFont* previous = offscreen->SelectFont(view.font.get());
    offscreen->FillWhite(ViewRect{0, 0, width, height});

    const ViewRect textRect{1, 1, width - 1, height - 1};
    LineDrawings& kept = view.drawings;
    if (kept.width != textRect.right - textRect.left || kept.font != view.font.get() ||
        (view.font != nullptr && kept.description != view.font->Description())) {
        kept.Clear();
        kept.width = textRect.right - textRect.left;
        kept.font = view.font.get();
        if (view.font != nullptr)
            kept.description = view.font->Description();
    }
    std::vector<LineDrawing> drawn;
    int64_t firstDrawn = 0;
    // From the first line that reaches the text area's top edge.
    int top = 0;
    size_t i = view.lines.LineAt(-view.scrollOffset - 1, top);
    int y = view.scrollOffset + top;
    WideString text;
    for (; i < view.lines.Count() && y <= height; ++i) {
        const int lineHeight = view.lines.LineHeight(i);
        if (y + lineHeight >= 0) {
            const int64_t number = view.lines.FirstLineNumber() + static_cast<int64_t>(i);
            if (view.layout.recording) {
                // The hit test wants the words as they are laid out.
                view.lines.TextInto(i, text);
                DrawMarkup(view.layout, y, offscreen.get(), text.c_str(),
                           static_cast<int>(text.size()), textRect, false);
            } else {
                if (drawn.empty())
                    firstDrawn = number;
                const int64_t at = number - kept.first;
                if (at >= 0 && at < static_cast<int64_t>(kept.drawn.size())) {
                    drawn.push_back(std::move(kept.drawn[static_cast<size_t>(at)]));
                } else {
                    drawn.emplace_back();
                    view.lines.TextInto(i, text);
                    CRecordingSurface recorder(*offscreen, drawn.back());
                    DrawMarkup(view.layout, 0, &recorder, text.c_str(),
                               static_cast<int>(text.size()), textRect, false);
                }
                DrawRecorded(drawn.back(), *offscreen, y);
            }
        }
        y += lineHeight;
    }
    if (!view.layout.recording) {
        kept.drawn = std::move(drawn);
        kept.first = firstDrawn;
    }

    target.CopyFrom(*offscreen, width, height);
    offscreen->SelectFont(previous);
}

}  // namespace quill
