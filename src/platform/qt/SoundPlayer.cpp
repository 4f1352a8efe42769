/*
 * Decides whether a sound can be played, starts it through the output that the sound module makes,
 * and reports each decision through SoundChosen. Play goes from the busy test to the file's
 * header, then to loading the module, so a file with a bad header never loads it. The header also
 * gives the sound's length, which sets guard_, the timer that stops an output still running past
 * its time. Failures, at once or later from the output's callback, meet in Unplayable, which picks
 * the fallback.
 */
#include "platform/qt/SoundPlayer.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "platform/ModulePath.h"
#include "platform/qt/MessageBeep.h"
#include "platform/qt/Resources.h"
#include "platform/qt/SoundOutput.h"

namespace quill {

namespace {

// RIFF numbers are little-endian. Putting them together byte by byte works at odd addresses and on
// any host: 0x44 0xAC gives 0xAC44, which is 44100.
uint16_t Read16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool SameTag(const unsigned char* p, const char* tag) {
    return std::equal(p, p + 4, reinterpret_cast<const unsigned char*>(tag));
}

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

// For an extensible file this is given the sub-format, so 0xFFFE itself is never playable.
bool PlayableFormat(uint16_t format, uint16_t bits) {
    if (format == FORMAT_PCM) {
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }
    return format == FORMAT_FLOAT && bits == 32;
}

// Past the end of a sound, the player waits this long for the device to report
// the end before it ends the sound itself.
constexpr int GUARD_MARGIN_MS = 1500;

}  // namespace

// An early return may leave some fields filled in, so callers must go by `playable` alone.
WaveInfo ParseWaveHeader(const unsigned char* data, size_t size, uint64_t fileSize) {
    WaveInfo info;
    if (data == nullptr || size < 12 || !SameTag(data, "RIFF") || !SameTag(data + 8, "WAVE")) {
        return info;
    }
    bool haveFormat = false;
    uint16_t subFormat = 0;
    uint16_t blockAlign = 0;
    uint64_t pos = 12;
    // pos has 64 bits, so adding a 32-bit chunk length cannot wrap round. The loop ends when the
    // next 8-byte chunk header would not fit in the bytes read.
    while (pos + 8 <= size) {
        const unsigned char* chunk = data + pos;
        const uint64_t length = Read32(chunk + 4);
        const uint64_t body = pos + 8;
        if (SameTag(chunk, "fmt ")) {
            if (length < 16 || body + 16 > size) {
                return info;
            }
            const unsigned char* f = data + body;
            info.format = Read16(f);
            info.channels = Read16(f + 2);
            info.sampleRate = Read32(f + 4);
            blockAlign = Read16(f + 12);
            info.bitsPerSample = Read16(f + 14);
            subFormat = info.format;
            if (info.format == FORMAT_EXTENSIBLE) {
                // The real format is the first two bytes of the sub-format GUID.
                if (length < 40 || body + 40 > size) {
                    return info;
                }
                subFormat = Read16(f + 24);
            }
            haveFormat = true;
        } else if (SameTag(chunk, "data")) {
            if (!haveFormat) {
                return info;  // the samples cannot be read before their format
            }
            // The samples usually run past the bytes read here, so the file's size is the limit,
            // not `size`. A chunk that claims 1000 bytes with 600 left in the file counts as 600.
            const uint64_t present = fileSize > body ? fileSize - body : 0;
            info.dataBytes = std::min(length, present);
            break;
        }
        // A body at 20 with length 3 puts the next chunk at 24.
        pos = body + length + (length & 1);  // chunks are padded to even sizes
    }
    // The block size must agree with the other fields: 2 channels of 16 bits need 4. These tests
    // also keep the divisor below from being zero.
    if (!haveFormat || info.dataBytes == 0 || info.channels == 0 || info.channels > 8 ||
        info.sampleRate == 0 || info.sampleRate > 384000 ||
        !PlayableFormat(subFormat, info.bitsPerSample) ||
        blockAlign != info.channels * (info.bitsPerSample / 8)) {
        return info;
    }
    // 352800 bytes at 44100 Hz and 4 bytes a block are 176400 bytes a second, so 2000 ms.
    // dataBytes comes from a 32-bit length, so multiplying it by 1000 fits in 64 bits.
    const uint64_t bytesPerSecond = static_cast<uint64_t>(info.sampleRate) * blockAlign;
    const uint64_t durationMs = info.dataBytes * 1000 / bytesPerSecond;
    info.durationMs = static_cast<uint32_t>(std::min<uint64_t>(durationMs, UINT32_MAX));
    info.playable = true;
    return info;
}

WaveInfo ReadWaveFile(const QString& path) {
    const QFileInfo file(path);
    // isFile() keeps pipes and devices out: opening a pipe would block.
    if (path.isEmpty() || !file.isFile() || file.size() <= 0 ||
        static_cast<uint64_t>(file.size()) > WAVE_FILE_LIMIT) {
        return {};
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Only the head is read, and the full size goes along with it so that the parser can tell how
    // much sample data the file holds.
    const QByteArray head = in.read(static_cast<qint64>(WAVE_HEADER_LIMIT));
    return ParseWaveHeader(reinterpret_cast<const unsigned char*>(head.constData()),
                           static_cast<size_t>(head.size()), static_cast<uint64_t>(file.size()));
}

const QString CSoundPlayer::BUILT_IN_SOUND = QStringLiteral(":/quill/message.wav");

CSoundPlayer::CSoundPlayer(QObject* parent) : CSoundPlayer(ModuleFolders(), parent) {}

CSoundPlayer::CSoundPlayer(std::vector<std::string> moduleFolders, QObject* parent)
    : QObject(parent), moduleFolders_(std::move(moduleFolders)), guard_(new QTimer(this)) {
    // The built-in sound is read from the resources, so they must be registered before the first
    // Play.
    InitResources();
    // Lets SoundChosen carry its outcome through a queued connection.
    qRegisterMetaType<quill::SoundOutcome>();
    guard_->setSingleShot(true);
    connect(guard_, &QTimer::timeout, this, &CSoundPlayer::Finish);
}

// Defined here because deleting output_ needs the whole ISoundOutput type, which the header only
// declares.
CSoundPlayer::~CSoundPlayer() = default;

SoundOutcome CSoundPlayer::PlayFile(const QString& path) {
    return Play(path, true);
}

SoundOutcome CSoundPlayer::PlayBuiltIn() {
    return Play(BUILT_IN_SOUND, false);
}

bool CSoundPlayer::IsBusy() const {
    return output_ != nullptr && output_->IsPlaying();
}

SoundOutcome CSoundPlayer::Play(const QString& path, bool isFile) {
    if (IsBusy()) {
        return Report(SoundOutcome::SkippedBusy);
    }
    const WaveInfo info = ReadWaveFile(path);
    if (!info.playable || !LoadOutput()) {
        return Unplayable(isFile);
    }
    guard_->stop();
    currentIsFile_ = isFile;
    // ":/quill/message.wav" becomes "qrc:/quill/message.wav". A failure that comes later stops the
    // guard and the output first, then reports the fallback as a second SoundChosen;
    // currentIsFile_ remembers which fallback applies.
    output_->Start(isFile ? QUrl::fromLocalFile(path) : QUrl(QStringLiteral("qrc") + path), [this] {
        Finish();
        Unplayable(currentIsFile_);
    });
    // A sound of 2000 ms is ended after 3500 ms at the latest. The cap of an hour keeps the sum
    // within an int.
    guard_->start(static_cast<int>(std::min<uint32_t>(info.durationMs, 3600 * 1000)) +
                  GUARD_MARGIN_MS);
    return Report(isFile ? SoundOutcome::PlayedFile : SoundOutcome::PlayedBuiltIn);
}

SoundOutcome CSoundPlayer::Unplayable(bool isFile) {
    if (!isFile) {
        return Report(SoundOutcome::Silent);
    }
    MessageBeep();
    return Report(SoundOutcome::DefaultSound);
}

bool CSoundPlayer::LoadOutput() {
    if (output_ != nullptr) {
        return true;
    }
    // A failed load is remembered, so later sounds neither search the folders nor print the
    // warning again.
    if (moduleFailed_) {
        return false;
    }
    std::string reason = "the sound module made no output";
    const auto create = reinterpret_cast<SoundOutputFactory>(
        LoadModuleEntry(moduleFolders_, SOUND_MODULE_FILE, SOUND_MODULE_ENTRY, "sound", reason));
    if (create != nullptr) {
        output_.reset(create());
    }
    // Covers both an entry point that was not found and a factory that returned null.
    if (output_ == nullptr) {
        moduleFailed_ = true;
        qWarning("quill: no sounds: %s", reason.c_str());
        return false;
    }
    return true;
}

SoundOutcome CSoundPlayer::Report(SoundOutcome outcome) {
    emit SoundChosen(outcome);
    return outcome;
}

// Runs when the guard fires and when the output reports a failure; it emits nothing itself.
void CSoundPlayer::Finish() {
    guard_->stop();
    if (output_ != nullptr) {
        output_->Stop();
    }
}

}  // namespace quill
