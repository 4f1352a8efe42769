#pragma once
// The chat views' colour scheme from the desktop: the high-contrast setting
// forces its scheme; otherwise a dark window colour in the application's
// palette (the desktop's dark colour scheme; this Qt has no colour scheme hint
// of its own) picks the dark scheme, and anything else the light one.

#include <functional>

#include "view/ColorScheme.h"

class QPalette;
class QWidget;

namespace quill {

ViewScheme DesktopViewScheme(const QPalette& palette, bool highContrast);

// Sets the current scheme from the application's palette and the setting;
// true when it changed (the views then need painting again).
bool ApplyDesktopViewScheme(bool highContrast);

// Gives the window behind the views the current scheme's background.
void SetSchemeBackground(QWidget& window);

// Follows the desktop while window lives: when the application's palette
// changes (the desktop switched between light and dark), the scheme is
// picked again with the setting highContrast reads, and window and the chat
// views in it are painted anew.
void FollowDesktopScheme(QWidget& window, std::function<bool()> highContrast);

}  // namespace quill
