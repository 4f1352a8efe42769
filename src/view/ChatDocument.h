#pragma once
// The lines a chat view holds, oldest first, with their laid-out heights and
// the document height kept as their sum.
//
// A view keeps thousands of lines in each of ten tabs, nearly all of them
// never drawn again: the markup is stored packed, one byte a character for
// the ASCII that markup mostly is (each UTF-16 unit in 1 to 3 bytes, a
// surrogate pair in 4, so any text comes back exactly as appended) and one
// byte for each tag the line builders write into every line, the lines'
// bytes one after the other in a few large blocks rather than a heap block
// each. A line's text is unpacked when it is drawn, searched or measured
// again.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "base/WideString.h"

namespace quill {

// A copy of one line.
struct ChatLine {
    WideString text;  // the markup exactly as appended
    int height = 0;   // pixels at the view's width and font when measured
};

class CChatDocument {
public:
    void Append(WideStringView text, int height);
    void InsertFront(WideStringView text, int height);
    // Removes the oldest n lines (all of them when n is larger than the count).
    void RemoveFirst(size_t n);
    void RemoveAll();

    // Visits the lines oldest first until the visitor returns false.
    void Visit(const std::function<bool(const ChatLine&)>& visitor) const;
    // Gives every line a new height from measure, oldest first, and sums them.
    void Remeasure(const std::function<int(const ChatLine&)>& measure);

    size_t Count() const { return lines_.size(); }
    int Height() const { return height_; }
    ChatLine At(size_t index) const;
    // Line index's markup into text (its old content replaced).
    void TextInto(size_t index, WideString& text) const;
    int LineHeight(size_t index) const { return lines_.at(index).height; }
    // A number for the first line that stays with it while older lines go or
    // a line comes in front: line i's number is FirstLineNumber() + i.
    int64_t FirstLineNumber() const { return firstNumber_; }
    // The bytes the lines' markup takes as stored.
    size_t StoredBytes() const { return bytes_.size(); }

private:
    struct Entry {
        int64_t start;    // where its bytes begin, counted as firstByte_ is
        uint32_t length;  // bytes
        int height;
    };
    std::deque<Entry> lines_;
    std::deque<char> bytes_;
    int64_t firstByte_ = 0;  // the position of bytes_.front() since the document began
    int height_ = 0;
    int64_t firstNumber_ = 0;
};

}  // namespace quill
