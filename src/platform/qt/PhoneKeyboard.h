#pragma once
// The phone shell's on-screen keyboard where Qt cannot raise it: Phosh's
// keyboard answers the text-input protocol of newer toolkits, which this Qt
// does not speak, and is shown and hidden over the session bus (sm.puri.OSK0)
// as the shell itself does. Up when a text field takes the focus; down when
// the program says so (the input line sent its text).

#include <QDBusConnection>
#include <QObject>

namespace quill {

class CPhoneKeyboard final : public QObject {
    Q_OBJECT

public:
    explicit CPhoneKeyboard(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);

    // Asks the keyboard to come up or go down; nothing waits for its answer.
    void SetVisible(bool visible);

private:
    void OnFocusObject(QObject* focus);

    QDBusConnection bus_;
};

}  // namespace quill
