#include "platform/qt/InputPanel.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QScreen>
#include <QWindow>
#include <cmath>

namespace quill {

InputPanelState ComputeInputPanelState(const QRect& available, bool shown, const QRect& panel) {
    InputPanelState state;
    state.visibleDesktop = available;
    if (!shown || panel.isEmpty())
        return state;
    state.flags = SIPF_ON;
    state.panel = panel;
    // A panel that covers the lower part of the screen across its width is
    // docked; the visible desktop ends where it begins.
    const QRect covered = available.intersected(panel);
    if (!covered.isEmpty() && covered.bottom() >= available.bottom() &&
        covered.top() > available.top()) {
        state.flags |= SIPF_DOCKED;
        state.visibleDesktop.setBottom(covered.top() - 1);
    }
    return state;
}

InputPanelState QueryInputPanel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    const QInputMethod* im = QGuiApplication::inputMethod();
    QRect panel = im->keyboardRectangle().toAlignedRect();
    // The keyboard rectangle is given in the coordinates of the focus window.
    if (const QWindow* window = QGuiApplication::focusWindow(); window != nullptr) {
        panel.translate(window->position());
    }
    return ComputeInputPanelState(available, im->isVisible(), panel);
}

bool IsPhoneShell() {
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toLower();
    return desktop.contains("phosh") || desktop.contains("plasma-mobile") ||
           desktop.contains("plasmamobile") || qgetenv("QT_QUICK_CONTROLS_MOBILE") == "1";
}

int TouchTargetHeight(const QScreen* screen) {
    constexpr double kMillimetres = 7.0;
    if (screen == nullptr || !IsPhoneShell()) {
        return 0;
    }
    // Qt gives the density in its logical pixels, which is what widgets use.
    return static_cast<int>(std::ceil(kMillimetres / 25.4 * screen->physicalDotsPerInchY()));
}

CInputPanelWatcher::CInputPanelWatcher(QObject* parent) : QObject(parent) {
    QInputMethod* im = QGuiApplication::inputMethod();
    connect(im, &QInputMethod::visibleChanged, this, &CInputPanelWatcher::Changed);
    connect(im, &QInputMethod::keyboardRectangleChanged, this, &CInputPanelWatcher::Changed);
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        connect(screen, &QScreen::availableGeometryChanged, this, &CInputPanelWatcher::Changed);
    }
}

}  // namespace quill
