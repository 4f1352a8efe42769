#pragma once

namespace quill {

// The default system sound.
void MessageBeep();

}  // namespace quill
