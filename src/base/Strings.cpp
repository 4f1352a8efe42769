/*
 * Keeps the user-visible texts and menu trees as read-only tables, and provides the text helpers
 * that fill, cut and compare UTF-16 strings. Texts start in a constant array that is checked for
 * duplicate ids while compiling, then move into a hash map on the first lookup; menus are likewise
 * built whole on first request. Callers get references or pointers into these tables, which are
 * not modified once built. A template fetched by id is typically passed to the formatter together
 * with its arguments. The comparison functions fold both sides one code unit at a time, and nick
 * comparison adds the server's rules for punctuation on top of the letter folding.
 */
#include "base/Strings.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

namespace quill {

namespace {

// Holds a bare pointer to a literal rather than a string object, so that the whole array can be a
// compile-time constant and the id check can run in the compiler. The text must be
// zero-terminated, because the map entry is later built from the pointer alone.
struct StringEntry {
    uint32_t id;
    const char16_t* text;
};

// Ids that the menus use as command ids as well (40059, 40062, 40065, 40066,
// 40067, 40099, 40101, 40130, ...) are listed here with their texts as strings.
constexpr std::array kStrings{
    StringEntry{1, u"Quill"},
    StringEntry{2, u"Quill"},
    StringEntry{3, u"Available Users"},
    StringEntry{6, u"Macros List"},
    StringEntry{7, u"%s sets mode: %s"},
    StringEntry{8, u"* Ident request: %s"},
    StringEntry{9, u"* Ident reply: %s"},
    StringEntry{10, u"Connection with server lost."},
    StringEntry{11, u"Small"},
    StringEntry{12, u"Medium"},
    StringEntry{13, u"Large"},
    StringEntry{14, u"Tahoma"},
    StringEntry{15, u"Verdana"},
    StringEntry{16, u"Courier New"},
    StringEntry{17, u"Japanese Shift-JIS"},
    StringEntry{18, u"Chinese: PRC; Macau SAR, PRC; Singapore (Simplified GBK)"},
    StringEntry{19, u"Korean"},
    StringEntry{20, u"* The server does not read what Quill sends: connection closed"},
    StringEntry{21, u"* Code page %i is not supported; UTF-8 is used for this connection"},
    StringEntry{22, u"* %s asked for the VERSION; not answered, too many requests"},
    StringEntry{23, u"* %s has more than %i members: its member list is no longer kept"},
    StringEntry{205, u" "},
    StringEntry{40024, u"Active Code Page"},
    StringEntry{40026, u"1251 Windows Cyrillic"},
    StringEntry{40028, u"866 MS-DOS Russian"},
    StringEntry{40030, u"UTF-8 (Unicode)"},
    StringEntry{40032, u"1252 Windows US"},
    StringEntry{40033, u"1253 Windows Greek"},
    StringEntry{40034, u"1254 Windows Turkish"},
    StringEntry{40035, u"1257 Baltic"},
    StringEntry{40036, u"Ukranian - KOI8-U"},
    StringEntry{40038, u"21866 Urkanian - KOI8"},
    StringEntry{40040, u"28592 ISO 8859-2 Eastern European"},
    StringEntry{40042, u"28593 ISO 8859-3 Turkish"},
    StringEntry{40043, u"28594 ISO 8859-4 Baltic"},
    StringEntry{40044, u"28595 ISO 8859-5 Cyrillic"},
    StringEntry{40045, u"28597 ISO 8859-7 Greek"},
    StringEntry{40046, u"* Unable to connect to server, given up trying"},
    StringEntry{40047, u"* Connected to %s."},
    StringEntry{40048, u"* Connecting to %s ..."},
    StringEntry{40049, u"* %s has joined %s"},
    StringEntry{40050, u"* Now talking in %s"},
    StringEntry{40051, u"* %s has left %s"},
    StringEntry{40057, u"* You are now disconnected from server"},
    StringEntry{40058, u"Current tab has been cleared."},
    StringEntry{40059, u"Welcome to Quill!"},
    StringEntry{40061, u"* %s has kicked %s (%s)"},
    StringEntry{40062, u"* Failed to join %s, too many channels created"},
    StringEntry{40063, u"* %s changed name to %s"},
    StringEntry{40064, u"%s sets topic: %s"},
    StringEntry{40065, u"* Requesting channel topic"},
    StringEntry{40066, u"* Current topic is %s"},
    StringEntry{40067, u"* Now talking with %s"},
    StringEntry{40068, u"* %s has quit IRC (%s)"},
    StringEntry{40069, u"Quill %s, running on Linux %i.%i (%s)"},
    // Shown when the users list asks a member for its client version.
    StringEntry{40070, u"* Requesting version of %s"},
    StringEntry{40071, u"* %s is using: %s"},
    StringEntry{40099, u"* Chat window has been automatically cleared"},
    StringEntry{40100, u"* Listing channels :"},
    StringEntry{40101, u"- End of channel list"},
    StringEntry{40121, u"(*.wav)#*.wav#(*.*)#*.*##"},
    StringEntry{40122, u"- %s is idle for %s, signon time %s."},
    // WHOIS server line: nick, server, server information.
    StringEntry{40123, u"- %s is using server %s(%s)."},
    StringEntry{40124, u"- %s is %s %s (%s)."},
    StringEntry{40125, u"- %s is joined to: %s."},
    StringEntry{40127, u"- %s - %s."},
    StringEntry{40130, u"Background Color"},
    // A private message when all ten tabs are taken: sender, text, sender.
    StringEntry{41640, u"<%s> %s (no free tab: close one to talk to %s)"},
    // A nick taken before the welcome: the nick refused, the one tried next.
    StringEntry{41641, u"* The nick %s is taken; trying %s"},
    StringEntry{41642, u"* Not connected: choose Menu > Server > Connect"},
    StringEntry{41643, u"* The help page %s is not installed"},
    // Why a connection attempt failed, shown before the lost line.
    StringEntry{41601, u"* Cannot resolve %s"},
    StringEntry{41602, u"* Connection refused by %s"},
    StringEntry{41603, u"* Certificate not trusted: %s"},
    StringEntry{41604, u"* Cannot connect to %s: %s"},
    StringEntry{41605, u"* Secure connection to %s failed: %s"},
    // A refused server certificate: its fingerprint, and how to trust it.
    StringEntry{41620,
                u"* Certificate not trusted: %s. Its SHA-256 fingerprint is %s; if this is "
                u"your server's certificate, enter the fingerprint as \"Trusted certificate\" "
                u"in Preferences > Server to trust it"},
    StringEntry{41621,
                u"* Certificate refused: the server's certificate has changed. Its SHA-256 "
                u"fingerprint is %s; the trusted one is %s"},
    StringEntry{41606, u"* Ident is off: cannot listen on port %i (%s)"},
    StringEntry{41607, u"* Logs cannot be written in %s: %s"},
    StringEntry{41608, u"* The settings file %s was damaged and has been moved aside to %s"},
    StringEntry{41609, u"* The settings file %s is damaged; changes are kept for this run only"},
    StringEntry{41610,
                u"* The settings file %s cannot be read; changes are kept for this run only"},
    StringEntry{41630, u"* No keyring answered (%s): passwords are kept in the settings file"},
    StringEntry{41631, u"* The keyring does not hold %s for %s: enter it again in the Preferences"},
    StringEntry{41632,
                u"* The keyring did not answer in time: connecting to %s without its passwords"},
    StringEntry{41700, u"* Ignoring %s"},
    StringEntry{41701, u"* No longer ignoring %s"},
    StringEntry{41702, u"* Ignore list: %s"},
    StringEntry{41703, u"* The ignore list is empty"},
    StringEntry{41704, u"%s is away: %s"},
    StringEntry{41705, u"* You are marked as away"},
    StringEntry{41706, u"* You are no longer marked as away"},
    StringEntry{41707, u"Quill (away)"},
    StringEntry{41708, u"The list was cut at %i channels"},
    StringEntry{41709, u"%i of %i channels"},
    StringEntry{41710, u"Ignore List"},
    StringEntry{41711, u"Channel List"},
    StringEntry{41712, u"No match"},
    StringEntry{41713, u"%i of %i"},
    StringEntry{41714, u"Receiving..."},
    StringEntry{41715, u"Ignore %s"},
    StringEntry{41650, u"* No welcome from %s within %i seconds: connection closed"},
};

// Two texts under one id would hide one of them: the table is checked as it is built.
constexpr bool IdsAreUnique() {
    // Starting j at i + 1 compares each pair once and never an entry with itself: three entries
    // give the pairs 0-1, 0-2 and 1-2.
    for (size_t i = 0; i < kStrings.size(); ++i)
        for (size_t j = i + 1; j < kStrings.size(); ++j)
            if (kStrings[i].id == kStrings[j].id)
                return false;
    return true;
}
// A duplicate id stops the build here. Without this check the later emplace would keep the first
// text and silently drop the second.
static_assert(IdsAreUnique(), "two strings share an id");

// Turns the array into a map for lookup by id. The order of the array therefore has no meaning,
// and new entries may be added at any place as long as their id is unused.
const std::unordered_map<uint32_t, WideString>& StringTable() {
    // Initialised by the first call and kept for the rest of the run. The language makes this
    // initialisation happen once even if several threads arrive together, and since the map is
    // const afterwards, references to its texts stay valid.
    static const std::unordered_map<uint32_t, WideString> table = [] {
        std::unordered_map<uint32_t, WideString> t;
        for (const auto& e : kStrings)
            t.emplace(e.id, WideString(e.text));
        return t;
    }();
    return table;
}

// Makes a leaf entry. Passing id 0 with a non-empty label gives an entry that shows a label but
// carries no command; it is not a separator, because the label is set.
MenuEntry Item(uint32_t id, const char16_t* label) {
    return MenuEntry{id, label, {}};
}
// A popup gets id 0, so it can't be found by id, only walked through. Its children must not be
// empty: IsPopup tests just for children, and a labelled entry without them would count as a plain
// item.
MenuEntry Popup(const char16_t* label, std::vector<MenuEntry> children) {
    return MenuEntry{0, label, std::move(children)};
}
// The default member values are what IsSeparator looks for: id 0, no label and no children.
// Setting any one of them would turn the line into something else.
MenuEntry Separator() {
    return MenuEntry{};
}

// Used by both the Commands popup and the Edit context menu, so a change here shows in both. Each
// call builds its own copy of the entries.
MenuEntry PasteFontCodesPopup() {
    return Popup(u"Paste Font C&odes",
                 {Item(ID_COLORS, u"&Colors..."), Separator(), Item(ID_PASTE_BOLD, u"&Bold"),
                  Item(ID_PASTE_UNDERLINE, u"&Underline"), Item(ID_PASTE_NORMAL, u"&Normal")});
}

// Builds all menus in one go, each a vector of top-level entries under its resource id. A command
// id may appear in several menus, since each menu is searched on its own.
std::unordered_map<uint32_t, std::vector<MenuEntry>> BuildMenus() {
    std::unordered_map<uint32_t, std::vector<MenuEntry>> menus;
    menus[IDM_MAIN_MENU] = {
        Popup(
            u"Commands",
            {Item(ID_USERS_LIST, u"Users List..."), Item(ID_CHANNEL_LIST, u"Channel List..."),
             Item(ID_IGNORE_LIST, u"Ignore List..."), Item(ID_FIND, u"Find..."),
             Item(ID_SELECT_MACROS, u"Select Macros..."), Item(ID_ADD_TO_MACROS, u"Add to Macros"),
             Popup(u"Text Commands",
                   {Item(ID_TEXT_JOIN, u"/join"), Item(ID_TEXT_ME, u"/me"),
                    Item(ID_TEXT_MODE, u"/mode"), Item(ID_TEXT_PART, u"/part"),
                    Item(ID_TEXT_NOTICE, u"/notice"), Item(ID_TEXT_NICK, u"/nick "),
                    Item(ID_TEXT_TOPIC, u"/topic"), Item(ID_TEXT_QUERY, u"/query"),
                    Item(ID_TEXT_AWAY, u"/away")}),
             Popup(u"Last Messages",
                   {Item(ID_LAST_MESSAGE[0], u"0"), Item(ID_LAST_MESSAGE[1], u"1"),
                    Item(ID_LAST_MESSAGE[2], u"2"), Item(ID_LAST_MESSAGE[3], u"3"),
                    Item(ID_LAST_MESSAGE[4], u"4"), Item(ID_LAST_MESSAGE[5], u"5"),
                    Item(ID_LAST_MESSAGE[6], u"6"), Item(ID_LAST_MESSAGE[7], u"7"),
                    Item(ID_LAST_MESSAGE[8], u"8"), Item(ID_LAST_MESSAGE[9], u"9")}),
             Popup(u"Switch to Tab",
                   {Item(ID_TAB1, u"Tab1"), Item(ID_TAB2, u"Tab2"), Item(ID_TAB3, u"Tab3"),
                    Item(ID_TAB4, u"Tab4"), Item(ID_TAB5, u"Tab5")}),
             PasteFontCodesPopup(), Separator(), Item(ID_CLOSE_TAB, u"Close Current Tab"),
             Item(ID_CLEAR_TAB, u"Clear Current Tab")}),
        Popup(u"Menu",
              {Item(ID_ABOUT, u"About..."), Item(ID_QUICK_HELP, u"Quick Help..."),
               Item(ID_TRAFFIC_COUNTER, u"Traffic Counter..."),
               Item(ID_PREFERENCES, u"Preferences..."),
               Popup(u"Server", {Item(ID_CONNECT, u"Connect"), Item(ID_DISCONNECT, u"Disconnect")}),
               Item(ID_AUTO_SCROLL, u"Enable Auto Scroll"), Separator(), Item(ID_QUIT, u"Quit")}),
    };
    // Two separate popups share this one id: Edit at position 0 and Tab at position 1. Code that
    // picks one by position depends on that order.
    menus[IDM_CONTEXT_MENUS] = {
        Popup(u"Edit", {Item(ID_EDIT_UNDO, u"&Undo"), Separator(), Item(ID_EDIT_CUT, u"C&ut"),
                        Item(ID_EDIT_COPY, u"&Copy"), Item(ID_EDIT_PASTE, u"&Paste"),
                        PasteFontCodesPopup(), Item(ID_EDIT_DELETE, u"&Delete"), Separator(),
                        Item(ID_EDIT_SELECT_ALL, u"Select &All")}),
        Popup(u"Tab",
              {Item(ID_USERS_LIST, u"Users List..."), Item(ID_REQUEST_TOPIC, u"Request Topic"),
               Separator(), Item(ID_CLOSE_TAB, u"Close Current Tab"),
               Item(ID_CLEAR_TAB, u"Clear Current Tab")}),
    };
    menus[IDM_USERS_MENU] = {
        Popup(u"Menu",
              {Popup(u"Control",
                     {Item(USERS_OP, u"Op"), Item(USERS_DEOP, u"DeOp"), Item(USERS_VOICE, u"Voice"),
                      Item(USERS_DEVOICE, u"DeVoice"), Item(USERS_KICK, u"Kick"),
                      Item(USERS_BAN, u"Ban"), Item(USERS_KICKBAN, u"Kick/Ban")}),
               Item(USERS_INFO, u"Info"), Item(USERS_WHOIS, u"WhoIs"), Item(USERS_QUERY, u"Query"),
               Item(USERS_VERSION, u"Version"), Item(USERS_IGNORE, u"Ignore"),
               Item(USERS_CLOSE, u"Close")}),
    };
    // A soft-key bar: the first entry is a direct command, the second opens a popup. ID_LIST_CLOSE
    // is also used by the ignore and channel bars below, so the id alone does not tell which list
    // is being closed.
    menus[IDM_MACROS_BAR] = {
        Item(ID_MACRO_PASTE, u"Paste"),
        Popup(u"Menu", {Item(ID_MACRO_ADD, u"Add"), Item(ID_MACRO_EDIT, u"Edit"),
                        Item(ID_MACRO_DELETE, u"Delete"), Item(ID_LIST_CLOSE, u"Close")}),
    };
    menus[IDM_MACROS_MENU] = {
        Popup(u"Menu", {Item(ID_MACRO_PASTE, u"Paste"), Item(ID_MACRO_ADD, u"Add"),
                        Item(ID_MACRO_EDIT, u"Edit"), Item(ID_MACRO_DELETE, u"Delete")}),
    };
    menus[IDM_TRAFFIC_BAR] = {
        Item(ID_TRAFFIC_DONE, u"Done"),
        Popup(u"Menu", {Item(ID_TRAFFIC_RESET, u"Reset Counters")}),
    };
    menus[IDM_IGNORE_BAR] = {
        Item(IGNORE_ADD, u"Add"),
        Popup(u"Menu", {Item(IGNORE_REMOVE, u"Remove"), Item(ID_LIST_CLOSE, u"Close")}),
    };
    menus[IDM_CHANNELS_BAR] = {
        Item(CHANNELS_JOIN, u"Join"),
        Popup(u"Menu", {Item(CHANNELS_SORT_NAME, u"Sort by Name"),
                        Item(CHANNELS_SORT_USERS, u"Sort by Users"),
                        Item(CHANNELS_REFRESH, u"Refresh"), Item(ID_LIST_CLOSE, u"Close")}),
    };
    // A single key with a blank label and no command: no soft key acts.
    menus[IDM_BLANK_BAR] = {Item(0, u" ")};
    return menus;
}

}  // namespace

// An unknown id yields a reference to one shared empty string rather than to a temporary, so the
// result can be held by reference in either case.
const WideString& LoadString(uint32_t id) {
    static const WideString empty;
    const auto& table = StringTable();
    const auto it = table.find(id);
    return it == table.end() ? empty : it->second;
}

// Returns a copy, unlike the overload above. The limit counts UTF-16 code units: a limit of 4 on
// "Small" gives "Smal", and a limit of 5 or more gives the full text.
WideString LoadString(uint32_t id, size_t maxChars) {
    const WideString& text = LoadString(id);
    return text.substr(0, std::min(maxChars, text.size()));
}

// Adds to the end of out and leaves what is already there. The text is only a view, so the string
// behind it must live until this call has finished.
void FormatArg::AppendTo(WideString& out) const {
    if (!isNumber_) {
        out.append(text_);
        return;
    }
    // The decimal form holds nothing but ASCII digits and perhaps a minus sign, so each char can
    // be widened to a UTF-16 unit directly by the iterator range.
    const std::string digits = std::to_string(number_);
    out.append(digits.begin(), digits.end());
}

// Walks the template once, taking arguments from left to right: "%i of %i" with 3 and 12 gives "3
// of 12". Argument text is appended without being scanned, so a "%s" inside a nick or message
// stays literal and does not use up an argument.
WideString FormatText(WideStringView format, std::initializer_list<FormatArg> args) {
    WideString out;
    // Sixteen units per argument is just an estimate to save reallocations; longer arguments still
    // fit, because the string grows as needed.
    out.reserve(format.size() + 16 * args.size());
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        // The length test also covers a "%" at the very end of the template, which is copied as it
        // is; without it the next line would read past the view.
        if (c != u'%' || i + 1 >= format.size()) {
            out.push_back(c);
            continue;
        }
        const char16_t kind = format[i + 1];
        if (kind == u'%') {
            out.push_back(u'%');
            ++i;
        } else if (kind == u's' || kind == u'i' || kind == u'd') {
            // The letter after "%" does not have to match the type of the argument, since the
            // argument knows how to write itself. A number given for "%s" is still written in
            // decimal.
            if (next != args.end()) {
                next->AppendTo(out);
                ++next;
            }
            // Skips the letter even when no argument was left, so "%s" without an argument
            // vanishes instead of leaving an "s" behind.
            ++i;
        } else {
            // Copies just the "%"; the character after it is handled by the next pass of the loop,
            // so "%x" comes out as "%x".
            out.push_back(c);
        }
    }
    return out;
}

