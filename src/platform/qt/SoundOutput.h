#pragma once
// What the sound module gives the sound player: one sound at a time on the
// audio device. The module carries the sound library, which with its audio
// back end and codecs costs memory and start-up time a session need not pay
// until its first sound; the player loads it then.

#include <QUrl>

#include <functional>

namespace quill {

class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;

    // Stops the sound before, if any, and starts `source` (a file or "qrc:"
    // URL) on a fresh effect, which opens the current output device.
    // `failed` runs later on this thread if this sound cannot be played.
    virtual void Start(const QUrl& source, std::function<void()> failed) = 0;
    // The last sound started has not finished yet.
    virtual bool IsPlaying() const = 0;
    virtual void Stop() = 0;
};

// The module's file, found by ModuleFilePath, and its one entry point: a
// function that makes a new output, owned by the caller.
inline constexpr char SOUND_MODULE_FILE[] = "quill-sound.so";
inline constexpr char SOUND_MODULE_ENTRY[] = "QuillCreateSoundOutput";
using SoundOutputFactory = ISoundOutput* (*)();

}  // namespace quill
