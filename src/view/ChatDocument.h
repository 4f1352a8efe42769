#pragma once
// The lines a chat view holds, oldest first, with their laid-out heights and
// the document height kept as their sum. A line is measured when it is
// first needed: until then its height is an estimate given with it.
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
#include <optional>

#include "base/WideString.h"

namespace quill {

// A copy of one line.
struct ChatLine {
    WideString text;  // the markup exactly as appended
    int height = 0;   // pixels at the view's width and font, or the estimate until measured
};

class CChatDocument {
public:
    // A line of the given height; unmeasured, the height is an estimate.
    void Append(WideStringView text, int height, bool measured = true);
    void InsertFront(WideStringView text, int height, bool measured = true);
    // Line index measured: its height, and the sum, become height.
    void SetHeight(size_t index, int height);
    // Removes the oldest n lines (all of them when n is larger than the count).
    void RemoveFirst(size_t n);
    void RemoveAll();

    // Visits the lines oldest first until the visitor returns false.
    void Visit(const std::function<bool(const ChatLine&)>& visitor) const;
    // Gives every measured line a new height from measure, oldest first, and
    // every other line the estimate when there is one, and sums them.
    void Remeasure(const std::function<int(const ChatLine&)>& measure,
                   std::optional<int> estimate = std::nullopt);

    size_t Count() const { return lines_.size(); }
    int Height() const { return height_; }
    ChatLine At(size_t index) const;
    // Line index's markup into text (its old content replaced).
    void TextInto(size_t index, WideString& text) const;
    int LineHeight(size_t index) const { return lines_.at(index).height; }
    bool IsMeasured(size_t index) const { return lines_.at(index).Measured(); }
    // The first line whose bottom lies below y (Count() when none does), and
    // its top; walked from the nearer end of the document.
    size_t LineAt(int y, int& top) const;
    // The sum of the heights of the lines before index.
    int TopOf(size_t index) const;
    // How many lines have an estimate for a height.
    size_t UnmeasuredCount() const { return unmeasured_; }
    // A number for the first line that stays with it while older lines go or
    // a line comes in front: line i's number is FirstLineNumber() + i.
    int64_t FirstLineNumber() const { return firstNumber_; }
    // The bytes the lines' markup takes as stored.
    size_t StoredBytes() const { return bytes_.size(); }

private:
    struct Entry {
        static constexpr uint32_t kMeasured = 0x80000000u;
        int64_t start;  // where its bytes begin, counted as firstByte_ is
        uint32_t bits;  // the length in bytes, and kMeasured
        int height;
        uint32_t Length() const { return bits & ~kMeasured; }
        bool Measured() const { return (bits & kMeasured) != 0; }
    };
    void Push(bool front, WideStringView text, int height, bool measured);
    std::deque<Entry> lines_;
    std::deque<char> bytes_;
    int64_t firstByte_ = 0;  // the position of bytes_.front() since the document began
    int height_ = 0;
    size_t unmeasured_ = 0;
    int64_t firstNumber_ = 0;
};

}  // namespace quill