// Maps one code unit to exactly one code unit, which the comparisons below rely on. Characters
// outside the listed ranges come back unchanged.
char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 0x20);
    if (c < 0xC0)
        return c;
    // In these blocks the small letter lies 0x20 above its capital, as with 0x410 to 0x430. Left
    // out are 0xD7, the multiplication sign, and 0x3A2, which is unassigned in the Greek block.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) ||     // Latin-1 capitals
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||  // Greek capitals
        (c >= 0x410 && c <= 0x42F)) {                // Cyrillic capitals
        return static_cast<char16_t>(c + 0x20);
    }
    // This Cyrillic row lies 0x50 below its small letters, so 0x401 becomes 0x451. Adding 0x20
    // here would land among other letters.
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 0x50);
    return c;
}

// Returns a view into the caller's text, not a copy, so that text must outlive the result. With
// limit 3 and a surrogate pair at positions 2 and 3, the result has 2 units: the pair is dropped
// whole.
WideStringView CutText(WideStringView text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t n = limit;
    // The n > 0 test comes first because a limit of 0 would otherwise index before the start of
    // the text.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) {
        --n;  // the high half of a pair goes with its low half
    }
    return text.substr(0, n);
}

namespace {

// Comparing lengths first is valid only because a fold never changes the number of units; it also
// keeps b[i] within range. Two empty texts are equal.
template <typename Fold>
bool EqualsFolded(WideStringView a, WideStringView b, Fold fold) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

}  // namespace

