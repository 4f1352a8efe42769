#include "services/Notifications.h"

#include <sys/stat.h>

#include <utility>

#include "base/CodePage.h"
#include "settings/Preferences.h"

namespace quill {

CNotificationShell::~CNotificationShell() = default;

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

SoundChoice ChooseSound(uint32_t enabled, const WideString& fileSetting,
                        const std::string& moduleFolder) {
    SoundChoice choice;
    if (enabled == 0) {
        return choice;
    }
    if (fileSetting.empty()) {
        choice.kind = SoundChoice::Kind::BuiltIn;
        return choice;
    }
    const std::string name = WideToUtf8(fileSetting);
    std::string folder = moduleFolder.empty() ? std::string("/") : moduleFolder;
    if (folder.back() != '/') {
        folder += '/';
    }
    choice.path = name.front() == '/' ? name : folder + name;
    if (fileSetting == DEFAULT_SOUND_FILE && !IsRegularFile(choice.path)) {
        // The default setting names no file of the user's: our own sound.
        choice.kind = SoundChoice::Kind::BuiltIn;
        choice.path.clear();
        return choice;
    }
    choice.kind = SoundChoice::Kind::File;
    return choice;
}

CNotifications::CNotifications(CNotificationShell& shell, std::string moduleFolder)
    : shell_(shell), moduleFolder_(std::move(moduleFolder)) {}

void CNotifications::PlayNewMessageSound(const CPreferences& prefs) {
    WideString file;
    const uint32_t choice = prefs.GetSoundChoice(false, file);
    Play(ChooseSound(choice, file, moduleFolder_));
}

void CNotifications::NotifyPrivateMessage(const CPreferences& prefs, bool windowActive,
                                          const WideString& nick, const WideString& text) {
    const PreferenceValues values = prefs.GetValues();
    Play(ChooseSound(values.PvtMsgSound, values.PvtSndFile, moduleFolder_));
    if (values.PvtBalloon == 0 || nick.empty() || text.empty() || windowActive) {
        return;
    }
    shell_.ShowBalloon(nick, text);
}

void CNotifications::RemoveBalloon() {
    shell_.RemoveBalloon();
}

void CNotifications::Play(const SoundChoice& choice) {
    switch (choice.kind) {
        case SoundChoice::Kind::Nothing:
            break;
        case SoundChoice::Kind::File:
            shell_.PlaySoundFile(choice.path);
            break;
        case SoundChoice::Kind::BuiltIn:
            shell_.PlayBuiltInSound();
            break;
    }
}

}  // namespace quill
