// The sound player's decisions: what it plays, skips and falls back to. The
// test machine may have no sound card, so nothing here listens for sound.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ModulePath.h"
#include "platform/qt/MessageBeep.h"
#include "platform/qt/SoundOutput.h"
#include "platform/qt/SoundPlayer.h"
#include "support/EventuallyTrue.h"

namespace quill {
namespace {

// Writes the low byte first, the order of a RIFF file: 0x1F40 becomes 40 1F.
void Put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
// The low half goes first, so 8000 becomes 40 1F 00 00.
void Put32(std::string& s, uint32_t v) {
    Put16(s, static_cast<uint16_t>(v & 0xFFFF));
    Put16(s, static_cast<uint16_t>(v >> 16));
}

// Builds a wave file in memory. The defaults make a file that plays, so a test changes one or two
// fields and knows what a refusal is due to.
struct Wave {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    // Added to the correct block size: with 1, a 16-bit mono file states 3 bytes a block instead
    // of 2.
    int blockAlignDelta = 0;
    uint32_t dataBytes = 1600;     // 100 ms at 8000 Hz, 16 bits
    // Wider than the 32-bit field it fills, so that -1 can mark "not set" while every length
    // remains possible. It changes the stated length and not the bytes written.
    int64_t dataLengthField = -1;  // the data chunk's stated length; -1 = dataBytes
    bool dataFirst = false;
    std::string extraChunk;  // inserted before "fmt "
    uint16_t subFormat = 0;  // for the extensible format

