/*
 * Records drawing calls so that a test can check layout without a screen. Code under test draws
 * through the CSurface interface, and the test reads the entries back from a FakeLog. An offscreen
 * surface shares its creator's log, so its draws stay readable after it is destroyed, while the
 * selected font, colours and saved states are separate for each surface.
 */
#pragma once
// A drawing surface with fixed metrics for exact layout tests: every
// character is half the font height wide (one pixel more when bold), every
// text is one font height tall with no ascent (a "Courier New" cell is 4
// pixels taller, 3 of them above the baseline). It logs what it draws.

#include <memory>
#include <vector>

#include "view/Surface.h"

namespace quill::test {

struct FakeDraw {
    WideString text;
    ViewRect rect;
    bool bottomAligned = false;
    FontDescription font;
    ViewColor textColor = COLOR_BLACK;
    ViewColor backColor = COLOR_WHITE;
};

struct FakeLog {
    std::vector<FakeDraw> draws;
    std::vector<ViewRect> whiteFills;
    int fontsCreated = 0;
    int offscreensCreated = 0;
    int copies = 0;
    int offscreenWidth = 0;
    int offscreenHeight = 0;
    // Set before painting to make CreateOffscreen return null; the offscreen count and size then
    // stay unchanged.
    bool failOffscreen = false;
};

// The halving drops a remainder: height 12 gives 6, or 7 when bold, and height 9 gives 4.
inline int FakeCharWidth(const FontDescription& font) {
    return font.height / 2 + (font.weight >= FONT_WEIGHT_BOLD ? 1 : 0);
}

class CFakeSurface final : public CSurface {
public:
    explicit CFakeSurface(std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>())
        : log_(std::move(log)), default_(FontDescription{u"Default", 12}) {}

    FakeLog& Log() { return *log_; }

    std::unique_ptr<CSurfaceFont> CreateFont(const FontDescription& description) override {
        ++log_->fontsCreated;
        return std::make_unique<CSurfaceFont>(description);
    }
    // Returns null if nothing was selected before, so passing the result back restores that state
    // exactly. The surface keeps only the pointer; the caller must keep the font alive while it is
    // selected.
    CSurfaceFont* SelectFont(CSurfaceFont* font) override {
        CSurfaceFont* previous = state_.font;
        state_.font = font;
        return previous;
    }
    CSurfaceFont* SelectedFont() const override {
        return state_.font != nullptr ? state_.font : &default_;
    }
    TextSize MeasureText(WideStringView text) override {
        const FontDescription& font = SelectedFont()->Description();
        const int width = static_cast<int>(text.size()) * FakeCharWidth(font);
        if (font.face == u"Courier New")
            return TextSize{width, font.height + 4, 3};
        return TextSize{width, font.height};
    }
    void DrawText(WideStringView text, const ViewRect& rect, bool bottomAligned) override {
        // Copies the text and the current font and colours, so later changes to the surface leave
        // the entry alone.
        log_->draws.push_back(FakeDraw{WideString(text), rect, bottomAligned,
                                       SelectedFont()->Description(), state_.text, state_.back});
    }
    ViewColor TextColor() const override { return state_.text; }
    void SetTextColor(ViewColor color) override { state_.text = color; }
    ViewColor BackColor() const override { return state_.back; }
    void SetBackColor(ViewColor color) override { state_.back = color; }
    void SaveState() override { saved_.push_back(state_); }
    // Needs an earlier SaveState, as back() on an empty vector is undefined. Font and colours
    // return together.
    void RestoreState() override {
        state_ = saved_.back();
        saved_.pop_back();
    }
    void FillWhite(const ViewRect& rect) override { log_->whiteFills.push_back(rect); }
    std::unique_ptr<CSurface> CreateOffscreen(int width, int height) override {
        if (log_->failOffscreen)
            return nullptr;
        ++log_->offscreensCreated;
        log_->offscreenWidth = width;
        log_->offscreenHeight = height;
        // The new surface starts with the default font and black on white, whatever is selected
        // here.
        return std::make_unique<CFakeSurface>(log_);
    }
    void CopyFrom(CSurface& /*offscreen*/, int /*width*/, int /*height*/) override {
        ++log_->copies;
    }
    size_t SavedDepth() const { return saved_.size(); }

private:
    struct State {
        CSurfaceFont* font = nullptr;
        ViewColor text = COLOR_BLACK;
        ViewColor back = COLOR_WHITE;
    };
    std::shared_ptr<FakeLog> log_;
    mutable CSurfaceFont default_;
    State state_;
    std::vector<State> saved_;
};

}  // namespace quill::test
