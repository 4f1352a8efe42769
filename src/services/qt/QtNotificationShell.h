#pragma once
// The notification services on the desktop: WAVE files and the built-in sound
// through the sound player, the balloon through the desktop's notification
// server (or a window of our own).

#include <QDBusConnection>

#include "platform/qt/Balloon.h"
#include "platform/qt/SoundPlayer.h"
#include "services/Notifications.h"

namespace quill {

class CQtNotificationShell final : public CNotificationShell {
public:
    explicit CQtNotificationShell(QDBusConnection bus = QDBusConnection::sessionBus());

    void PlaySoundFile(const std::string& path) override;
    void PlayBuiltInSound() override;
    void ShowBalloon(const WideString& nick, const WideString& text) override;
    void RemoveBalloon() override;

    // The frame connects CBalloon::CommandInvoked to its command handling.
    CBalloon& Balloon() { return balloon_; }
    CSoundPlayer& Player() { return player_; }

private:
    CSoundPlayer player_;
    CBalloon balloon_;
};

}  // namespace quill
