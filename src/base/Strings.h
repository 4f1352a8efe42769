#pragma once
// The program's resources: user-visible texts keyed by numeric id, the menu
// tables, and the formatting of "%s"/"%i" templates.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/ResourceIds.h"
#include "base/WideString.h"

namespace quill {

// The text of string `id`; the empty text for an id the table does not hold.
const WideString& LoadString(uint32_t id);

// The text of string `id` cut to at most maxChars characters.
WideString LoadString(uint32_t id, size_t maxChars);

// One argument of FormatText: a text or a number.
class FormatArg {
public:
    FormatArg(WideStringView text) : text_(text) {}  // NOLINT: implicit on purpose
    FormatArg(const WideString& text) : text_(text) {}
    FormatArg(const char16_t* text)
        : text_(text != nullptr ? WideStringView(text) : WideStringView()) {}
    FormatArg(int number) : number_(number), isNumber_(true) {}
    FormatArg(long number) : number_(number), isNumber_(true) {}
    FormatArg(long long number) : number_(number), isNumber_(true) {}
    FormatArg(unsigned number) : number_(number), isNumber_(true) {}

    void AppendTo(WideString& out) const;

private:
    WideStringView text_;
    long long number_ = 0;
    bool isNumber_ = false;
};

// Fills a template: each "%s", "%i" or "%d" takes the next argument (a number
// is written in decimal), "%%" gives "%". A placeholder without an argument
// left gives nothing, extra arguments are ignored and any other "%" sequence
// is copied as it stands, so a template never reads beyond its arguments.
WideString FormatText(WideStringView format, std::initializer_list<FormatArg> args);

// At most `limit` characters of text, never ending between the two halves of
// a surrogate pair (a lone half would reach a server or a file as "?").
WideStringView CutText(WideStringView text, size_t limit);

// Letter case folded for comparisons that ignore it (ASCII, Latin-1, Greek and
// Cyrillic capitals).
char16_t FoldCase(char16_t c);
bool EqualsIgnoreCase(WideStringView a, WideStringView b);
// The same with the letters A to Z alone folded.
bool EqualsIgnoreAsciiCase(WideStringView a, WideStringView b);

// How a server compares nicks and channel names (its CASEMAPPING token; a
// server that names none compares as rfc1459): rfc1459 also takes "[]\\~" as
// the capitals of "{}|^", strict-rfc1459 the same without "~".
enum class CaseMapping : uint8_t { Rfc1459, StrictRfc1459, Ascii };
// The CASEMAPPING value as a server writes it; any other value compares as ascii.
CaseMapping CaseMappingNamed(std::string_view value);
char16_t FoldNickCase(char16_t c, CaseMapping mapping);
char FoldNickCase(char c, CaseMapping mapping);
bool EqualsNickIgnoreCase(WideStringView a, WideStringView b, CaseMapping mapping);

// One item of a menu table: a command (id and label), a popup (label and
// children) or a separator (no id, no label, no children).
struct MenuEntry {
    uint32_t id = 0;
    WideString label;
    std::vector<MenuEntry> children;

    bool IsPopup() const { return !children.empty(); }
    bool IsSeparator() const { return id == 0 && label.empty() && children.empty(); }
};

// The top-level entries of menu `id` (for a soft-key bar: one entry per key);
// nullptr for an unknown id.
const std::vector<MenuEntry>* LoadMenuResource(uint32_t id);

// The entry with command id `id` anywhere in `entries`, or nullptr.
const MenuEntry* FindMenuEntry(const std::vector<MenuEntry>& entries, uint32_t id);

}  // namespace quill
