#include "view/ScrollbackSearch.h"

#include <algorithm>
#include <functional>

#include "base/Strings.h"

namespace quill {

void FoldedPlainText(WideStringView markup, WideString& out) {
    out.clear();
    out.reserve(markup.size());
    const size_t n = markup.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = markup[i];
        if (c == u'<') {
            // Text never holds "<" (it is escaped): a tag, up to its ">".
            const size_t close = markup.find(u'>', i + 1);
            if (close == WideStringView::npos) {
                break;
            }
            i = close;
            continue;
        }
        if (c == u'&' && i + 3 < n && markup[i + 2] == u't' && markup[i + 3] == u';' &&
            (markup[i + 1] == u'l' || markup[i + 1] == u'g')) {
            out.push_back(markup[i + 1] == u'l' ? u'<' : u'>');
            i += 3;
            continue;
        }
        out.push_back(FoldCase(c));
    }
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
    const std::boyer_moore_horspool_searcher searcher(folded.begin(), folded.end());
    WideString text;
    int64_t number = lines.FirstLineNumber();
    lines.Visit([&](const ChatLine& line) {
        FoldedPlainText(line.text, text);
        if (std::search(text.begin(), text.end(), searcher) != text.end()) {
            found.push_back(number);
        }
        ++number;
        return true;
    });
    return found;
}

}  // namespace quill
