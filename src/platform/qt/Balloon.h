#pragma once
// The private-message balloon: a desktop notification with an "Open" and a
// "Hide" button, each reporting its command id. One balloon at a time: a new
// one replaces the shown one.
//
// The notification goes to the freedesktop notification server on the given
// bus. When no server answers (no bus, no server, an error or no reply in
// time), the same balloon shows as a small window of our own near the bottom
// of the screen, closing itself after the display time. On Wayland, where a
// client cannot place a window of its own (a phone shell would show it full
// screen), it is drawn inside the shown window instead, near its bottom.
//
// The nick and the text come from other users: the notification body is
// markup, so both are escaped and can add no tags of their own; the window of
// our own shows them as plain text.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "base/WideString.h"

class QDBusPendingCallWatcher;
class QLabel;
class QTimer;

namespace quill {

inline constexpr uint32_t CMD_BALLOON_OPEN = 200;
inline constexpr uint32_t CMD_BALLOON_HIDE = 201;
inline constexpr int BALLOON_DISPLAY_MS = 10000;
inline constexpr char16_t BALLOON_TITLE[] = u"Quill: Private Message";
inline constexpr char16_t MENTION_BALLOON_TITLE[] = u"Quill: You Were Mentioned";

// "&", "<" and ">" as entities, so the text shows as it is in notification
// markup; control characters (which a D-Bus string or the markup parser may
// refuse) are dropped.
QString EscapeNotificationMarkup(const QString& text);

// The notification body: the nick followed by ":" in bold, then the text.
QString BalloonBody(const WideString& nick, const WideString& text);

class CBalloon : public QObject {
    Q_OBJECT

public:
    // How long a notification server may take to answer before the window of
    // our own shows instead.
    static constexpr int SERVER_REPLY_MS = 3000;

    explicit CBalloon(QDBusConnection bus = QDBusConnection::sessionBus(),
                      QObject* parent = nullptr);
    ~CBalloon() override;

    // Shows the balloon for a private message from nick (or, with its own
    // title, a mention), replacing any shown one.
    void Show(const WideString& nick, const WideString& text,
              const char16_t* title = BALLOON_TITLE);
    // Removes the shown balloon, if any (command 201).
    void Remove();

    // The server's id of the shown notification; 0 when none is known.
    uint32_t NotificationId() const { return notificationId_; }
    // The window of our own (on Wayland a widget inside the shown window);
    // nullptr until it was first needed.
    QWidget* FallbackWindow() const { return window_; }

signals:
    // A button of the balloon was pressed: CMD_BALLOON_OPEN or CMD_BALLOON_HIDE.
    void CommandInvoked(uint32_t command);

private slots:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnNotificationClosed(uint id, uint reason);

private:
    struct Content {
        WideString nick;
        WideString text;
        const char16_t* title = BALLOON_TITLE;
    };

    void SendNotify(const Content& content);
    void OnNotifyReply(QDBusPendingCallWatcher* watcher, const Content& content);
    void ShowWindow(const Content& content);
    void HideWindow();
    void CreateWindow();

    QDBusConnection bus_;
    uint32_t notificationId_ = 0;
    bool replyPending_ = false;
    std::optional<Content> next_;  // shown once the pending reply is in
    bool removeOnReply_ = false;

    // Inside another window it goes with that window.
    QPointer<QWidget> window_;
    QLabel* titleLabel_ = nullptr;
    QLabel* nickLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QTimer* windowTimer_ = nullptr;
};

}  // namespace quill
