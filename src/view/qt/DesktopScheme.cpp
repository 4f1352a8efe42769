#include "view/qt/DesktopScheme.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

namespace quill {

ViewScheme DesktopViewScheme(const QPalette& palette, bool highContrast) {
    if (highContrast)
        return ViewScheme::HighContrast;
    return palette.color(QPalette::Window).lightness() < 128 ? ViewScheme::Dark
                                                             : ViewScheme::Light;
}

bool ApplyDesktopViewScheme(bool highContrast) {
    const ViewScheme scheme = DesktopViewScheme(QGuiApplication::palette(), highContrast);
    if (scheme == CurrentViewScheme())
        return false;
    SetCurrentViewScheme(scheme);
    return true;
}

void SetSchemeBackground(QWidget& window) {
    const ViewColor back = SchemeBaseOf(CurrentViewScheme()).background;
    QPalette p = window.palette();
    p.setColor(QPalette::Window, QColor(RedOf(back), GreenOf(back), BlueOf(back)));
    window.setPalette(p);
}

}  // namespace quill
