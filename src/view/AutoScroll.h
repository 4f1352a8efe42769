#pragma once
// Whether views follow new lines: one switch for the whole program, on at
// start, toggled by the "Enable Auto Scroll" command. UI thread only.

namespace quill {

bool IsAutoScroll();
void SetAutoScroll(bool on);

}  // namespace quill
