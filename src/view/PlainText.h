#pragma once
// The text of a markup line as a screen reader speaks it: the words as drawn,
// entities decoded, tags dropped, one blank wherever the line shows white
// space or a break.

#include "base/WideString.h"

namespace quill {

WideString MarkupPlainText(WideStringView markup);

}  // namespace quill
