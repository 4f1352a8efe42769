#include "services/qt/QtNotificationShell.h"

#include <utility>

namespace quill {

CQtNotificationShell::CQtNotificationShell(QDBusConnection bus) : balloon_(std::move(bus)) {}

void CQtNotificationShell::PlaySoundFile(const std::string& path) {
    player_.PlayFile(QString::fromStdString(path));
}

void CQtNotificationShell::PlayBuiltInSound() {
    player_.PlayBuiltIn();
}

void CQtNotificationShell::ShowBalloon(const WideString& nick, const WideString& text) {
    balloon_.Show(nick, text);
}

void CQtNotificationShell::RemoveBalloon() {
    balloon_.Remove();
}

}  // namespace quill