bool EqualsIgnoreCase(WideStringView a, WideStringView b) {
    return EqualsFolded(a, b, [](char16_t c) { return FoldCase(c); });
}

// Beyond A to Z the units must match exactly: 0xC9 and 0xE9 (capital and small e acute) differ
// here but are equal in EqualsIgnoreCase.
bool EqualsIgnoreAsciiCase(WideStringView a, WideStringView b) {
    return EqualsFolded(a, b, [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    });
}

// The match is exact, including letter case, so "RFC1459" falls through to Ascii. The rfc1459
// default for a server that sends no token is not supplied here.
CaseMapping CaseMappingNamed(std::string_view value) {
    if (value == "rfc1459") {
        return CaseMapping::Rfc1459;
    }
    if (value == "strict-rfc1459") {
        return CaseMapping::StrictRfc1459;
    }
    return CaseMapping::Ascii;
}

namespace {

// Folds just the punctuation that the mapping treats as letter pairs and expects letters to be
// folded by the caller. It is a template so that narrow and UTF-16 text share one table.
template <typename Char>
Char FoldScandinavian(Char c, CaseMapping mapping) {
    if (mapping == CaseMapping::Ascii) {
        return c;
    }
    switch (c) {
        case '[':
            return '{';
        case ']':
            return '}';
        case '\\':
            return '|';
        case '~':
            // The tilde is the one difference between the two RFC mappings: it becomes "^" under
            // Rfc1459 and stays "~" under StrictRfc1459.
            return mapping == CaseMapping::Rfc1459 ? Char('^') : c;
        default:
            return c;
    }
}

}  // namespace

