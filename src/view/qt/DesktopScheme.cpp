/*
 * Turns the application palette and a high-contrast flag into the current view scheme. An
 * application-wide event filter reapplies it on palette changes, then recolours the window and its
 * chat views only if the scheme differs. The scheme must be set first, because the background is
 * read from it.
 */
#include "view/qt/DesktopScheme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
#include <utility>

#include "view/qt/ChatView.h"

namespace quill {

ViewScheme DesktopViewScheme(const QPalette& palette, bool highContrast) {
    if (highContrast)
        return ViewScheme::HighContrast;
    // Lightness runs from 0 to 255: 127 gives dark, 128 light.
    return palette.color(QPalette::Window).lightness() < 128 ? ViewScheme::Dark : ViewScheme::Light;
}

bool ApplyDesktopViewScheme(bool highContrast) {
    const ViewScheme scheme = DesktopViewScheme(QGuiApplication::palette(), highContrast);
    if (scheme == CurrentViewScheme())
        return false;
    SetCurrentViewScheme(scheme);
    return true;
}

namespace {

class CSchemeFollower final : public QObject {
public:
    // Being the window's child, the filter dies with it, which keeps the window reference from
    // outliving its target.
    CSchemeFollower(QWidget& window, std::function<bool()> highContrast)
        : QObject(&window), window_(window), highContrast_(std::move(highContrast)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange &&
            ApplyDesktopViewScheme(highContrast_())) {
            SetSchemeBackground(window_);
            for (CChatView* view : window_.findChildren<CChatView*>())
                view->update();
        }
        // False lets the event carry on to its receiver.
        return false;
    }

private:
    QWidget& window_;
    std::function<bool()> highContrast_;
};

}  // namespace

// Applies nothing at once; highContrast is first called on a palette change and must not be empty.
void FollowDesktopScheme(QWidget& window, std::function<bool()> highContrast) {
    if (qApp != nullptr)
        qApp->installEventFilter(new CSchemeFollower(window, std::move(highContrast)));
}

void SetSchemeBackground(QWidget& window) {
    const ViewColor back = SchemeBaseOf(CurrentViewScheme()).background;
    QPalette p = window.palette();
    p.setColor(QPalette::Window, QColor(RedOf(back), GreenOf(back), BlueOf(back)));
    window.setPalette(p);
}

}  // namespace quill
