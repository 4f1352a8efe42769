#pragma once
// The lines a chat view holds, oldest first, with their laid-out heights and
// the document height kept as their sum.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "base/WideString.h"

namespace quill {

struct ChatLine {
    WideString text;  // the markup exactly as appended
    int height = 0;   // pixels at the view's width and font when measured
};

class CChatDocument {
public:
    void Append(WideString text, int height);
    void InsertFront(WideString text, int height);
    // Removes the oldest n lines (all of them when n is larger than the count).
    void RemoveFirst(size_t n);
    void RemoveAll();

    // Visits the lines oldest first until the visitor returns false.
    void Visit(const std::function<bool(const ChatLine&)>& visitor) const;
    // Gives every line a new height from measure, oldest first, and sums them.
    void Remeasure(const std::function<int(const ChatLine&)>& measure);

    size_t Count() const { return lines_.size(); }
    int Height() const { return height_; }
    const ChatLine& At(size_t index) const { return lines_.at(index); }
    // A number for the first line that stays with it while older lines go or
    // a line comes in front: line i's number is FirstLineNumber() + i.
    int64_t FirstLineNumber() const { return firstNumber_; }

private:
    std::deque<ChatLine> lines_;
    int height_ = 0;
    int64_t firstNumber_ = 0;
};

}  // namespace quill
