#include "view/ChatDocument.h"

#include <algorithm>
#include <utility>

namespace quill {

void CChatDocument::Append(WideString text, int height) {
    lines_.push_back(ChatLine{std::move(text), height});
    height_ += height;
}

void CChatDocument::InsertFront(WideString text, int height) {
    lines_.push_front(ChatLine{std::move(text), height});
    height_ += height;
    --firstNumber_;
}

void CChatDocument::RemoveFirst(size_t n) {
    n = std::min(n, lines_.size());
    for (size_t i = 0; i < n; ++i)
        height_ -= lines_[i].height;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
    firstNumber_ += static_cast<int64_t>(n);
}

void CChatDocument::RemoveAll() {
    firstNumber_ += static_cast<int64_t>(lines_.size());
    lines_.clear();
    height_ = 0;
}

void CChatDocument::Visit(const std::function<bool(const ChatLine&)>& visitor) const {
    for (const ChatLine& line : lines_) {
        if (!visitor(line))
            return;
    }
}

void CChatDocument::Remeasure(const std::function<int(const ChatLine&)>& measure) {
    height_ = 0;
    for (ChatLine& line : lines_) {
        line.height = measure(line);
        height_ += line.height;
    }
}

}  // namespace quill
