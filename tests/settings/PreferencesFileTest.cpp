// The settings file byte for byte: the files in this folder were written by
// the settings code as users' files have it, and the same steps must write
// them again, and reading one and saving it must give it back unchanged. The
// order of the values matters here: a value the file lacks is added at its
// end, by Load in the order it reads them, by Save in the order it writes them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/store/StoreTestSupport.h"
#include "settings/Preferences.h"
#include "settings/VORegistry.h"

using namespace quill;
using quill::test::ConfigHomeTest;
using quill::test::Number;
using quill::test::ReadWholeFile;
using quill::test::Text;

namespace {

// A value other than its default in every field, markers and all.
PreferenceValues EveryValueChanged() {
    PreferenceValues v{
        .FullName = u"Ада Лавлейс",
        .Email = u"ada@example.org",
        .Nick = u"ада😀",
        .User = u"ada",
        .ff = 2,
        .fs = 5,
        .T9 = 1,
        .NewMsgSound = 1,
        .PvtMsgSound = 2,
        .Vibrate = 1,
        .PvtVibrate = 1,
        .PvtBalloon = 0,
        .PreventSuspend = 0,
        .SndFile = u"/snd/new.wav",
        .PvtSndFile = u"/snd/private \"quoted\".wav",
        .Logging = 1,
        .LogPath = u"/home/ada/irc logs/",
        .UserID = u"ada_id",
        .UNIX = u"OTHER",
        .IDPort = 1113,
        .Identd = 1,
        .servers = {},
        .aserv = 3,
        .Keyring = 0,
        .ViewLines = 12345,
        .NickColors = 0,
        .MentionBalloon = 0,
        .HighlightWords = u"ada, lovelace\tengine",
        .ConnectAtStart = 1,
        .HighContrast = 1,
    };
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        const WideString n = WideFromAscii(std::to_string(i));
        const uint32_t odd = i % 2;
        v.servers[i] = ServerSlot{
            .Server = u"irc" + n + u".example.net",
            .pwd = i == 1 ? WideString(SECRET_MARKER) : u" pass word " + n,
            .Port = static_cast<uint16_t>(6697 + i),
            .CodePage = i == 1 ? 1251u : 65001u,
            .SSL = 1 - odd,
            .jcmd = u"/join #quill\n/msg nickserv identify x" + n,
            .Cap = 1,
            .SaslMech = static_cast<uint32_t>(i),
            .SaslUser = u"ada" + n,
            .SaslPwd = i == 2 ? WideString(SECRET_MARKER) : u"s3cret; pass " + n,
            .SaslOverPlain = 1,
            .CertFile = u"/home/ada/.config/quill/cert" + n + u".pem",
            .KeyFile = u"/home/ada/key" + n + u".pem",
            .KeyPwd = i == 4 ? WideString(SECRET_MARKER) : u"key pass " + n,
            .TrustFp = u"AB:CD:" + n,
        };
    }
    return v;
}

struct FileCase {
    const char* fixture;  // the file's name in this folder
    // What leaves the store file as the fixture holds it.
    std::function<void(CStore&)> write;
};

// The label names the case in test lists and messages.
void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.fixture;
}

