#pragma once
// The sound player: plays a WAVE file or the built-in sound asynchronously and
// skips a sound while the previous one still plays.
//
// A file that cannot be found or played gets the system's default sound
// instead; the built-in sound fails silently. Each decision is reported, so
// the caller (and a test on a machine without a sound card) can see what was
// chosen without relying on anything coming out of a speaker.
//
// The sound library is in a module of its own (SoundOutput.h), loaded with
// the first sound to play; a module that cannot be loaded makes every sound
// one that cannot be played.

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace quill {

class ISoundOutput;

// What a WAVE file's header says, as far as playing it needs.
struct WaveInfo {
    bool playable = false;  // a format the player can play, with its data in the file
    uint16_t format = 0;    // 1 PCM, 3 IEEE float, 0xFFFE extensible
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint64_t dataBytes = 0;  // sample bytes present in the file
    uint32_t durationMs = 0;
};

// The chunks of a WAVE file must begin within its first WAVE_HEADER_LIMIT bytes.
inline constexpr size_t WAVE_HEADER_LIMIT = 64 * 1024;
// A larger file is not loaded: it is refused like an unplayable one.
inline constexpr uint64_t WAVE_FILE_LIMIT = 32 * 1024 * 1024;

// Reads the RIFF header from the first bytes of a file of fileSize bytes.
// Never reads beyond `size`; any malformed, truncated or unsupported header
// gives playable = false.
WaveInfo ParseWaveHeader(const unsigned char* data, size_t size, uint64_t fileSize);

// Reads and checks the header of the file at path (a local path or a ":/"
// resource); playable = false for a missing file, a folder, a device or a pipe.
WaveInfo ReadWaveFile(const QString& path);

enum class SoundOutcome {
    PlayedFile,     // the named file started
    PlayedBuiltIn,  // the built-in sound started
    SkippedBusy,    // a sound was still playing: nothing new
    DefaultSound,   // the file could not be found or played: the system's sound
    Silent,         // the built-in sound could not be played: nothing
};

class CSoundPlayer : public QObject {
    Q_OBJECT

public:
    // The built-in sound, embedded in the program.
    static const QString BUILT_IN_SOUND;

    explicit CSoundPlayer(QObject* parent = nullptr);
    // A player that looks for its sound module in `moduleFolders` (each
    // ending in "/") rather than in ModuleFolders().
    explicit CSoundPlayer(std::vector<std::string> moduleFolders, QObject* parent = nullptr);
    ~CSoundPlayer() override;

    // Start the file at `path` (a local path), unless a sound is playing.
    // Returns the decision made now; a file whose decoding fails later still
    // gets the default sound, reported through SoundChosen.
    SoundOutcome PlayFile(const QString& path);
    // Start the built-in sound, unless a sound is playing.
    SoundOutcome PlayBuiltIn();

    // A sound started by this player has not finished yet.
    bool IsBusy() const;

signals:
    // Every decision of PlayFile and PlayBuiltIn, and a later fallback.
    void SoundChosen(quill::SoundOutcome outcome);

private:
    SoundOutcome Play(const QString& path, bool isFile);
    SoundOutcome Report(SoundOutcome outcome);
    SoundOutcome Unplayable(bool isFile);
    bool LoadOutput();
    void Finish();

    std::vector<std::string> moduleFolders_;
    std::unique_ptr<ISoundOutput> output_;  // made by the module on the first sound
    bool moduleFailed_ = false;
    QTimer* guard_;  // ends a sound that outlives its length (no device, stuck decoder)
    bool currentIsFile_ = false;
};

}  // namespace quill

Q_DECLARE_METATYPE(quill::SoundOutcome)
