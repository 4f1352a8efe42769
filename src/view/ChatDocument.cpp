#include "view/ChatDocument.h"

#include <algorithm>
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

// The fragment at text[i], 0 for none, else its index plus one.
size_t FragmentAt(WideStringView text, size_t i) {
    const char16_t c = text[i];
    if (c != u'<' && c != u' ' && c != u')' && c != u'"')
        return 0;
    for (size_t k = 0; k < std::size(kFragments); ++k) {
        if (kFragments[k][0] == c && text.substr(i, kFragments[k].size()) == kFragments[k])
            return k + 1;
    }
    return 0;
}

// UTF-8 (a lone surrogate taking three bytes of its own), the fragments as
// their bytes.
std::string Pack(WideStringView text) {
    std::string out(text.size() * 3, '\0');
    char* to = out.data();
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (const size_t fragment = FragmentAt(text, i); fragment != 0) {
            *to++ = static_cast<char>(0x80 + fragment - 1);
            i += kFragments[fragment - 1].size() - 1;
        } else if (c < 0x80) {
            *to++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *to++ = static_cast<char>(0xC0 | (c >> 6));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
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
    return out;
}

// The reverse of Pack, from bytes it wrote, through a pointer into room
// made once: a search unpacks every line of a tab at each key.
void Unpack(const char* from, const char* to, WideString& out) {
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
            c |= next() << 6;
            c |= next();
            *write++ = static_cast<char16_t>(c);
        } else {
            char32_t c = (lead & 0x07u) << 18;
            c |= next() << 12;
            c |= next() << 6;
            c |= next();
            c -= 0x10000;
            *write++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *write++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
}

}  // namespace

void CChatDocument::Append(WideStringView text, int height) {
    const std::string packed = Pack(text);
    lines_.push_back(Entry{firstByte_ + static_cast<int64_t>(bytes_.size()),
                           static_cast<uint32_t>(packed.size()), height});
    bytes_.insert(bytes_.end(), packed.begin(), packed.end());
    height_ += height;
}

void CChatDocument::InsertFront(WideStringView text, int height) {
    const std::string packed = Pack(text);
    bytes_.insert(bytes_.begin(), packed.begin(), packed.end());
    firstByte_ -= static_cast<int64_t>(packed.size());
    lines_.push_front(Entry{firstByte_, static_cast<uint32_t>(packed.size()), height});
    height_ += height;
    --firstNumber_;
}

void CChatDocument::RemoveFirst(size_t n) {
    n = std::min(n, lines_.size());
    if (n == lines_.size()) {
        RemoveAll();
        return;
    }
    for (size_t i = 0; i < n; ++i)
        height_ -= lines_[i].height;
    const int64_t gone = lines_[n].start - firstByte_;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(gone));
    firstByte_ += gone;
    firstNumber_ += static_cast<int64_t>(n);
}

void CChatDocument::RemoveAll() {
    firstNumber_ += static_cast<int64_t>(lines_.size());
    firstByte_ += static_cast<int64_t>(bytes_.size());
    lines_.clear();
    bytes_.clear();
    height_ = 0;
}

void CChatDocument::TextInto(size_t index, WideString& text) const {
    const Entry& line = lines_.at(index);
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(line.start - firstByte_);
    // The bytes in one piece first: copying out of the blocks goes a block
    // at a time, reading them one by one through the blocks would not.
    thread_local std::string packed;
    packed.resize(line.length);
    std::copy(from, from + static_cast<std::ptrdiff_t>(line.length), packed.data());
    Unpack(packed.data(), packed.data() + packed.size(), text);
}

ChatLine CChatDocument::At(size_t index) const {
    ChatLine line;
    TextInto(index, line.text);
    line.height = lines_.at(index).height;
    return line;
}

void CChatDocument::Visit(const std::function<bool(const ChatLine&)>& visitor) const {
    ChatLine line;
    for (size_t i = 0; i < lines_.size(); ++i) {
        TextInto(i, line.text);
        line.height = lines_[i].height;
        if (!visitor(line))
            return;
    }
}

void CChatDocument::Remeasure(const std::function<int(const ChatLine&)>& measure) {
    height_ = 0;
    ChatLine line;
    for (size_t i = 0; i < lines_.size(); ++i) {
        TextInto(i, line.text);
        line.height = lines_[i].height;
        lines_[i].height = measure(line);
        height_ += lines_[i].height;
    }
}

}  // namespace quill
