#pragma once
// Builders of the lines shown in chat views (markup) and written to chat logs
// (plain text). Each takes the time stamp from FormatTimestamp when it runs.

#include "base/WideString.h"

namespace quill {

// "<" becomes "&lt;" and ">" becomes "&gt;"; nothing else changes ("&" stays).
// The copy stops at the first NUL character.
WideString EscapeMarkup(WideStringView text);

// True when the text addresses the user: it begins with the own nick (letter
// case ignored) followed by the end of the text, a space, "," or ":".
bool AddressesOwnNick(WideStringView text, WideStringView ownNick);

// Message line; `text` is inserted as given (already escaped and converted
// from formatting codes), the nick is escaped. A text addressing `ownNick`
// gets the pale yellow background.
WideString FormatMessageLine(WideStringView nick, WideStringView text, WideStringView ownNick);

// Action line; escapes nick and text (which carries its own "* " prefix).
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
