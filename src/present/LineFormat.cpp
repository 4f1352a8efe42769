/*
 * Builds complete chat lines as markup, and their plain counterparts for logs. A typical markup
 * builder fetches the time stamp, escapes the nick and text, and hands all the pieces to Join,
 * which makes the one string returned. CNickTag supplies the nick's opening tag in message and
 * action lines, choosing between blue and the hashed NickColor. Text passed to FormatMessageLine
 * must already be escaped, whereas the other markup builders escape it themselves.
 */
#include "present/LineFormat.h"

#include "present/FormattingCodes.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/Strings.h"
#include "present/Timestamp.h"
#include "settings/Preferences.h"

namespace quill {

namespace {

// The parts are only views, often of temporaries such as the result of EscapeMarkup. Those live
// until the caller's full expression ends, so the characters must be copied into an owned string
// here. Adding up the sizes first means one reservation for the line.
WideString Join(std::initializer_list<WideStringView> parts) {
    size_t size = 0;
    for (WideStringView p : parts)
        size += p.size();
    WideString out;
    out.reserve(size);
    for (WideStringView p : parts)
        out.append(p);
    return out;
}

WideStringView Arrow(bool outgoing) {
    return outgoing ? u"-->" : u"<--";
}

// A unit of a nick as FoldNick folds it: the ASCII part of the server's
// default folding only, so a nick's colour stays what it was.
char16_t FoldNickUnit(char16_t c) {
    // The range check comes before the cast to char, which would otherwise cut a wider unit down
    // to an unrelated character.
    return c < 0x80
               ? static_cast<char16_t>(FoldNickCase(static_cast<char>(c), CaseMapping::Rfc1459))
               : c;
}

bool SameFoldedNick(WideStringView a, WideStringView b) {
    // Folding works unit by unit and keeps the length, so sizes can be compared first; std::equal
    // relies on b being as long as a.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return FoldNickUnit(x) == FoldNickUnit(y); });
}

// The opening tag of a nick in a message or action line, built in place: a
// flood makes one for every line.
class CNickTag {
public:
    CNickTag(WideStringView nick, WideStringView ownNick) {
        // ownNick is needed only during construction; the object keeps no view of it.
        if (!GlobalPreferences().GetNickColors() || SameFoldedNick(nick, ownNick)) {
            Append(u"<font color=\"blue\">");
            return;
        }
        Append(u"<font color=\"");
        // The value has its blue byte first, so 0xc0392b is written as "#2b39c0".
        const WideString value = MarkupColorValue(NickColor(nick));  // "#rrggbb", no allocation
        Append(value);
        Append(u"\">");
    }
    // The view points into this object, so it must not outlive it. Used as an argument to Join,
    // the temporary lasts long enough.
    operator WideStringView() const { return WideStringView(text_.data(), size_); }

private:
    void Append(WideStringView part) {
        // Cuts off whatever does not fit. The longest tag built here has 22 characters (13 + 7 +
        // 2) against 24 in the array, so a longer tag needs a larger array.
        const size_t n = std::min(part.size(), text_.size() - size_);
        std::copy_n(part.begin(), n, text_.begin() + static_cast<std::ptrdiff_t>(size_));
        size_ += n;
    }
    std::array<char16_t, 24> text_{};
    size_t size_ = 0;
};

}  // namespace

WideString FoldNick(WideStringView nick) {
    WideString folded(nick);
    for (char16_t& c : folded)
        c = FoldNickUnit(c);
    return folded;
}

long NickColor(WideStringView nick) {
    // FNV-1a over the folded nick's UTF-16 units: fixed, unlike std::hash.
    uint32_t hash = 2166136261u;
    for (const char16_t unit : nick) {
        const char16_t c = FoldNickUnit(unit);
        // Each unit is hashed as two bytes, low one first, and the unsigned product wraps at 32
        // bits by design. Changing any of this would give nicks other colours.
        hash = (hash ^ (c & 0xFFu)) * 16777619u;
        hash = (hash ^ (static_cast<uint32_t>(c) >> 8)) * 16777619u;
    }
    // Resizing or reordering NICK_COLORS also reassigns colours.
    return NICK_COLORS[hash % NICK_COLORS.size()];
}

WideString EscapeMarkup(WideStringView text) {
    WideString out;
    out.reserve(text.size() + 8);
    // Runs without a character to escape are copied whole; a NUL ends the text.
    size_t from = 0;
    for (size_t at = 0;; ++at) {
        // Treats the end of the text as a NUL, so the last run is flushed by the same code as the
        // others. For "a<b" the output grows as "a", "&lt;", and then "b" at index 3.
        const char16_t c = at < text.size() ? text[at] : u'\0';
        if (c != u'<' && c != u'>' && c != u'\0')
            continue;
        out.append(text.substr(from, at - from));
        if (c == u'\0')
            break;
        out.append(c == u'<' ? u"&lt;" : u"&gt;");
        from = at + 1;
    }
    return out;
}

bool AddressesOwnNick(WideStringView text, WideStringView ownNick) {
    const size_t n = ownNick.size();
    if (text.size() < n || !EqualsIgnoreCase(text.substr(0, n), ownNick))
        return false;
    if (text.size() == n)
        return true;
    // The character after the nick must be a separator: for the nick bob, "Bob: hi" matches and
    // "bobby hi" does not.
    const char16_t next = text[n];
    return next == u' ' || next == u',' || next == u':';
}

WideString FormatMessageLine(WideStringView nick, WideStringView text, WideStringView ownNick) {
    const WideString stamp = FormatTimestamp();
    const WideString line = Join({CNickTag(nick, ownNick), EscapeMarkup(nick),
                                  u" </font><font color=\"gray\">(", stamp, u")</font>: ", text});
    // Looks at the text after conversion, so one starting with "<b>bob" does not count as
    // addressing bob.
    if (!AddressesOwnNick(text, ownNick))
        return line;
    return Join({u"<bgfont color=\"#77ffff\">", line, u"</bgfont>"});
}

// Formatting codes in the text are not converted here; FormatActionTextLine does that.
WideString FormatActionLine(WideStringView nick, WideStringView text) {
    const WideString stamp = FormatTimestamp();
    return Join({CNickTag(nick, GlobalPreferences().GetNick()), EscapeMarkup(nick),
                 u" </font><font color=\"gray\">(", stamp, u")</font>:<font color=\"orange\">",
                 EscapeMarkup(text), u"</font>"});
}

WideString FormatActionTextLine(WideStringView nick, WideStringView text) {
    const WideString stamp = FormatTimestamp();
    return Join({CNickTag(nick, GlobalPreferences().GetNick()), EscapeMarkup(nick),
                 u" </font><font color=\"gray\">(", stamp, u")</font>:<font color=\"orange\">",
                 ConvertFormattingCodes(EscapeMarkup(text)), u"</font>"});
}

WideString FormatNoticeLine(WideStringView nick, WideStringView text, bool outgoing) {
    const WideString stamp = FormatTimestamp();
    return Join({u"<font color=\"blue\">", Arrow(outgoing), u" ", EscapeMarkup(nick),
                 u" </font><font color=\"gray\">(", stamp, u")</font>:<font color=\"maroon\"> ",
                 EscapeMarkup(text), u"</font>"});
}

WideString FormatTopicLine(WideStringView text) {
    const WideString stamp = FormatTimestamp();
    return Join({u"<font color=\"blue\">(", stamp, u")</font>: <font color=\"purple\">",
                 EscapeMarkup(text), u"</font>"});
}

// Carries no time stamp, unlike the topic and notice lines.
WideString FormatRedLine(WideStringView text) {
    return Join({u"<font color=\"red\">", EscapeMarkup(text), u"</font>"});
}

WideString FormatGreenLine(WideStringView text) {
    return Join({u"<font color=\"green\">", EscapeMarkup(text), u"</font>"});
}

// Nick and text go in raw, and no line break is added, so the caller has to separate the entries.
WideString FormatLogMessage(WideStringView nick, WideStringView text) {
    const WideString stamp = FormatTimestamp();
    return Join({nick, u" (", stamp, u"): ", text});
}

WideString FormatLogTimed(WideStringView text) {
    const WideString stamp = FormatTimestamp();
    return Join({u"(", stamp, u"): ", text});
}

WideString FormatLogNotice(WideStringView nick, WideStringView text, bool outgoing) {
    const WideString stamp = FormatTimestamp();
    return Join({Arrow(outgoing), u" ", nick, u" (", stamp, u"): ", text});
}

}  // namespace quill
