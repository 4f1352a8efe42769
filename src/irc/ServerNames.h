#pragma once
// What the engine accepts of the names a server chooses (nicks, channels)
// before it stores them or sends them back, and what it lets out on the wire.

#include <string_view>

namespace quill {

// The CTCP marker: inside a PRIVMSG or NOTICE text it frames a request.
inline constexpr char CTCP_MARKER = '\x01';

// A nick Quill keeps: not empty, no control character, blank or CTCP marker,
// none of ",!@*?" that separate or match nicks, not starting with "#" or
// ":" (a channel, a trailing parameter).
bool IsUsableNick(std::string_view nick);

// A channel name Quill keeps: begins with "#", holds no control character
// (CR, LF, NUL, the CTCP marker, BEL), blank or comma.
bool IsUsableChannel(std::string_view channel);

// A formatted line (without CR LF) that may leave: no CR, LF or NUL, and the
// CTCP marker only inside the text of a PRIVMSG or NOTICE, as one frame that
// opens at the text's first character and closes at its last (or is cut off
// at the end of the line).
bool IsSafeWireLine(std::string_view line);

}  // namespace quill
