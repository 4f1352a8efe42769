/*
 * Finds the lines that show a query. FindInLines folds the query once, then has FoldedPlainText
 * strip and fold each line into one reused buffer and searches that. Both sides must fold alike,
 * or matches are missed.
 */
#include "view/ScrollbackSearch.h"

#include <algorithm>
#include <functional>

#include "base/Strings.h"

namespace quill {

// Each step writes at most one character for those it reads, so the first resize gives enough room
// and the last one trims it: "a<b>B" becomes "ab".
void FoldedPlainText(WideStringView markup, WideString& out) {
    // Written through a pointer into room made once: this runs over every
    // line of a tab at each key the user types.
    out.resize(markup.size());
    char16_t* to = out.data();
    const char16_t* from = markup.data();
    const char16_t* const end = from + markup.size();
    while (from < end) {
        const char16_t c = *from;
        if (c == u'<') {
            // Text never holds "<" (it is escaped): a tag, up to its ">".
            while (from < end && *from != u'>') {
                ++from;
            }
            ++from;
            continue;
        }
        if (c == u'&' && end - from >= 4 && from[2] == u't' && from[3] == u';' &&
            (from[1] == u'l' || from[1] == u'g')) {
            *to++ = from[1] == u'l' ? u'<' : u'>';
            from += 4;
            continue;
        }
        if (c < 0x80) {
            *to++ = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
        } else {
            *to++ = FoldCase(c);
        }
        ++from;
    }
    out.resize(static_cast<size_t>(to - out.data()));
}

std::vector<int64_t> FindInLines(const CChatDocument& lines, WideStringView query) {
    std::vector<int64_t> found;
    if (query.empty()) {
        return found;
    }
    WideString folded;
    folded.reserve(query.size());
    for (const char16_t c : query) {
        folded.push_back(FoldCase(c));
    }
    // The searcher keeps iterators into folded, which must stay unchanged while it is in use. Its
    // skip table is built once for all lines.
    const std::boyer_moore_horspool_searcher searcher(folded.begin(), folded.end());
    WideString text;
    int64_t number = lines.FirstLineNumber();
    lines.Visit([&](const ChatLine& line) {
        FoldedPlainText(line.text, text);
        if (std::search(text.begin(), text.end(), searcher) != text.end()) {
            found.push_back(number);
        }
        // Counted for lines without a match too, so number stays that of the line being visited.
        ++number;
        return true;
    });
    return found;
}

}  // namespace quill
