#pragma once
// The state of the on-screen keyboard (the input panel) and of the part of the
// screen it leaves visible.

#include <QObject>
#include <QRect>
#include <cstdint>

class QScreen;

namespace quill {

inline constexpr uint32_t SIPF_ON = 1;      // the panel is shown
inline constexpr uint32_t SIPF_DOCKED = 2;  // it sits along the bottom edge

struct InputPanelState {
    uint32_t flags = 0;
    QRect visibleDesktop;  // screen coordinates
    QRect panel;           // screen coordinates; empty while hidden
};

// The current state: the primary screen's available area, less the panel
// when it is shown along the bottom.
InputPanelState QueryInputPanel();

// The state for a screen area and a panel rectangle (screen coordinates).
InputPanelState ComputeInputPanelState(const QRect& available, bool shown, const QRect& panel);

// True under a phone shell (Phosh, Plasma Mobile), where a program's window
// fills the screen; false on a desktop, where the window manager frames it.
bool IsPhoneShell();

// The least height, in logical pixels, of a control a finger presses under a
// phone shell: 7 mm by the screen's physical density. 0 on a desktop.
int TouchTargetHeight(const QScreen* screen);

// Emits Changed whenever the panel is shown, hidden or moved, or the screen's
// available area changes; top-level windows lay themselves out again then.
class CInputPanelWatcher : public QObject {
    Q_OBJECT

public:
    explicit CInputPanelWatcher(QObject* parent = nullptr);

signals:
    void Changed();
};

}  // namespace quill
