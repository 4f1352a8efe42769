// The markup tokenizer, the attribute and entity readers, and the layout
// against the fixed-metric surface, on any text.

#include "FuzzSupport.h"
#include "view/FakeSurface.h"
#include "view/Layout.h"
#include "view/Markup.h"

// Feeds one text to the markup code in two ways: first token by token, with this function moving
// the cursor as a caller must, then as a whole through DrawMarkup at a width taken from the first
// byte. Require stops the run when a token, the height, the saved states or the colour stacks
// break their bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quill::fuzz::Require;
    if (size < 2) {
        return 0;
    }
    const int width = 1 + data[0];  // 1..256 pixels, narrower than one word at times
    // The width byte is not part of the text, so a two-byte input leaves one odd byte and an empty
    // text.
    const quill::WideString text = quill::fuzz::UnitsOf(data + 1, size - 1);

    const char16_t* cursor = text.data();
    int remaining = static_cast<int>(text.size());
    bool pendingSpace = false;
    const char16_t* end = text.data() + text.size();
    for (;;) {
        int length = 0;
        const int token = quill::NextMarkupToken(cursor, remaining, length, pendingSpace);
        if (token == quill::MARKUP_END) {
            break;
        }
        // Checked before the token is viewed and decoded below, which would otherwise read past
        // the text.
        Require(length >= 0 && remaining >= 0 && cursor + length <= end, "token bound");
        Require(length > 0 || remaining < static_cast<int>(text.size()), "the cursor moves");
        (void)quill::DecodeEntities(quill::WideStringView(cursor, static_cast<size_t>(length)));
        cursor += length;
        pendingSpace = false;
    }
    (void)quill::ParseColorValue(text);
    (void)quill::LookupColorName(text);

    quill::test::CFakeSurface surface;
    quill::ViewLayoutState view;
    view.recording = true;
    const quill::ViewRect rect{2, 0, 2 + width, 1000};
    const int height = quill::DrawMarkup(view, 0, &surface, text.data(),
                                         static_cast<int>(text.size()), rect, false);
    Require(height >= 0, "layout height");
    // Holds for markup that ends with tags still open, too.
    Require(surface.SavedDepth() == 0, "every saved state restored");
    Require(view.textColors.count >= 0 && view.textColors.count <= quill::COLOR_STACK_DEPTH &&
                view.backColors.count >= 0 && view.backColors.count <= quill::COLOR_STACK_DEPTH,
            "colour stacks bound");
    return 0;
}