// Letters are folded by FoldCase under every mapping, so Latin-1, Greek and Cyrillic capitals are
// folded even with Ascii; the mapping decides only about the punctuation.
char16_t FoldNickCase(char16_t c, CaseMapping mapping) {
    return FoldScandinavian(FoldCase(c), mapping);
}

// The byte version folds A to Z alone and leaves bytes above 0x7F unchanged, because a single byte
// does not say which letter it stands for without its code page. Its result can thus differ from
// the UTF-16 version for non-ASCII nicks.
char FoldNickCase(char c, CaseMapping mapping) {
    return FoldScandinavian(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c, mapping);
}

// "Bob[1]" and "bob{1}" are the same nick under Rfc1459 and StrictRfc1459 but two different ones
// under Ascii. Both sides must be compared with the mapping of the same server.
bool EqualsNickIgnoreCase(WideStringView a, WideStringView b, CaseMapping mapping) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldNickCase(a[i], mapping) != FoldNickCase(b[i], mapping))
            return false;
    }
    return true;
}

// The first call builds every menu; later calls only look up. The returned pointer refers to the
// shared table, so a caller that wants to alter entries, say to change a label, has to copy them
// first.
const std::vector<MenuEntry>* LoadMenuResource(uint32_t id) {
    static const std::unordered_map<uint32_t, std::vector<MenuEntry>> menus = BuildMenus();
    const auto it = menus.find(id);
    return it == menus.end() ? nullptr : &it->second;
}

// Searches depth first: each entry is tested before its children, and the children before the next
// sibling, so the first match in menu order wins. The result points into the given entries and is
// valid only as long as they are neither changed nor destroyed.
const MenuEntry* FindMenuEntry(const std::vector<MenuEntry>& entries, uint32_t id) {
    // Popups, separators and the blank key all carry id 0, so a search for 0 would otherwise
    // return whichever of them came first.
    if (id == 0)
        return nullptr;
    for (const MenuEntry& e : entries) {
        if (e.id == id)
            return &e;
        if (const MenuEntry* found = FindMenuEntry(e.children, id))
            return found;
    }
    return nullptr;
}

}  // namespace quill
