#pragma once
// The notification services on the desktop: WAVE files and the built-in sound
// through the sound player, the balloon through the desktop's notification
// server (or a window of our own).
//
// The balloon and its bus connection are made when first needed: a session
// that never gets a private message loads no D-Bus connection and no thread
// for it.

#include <QDBusConnection>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/qt/Balloon.h"
#include "platform/qt/SoundPlayer.h"
#include "services/Notifications.h"

namespace quill {

class CQtNotificationShell final : public CNotificationShell {
public:
    using BusSource = std::function<QDBusConnection()>;

    explicit CQtNotificationShell(BusSource bus = [] { return QDBusConnection::sessionBus(); });
    ~CQtNotificationShell() override;

    void PlaySoundFile(const std::string& path) override;
    void PlayBuiltInSound() override;
    void ShowBalloon(const WideString& nick, const WideString& text) override;
    void ShowMentionBalloon(const WideString& who, const WideString& text) override;
    void RemoveBalloon() override;

    // Receives the command id of each balloon button the user chose.
    void OnBalloonCommand(std::function<void(uint32_t id)> handler);
    // The balloon, made now if it was not yet.
    CBalloon& Balloon();
    CSoundPlayer& Player() { return player_; }

private:
    BusSource bus_;
    std::function<void(uint32_t)> commandHandler_;
    CSoundPlayer player_;
    std::unique_ptr<CBalloon> balloon_;
};

}  // namespace quill
