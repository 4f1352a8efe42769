/*
 * Turns the user's settings and an incoming line into calls on the shell. ChooseSound() first
 * resolves a setting pair to a SoundChoice without playing anything, and Play() then hands that
 * choice to the shell. The balloon has conditions of its own, so a line can sound without showing
 * one. NamesHighlightWord() stands apart: it only compares text and needs neither settings nor
 * shell.
 */
#include "services/Notifications.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "platform/ModulePath.h"
#include "settings/Preferences.h"

namespace quill {

CNotificationShell::~CNotificationShell() = default;

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty folder becomes "/", so that ChooseSound() gives an absolute path even without folders:
// "ding.wav" becomes "/ding.wav".
std::string AsFolder(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

}  // namespace

SoundChoice ChooseSound(uint32_t enabled, const WideString& fileSetting,
                        const std::vector<std::string>& folders) {
    SoundChoice choice;
    if (enabled == 0) {
        return choice;
    }
    if (fileSetting.empty()) {
        choice.kind = SoundChoice::Kind::BuiltIn;
        return choice;
    }
    const std::string name = WideToUtf8(fileSetting);
    if (name.front() == '/') {
        choice.path = name;
    } else {
        // The first folder when none holds the file: the player falls back.
        choice.path = AsFolder(folders.empty() ? std::string() : folders.front()) + name;
        for (const std::string& folder : folders) {
            if (IsRegularFile(AsFolder(folder) + name)) {
                choice.path = AsFolder(folder) + name;
                // A file someone else could have put there is not played:
                // the player falls back as for a file it cannot find.
                if (const std::string why = UntrustedFileReason(choice.path); !why.empty()) {
                    std::fprintf(stderr, "quill: sound not played: %s\n", why.c_str());
                    choice.path.clear();
                }
                // The search ends here even when the file was refused: a copy in a later folder is
                // not tried.
                break;
            }
        }
    }
    // A default file refused above has an empty path by now, which stat() rejects, so it ends as
    // the built-in sound too. Another name that is missing stays a File choice and leaves the
    // fallback to the shell.
    if (fileSetting == DEFAULT_SOUND_FILE && !IsRegularFile(choice.path)) {
        // The default setting names no file of the user's: our own sound.
        choice.kind = SoundChoice::Kind::BuiltIn;
        choice.path.clear();
        return choice;
    }
    choice.kind = SoundChoice::Kind::File;
    return choice;
}

CNotifications::CNotifications(CNotificationShell& shell, std::vector<std::string> folders)
    : shell_(shell), folders_(std::move(folders)) {}

void CNotifications::PlayNewMessageSound(const CPreferences& prefs) {
    WideString file;
    const uint32_t choice = prefs.GetSoundChoice(false, file);
    Play(ChooseSound(choice, file, folders_));
}

void CNotifications::NotifyPrivateMessage(const CPreferences& prefs, bool seen,
                                          const WideString& nick, const WideString& text) {
    const PreferenceValues values = prefs.GetValues();
    // The sound comes before the checks below: it plays for a line already seen as well.
    Play(ChooseSound(values.PvtMsgSound, values.PvtSndFile, folders_));
    if (values.PvtBalloon == 0 || nick.empty() || text.empty() || seen) {
        return;
    }
    shell_.ShowBalloon(nick, text);
}

void CNotifications::NotifyMention(const CPreferences& prefs, bool seen, const WideString& who,
                                   const WideString& text) {
    if (seen || who.empty() || text.empty() || prefs.GetValues().MentionBalloon == 0) {
        return;
    }
    shell_.ShowMentionBalloon(who, text);
}

namespace {

bool IsWordCharacter(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
           c == u'_' || c >= 0x80;
}

}  // namespace

bool NamesHighlightWord(WideStringView text, WideStringView words) {
    size_t at = 0;
    while (at < words.size()) {
        // After the last word the search gives npos. Without min(), end + 1 would wrap to 0 and
        // the loop would start over for ever.
        const size_t end = std::min(words.find_first_of(u" ,", at), words.size());
        const WideStringView word = words.substr(at, end - at);
        at = end + 1;
        // Separators in a row, as in "a, b", give an empty word, which would match even an empty
        // text.
        if (word.empty() || word.size() > text.size()) {
            continue;
        }
        // A hit inside a longer word does not end the search: for "bug" in "debug a bug", i = 2
        // fails on the "e" before it and i = 8 matches at the end.
        for (size_t i = 0; i + word.size() <= text.size(); ++i) {
            if (EqualsIgnoreAsciiCase(text.substr(i, word.size()), word) &&
                (i == 0 || !IsWordCharacter(text[i - 1])) &&
                (i + word.size() == text.size() || !IsWordCharacter(text[i + word.size()]))) {
                return true;
            }
        }
    }
    return false;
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
