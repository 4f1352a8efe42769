/*
 * Passes sounds to the player and balloons to a single CBalloon, made when the first one is shown
 * and reused afterwards. Until then the bus source is not called, so a program that only plays
 * sounds never asks for the bus.
 */
#include "services/qt/QtNotificationShell.h"

#include <utility>

namespace quill {

CQtNotificationShell::CQtNotificationShell(BusSource bus) : bus_(std::move(bus)) {}

CQtNotificationShell::~CQtNotificationShell() = default;

void CQtNotificationShell::PlaySoundFile(const std::string& path) {
    player_.PlayFile(QString::fromStdString(path));
}

void CQtNotificationShell::PlayBuiltInSound() {
    player_.PlayBuiltIn();
}

void CQtNotificationShell::ShowBalloon(const WideString& nick, const WideString& text) {
    Balloon().Show(nick, text);
}

void CQtNotificationShell::ShowMentionBalloon(const WideString& who, const WideString& text) {
    Balloon().Show(who, text, MENTION_BALLOON_TITLE);
}

void CQtNotificationShell::RemoveBalloon() {
    // Nothing was shown before the balloon exists.
    if (balloon_ != nullptr) {
        balloon_->Remove();
    }
}

void CQtNotificationShell::OnBalloonCommand(std::function<void(uint32_t id)> handler) {
    commandHandler_ = std::move(handler);
}

CBalloon& CQtNotificationShell::Balloon() {
    if (balloon_ == nullptr) {
        balloon_ = std::make_unique<CBalloon>(bus_());
        // The handler is looked up at each command, not copied into the connection: one set or
        // replaced after the balloon was made still takes effect, and without one the command is
        // dropped.
        QObject::connect(balloon_.get(), &CBalloon::CommandInvoked, balloon_.get(),
                         [this](uint32_t id) {
                             if (commandHandler_) {
                                 commandHandler_(id);
                             }
                         });
    }
    return *balloon_;
}

}  // namespace quill
