// The rules of the new-message sound and the private-message balloon, against
// a shell that records what it was asked to do, and real files in a temporary
// executable folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "services/Notifications.h"
#include "settings/Preferences.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

// Writes each request down as one string, in order, so a test can compare the whole list and also
// catch calls that should not have happened.
class CRecordingShell final : public CNotificationShell {
public:
    void PlaySoundFile(const std::string& path) override { calls.push_back("file " + path); }
    void PlayBuiltInSound() override { calls.push_back("built-in"); }
    void ShowBalloon(const WideString& nick, const WideString& text) override {
        calls.push_back("balloon " + WideToUtf8(nick) + ": " + WideToUtf8(text));
    }
    // A different prefix from the private-message balloon, so the two kinds cannot be mistaken for
    // each other.
    void ShowMentionBalloon(const WideString& who, const WideString& text) override {
        calls.push_back("mention " + WideToUtf8(who) + ": " + WideToUtf8(text));
    }
    void RemoveBalloon() override { calls.push_back("remove"); }

    std::vector<std::string> calls;
};

class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/quill-sounds-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The trailing slash lets the tests append file names directly.
        folder_ = pattern + "/";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Creates missing folders on the way. The content is a mere stub, since the tests look at
    // which path is chosen and nothing is played.
    void MakeFile(const std::string& name) {
        fs::create_directories(fs::path(folder_ + name).parent_path());
        std::ofstream(folder_ + name) << "RIFF";
    }

    std::string folder_;
};

// Adds the path to "built-in" as well, so a path left over in that choice would fail the
// comparison.
std::string Describe(const SoundChoice& c) {
    switch (c.kind) {
        case SoundChoice::Kind::Nothing:
            return "nothing";
        case SoundChoice::Kind::BuiltIn:
            return "built-in" + c.path;
        case SoundChoice::Kind::File:
            return "file " + c.path;
    }
    return "?";
}

TEST_F(NotificationsTest, ChooseSoundResolvesTheSettingPair) {
    MakeFile("present.wav");
    struct Case {
        uint32_t enabled;
        const char16_t* setting;
        const char* makeInFolder;  // created before the choice, nullptr for none
        std::string expected;      // "@" stands for the executable's folder
    };
    // Files made for one row stay for the next ones. The row that creates message.wav is therefore
    // last: the earlier row for that name needs it absent to get the built-in sound. A missing
    // file under another name is still returned as a path.
    const Case cases[] = {
        {0, u"present.wav", nullptr, "nothing"},
        {0, u"", nullptr, "nothing"},
        {1, u"", nullptr, "built-in"},
        {7, u"", nullptr, "built-in"},  // any non-zero number is on
        {1, u"message.wav", nullptr, "built-in"},
        {1, u"present.wav", nullptr, "file @present.wav"},
        {1, u"missing.wav", nullptr, "file @missing.wav"},  // the player falls back
        {1, u"Message.WAV", nullptr, "file @Message.WAV"},  // only the default name itself
        {1, u"sub/ding.wav", nullptr, "file @sub/ding.wav"},
        {1, u"/usr/share/sounds/ding.wav", nullptr, "file /usr/share/sounds/ding.wav"},
        {1, u"message.wav", "message.wav", "file @message.wav"},
    };
    for (const Case& c : cases) {
        if (c.makeInFolder != nullptr) {
            MakeFile(c.makeInFolder);
        }
        std::string expected = c.expected;
        // The real folder is known only at run time, so it is put in for the '@' here; paths
        // without one are compared as written.
        if (const size_t at = expected.find('@'); at != std::string::npos) {
            expected.replace(at, 1, folder_);
        }
        EXPECT_EQ(Describe(ChooseSound(c.enabled, c.setting, {folder_})), expected)
            << WideToUtf8(c.setting);
    }
}

TEST_F(NotificationsTest, TheDefaultNameAsAFolderOrAFolderWithoutSlashStillResolves) {
    // A folder with the default name is not a sound file, so the choice is the same as when
    // nothing is there.
    fs::create_directory(folder_ + "message.wav");
    EXPECT_EQ(Describe(ChooseSound(1, u"message.wav", {folder_})), "built-in");
    std::string noSlash = folder_;
    noSlash.pop_back();
    // The missing slash is added between folder and name. An empty folder gets one too, which
    // gives "/x.wav".
    EXPECT_EQ(Describe(ChooseSound(1, u"x.wav", {noSlash})), "file " + folder_ + "x.wav");
    EXPECT_EQ(Describe(ChooseSound(1, u"x.wav", {""})), "file /x.wav");
}

