#pragma once
// New-message signals: a sound for ordinary new messages; for a private
// message a sound of its own and the balloon with "Open" and "Hide".
//
// These rules read the settings and decide; what plays the sound and shows the
// balloon is a CNotificationShell the program provides (the Qt one plays WAVE
// files and talks to the desktop's notification server).
//
// Vibrate, PvtVibrate and PreventSuspend are stored and edited like the other
// settings, but nothing here depends on them: the sound and the balloon behave
// the same whatever they hold.

#include <cstdint>
#include <string>
#include <vector>

#include "base/WideString.h"

namespace quill {

class CPreferences;

// The services the notifications need from the platform. UI thread only.
class CNotificationShell {
public:
    virtual ~CNotificationShell();

    // Plays the file at the absolute path asynchronously, nothing while a
    // sound is playing; the system's default sound when the file cannot be
    // found or played.
    virtual void PlaySoundFile(const std::string& path) = 0;
    // Plays the built-in sound asynchronously, nothing while a sound is
    // playing; silent when it cannot be played.
    virtual void PlayBuiltInSound() = 0;
    // Shows the private-message balloon, replacing the shown one.
    virtual void ShowBalloon(const WideString& nick, const WideString& text) = 0;
    // The same balloon for a mention (who: the sender and where), under a
    // title of its own where the platform has one.
    virtual void ShowMentionBalloon(const WideString& who, const WideString& text) {
        ShowBalloon(who, text);
    }
    // Removes the balloon, if one is shown.
    virtual void RemoveBalloon() = 0;
};

// What a sound setting pair asks for.
struct SoundChoice {
    enum class Kind { Nothing, File, BuiltIn };
    Kind kind = Kind::Nothing;
    std::string path;  // for File: absolute
};

// Resolves an on/off setting and a file setting:
//  - off: nothing;
//  - an empty file name: the built-in sound;
//  - an absolute path names the file itself; a relative name is taken in the
//    first of `folders` (the executable's, then the installed data folders)
//    that holds such a file, else in the first; a file found there that
//    fails UntrustedFileReason gives an empty path (the player falls back);
//  - the default name "message.wav" means the built-in sound unless one of
//    the folders holds such a file.
SoundChoice ChooseSound(uint32_t enabled, const WideString& fileSetting,
                        const std::vector<std::string>& folders);

// Whether text holds one of the highlight words (separated by blanks or
// commas in `words`) as a word of its own: letter case ignored, not as a part
// of a longer word ("bug" in "a bug!", not in "debugger").
bool NamesHighlightWord(WideStringView text, WideStringView words);

class CNotifications {
public:
    // folders: where relative sound file names are looked up, in order.
    CNotifications(CNotificationShell& shell, std::vector<std::string> folders);

    // A channel message or action, or a message for another recipient:
    // NewMsgSound and SndFile.
    void PlayNewMessageSound(const CPreferences& prefs);

    // A private message to the user: PvtMsgSound and PvtSndFile; then, with
    // PvtBalloon on, a nick and a text, and the line not seen (the main window
    // not active, or its tab not current), the balloon replacing any previous
    // one. `text` is plain text (formatting codes removed, not escaped): the
    // balloon escapes it for its own markup.
    void NotifyPrivateMessage(const CPreferences& prefs, bool seen, const WideString& nick,
                              const WideString& text);
    // A line that mentions the user: with MentionBalloon on, the balloon
    // from `who` (the sender and where). `seen` is true when the user sees
    // the line already (the window active and its tab current): nothing then.
    void NotifyMention(const CPreferences& prefs, bool seen, const WideString& who,
                       const WideString& text);

    // Command 201: the balloon goes away.
    void RemoveBalloon();

private:
    void Play(const SoundChoice& choice);

    CNotificationShell& shell_;
    std::vector<std::string> folders_;
};

}  // namespace quill