    std::string Bytes() const {
        std::string fmt;
        Put16(fmt, format);
        Put16(fmt, channels);
        Put32(fmt, rate);
        // One block is a sample for every channel: 1 * (16 / 8) = 2 bytes by default. The byte
        // rate below is worked out from the same number, so a changed block size does not also
        // make the two fields disagree.
        const uint16_t align = static_cast<uint16_t>(channels * (bits / 8) + blockAlignDelta);
        Put32(fmt, rate * align);
        Put16(fmt, align);
        Put16(fmt, bits);
        // The extension is 22 bytes long: 2 for the bits, 4 for the zero field, 2 for the
        // sub-format and 14 of filler. The filler is no real identifier, yet the extensible PCM
        // case must play, so the kind has to be told from the first two bytes.
        if (format == 0xFFFE) {
            Put16(fmt, 22);
            Put16(fmt, bits);
            Put32(fmt, 0);
            Put16(fmt, subFormat);
            fmt += std::string(14, '\x10');
        }
        std::string fmtChunk = "fmt ";
        Put32(fmtChunk, static_cast<uint32_t>(fmt.size()));
        fmtChunk += fmt;
        std::string dataChunk = "data";
        Put32(dataChunk, dataLengthField < 0 ? dataBytes : static_cast<uint32_t>(dataLengthField));
        dataChunk += std::string(dataBytes, '\0');
        // Putting the data chunk first gives a file whose parts are all valid but whose samples
        // come before anything describes them.
        std::string body =
            "WAVE" + extraChunk + (dataFirst ? dataChunk + fmtChunk : fmtChunk + dataChunk);
        std::string out = "RIFF";
        // The length counts what follows it, "WAVE" included, but not the eight bytes of "RIFF"
        // and the length itself.
        Put32(out, static_cast<uint32_t>(body.size()));
        return out + body;
    }
};

// The buffer is the whole file here, so both lengths passed on are the same.
WaveInfo Parse(const std::string& bytes) {
    return ParseWaveHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           bytes.size());
}

// Makes a changed Wave inside an expression, so that a case can sit in the table below as its
// difference from the defaults.
template <typename F>
Wave W(F change) {
    Wave wave;
    change(wave);
    return wave;
}

TEST(WaveHeaderTest, AcceptsWhatThePlayerPlaysAndRefusesTheRest) {
    struct Case {
        const char* name;
        Wave wave;
        bool playable;
    };
    Wave oddChunk;
    // The chunk states 3 bytes and is followed by one byte of padding, so that "fmt " starts at an
    // even offset: 12 + 8 + 3 = 23, padded to 24. The length of 8 is given because the text holds
    // NUL bytes, at which a plain literal would end.
    oddChunk.extraChunk = std::string("LIST\x03\x00\x00\x00", 8) + "abc" + std::string(1, '\0');
    Wave hugeChunk;
    // The stated length is the largest that 32 bits hold. Added to an offset in 32 bits it would
    // wrap round to a small number and seem to fit, so the case also guards that sum.
    hugeChunk.extraChunk = std::string("junk\xff\xff\xff\xff", 8);
    const Case cases[] = {
        {"16-bit mono PCM", {}, true},
        {"8-bit stereo", W([](Wave& x) {
             x.channels = 2;
             x.bits = 8;
         }),
         true},
        {"24-bit", W([](Wave& x) { x.bits = 24; }), true},
        {"float", W([](Wave& x) {
             x.format = 3;
             x.bits = 32;
         }),
         true},
        {"extensible PCM", W([](Wave& x) {
             x.format = 0xFFFE;
             x.subFormat = 1;
         }),
         true},
        {"odd chunk padded", oddChunk, true},
        {"12-bit", W([](Wave& x) { x.bits = 12; }), false},
        {"64-bit float", W([](Wave& x) {
             x.format = 3;
             x.bits = 64;
         }),
         false},
        {"compressed", W([](Wave& x) { x.format = 2; }), false},
        {"extensible of an unknown kind", W([](Wave& x) {
             x.format = 0xFFFE;
             x.subFormat = 0x55;
         }),
         false},
        {"no channels", W([](Wave& x) { x.channels = 0; }), false},
        {"nine channels", W([](Wave& x) { x.channels = 9; }), false},
        {"no rate", W([](Wave& x) { x.rate = 0; }), false},
        {"wrong block size", W([](Wave& x) { x.blockAlignDelta = 1; }), false},
        {"no samples", W([](Wave& x) { x.dataBytes = 0; }), false},
        {"samples before their format", W([](Wave& x) { x.dataFirst = true; }), false},
        {"chunk longer than the file", hugeChunk, false},
    };
    for (const Case& c : cases) {
        // The check does not stop the test, so one run names every case that went wrong.
        EXPECT_EQ(Parse(c.wave.Bytes()).playable, c.playable) << c.name;
    }
    const WaveInfo info = Parse(Wave{}.Bytes());
    // 1600 bytes at 8000 samples of 2 bytes a second last 1600 / 16000 s, which is 100 ms.
    EXPECT_EQ(info.durationMs, 100u);
    EXPECT_EQ(info.dataBytes, 1600u);

    // A data length beyond the end of the file counts only what is there.
    Wave longer;
    // The header now claims almost 2 GiB, while 1600 bytes are there; the duration must still be
    // 100 ms.
    longer.dataLengthField = 0x7FFFFFFF;
    EXPECT_EQ(Parse(longer.Bytes()).durationMs, 100u);

    std::string bad = Wave{}.Bytes();
    // Byte 0 belongs to "RIFF" and byte 8, after the length, to "WAVE". Both marks have to be
    // checked.
    bad[0] = 'X';
    EXPECT_FALSE(Parse(bad).playable);
    bad = Wave{}.Bytes();
    bad[8] = 'X';
    EXPECT_FALSE(Parse(bad).playable);
    EXPECT_FALSE(ParseWaveHeader(nullptr, 0, 0).playable);
}

TEST(WaveHeaderTest, EveryCutOfTheHeaderIsRefusedWithoutReadingPastIt) {
    const std::string whole = Wave{}.Bytes();
    // The header takes 44 bytes: 12 up to "WAVE", 24 for the format chunk and 8 for the head of
    // the data chunk.
    const size_t headerBytes = whole.size() - 1600;
    for (size_t n = 0; n < whole.size(); ++n) {
        // A copy of exactly n bytes, so a read past them is caught by ASan.
        std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        const WaveInfo info = ParseWaveHeader(cut.data(), cut.size(), n);
        // At 44 bytes the header is complete but has no samples, so it is refused. From 45 on
        // there is something to play, even if the last sample is cut in half.
        EXPECT_EQ(info.playable, n > headerBytes) << n;
    }
}

class SoundPlayerTest : public ::testing::Test {
protected:
    // The built-in sound is copied out of the resources, which gives the tests a real file on disk
    // that is known to play.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        valid_ = dir_.filePath("ding.wav");
        ASSERT_TRUE(QFile::copy(CSoundPlayer::BUILT_IN_SOUND, valid_));
    }

