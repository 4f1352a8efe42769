#pragma once
// Finding text in a chat view's lines: the text as the user reads it (tags
// left out, "&lt;" and "&gt;" as "<" and ">"), compared without regard to
// letter case.

#include <cstdint>
#include <vector>

#include "base/WideString.h"
#include "view/ChatDocument.h"

namespace quill {

// The characters of a markup line as shown, case folded (FoldCase), into out
// (cleared first).
void FoldedPlainText(WideStringView markup, WideString& out);

// The numbers (CChatDocument::FirstLineNumber based) of the lines that hold
// query, oldest first; none for an empty query.
std::vector<int64_t> FindInLines(const CChatDocument& lines, WideStringView query);

}  // namespace quill