TEST_F(NotificationsTest, ARelativeNameIsTakenInTheFirstFolderThatHoldsIt) {
    // The executable's folder, then the installed data folder.
    const std::string exe = folder_ + "bin/";
    const std::string data = folder_ + "share/quill/";
    fs::create_directories(exe);
    MakeFile("share/quill/message.wav");
    MakeFile("share/quill/ding.wav");
    MakeFile("bin/ding.wav");
    // message.wav exists only in the data folder and is found there. ding.wav is in both, and the
    // earlier folder wins.
    EXPECT_EQ(Describe(ChooseSound(1, u"message.wav", {exe, data})),
              "file " + data + "message.wav");
    EXPECT_EQ(Describe(ChooseSound(1, u"ding.wav", {exe, data})), "file " + exe + "ding.wav");
    // With no match anywhere, the path points into the first folder. The default name is the
    // exception and gives the built-in sound.
    EXPECT_EQ(Describe(ChooseSound(1, u"gone.wav", {exe, data})), "file " + exe + "gone.wav");
    EXPECT_EQ(Describe(ChooseSound(1, u"message.wav", {exe})), "built-in");
    EXPECT_EQ(Describe(ChooseSound(1, u"x.wav", {})), "file /x.wav");
}

TEST_F(NotificationsTest, ASoundFileOthersCouldHavePutThereIsNotPlayed) {
    // mkdtemp makes its folder with mode 0700; the modes are changed step by step from here, first
    // on the folder and then on the file.
    const std::string exe = folder_ + "bin/";
    MakeFile("bin/ding.wav");
    MakeFile("bin/message.wav");
    ::chmod(exe.c_str(), 0777);
    // The player gets no file and falls back; the default name is the built-in sound.
    EXPECT_EQ(Describe(ChooseSound(1, u"ding.wav", {exe, folder_})), "file ");
    EXPECT_EQ(Describe(ChooseSound(1, u"message.wav", {exe, folder_})), "built-in");
    ::chmod(exe.c_str(), 0700);
    ::chmod((exe + "ding.wav").c_str(), 0666);
    // The folder is private again, but the file itself can be written by anyone, which is enough
    // to reject it.
    EXPECT_EQ(Describe(ChooseSound(1, u"ding.wav", {exe})), "file ");
    ::chmod((exe + "ding.wav").c_str(), 0644);
    // With both modes tightened the same file is accepted, so it was the permissions that ruled it
    // out before.
    EXPECT_EQ(Describe(ChooseSound(1, u"ding.wav", {exe})), "file " + exe + "ding.wav");
}

// The private-message settings are on and name another file, so reading the wrong pair would show
// up in the recorded path or as an extra call.
TEST_F(NotificationsTest, NewMessageSoundReadsOnlyItsOwnSettings) {
    CPreferences prefs;
    PreferenceValues v = prefs.GetValues();
    v.NewMsgSound = 1;
    v.SndFile = u"/snd/new.wav";
    v.PvtMsgSound = 1;
    v.PvtSndFile = u"/snd/private.wav";
    v.PvtBalloon = 1;
    prefs.SetValues(v);
    CRecordingShell shell;
    CNotifications notifications(shell, {folder_});

    notifications.PlayNewMessageSound(prefs);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"file /snd/new.wav"}));

    v.NewMsgSound = 0;
    // v is only a copy; the change takes effect once it is handed back.
    prefs.SetValues(v);
    shell.calls.clear();
    notifications.PlayNewMessageSound(prefs);
    EXPECT_TRUE(shell.calls.empty());
}

TEST_F(NotificationsTest, PrivateMessageSoundAndBalloonFollowTheSettingsAndTheActiveWindow) {
    struct Case {
        uint32_t sound;
        uint32_t balloon;
        bool windowActive;
        const char16_t* nick;
        const char16_t* text;
        std::vector<std::string> expected;
    };
    // The active window holds back the balloon but not the sound. An empty nick or an empty text
    // does the same, as a balloon needs both. The text reaches the shell unescaped, as "hi <b>"
    // shows.
    const Case cases[] = {
        {1, 1, false, u"bob", u"hi <b>", {"built-in", "balloon bob: hi <b>"}},
        {1, 1, true, u"bob", u"hi", {"built-in"}},  // the user is looking already
        {0, 1, false, u"bob", u"hi", {"balloon bob: hi"}},
        {1, 0, false, u"bob", u"hi", {"built-in"}},
        {0, 0, false, u"bob", u"hi", {}},
        {1, 1, false, u"", u"hi", {"built-in"}},
        {1, 1, false, u"bob", u"", {"built-in"}},
    };
    for (const Case& c : cases) {
        // Preferences and shell are new for each row, so no setting or recorded call carries over.
        CPreferences prefs;
        PreferenceValues v = prefs.GetValues();
        v.PvtMsgSound = c.sound;
        // No message.wav exists in the temporary folder, so this name comes out as "built-in" in
        // the expected lists.
        v.PvtSndFile = DEFAULT_SOUND_FILE;
        v.PvtBalloon = c.balloon;
        v.NewMsgSound = 1;  // never used for a private message
        v.SndFile = u"/snd/new.wav";
        prefs.SetValues(v);
        CRecordingShell shell;
        CNotifications notifications(shell, {folder_});
        notifications.NotifyPrivateMessage(prefs, c.windowActive, c.nick, c.text);
        EXPECT_EQ(shell.calls, c.expected)
            << "sound " << c.sound << " balloon " << c.balloon << " active " << c.windowActive
            << " nick '" << WideToUtf8(c.nick) << "' text '" << WideToUtf8(c.text) << "'";
    }
}

