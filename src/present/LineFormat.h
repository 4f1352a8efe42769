#pragma once
// Builders of the lines shown in chat views (markup) and written to chat logs
// (plain text). Each takes the time stamp from FormatTimestamp when it runs.

#include <array>

#include "base/WideString.h"

namespace quill {

// The colours other users' nicks are drawn in (0xRRGGBB), each readable on a
// light and on a dark background (a contrast of 3:1 or more with both white
// and black), their hues apart.
inline constexpr std::array<long, 10> NICK_COLORS{
    0xc0392b, 0xd35400, 0x558b2f, 0x16a085, 0x00838f,
    0x2980b9, 0x8e44ad, 0xc2185b, 0x8d6e63, 0x2e7d32,
};

// A nick as servers compare nicks by default: A to Z and "[]\~" read as a to
// z and "{}|^"; everything else as it is.
WideString FoldNick(WideStringView nick);

// The colour of a nick, the same in every run: a hash of the folded nick
// picks one of NICK_COLORS.
long NickColor(WideStringView nick);

// "<" becomes "&lt;" and ">" becomes "&gt;"; nothing else changes ("&" stays).
// The copy stops at the first NUL character.
WideString EscapeMarkup(WideStringView text);

// True when the text addresses the user: it begins with the own nick (letter
// case ignored) followed by the end of the text, a space, "," or ":".
bool AddressesOwnNick(WideStringView text, WideStringView ownNick);

// Message line; `text` is inserted as given (already escaped and converted
// from formatting codes), the nick is escaped. A text addressing `ownNick`
// gets the pale yellow background. With the NickColors setting on, a nick
// other than ownNick (folded) is drawn in its NickColor, the own in blue.
WideString FormatMessageLine(WideStringView nick, WideStringView text, WideStringView ownNick);

// Action line; escapes nick and text (which carries its own "* " prefix).
// The nick's colour as in a message line, the own nick read from the Nick
// setting.
WideString FormatActionLine(WideStringView nick, WideStringView text);

// Action line of an action's text as sent or received (with its "* "
// prefix): escaped, its formatting codes shown as formatting. The sender's
// echo and every receiver show the same line.
WideString FormatActionTextLine(WideStringView nick, WideStringView text);

// Notice line, "-->" for a notice the user sends, "<--" for one received;
// escapes nick and text.
WideString FormatNoticeLine(WideStringView nick, WideStringView text, bool outgoing);

// Topic line; escapes the text.
WideString FormatTopicLine(WideStringView text);

// One-colour status lines; escape the text.
WideString FormatRedLine(WideStringView text);
WideString FormatGreenLine(WideStringView text);

// Plain log lines, nothing escaped.
WideString FormatLogMessage(WideStringView nick, WideStringView text);
WideString FormatLogTimed(WideStringView text);
WideString FormatLogNotice(WideStringView nick, WideStringView text, bool outgoing);

}  // namespace quill
