#pragma once
// Tap-and-hold recognition: asked while a press is down, answers synchronously
// whether it is the context gesture. A press held HOLD_TIME_MS without moving
// is; so is a press of the right mouse button. A release before that makes
// it a plain tap, a move beyond the drag distance a drag (the press is still
// down). Events go on being handled while it waits.

#include <QPoint>
#include <Qt>

class QWidget;

namespace quill {

inline constexpr int HOLD_TIME_MS = 500;

enum class HoldResult { Tap, ContextMenu, Drag };

// window: the window the press belongs to; a window destroyed during the wait
// ends it as a tap. screenPoint: the press in screen coordinates.
HoldResult RecognizeHold(QWidget* window, const QPoint& screenPoint, Qt::MouseButton button);

}  // namespace quill
