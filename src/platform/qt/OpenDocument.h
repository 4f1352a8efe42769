#pragma once

#include "base/WideString.h"

namespace quill {

// Opens the document at `path` in the program the desktop associates with it.
// Failures are silent: the caller has nothing to do about them.
void OpenDocument(const WideString& path);

// The http or https link a word of a chat holds, without the punctuation a
// sentence puts after it ("(see https://x.org/a)." gives "https://x.org/a");
// empty when the word is no such link.
WideString LinkInWord(WideStringView word);

// Opens an http or https link in the browser; anything else is refused
// (false), so that a chat line cannot start another program or open a file.
bool OpenLink(WideStringView link);

}  // namespace quill
