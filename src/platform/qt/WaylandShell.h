#pragma once
// What a Wayland compositor is asked for beyond what Qt asks it: server-side
// decorations for a window Qt draws none for (xdg-decoration). Elsewhere, or
// where the compositor offers nothing of the kind, the calls do nothing.

#include <string>

class QScreen;
class QWindow;

namespace quill {

// Whether windows are shown by a Wayland compositor.
bool IsWaylandSession();

// A screen narrower than a desktop's: a phone's, in logical pixels.
bool IsNarrowScreen(const QScreen* screen);

// A phone's Wayland shell (by its name or by its narrow screen), where
// windows get no title bar of Qt's: frameless, decorated by the compositor
// if at all.
bool IsPhoneWaylandShell(const QScreen* screen);

// The decoration modes the compositor configures (xdg-decoration's values).
enum class DecorationMode { Unknown = 0, ClientSide = 1, ServerSide = 2 };

// Asks the compositor to decorate the window itself; call it each time the
// window was shown (it has a new shell surface then), before it first paints.
// The window must be frameless to Qt, which otherwise asks on its own.
// Returns false where the compositor offers no such protocol.
bool RequestServerDecoration(QWindow* window);

// The mode the compositor last configured for the window's decoration
// request; Unknown when there was none or no answer yet.
DecorationMode ConfiguredDecorationMode(QWindow* window);

// Hands the activation token another program was launched with (and passed
// on to this one) to the next activation request of a window, which the
// compositor honours only with one (xdg-activation): Qt takes it from
// XDG_ACTIVATION_TOKEN when a window asks to be activated, and clears it.
// Nothing elsewhere or for an empty token.
void UseActivationToken(const std::string& token);

// Whether the compositor shows the window as a popup of its parent (placed
// next to it, where the client asked) rather than as a window of its own.
bool IsPopupSurface(QWindow* window);

}  // namespace quill
