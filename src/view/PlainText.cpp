/*
 * Collects the words NextMarkupToken finds in a markup line into plain text, with one blank
 * between words where white space or a break stood.
 */
#include "view/PlainText.h"

#include "view/Markup.h"

namespace quill {

WideString MarkupPlainText(WideStringView markup) {
    WideString text;
    const char16_t* cursor = markup.data();
    int remaining = static_cast<int>(markup.size());
    bool pendingSpace = false;
    // NextMarkupToken clears pendingSpace at a break, so the break is remembered here; "a<br>b"
    // would otherwise become "ab".
    bool blankDue = false;
    while (remaining > 0) {
        int length = 0;
        const int token = NextMarkupToken(cursor, remaining, length, pendingSpace);
        if (token == MARKUP_END || length <= 0)
            break;
        const int kind = token & ~MARKUP_CLOSING;
        if (kind == MARKUP_BREAK || kind == MARKUP_PARAGRAPH) {
            blankDue = true;
        } else if (token == MARKUP_WORD) {
            if ((pendingSpace || blankDue) && !text.empty())
                text.push_back(u' ');
            pendingSpace = false;
            blankDue = false;
            text += DecodeEntities(WideStringView(cursor, static_cast<size_t>(length)));
        }
        // The call has already taken length off remaining, so only cursor moves.
        cursor += length;
    }
    return text;
}

}  // namespace quill
