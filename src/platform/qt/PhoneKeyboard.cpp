#include "platform/qt/PhoneKeyboard.h"

#include <QDBusMessage>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>

namespace quill {

CPhoneKeyboard::CPhoneKeyboard(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, &CPhoneKeyboard::OnFocusObject);
}

void CPhoneKeyboard::SetVisible(bool visible) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("sm.puri.OSK0"), QStringLiteral("/sm/puri/OSK0"),
        QStringLiteral("sm.puri.OSK0"), QStringLiteral("SetVisible"));
    call << visible;
    // No keyboard on the bus is no error: the call is simply not answered.
    call.setAutoStartService(false);
    bus_.send(call);
}

void CPhoneKeyboard::OnFocusObject(QObject* focus) {
    if (focus == nullptr) {
        return;
    }
    // A field that takes typed text, as Qt itself asks before raising a panel.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    if (query.value(Qt::ImEnabled).toBool()) {
        SetVisible(true);
    }
}

}  // namespace quill