// The second message neither replaces the first request nor waits for it: both reach the shell in
// order. Sounds are off by default, so the list holds balloons only.
TEST_F(NotificationsTest, TwoPrivateMessagesAskForTwoBalloonsAndHideRemovesIt) {
    CPreferences prefs;
    PreferenceValues v = prefs.GetValues();
    v.PvtBalloon = 1;
    prefs.SetValues(v);
    CRecordingShell shell;
    CNotifications notifications(shell, {folder_});
    notifications.NotifyPrivateMessage(prefs, false, u"bob", u"one");
    notifications.NotifyPrivateMessage(prefs, false, u"ann", u"two");
    notifications.RemoveBalloon();
    EXPECT_EQ(shell.calls,
              (std::vector<std::string>{"balloon bob: one", "balloon ann: two", "remove"}));
}

TEST_F(NotificationsTest, VibrateAndPreventSuspendChangeNothing) {
    // Runs the same three notifications with the flags off or on and returns what the shell
    // recorded. The last one has the window active and so adds a sound without a balloon.
    auto run = [&](uint32_t flag) {
        CPreferences prefs;
        PreferenceValues v = prefs.GetValues();
        v.NewMsgSound = 1;
        v.SndFile = DEFAULT_SOUND_FILE;
        v.PvtMsgSound = 1;
        v.PvtSndFile = u"/snd/p.wav";
        v.PvtBalloon = 1;
        v.Vibrate = flag;
        v.PvtVibrate = flag;
        v.PreventSuspend = flag;
        prefs.SetValues(v);
        CRecordingShell shell;
        CNotifications notifications(shell, {folder_});
        notifications.PlayNewMessageSound(prefs);
        notifications.NotifyPrivateMessage(prefs, false, u"bob", u"hi");
        notifications.NotifyPrivateMessage(prefs, true, u"bob", u"hi");
        return shell.calls;
    };
    const std::vector<std::string> off = run(0);
    // The list for "off" is spelled out first; otherwise two empty lists would also count as
    // equal.
    EXPECT_EQ(off, (std::vector<std::string>{"built-in", "file /snd/p.wav", "balloon bob: hi",
                                             "file /snd/p.wav"}));
    EXPECT_EQ(run(1), off);
}

}  // namespace

namespace {

TEST(HighlightWords, AWordOfItsOwnLetterCaseIgnored) {
    struct Case {
        const char16_t* text;
        const char16_t* words;
        bool mention;
    };
    // The words are separated by commas, spaces around them are dropped and empty entries match
    // nothing, so " , " never mentions anyone. A match must not touch another letter on either
    // side: "debugger" fails in front, "bugs" behind. Letters outside ASCII count as letters here,
    // so the "t" between two é is no word of its own. A word longer than the text simply does not
    // match.
    const Case cases[] = {
        {u"found a bug!", u"bug", true},
        {u"the debugger", u"bug", false},
        {u"BUG here", u"bug", true},
        {u"bugs", u"bug", false},
        {u"ask quill_dev", u"release, quill_dev", true},
        {u"ask quill_devs", u"release, quill_dev", false},
        {u"the release is out", u"release,quill_dev", true},
        {u"nothing", u"", false},
        {u"nothing", u" , ", false},
        {u"\u00e9t\u00e9", u"t", false},  // inside a word of other letters
        {u"x", u"xy", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NamesHighlightWord(c.text, c.words), c.mention)
            << WideToUtf8(c.text) << " / " << WideToUtf8(c.words);
    }
}

TEST(MentionBalloon, OnByDefaultNotWhenSeenOrTurnedOff) {
    CRecordingShell shell;
    // No sound folders are needed, since the default settings play nothing.
    CNotifications notifications(shell, {});
    CPreferences prefs;  // the defaults: balloons on, sounds off
    notifications.NotifyMention(prefs, false, u"bob in #c", u"me: look");
    notifications.NotifyMention(prefs, true, u"bob in #c", u"seen");
    notifications.NotifyPrivateMessage(prefs, false, u"bob", u"psst");
    notifications.NotifyPrivateMessage(prefs, true, u"bob", u"seen");
    PreferenceValues values = prefs.GetValues();
    // Turns off mention balloons alone; the private-message balloon has its own setting,
    // PvtBalloon.
    values.MentionBalloon = 0;
    prefs.SetValues(values);
    notifications.NotifyMention(prefs, false, u"bob in #c", u"off");
    // Of the five calls only the two made with the window inactive and the setting on leave a
    // trace.
    EXPECT_EQ(shell.calls,
              (std::vector<std::string>{"mention bob in #c: me: look", "balloon bob: psst"}));
}

}  // namespace