class PreferencesFile : public ConfigHomeTest, public ::testing::WithParamInterface<FileCase> {
protected:
    void SetUp() override {
        ConfigHomeTest::SetUp();
        // The default log folder is part of a first start's file.
        const char* data = std::getenv("XDG_DATA_HOME");
        savedData_ = data != nullptr ? std::optional<std::string>(data) : std::nullopt;
        ASSERT_EQ(setenv("XDG_DATA_HOME", "/home/ada/.local/share", 1), 0);
    }
    void TearDown() override {
        if (savedData_) {
            setenv("XDG_DATA_HOME", savedData_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        ConfigHomeTest::TearDown();
    }

    std::optional<std::string> savedData_;
};

TEST_P(PreferencesFile, IsWrittenAsBeforeAndSavedBackUnchanged) {
    const std::string expected =
        ReadWholeFile(std::string(QUILL_SETTINGS_FIXTURES) + "/" + GetParam().fixture);
    ASSERT_FALSE(expected.empty()) << "the fixture is missing";
    {
        auto store = OpenStore();
        GetParam().write(*store);
    }
    ASSERT_EQ(ReadWholeFile(storePath_), expected);

    auto store = OpenStore();
    CPreferences preferences;
    preferences.Load(*store);
    EXPECT_EQ(ReadWholeFile(storePath_), expected) << "reading it changed it";
    ASSERT_TRUE(preferences.Save(*store));
    EXPECT_EQ(ReadWholeFile(storePath_), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, PreferencesFile,
    ::testing::Values(
        // A first start creates every value with its default, in the order Load reads them.
        FileCase{"first-start.registry",
                 [](CStore& store) {
                     CPreferences preferences;
                     preferences.Load(store);
                     ASSERT_TRUE(preferences.Save(store));
                 }},
        // Every value changed, saved into an empty file: in the order Save writes them.
        FileCase{"every-value.registry",
                 [](CStore& store) {
                     CPreferences preferences;
                     preferences.SetValues(EveryValueChanged());
                     // Known to the keyring, but with the keyring off: the value itself.
                     ASSERT_TRUE(preferences.SecretWritten(0, 0, u" pass word 0"));
                     preferences.SetIgnoreMasks({u"*!*@spam.example", u"bad!*@*"});
                     ASSERT_TRUE(preferences.Save(store));
                 }},
        // An older or hand-edited file: Load adds what it lacks and mends what it can
        // read only as its default; the slot of an empty host is left to Save.
        FileCase{"partial.registry",
                 [](CStore& store) {
                     const std::pair<const char16_t*, StoreValue> stored[] = {
                         {u"Nick", Text(u"pre")},       {u"Server2", Text(u"")},
                         {u"jcmd2", Text(u"/join #x")}, {u"SndFile", Text(u"")},
                         {u"Port1", Text(u"6697")},     {u"ff", Number(7)},
                         {u"ViewLines", Number(5)},     {u"Obsolete", Number(1)},
                     };
                     for (const auto& [name, value] : stored) {
                         ASSERT_TRUE(store.Set(QUILL_REGISTRY_KEY, name, value));
                     }
                     CPreferences preferences;
                     preferences.Load(store);
                     ASSERT_TRUE(preferences.Save(store));
                 }}),
    [](const auto& test) {
        std::string name = test.param.fixture;
        name = name.substr(0, name.find('.'));
        std::erase(name, '-');
        return name;
    });

// What the fixture of every value reads as: each value, the marked secrets
// empty until the keyring gives them.
TEST_F(ConfigHomeTest, TheFileOfEveryValueReadsAsItsValues) {
    const std::string fixture = std::string(QUILL_SETTINGS_FIXTURES) + "/every-value.registry";
    quill::test::WriteWholeFile(storePath_, ReadWholeFile(fixture));
    auto store = OpenStore();
    CPreferences preferences;
    preferences.Load(*store);

    PreferenceValues expected = EveryValueChanged();
    expected.servers[1].pwd.clear();
    expected.servers[2].SaslPwd.clear();
    expected.servers[4].KeyPwd.clear();
    EXPECT_EQ(preferences.GetValues(), expected);
    EXPECT_EQ(preferences.GetIgnoreMasks(),
              (std::vector<WideString>{u"*!*@spam.example", u"bad!*@*"}));
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        for (size_t f = 0; f < SECRET_FIELDS.size(); ++f) {
            const bool marked = (i == 1 && f == 0) || (i == 2 && f == 1) || (i == 4 && f == 2);
            EXPECT_EQ(preferences.GetSecretPlace(i, f).inKeyring, marked) << i << " " << f;
            EXPECT_EQ(preferences.GetSecretPlace(i, f).known, !marked) << i << " " << f;
        }
    }
}

}  // namespace
