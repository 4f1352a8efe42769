/*
 * Keeps the lines as entries in one deque and their packed bytes, in the same order, in another.
 * Push packs a text and records its entry; TextInto finds the bytes through the entry and unpacks
 * them, and At, Visit and Remeasure get their text from it. An entry's start counts from a fixed
 * origin, so firstByte_ is subtracted to reach bytes_, and adding or removing at either end leaves
 * the remaining entries untouched. Each change must keep height_ the sum of the entries' heights
 * and unmeasured_ the count of those still estimated.
 */
#include "view/ChatDocument.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

namespace quill {

namespace {

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Markup the line builders write into nearly every line, stored as one byte
// each: 0x80 plus its index, a byte UTF-8 has only after a lead byte. Where
// one fragment begins another, the longer comes first.
constexpr WideStringView kFragments[] = {
    u" </font><font color=\"gray\">(",
    u")</font>:<font color=\"orange\">",
    u")</font>:<font color=\"maroon\"> ",
    u")</font>: ",
    u"<font color=\"gray\">",
    u"<font color=\"blue\">",
    u"<font color=\"red\">",
    u"<font color=\"green\">",
    u"<font color=\"",
    u"</font>",
    u"<bgfont color=\"",
    u"</bgfont>",
    u"\">",
    u"<b>",
    u"</b>",
    u"<i>",
    u"</i>",
    u"<u>",
    u"</u>",
};
static_assert(std::size(kFragments) <= 0x40, "fragment bytes are 0x80 to 0xBF");

// For each ASCII character, the fragments beginning with it (their indexes
// plus one, in the order of kFragments, 0 ending the list); a character no
// fragment begins with has an empty list.
struct FragmentStarts {
    // One slot more than there are fragments, so a zero would end the list even if all of them
    // began with the same character.
    std::array<std::array<uint8_t, std::size(kFragments) + 1>, 0x80> of{};
    FragmentStarts() {
        std::array<size_t, 0x80> counts{};
        for (size_t k = 0; k < std::size(kFragments); ++k) {
            const char16_t c = kFragments[k][0];
            of[c][counts[c]++] = static_cast<uint8_t>(k + 1);
        }
    }
};
const FragmentStarts kStarts;

// The fragment at text[i] (c, ASCII), 0 for none, else its index plus one.
size_t FragmentAt(WideStringView text, size_t i, char16_t c) {
    const WideStringView rest = text.substr(i);
    for (const uint8_t fragment : kStarts.of[c]) {
        if (fragment == 0)
            return 0;
        const WideStringView candidate = kFragments[fragment - 1];
        if (rest.size() >= candidate.size() && rest[1] == candidate[1] &&
            std::char_traits<char16_t>::compare(rest.data(), candidate.data(), candidate.size()) ==
                0)
            return fragment;
    }
    return 0;
}

// UTF-8 (a lone surrogate taking three bytes of its own), the fragments as
// their bytes, into out (its old content replaced).
void Pack(WideStringView text, std::string& out) {
    // Three bytes a unit is the most needed: a surrogate pair takes four for its two units, and a
    // fragment one for several. The excess is cut off at the end.
    out.resize(text.size() * 3);
    char* to = out.data();
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            if (kStarts.of[c][0] != 0) {
                if (const size_t fragment = FragmentAt(text, i, static_cast<char16_t>(c));
                    fragment != 0) {
                    *to++ = static_cast<char>(0x80 + fragment - 1);
                    // The loop itself adds the last step: the opening bold tag, index 13, is
                    // stored as 0x8D, and i moves on by 2 here and by 1 there.
                    i += kFragments[fragment - 1].size() - 1;
                    continue;
                }
            }
            *to++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *to++ = static_cast<char>(0xC0 | (c >> 6));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, stored as F0 9F 98 80.
            const char32_t full = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
            *to++ = static_cast<char>(0xF0 | (full >> 18));
            *to++ = static_cast<char>(0x80 | ((full >> 12) & 0x3F));
            *to++ = static_cast<char>(0x80 | ((full >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (full & 0x3F));
        } else {
            *to++ = static_cast<char>(0xE0 | (c >> 12));
            *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<size_t>(to - out.data()));
}

// The reverse of Pack, from bytes it wrote, through a pointer into room
// made once: a search unpacks every line of a tab at each key.
void Unpack(const char* from, const char* to, WideString& out) {
    // The first pass only counts units, so that out is sized once and the second can write through
    // a plain pointer. Both step over whole sequences, so a byte from 0x80 to 0xBF met in the lead
    // position is a fragment and not a continuation byte.
    size_t units = 0;
    for (const char* at = from; at < to;) {
        const auto lead = static_cast<unsigned char>(*at);
        if (lead < 0x80) {
            ++units;
            ++at;
        } else if (lead < 0xC0) {
            units += kFragments[lead - 0x80].size();
            ++at;
        } else {
            units += lead < 0xF0 ? 1 : 2;
            at += lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
    }
    out.resize(units);
    char16_t* write = out.data();
    const auto next = [&from]() -> char32_t { return static_cast<unsigned char>(*from++) & 0x3Fu; };
    while (from < to) {
        const auto lead = static_cast<unsigned char>(*from++);
        if (lead < 0x80) {
            *write++ = lead;
        } else if (lead < 0xC0) {
            const WideStringView fragment = kFragments[lead - 0x80];
            write = std::copy(fragment.begin(), fragment.end(), write);
        } else if (lead < 0xE0) {
            const char32_t c = ((lead & 0x1Fu) << 6) | next();
            *write++ = static_cast<char16_t>(c);
        } else if (lead < 0xF0) {
            char32_t c = (lead & 0x0Fu) << 12;
            // Separate statements fix the order of the reads; the operands of a single |
            // expression could be evaluated in either order.
            c |= next() << 6;
            c |= next();
            *write++ = static_cast<char16_t>(c);
        } else {
            char32_t c = (lead & 0x07u) << 18;
            c |= next() << 12;
            c |= next() << 6;
            c |= next();
            // Back to a pair: 0x1F600 less 0x10000 is 0xF600, whose upper ten bits give 0xD83D and
            // lower ten 0xDE00.
            c -= 0x10000;
            *write++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *write++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
}

}  // namespace

void CChatDocument::Push(bool front, WideStringView text, int height, bool measured) {
    thread_local std::string packed;
    Pack(text, packed);
    const auto length = static_cast<uint32_t>(packed.size());  // far below kMeasured
    const uint32_t bits = length | (measured ? Entry::kMeasured : 0u);
    if (front) {
        bytes_.insert(bytes_.begin(), packed.begin(), packed.end());
        // firstByte_ moves back before the entry takes it as its start: with firstByte_ at 100, a
        // front line of 10 bytes starts at 90 and the line after it still at 100. firstNumber_
        // drops by one likewise, so the lines already there keep their numbers.
        firstByte_ -= static_cast<int64_t>(length);
        lines_.push_front(Entry{firstByte_, bits, height});
        --firstNumber_;
    } else {
        // The start is the end of the bytes so far, so the entry is made before its own are
        // appended.
        lines_.push_back(Entry{firstByte_ + static_cast<int64_t>(bytes_.size()), bits, height});
        bytes_.insert(bytes_.end(), packed.begin(), packed.end());
    }
    height_ += height;
    if (!measured)
        ++unmeasured_;
}

void CChatDocument::Append(WideStringView text, int height, bool measured) {
    Push(false, text, height, measured);
}

void CChatDocument::InsertFront(WideStringView text, int height, bool measured) {
    Push(true, text, height, measured);
}

void CChatDocument::SetHeight(size_t index, int height) {
    Entry& line = lines_.at(index);
    // Only the difference goes into the sum, so it must be taken before line.height is
    // overwritten. An index past the end throws from at().
    height_ += height - line.height;
    line.height = height;
    if (!line.Measured()) {
        line.bits |= Entry::kMeasured;
        --unmeasured_;
    }
}

void CChatDocument::RemoveFirst(size_t n) {
    n = std::min(n, lines_.size());
    // Removing everything is handled apart because lines_[n], read below to find the first byte to
    // keep, would not exist.
    if (n == lines_.size()) {
        RemoveAll();
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        height_ -= lines_[i].height;
        unmeasured_ -= lines_[i].Measured() ? 0 : 1;
    }
    const int64_t gone = lines_[n].start - firstByte_;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(gone));
    firstByte_ += gone;
    firstNumber_ += static_cast<int64_t>(n);
}

void CChatDocument::RemoveAll() {
    // The counters go forward instead of back to 0, so a line appended next takes the number after
    // the last removed one: after 5 to 7 comes 8.
    firstNumber_ += static_cast<int64_t>(lines_.size());
    firstByte_ += static_cast<int64_t>(bytes_.size());
    lines_.clear();
    bytes_.clear();
    height_ = 0;
    unmeasured_ = 0;
}

size_t CChatDocument::LineAt(int y, int& top) const {
    if (y >= height_ / 2) {
        // From the end: the last line whose top is at or above y, unless y
        // lies beyond the end.
        int bottom = height_;
        if (y >= bottom) {
            top = bottom;
            return lines_.size();
        }
        size_t index = lines_.size();
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
            --index;
            bottom -= it->height;
            if (bottom <= y) {
                top = bottom;
                return index;
            }
        }
        top = 0;
        return 0;
    }
    top = 0;
    size_t index = 0;
    for (const Entry& line : lines_) {
        if (top + line.height > y)
            return index;
        top += line.height;
        ++index;
    }
    return index;
}

int CChatDocument::TopOf(size_t index) const {
    index = std::min(index, lines_.size());
    int top = 0;
    // Past the middle it is shorter to take the heights from index onward off the total; an index
    // at or past the end leaves the whole height.
    if (index > lines_.size() / 2) {
        top = height_;
        for (auto it = lines_.rbegin(); it != lines_.rend() - static_cast<std::ptrdiff_t>(index);
             ++it)
            top -= it->height;
        return top;
    }
    for (auto it = lines_.begin(); it != lines_.begin() + static_cast<std::ptrdiff_t>(index); ++it)
        top += it->height;
    return top;
}

void CChatDocument::TextInto(size_t index, WideString& text) const {
    const Entry& line = lines_.at(index);
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(line.start - firstByte_);
    // The bytes in one piece first: copying out of the blocks goes a block
    // at a time, reading them one by one through the blocks would not.
    thread_local std::string packed;
    packed.resize(line.Length());
    std::copy(from, from + static_cast<std::ptrdiff_t>(line.Length()), packed.data());
    Unpack(packed.data(), packed.data() + packed.size(), text);
}

ChatLine CChatDocument::At(size_t index) const {
    ChatLine line;
    TextInto(index, line.text);
    line.height = lines_.at(index).height;
    return line;
}

void CChatDocument::Visit(const std::function<bool(const ChatLine&)>& visitor) const {
    // One ChatLine serves the whole walk, so a visitor that keeps the text must copy it.
    ChatLine line;
    for (size_t i = 0; i < lines_.size(); ++i) {
        TextInto(i, line.text);
        line.height = lines_[i].height;
        if (!visitor(line))
            return;
    }
}

void CChatDocument::Remeasure(const std::function<int(const ChatLine&)>& measure,
                              std::optional<int> estimate) {
    // The sum is rebuilt as the loop goes, so Height() is partial while measure runs. The line
    // passed carries its old height; unmeasured lines stay unmeasured, and keep their old estimate
    // when none is given.
    height_ = 0;
    ChatLine line;
    for (size_t i = 0; i < lines_.size(); ++i) {
        Entry& entry = lines_[i];
        if (entry.Measured()) {
            TextInto(i, line.text);
            line.height = entry.height;
            entry.height = measure(line);
        } else if (estimate.has_value()) {
            entry.height = *estimate;
        }
        height_ += entry.height;
    }
}

}  // namespace quill