    // The file is closed when f goes out of scope, so its bytes are written before a caller uses
    // the path. A name with a folder in it needs that folder to exist.
    QString Write(const QString& name, const std::string& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

    QTemporaryDir dir_;
    QString valid_;
};

TEST_F(SoundPlayerTest, TheBuiltInSoundIsAShortMonoChimeInTheResources) {
    QFile sound(CSoundPlayer::BUILT_IN_SOUND);
    ASSERT_TRUE(sound.exists());
    EXPECT_LT(sound.size(), 50 * 1024);
    // The resource goes through the same reader as a file on disk, so the built-in sound is held
    // to the same rules.
    const WaveInfo info = ReadWaveFile(CSoundPlayer::BUILT_IN_SOUND);
    ASSERT_TRUE(info.playable);
    EXPECT_EQ(info.format, 1);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.bitsPerSample, 16);
    EXPECT_GE(info.durationMs, 300u);
    EXPECT_LE(info.durationMs, 1500u);
}

TEST_F(SoundPlayerTest, SkipsWhileASoundPlaysAndPlaysAgainOnceItHasEnded) {
    CSoundPlayer player;
    QSignalSpy chosen(&player, &CSoundPlayer::SoundChosen);
    // This sound makes the player busy; the three calls after it rely on its still playing.
    EXPECT_EQ(player.PlayBuiltIn(), SoundOutcome::PlayedBuiltIn);
    EXPECT_TRUE(player.IsBusy());
    EXPECT_EQ(player.PlayFile(valid_), SoundOutcome::SkippedBusy);
    EXPECT_EQ(player.PlayBuiltIn(), SoundOutcome::SkippedBusy);
    // Busy comes first: a bad file during a sound is skipped, not beeped.
    EXPECT_EQ(player.PlayFile(dir_.filePath("missing.wav")), SoundOutcome::SkippedBusy);
    // Every call reports its outcome, skipped ones too: one played and three skipped make four
    // signals.
    ASSERT_EQ(chosen.count(), 4);
    EXPECT_EQ(chosen.at(1).at(0).value<SoundOutcome>(), SoundOutcome::SkippedBusy);

    // The chime lasts under a second; with or without a sound card it ends.
    ASSERT_EVENTUALLY(!player.IsBusy(), 5000);
    EXPECT_EQ(player.PlayFile(valid_), SoundOutcome::PlayedFile);
    EXPECT_TRUE(player.IsBusy());
    // Qt's sample cache loads on a thread of its own; a player destroyed while
    // it loads leaves the half-loaded sample behind, which the leak checker
    // reports on a loaded machine.
    ASSERT_EVENTUALLY(!player.IsBusy(), 5000);
}

TEST_F(SoundPlayerTest, AFileThatCannotBePlayedGetsTheDefaultSound) {
    // The header is complete but no samples follow it.
    Wave empty;
    empty.dataBytes = 0;
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.wav"));
    const QString fifo = dir_.filePath("pipe.wav");
    // Opening a pipe for reading waits for a writer, and none comes. A player that simply opened
    // it would hang, which the time limit in the loop below is there to notice.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString big = dir_.filePath("big.wav");
    {
        // The block closes the file before the player sees it.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(Wave{}.Bytes()));
        // The file starts with a valid wave, so its size, one byte over the limit, is the one
        // thing to refuse it for.
        ASSERT_TRUE(f.resize(static_cast<qint64>(WAVE_FILE_LIMIT) + 1));  // sparse
    }
    // The wave cut to 30 bytes ends inside the format chunk, which runs from byte 12 to byte 36.
    const QString paths[] = {
        dir_.filePath("missing.wav"),
        QString(),
        dir_.filePath("folder.wav"),
        Write("text.wav", "just some text, not a sound\n"),
        Write("empty.wav", empty.Bytes()),
        Write("cut.wav", Wave{}.Bytes().substr(0, 30)),
        fifo,
        big,
    };
    for (const QString& path : paths) {
        // A new player for each path, so that no outcome can be SkippedBusy because of the path
        // before.
        CSoundPlayer player;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(player.PlayFile(path), SoundOutcome::DefaultSound) << path.toStdString();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        // The default sound does not hold the player.
        EXPECT_FALSE(player.IsBusy());
    }
}

