#pragma once

#include <functional>

namespace quill {

// The default system sound.
void MessageBeep();

// Called on each MessageBeep, before the sound; an empty function removes it.
// UI thread only. Lets a window test see the beep the desktop may not play.
void SetMessageBeepObserver(std::function<void()> observer);

}  // namespace quill
