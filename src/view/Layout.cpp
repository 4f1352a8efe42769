#include "view/Layout.h"

#include <algorithm>
#include <string>

#include "base/Strings.h"
#include "settings/Preferences.h"
#include "view/Markup.h"

namespace quill {

FontDescription ViewFontDescription(uint32_t ff, uint32_t fs) {
    FontDescription font;
    if (ff <= 2)
        font.face = LoadString(IDS_FACE_TAHOMA + ff, FONT_FACE_MAX);
    if (font.face.empty())
        font.face = u"Verdana";
    // Logical pixels: a screen of twice the density gets twice the device
    // pixels from the window system, which is what the handheld's doubling
    // above 320 pixels stood for.
    font.height = fs == 1 ? 14 : fs == 2 ? 20 : 12;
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

class CFontCache {
public:
    CFontCache(CSurface& surface, CSurfaceFont* base) : surface_(surface) { slots_[0] = base; }

    CSurfaceFont* Get(unsigned key) {
        CSurfaceFont*& slot = slots_[key];
        if (slot == nullptr) {
            made_[key] = surface_.CreateFont(StyleFontDescription(slots_[0]->Description(), key));
            slot = made_[key] != nullptr ? made_[key].get() : slots_[0];
        }
        return slot;
    }

private:
    CSurface& surface_;
    std::array<CSurfaceFont*, STYLE_KEYS> slots_{};
    std::array<std::unique_ptr<CSurfaceFont>, STYLE_KEYS> made_;
};

}  // namespace

int DrawMarkup(ViewLayoutState& view, int yOffset, CSurface* surface, const char16_t* text,
               int count, const ViewRect& rect, bool measureOnly) {
    if (surface == nullptr || text == nullptr)
        return 0;
    if (count == -1)
        count = static_cast<int>(std::char_traits<char16_t>::length(text));
    int available = std::max(0, rect.right - rect.left);

    surface->SaveState();
    CFontCache fonts(*surface, surface->SelectedFont());
    const int lineHeight = surface->MeasureText(u"tb").height;
    view.lineHeight = lineHeight;

    int x = 0;
    int y = 0;
    bool pendingSpace = false;
    int currentKey = -1;
    unsigned styleKey = 0;
    int spaceWidth = 0;
    view.textColors.count = 0;
    view.backColors.count = 0;
    // A closing colour tag before any opening one restores the line's start.
    view.textColors.saved[0] = surface->TextColor();
    view.backColors.saved[0] = surface->BackColor();

    const char16_t* const textEnd = text + std::max(count, 0);
    const char16_t* cursor = text;
    int remaining = count;
    int length = 0;
    for (;;) {
        const int value = NextMarkupToken(cursor, remaining, length, pendingSpace);
        if (value == MARKUP_END)
            break;
        const WideStringView token(cursor, static_cast<size_t>(length));
        switch (value) {
            case MARKUP_BOLD:
                styleKey |= STYLE_BOLD;
                break;
            case MARKUP_BOLD + MARKUP_CLOSING:
                styleKey &= ~STYLE_BOLD;
                break;
            case MARKUP_ITALIC:
                styleKey |= STYLE_ITALIC;
                break;
            case MARKUP_ITALIC + MARKUP_CLOSING:
                styleKey &= ~STYLE_ITALIC;
                break;
            case MARKUP_UNDERLINE:
                styleKey |= STYLE_UNDERLINE;
                break;
            case MARKUP_UNDERLINE + MARKUP_CLOSING:
                styleKey &= ~STYLE_UNDERLINE;
                break;
            case MARKUP_RAISED:
                styleKey |= STYLE_RAISED;
                break;
            case MARKUP_RAISED + MARKUP_CLOSING:
                styleKey &= ~STYLE_RAISED;
                break;
            case MARKUP_LOWERED:
                styleKey |= STYLE_LOWERED;
                break;
            case MARKUP_LOWERED + MARKUP_CLOSING:
                styleKey &= ~STYLE_LOWERED;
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
                    spaceWidth = surface->MeasureText(u" ").width;
                }
                // What is drawn is measured: "&lt;" takes the room of one "<".
                const bool hasEntity = token.find(u'&') != WideStringView::npos;
                WideString decoded;
                if (hasEntity)
                    decoded = DecodeEntities(token);
                const WideStringView drawn = hasEntity ? WideStringView(decoded) : token;
                const int width = surface->MeasureText(drawn).width;
                available = std::max(available, width);
                if (pendingSpace)
                    x += spaceWidth;
                if (pendingSpace && x + width > available) {
                    x = 0;
                    y += lineHeight;
                }
                const int top = rect.top + yOffset + y;
                const ViewRect wordRect{rect.left + x, top, rect.left + available,
                                        top + lineHeight};
                if (!measureOnly) {
                    const bool lowered = (styleKey & STYLE_LOWERED) != 0;
                    surface->DrawText(drawn, wordRect, lowered);
                    if (view.recording) {
                        view.words.push_back(WordRecord{WideString(drawn), wordRect.left,
                                                        wordRect.top, wordRect.left + width,
                                                        wordRect.bottom});
                    }
                    // The space before a word is drawn after it, in its style.
                    if (pendingSpace && x >= spaceWidth) {
                        surface->DrawText(u" ",
                                          ViewRect{rect.left + x - spaceWidth, top, rect.left + x,
                                                   top + lineHeight},
                                          lowered);
                    }
                }
                x += width;
                pendingSpace = false;
                break;
            }
        }
        cursor += length;
    }

    surface->RestoreState();
    return y + lineHeight;
}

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
    int y = view.scrollOffset;
    view.lines.Visit([&](const ChatLine& line) {
        if (y + line.height >= 0) {
            DrawMarkup(view.layout, y, offscreen.get(), line.text.c_str(),
                       static_cast<int>(line.text.size()), textRect, false);
        }
        y += line.height;
        return y <= height;
    });

    target.CopyFrom(*offscreen, width, height);
    offscreen->SelectFont(previous);
}

}  // namespace quill