// Looks for the library's name among the files mapped into this process. This reads the state from
// the system and not from the player, so it also sees a library that something else loaded.
bool SoundLibraryLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libQt6Multimedia") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(SoundPlayerTest, TheSoundLibraryLoadsWithTheFirstSound) {
    // The check needs a process in which no sound has played yet, so when another test came first
    // there is nothing left to see.
    if (SoundLibraryLoaded()) {
        GTEST_SKIP() << "an earlier test of this process loaded the sound module";
    }
    CSoundPlayer player;
    // A file that fails the check must be turned down before the module is loaded, or the next
    // line fails.
    EXPECT_EQ(player.PlayFile(dir_.filePath("missing.wav")), SoundOutcome::DefaultSound);
    EXPECT_FALSE(SoundLibraryLoaded());  // a file that cannot be played needs no module
    EXPECT_EQ(player.PlayBuiltIn(), SoundOutcome::PlayedBuiltIn);
    EXPECT_TRUE(SoundLibraryLoaded());
    ASSERT_EVENTUALLY(!player.IsBusy(), 5000);
}

TEST_F(SoundPlayerTest, WithoutItsModuleEverySoundIsOneThatCannotBePlayed) {
    const QString noModule = dir_.filePath("empty");
    const QString brokenModule = dir_.filePath("broken");
    ASSERT_TRUE(QDir().mkpath(noModule));
    ASSERT_TRUE(QDir().mkpath(brokenModule));
    // The file has the module's name but not its content, so it is found and then fails to load.
    Write(QStringLiteral("broken/") + SOUND_MODULE_FILE, "not a library\n");
    // The real module in a folder others can write to: never loaded.
    const QString openModule = dir_.filePath("open");
    ASSERT_TRUE(QDir().mkpath(openModule));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(ModuleFolder()) + SOUND_MODULE_FILE,
                            openModule + "/" + SOUND_MODULE_FILE));
    // Qt keeps one hex digit for each class of users, so 0x7777 gives everybody the right to read,
    // write and enter, unlike an octal mode.
    ASSERT_TRUE(QFile::setPermissions(openModule, QFileDevice::Permissions(0x7777)));
    int beeps = 0;
    // The observer holds a reference to the local counter, so it is taken out again at the end of
    // the test, before the counter is gone.
    SetMessageBeepObserver([&beeps] { ++beeps; });
    for (const QString& folder : {noModule, brokenModule, openModule}) {
        SCOPED_TRACE(folder.toStdString());
        CSoundPlayer player({folder.toStdString() + "/"});
        QSignalSpy chosen(&player, &CSoundPlayer::SoundChosen);
        const int beepsBefore = beeps;
        // The file itself is fine, so it is the module that makes the player fall back, with
        // exactly one beep.
        EXPECT_EQ(player.PlayFile(valid_), SoundOutcome::DefaultSound);
        EXPECT_EQ(beeps, beepsBefore + 1);
        EXPECT_FALSE(player.IsBusy());
        // The built-in sound has nothing to fall back to: it stays silent and does not beep, which
        // is why the count below has risen by 2 and not by 3 after three calls.
        EXPECT_EQ(player.PlayBuiltIn(), SoundOutcome::Silent);
        // Tried once: the second file finds the module missing without a search.
        EXPECT_EQ(player.PlayFile(valid_), SoundOutcome::DefaultSound);
        EXPECT_EQ(beeps, beepsBefore + 2);
        EXPECT_FALSE(player.IsBusy());
        // The silent call is reported as well, as the second of three signals.
        ASSERT_EQ(chosen.count(), 3);
        EXPECT_EQ(chosen.at(1).at(0).value<SoundOutcome>(), SoundOutcome::Silent);
    }
    SetMessageBeepObserver({});
}

}  // namespace
}  // namespace quill
