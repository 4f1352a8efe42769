#pragma once

#include "base/WideString.h"

namespace quill {

// Opens the document at `path` in the program the desktop associates with it.
// Failures are silent: the caller has nothing to do about them.
void OpenDocument(const WideString& path);

}  // namespace quill
