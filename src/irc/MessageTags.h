#pragma once
// Message tags: the "@key=value;key2" part a server may put ahead of a line's
// prefix. Parsed in place in the line buffer, like the rest of the line.

#include <cstddef>
#include <ctime>

namespace quill {

// Tag text, counted from the "@" up to and including the space after it.
inline constexpr size_t MAX_TAG_BYTES = 8191;

// The tags of one line. The entries are the line's own bytes, each "key" or
// "key=value" with its value unescaped, NUL-separated between begin and end.
class CMessageTags {
public:
    bool Empty() const { return begin_ == end_; }
    // The value of the tag, "" for a tag without a value, null when absent.
    const char* Find(const char* key) const;

    // Cuts the tags off a line that begins with "@": unescapes them in place
    // and returns the rest of the line after the space. A line without "@"
    // is returned as it is, with no tags. Null when the line holds nothing
    // after its tags, or its tags are longer than MAX_TAG_BYTES.
    char* Split(char* line);

    // The entries' bytes, to copy tags that must outlive their line; Over
    // reads such a copy.
    const char* Data() const { return begin_; }
    size_t Size() const { return static_cast<size_t>(end_ - begin_); }
    static CMessageTags Over(char* copy, size_t size) {
        CMessageTags tags;
        tags.begin_ = copy;
        tags.end_ = copy + size;
        return tags;
    }

private:
    char* begin_ = nullptr;
    char* end_ = nullptr;
};

// The server's time of a "time" tag ("2026-12-18T19:48:24.123Z", UTC) as
// seconds since the epoch. False for any other form.
bool ParseServerTime(const char* value, std::time_t& out);

}  // namespace quill
