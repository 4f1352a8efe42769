#pragma once
// The program's resources: user-visible texts keyed by numeric id, the menu
// tables, and the formatting of "%s"/"%i" templates.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/WideString.h"

namespace quill {

// Ids of texts other code refers to by name.
inline constexpr uint32_t IDS_APP_TITLE = 1;
inline constexpr uint32_t IDS_APP_CLASS = 2;
inline constexpr uint32_t IDS_AVAILABLE_USERS = 3;
inline constexpr uint32_t IDS_MACROS_LIST = 6;
inline constexpr uint32_t IDS_SETS_MODE = 7;
inline constexpr uint32_t IDS_IDENT_REQUEST = 8;
inline constexpr uint32_t IDS_IDENT_REPLY = 9;
inline constexpr uint32_t IDS_CONNECTION_LOST = 10;
inline constexpr uint32_t IDS_SIZE_SMALL = 11;   // 12 medium, 13 large
inline constexpr uint32_t IDS_FACE_TAHOMA = 14;  // 15 Verdana, 16 Courier New
inline constexpr uint32_t IDS_SEND_QUEUE_FULL = 20;
inline constexpr uint32_t IDS_UNSUPPORTED_CODE_PAGE = 21;
inline constexpr uint32_t IDS_CTCP_NOT_ANSWERED = 22;
inline constexpr uint32_t IDS_MEMBERS_DROPPED = 23;
inline constexpr uint32_t IDS_NO_FREE_TAB = 41640;
inline constexpr uint32_t IDS_NICK_TAKEN_TRYING = 41641;
inline constexpr uint32_t IDS_NOT_CONNECTED_HINT = 41642;
inline constexpr uint32_t IDS_HELP_MISSING = 41643;
inline constexpr uint32_t IDS_BLANK_KEY = 205;
// Ignore, find, topic, away and channel list.
inline constexpr uint32_t IDS_IGNORING = 41700;
inline constexpr uint32_t IDS_NOT_IGNORING = 41701;
inline constexpr uint32_t IDS_IGNORE_LIST = 41702;
inline constexpr uint32_t IDS_IGNORE_EMPTY = 41703;
inline constexpr uint32_t IDS_NICK_AWAY = 41704;
inline constexpr uint32_t IDS_OWN_AWAY = 41705;
inline constexpr uint32_t IDS_OWN_BACK = 41706;
inline constexpr uint32_t IDS_TITLE_AWAY = 41707;
inline constexpr uint32_t IDS_LIST_CUT = 41708;
inline constexpr uint32_t IDS_LIST_COUNT = 41709;
inline constexpr uint32_t IDS_IGNORE_TITLE = 41710;
inline constexpr uint32_t IDS_CHANNEL_LIST_TITLE = 41711;
inline constexpr uint32_t IDS_FIND_NONE = 41712;
inline constexpr uint32_t IDS_FIND_COUNT = 41713;
inline constexpr uint32_t IDS_LIST_RECEIVING = 41714;
inline constexpr uint32_t IDS_IGNORE_NICK = 41715;
inline constexpr uint32_t IDS_NO_WELCOME = 41650;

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

// Menu ids of the program.
inline constexpr uint32_t IDM_MAIN_MENU = 101;      // soft keys of the main window
inline constexpr uint32_t IDM_USERS_MENU = 107;     // users list hold menu
inline constexpr uint32_t IDM_MACROS_BAR = 115;     // soft keys of the macros dialog
inline constexpr uint32_t IDM_BLANK_BAR = 129;      // a single hidden key
inline constexpr uint32_t IDM_MACROS_MENU = 133;    // macros list hold menu
inline constexpr uint32_t IDM_CONTEXT_MENUS = 134;  // "Edit" and "Tab" popups
inline constexpr uint32_t IDM_TRAFFIC_BAR = 143;    // soft keys of the traffic counter
inline constexpr uint32_t IDM_IGNORE_BAR = 145;     // soft keys of the ignore list
inline constexpr uint32_t IDM_CHANNELS_BAR = 146;   // soft keys of the channel list

// Commands of the main window's menus for ignore, find and the channel list.
inline constexpr uint32_t ID_IGNORE_NICK = 40170;   // the chat's hold menu: "Ignore nick"
inline constexpr uint32_t ID_IGNORE_LIST = 40171;   // "Ignore List..."
inline constexpr uint32_t ID_FIND = 40172;          // "Find..."
inline constexpr uint32_t ID_CHANNEL_LIST = 40173;  // "Channel List..."

// The top-level entries of menu `id` (for a soft-key bar: one entry per key);
// nullptr for an unknown id.
const std::vector<MenuEntry>* LoadMenuResource(uint32_t id);

// The entry with command id `id` anywhere in `entries`, or nullptr.
const MenuEntry* FindMenuEntry(const std::vector<MenuEntry>& entries, uint32_t id);

}  // namespace quill
