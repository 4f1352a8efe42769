/*
 * Checks the preferences object against a store file and by itself. The file tests follow one
 * path: values are put into a store or an object, Load or Save carries them across, and the result
 * is compared with the file's text or with a second object loaded from a newly opened store. Load
 * does more than read, as it also adds missing values to the file and corrects values out of
 * range. The remaining tests cover the default log folder, which depends on the environment, the
 * accessors of the selected server slot, and reading on one thread while another writes.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "base/CodePage.h"
#include "platform/store/StoreTestSupport.h"
#include "settings/Preferences.h"
#include "settings/VORegistry.h"

using namespace quill;
using quill::test::ConfigHomeTest;
using quill::test::Number;
using quill::test::ReadWholeFile;
using quill::test::Text;

namespace {

// Works out the default log folder separately from the code under test. XDG_DATA_HOME counts only
// as an absolute path; otherwise the folder lies under HOME, which must be set because a null
// pointer cannot become a std::string.
WideString ExpectedLogPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return Utf8ToWide(std::string(data) + "/quill/logs");
    }
    return Utf8ToWide(std::string(std::getenv("HOME")) + "/.local/share/quill/logs");
}

// Every value of the key as the file holds it.
std::map<WideString, StoreValue> StoredValues(const std::string& path) {
    std::vector<StoreKey> keys;
    std::string reason;
    // The file's text is parsed directly, without a CStore, so the result is what was really
    // written and not what a store holds in memory.
    EXPECT_TRUE(ParseStore(ReadWholeFile(path), keys, reason)) << reason;
    std::map<WideString, StoreValue> values;
    for (const StoreKey& key : keys) {
        // Names go into one map without their key, so values under a different key must be
        // reported here or they would mix with the expected ones.
        EXPECT_EQ(key.path, QUILL_REGISTRY_KEY);
        for (const StoreEntry& entry : key.entries) {
            values[entry.name] = entry.value;
        }
    }
    return values;
}

// The maps are compared whole, so a value too many in the file fails the test just as a missing or
// wrong one does.
TEST_F(ConfigHomeTest, AFirstStartCreatesExactlyTheDefaultsAndASecondReadsThemBack) {
    std::map<WideString, StoreValue> expected = {
        {u"FullName", Text(u"quill_username")},
        {u"Email", Text(u"quill@example.com")},
        {u"Nick", Text(u"quill")},
        {u"User", Text(u"quill_user")},
        {u"UserID", Text(u"quill_user")},
        {u"UNIX", Text(u"UNIX")},
        {u"IDPort", Number(113)},
        {u"ff", Number(0)},
        {u"fs", Number(0)},
        {u"PvtVibrate", Number(0)},
        {u"Vibrate", Number(0)},
        {u"PvtBalloon", Number(1)},
        {u"Identd", Number(0)},
        {u"PreventSuspend", Number(1)},
        {u"SndFile", Text(u"message.wav")},
        {u"PvtSndFile", Text(u"message.wav")},
        {u"aserv", Number(0)},
        {u"Keyring", Number(1)},
        {u"T9", Number(0)},
        {u"NewMsgSound", Number(0)},
        {u"PvtMsgSound", Number(0)},
        {u"Logging", Number(0)},
        {u"LogPath", Text(ExpectedLogPath())},
        {u"ViewLines", Number(2000)},
        {u"NickColors", Number(1)},
        {u"MentionBalloon", Number(1)},
        {u"HighlightWords", Text(u"")},
        {u"ConnectAtStart", Number(0)},
        {u"HighContrast", Number(0)},
    };
    const char16_t* hosts[] = {u"irc.libera.chat", u"irc.oftc.net", u"irc.quakenet.org",
                               u"irc.undernet.org", u"irc.rizon.net"};
    for (int i = 0; i < 5; ++i) {
        const WideString n = WideFromAscii(std::to_string(i));
        expected[u"Server" + n] = Text(hosts[i]);
        expected[u"pwd" + n] = Text(u"");
        expected[u"Port" + n] = Number(6667);
        expected[u"CodePage" + n] = Number(0);
        expected[u"SSL" + n] = Number(0);
        expected[u"jcmd" + n] = Text(u"");
        expected[u"Cap" + n] = Number(0);
        expected[u"SaslMech" + n] = Number(0);
        expected[u"SaslUser" + n] = Text(u"");
        expected[u"SaslPwd" + n] = Text(u"");
        expected[u"SaslOverPlain" + n] = Number(0);
        expected[u"CertFile" + n] = Text(u"");
        expected[u"KeyFile" + n] = Text(u"");
        expected[u"KeyPwd" + n] = Text(u"");
        expected[u"TrustFp" + n] = Text(u"");
    }

    auto firstStore = OpenStore();
    CPreferences first;
    first.Load(*firstStore);
    // No Save has run yet: Load alone must have written the defaults to the file.
    EXPECT_EQ(StoredValues(storePath_), expected);
    const PreferenceValues loaded = first.GetValues();
    EXPECT_EQ(loaded.SndFile, u"message.wav");
    EXPECT_EQ(loaded.PvtSndFile, u"message.wav");
    EXPECT_EQ(loaded.LogPath, ExpectedLogPath());
    EXPECT_EQ(loaded.servers[3].Server, u"irc.undernet.org");

    const std::string file = ReadWholeFile(storePath_);
    auto secondStore = OpenStore();
    CPreferences second;
    second.Load(*secondStore);
    EXPECT_EQ(second.GetValues(), loaded);
    // A file that already holds every value must come through a second Load byte for byte the
    // same.
    EXPECT_EQ(ReadWholeFile(storePath_), file);
}

// The one test of the process-wide objects: they read XDG_CONFIG_HOME once.
TEST_F(ConfigHomeTest, TheProgramsSettingsLiveInTheUserFile) {
    GlobalPreferences().Load();
    EXPECT_EQ(CStore::User().FilePath(), storePath_);
    // The default nick is in the file before the first Save, because Load has put it there.
    EXPECT_EQ(StoredValues(storePath_).at(u"Nick"), Text(u"quill"));
    GlobalPreferences().SetNick(u"renamed");
    ASSERT_TRUE(GlobalPreferences().Save());
    EXPECT_EQ(StoredValues(storePath_).at(u"Nick"), Text(u"renamed"));
}

// ---------------------------------------------------------------- corrections

struct Correction {
    const char* label;
    // These are put into the store before Load. Names not listed are missing from it, so they take
    // their defaults.
    std::vector<std::pair<const char16_t*, StoreValue>> stored;
    // Sees the values in memory after Load; the file is not looked at again.
    std::function<void(const PreferenceValues&)> check;
};

// The label names the case in test lists and messages.
void PrintTo(const Correction& c, std::ostream* out) {
    *out << c.label;
}

class LoadCorrection : public ConfigHomeTest, public ::testing::WithParamInterface<Correction> {};

// The stored values bypass CPreferences and go straight into the store, as in a file edited by
// hand, so Load is the first code that can correct them.
TEST_P(LoadCorrection, CorrectsWhatIsOutOfRange) {
    auto store = OpenStore();
    for (const auto& [name, value] : GetParam().stored) {
        ASSERT_TRUE(store->Set(QUILL_REGISTRY_KEY, name, value));
    }
    CPreferences preferences;
    preferences.Load(*store);
    GetParam().check(preferences.GetValues());
}

// Numbers are corrected in different ways. An index or choice out of range becomes 0, ViewLines
// moves to the nearer bound, and NickColors and HighContrast become 1 for a larger number. A
// server port keeps its low 16 bits: 70000 - 65536 = 4464.
INSTANTIATE_TEST_SUITE_P(
    Preferences, LoadCorrection,
    ::testing::Values(
        Correction{"FontFaceOutOfRange",
                   {{u"ff", Number(7)}, {u"fs", Number(2)}},
                   [](const PreferenceValues& v) {
                       // The fields are corrected one by one: the bad ff falls back to 0 while the
                       // valid fs beside it stays 2.
                       EXPECT_EQ(v.ff, 0u);
                       EXPECT_EQ(v.fs, 2u);
                   }},
        Correction{"FontSizeOutOfRange",
                   {{u"ff", Number(2)}, {u"fs", Number(6)}},
                   [](const PreferenceValues& v) {
                       EXPECT_EQ(v.ff, 2u);
                       EXPECT_EQ(v.fs, 0u);
                   }},
        Correction{"ServerIndexAboveFour",
                   {{u"aserv", Number(9)}},
                   [](const PreferenceValues& v) { EXPECT_EQ(v.aserv, 0u); }},
        Correction{"ServerIndexNegative",
                   {{u"aserv", Number(0xFFFFFFFF)}},
                   [](const PreferenceValues& v) { EXPECT_EQ(v.aserv, 0u); }},
        Correction{"ServerIndexFour",
                   {{u"aserv", Number(4)}},
                   [](const PreferenceValues& v) { EXPECT_EQ(v.aserv, 4u); }},
        Correction{"PortKeepsSixteenBits",
                   {{u"Port1", Number(70000)}},
                   [](const PreferenceValues& v) { EXPECT_EQ(v.servers[1].Port, 4464); }},
        Correction{"EmptyHostKeepsTheSlot",
                   {{u"Server2", Text(u"")},
                    {u"pwd2", Text(u"pw")},
                    {u"Port2", Number(7000)},
                    {u"CodePage2", Number(1251)},
                    {u"SSL2", Number(1)},
                    {u"jcmd2", Text(u"/join #x")},
                    {u"Server3", Text(u"irc.example.org")},
                    {u"Port3", Number(6697)}},
                   [](const PreferenceValues& v) {
                       // An empty host makes Load ignore the whole stored slot, password, port and
                       // commands included. What remains is a default slot with the built-in host
                       // for that position, and slot 3 after it is read as usual.
                       ServerSlot builtIn;
                       builtIn.Server = u"irc.quakenet.org";
                       EXPECT_EQ(v.servers[2], builtIn);
                       EXPECT_EQ(v.servers[3].Server, u"irc.example.org");
                       EXPECT_EQ(v.servers[3].Port, 6697);
                   }},
        Correction{
            "UnknownSaslMechanism",
            {{u"SaslMech1", Number(5)}, {u"SaslMech2", Number(2)}, {u"SaslMech3", Number(4)}},
            [](const PreferenceValues& v) {
                // The highest mechanism is 4, so 5 becomes 0 while 2 and 4 stay.
                EXPECT_EQ(v.servers[1].SaslMech, 0u);
                EXPECT_EQ(v.servers[2].SaslMech, 2u);
                EXPECT_EQ(v.servers[3].SaslMech, 4u);
            }},
        Correction{"EmptySoundFiles",
                   {{u"SndFile", Text(u"")}, {u"PvtSndFile", Text(u"")}},
                   [](const PreferenceValues& v) {
                       // An empty file name is treated like a missing one and gives the default
                       // sound.
                       EXPECT_EQ(v.SndFile, u"message.wav");
                       EXPECT_EQ(v.PvtSndFile, u"message.wav");
                   }},
        Correction{
            "StoredSoundFilesStay",
            {{u"SndFile", Text(u"/usr/share/sounds/a.wav")}},
            [](const PreferenceValues& v) { EXPECT_EQ(v.SndFile, u"/usr/share/sounds/a.wav"); }},
        Correction{"EmptyLogFolder",
                   {{u"LogPath", Text(u"")}},
                   [](const PreferenceValues& v) { EXPECT_EQ(v.LogPath, ExpectedLogPath()); }},
        Correction{
            "ViewLinesOutsideTheirRange",
            {{u"ViewLines", Number(99)}, {u"NickColors", Number(7)}, {u"HighContrast", Number(9)}},
            [](const PreferenceValues& v) {
                // 99 is one below the lower bound and becomes 100, not the default of 2000.
                EXPECT_EQ(v.ViewLines, 100u);
                EXPECT_EQ(v.NickColors, 1u);
                EXPECT_EQ(v.HighContrast, 1u);
            }},
        Correction{"TooManyViewLines",
                   {{u"ViewLines", Number(20001)}, {u"NickColors", Number(0)}},
                   [](const PreferenceValues& v) {
                       EXPECT_EQ(v.ViewLines, 20000u);
                       EXPECT_EQ(v.NickColors, 0u);
                   }},
        Correction{"ViewLinesInRangeStay",
                   {{u"ViewLines", Number(20000)}},
                   [](const PreferenceValues& v) { EXPECT_EQ(v.ViewLines, 20000u); }},
        Correction{"BoundsThemselvesStay",
                   {{u"fs", Number(5)}, {u"ViewLines", Number(100)}, {u"SaslMech0", Number(4)}},
                   [](const PreferenceValues& v) {
                       // The limits belong to the allowed range: 5 for fs, 100 for ViewLines and 4
                       // for SaslMech are kept.
                       EXPECT_EQ(v.fs, 5u);
                       EXPECT_EQ(v.ViewLines, 100u);
                       EXPECT_EQ(v.servers[0].SaslMech, 4u);
                   }},
        // Numbers without a range keep all of their 32 bits.
        Correction{"UnboundedNumbersStay",
                   {{u"IDPort", Number(70000)},
                    {u"T9", Number(7)},
                    {u"Keyring", Number(5)},
                    {u"Cap1", Number(9)},
                    {u"CodePage1", Number(0xFFFFFFFF)},
                    {u"SSL1", Number(2)},
                    {u"Logging", Number(3)}},
                   [](const PreferenceValues& v) {
                       // IDPort is kept at its full width, unlike the port of a server slot, which
                       // would turn the same 70000 into 4464.
                       EXPECT_EQ(v.IDPort, 70000u);
                       EXPECT_EQ(v.T9, 7u);
                       EXPECT_EQ(v.Keyring, 5u);
                       EXPECT_EQ(v.servers[1].Cap, 9u);
                       EXPECT_EQ(v.servers[1].CodePage, 0xFFFFFFFFu);
                       EXPECT_EQ(v.servers[1].SSL, 2u);
                       EXPECT_EQ(v.Logging, 3u);
                   }},
        Correction{"NumberStoredAsText",
                   {{u"IDPort", Text(u"113x")}, {u"Nick", Number(5)}},
                   [](const PreferenceValues& v) {
                       EXPECT_EQ(v.IDPort, 113u);
                       // A value of the wrong type gives the default, so the number 5 is not
                       // turned into the text "5".
                       EXPECT_EQ(v.Nick, u"quill");
                   }}),
    [](const auto& test) { return std::string(test.param.label); });

// ---------------------------------------------------------------- save

TEST_F(ConfigHomeTest, SavedValuesLoadBackUnchanged) {
    PreferenceValues changed;
    // Cyrillic letters and an emoji, which takes two UTF-16 units, show that text survives the way
    // into the file and back.
    changed.FullName = u"Ада Лавлейс";
    changed.Email = u"ada@example.org";
    changed.Nick = u"ада😀";
    changed.User = u"ada";
    changed.ff = 2;
    changed.fs = 1;
    changed.T9 = 1;
    changed.NewMsgSound = 1;
    changed.PvtMsgSound = 1;
    changed.Vibrate = 1;
    changed.PvtVibrate = 1;
    changed.PvtBalloon = 1;
    changed.PreventSuspend = 0;
    changed.SndFile = u"/snd/new.wav";
    changed.PvtSndFile = u"/snd/private.wav";
    changed.Logging = 1;
    changed.LogPath = u"/home/ada/irc logs/";
    changed.UserID = u"ada_id";
    changed.UNIX = u"OTHER";
    changed.IDPort = 1113;
    changed.Identd = 1;
    changed.ViewLines = 12345;
    changed.NickColors = 0;
    changed.HighContrast = 1;
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        ServerSlot& slot = changed.servers[i];
        const WideString n = WideFromAscii(std::to_string(i));
        // The slot number is part of the texts, so values that land in the wrong slot make the
        // comparison fail.
        slot.Server = u"irc" + n + u".example.net";
        // The leading space has to survive, as do the line break in jcmd and the semicolon in
        // SaslPwd below; a text format could trim or split at such characters.
        slot.pwd = u" pass word " + n;
        slot.Port = static_cast<uint16_t>(6697 + i);
        slot.CodePage = i == 1 ? 1251 : 65001;
        slot.SSL = i % 2;
        slot.jcmd = u"/join #quill\n/msg nickserv identify x" + n;
        slot.Cap = (i + 1) % 2;
        slot.SaslMech = static_cast<uint32_t>(i % 5);
        slot.SaslUser = u"ada" + n;
        slot.SaslPwd = u"s3cret; pass " + n;
        slot.SaslOverPlain = i == 4 ? 1 : 0;
        slot.CertFile = u"/home/ada/.config/quill/cert" + n + u".pem";
        // Some slots leave this empty and others do not, so an empty text must come back empty and
        // not take the value of a neighbour.
        slot.KeyFile = i == 2 ? WideString() : u"/home/ada/key" + n + u".pem";
        slot.KeyPwd = i == 3 ? u"key pass " + n : WideString();
        slot.TrustFp = i == 1 ? u"AB:CD:" + n : WideString();
    }
    // Slot 3 is selected so that GetCurrentServer below cannot pass by returning slot 0, the
    // default.
    changed.aserv = 3;

    auto store = OpenStore();
    CPreferences preferences;
    preferences.SetValues(changed);
    ASSERT_TRUE(preferences.Save(*store));

    auto reread = OpenStore();
    CPreferences loaded;
    loaded.Load(*reread);
    EXPECT_EQ(loaded.GetValues(), changed);
    EXPECT_EQ(loaded.GetCurrentServer(), changed.servers[3]);
}

// The object holds two nicks: the lasting one, "me", and one for the current connection, "me_".
// GetNick returns the connection's nick while there is one, but Save writes the lasting nick. Each
// case does one more thing after both are set and then checks memory and file separately.
TEST_F(ConfigHomeTest, ANickOfOneConnectionIsUsedButNeverSaved) {
    struct Case {
        const char* what;
        std::function<void(CPreferences&)> then;  // after the connection nick "me_"
        const char16_t* inMemory;
        const char16_t* saved;
    };
    // SetValues with the values just read changes neither nick, although those values contain
    // "me_". A nick that differs from the current one, typed or set through Update, replaces both,
    // and so does SetNick. EndConnectionNick goes back to "me".
    const Case cases[] = {
        {"nothing else", [](CPreferences&) {}, u"me_", u"me"},
        {"a second try", [](CPreferences& p) { p.SetConnectionNick(u"me2"); }, u"me2", u"me"},
        {"the next attempt", [](CPreferences& p) { p.EndConnectionNick(); }, u"me", u"me"},
        {"a confirmed change", [](CPreferences& p) { p.SetNick(u"new"); }, u"new", u"new"},
        {"the sheet unchanged", [](CPreferences& p) { p.SetValues(p.GetValues()); }, u"me_", u"me"},
        {"the sheet with a nick typed",
         [](CPreferences& p) {
             PreferenceValues v = p.GetValues();
             v.Nick = u"typed";
             p.SetValues(v);
         },
         u"typed", u"typed"},
        {"an edit of the nick", [](CPreferences& p) { p.Update([](auto& v) { v.Nick = u"ed"; }); },
         u"ed", u"ed"},
    };
    for (const Case& c : cases) {
        // The cases share one file, so a later case starts with the nick the previous one saved.
        // That does no harm, because the object is not loaded and its Save writes the nick again.
        auto store = OpenStore();
        CPreferences preferences;
        preferences.SetNick(u"me");
        preferences.SetConnectionNick(u"me_");
        c.then(preferences);
        EXPECT_EQ(preferences.GetNick(), c.inMemory) << c.what;
        ASSERT_TRUE(preferences.Save(*store));
        auto reread = OpenStore();
        CPreferences loaded;
        loaded.Load(*reread);
        EXPECT_EQ(loaded.GetNick(), c.saved) << c.what;
        // Checked a second time because Save must leave memory alone: writing "me" to the file
        // must not end the use of "me_".
        EXPECT_EQ(preferences.GetNick(), c.inMemory) << c.what;
    }
}

TEST_F(ConfigHomeTest, SaveReportsAStoreThatCannotBeWritten) {
    // A directory in the file's place makes the write fail whichever user runs the test, which
    // file permissions would not do for root.
    std::filesystem::create_directories(storePath_);  // the file cannot be read or replaced
    ::testing::internal::CaptureStderr();
    auto store = OpenStore();
    CPreferences preferences;
    preferences.Load(*store);
    preferences.SetNick(u"changed");
    EXPECT_FALSE(preferences.Save(*store));
    ::testing::internal::GetCapturedStderr();
    // A failed Save does not undo the change, so the new nick stays in use in memory.
    EXPECT_EQ(preferences.GetNick(), u"changed");
    EXPECT_TRUE(std::filesystem::is_directory(storePath_));
}

// The folder depends on two environment variables that belong to the whole process, so the test
// saves both and puts them back at the end.
TEST(Preferences, TheDefaultLogFolderIsTheUsersDataFolder) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The text is copied because the pointer from getenv may no longer be valid after the setenv
    // calls below.
    const std::string savedData = saved != nullptr ? saved : "";
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    // The first case ends in a slash and must not give a double one: "/x/data/" becomes
    // "/x/data/quill/logs". An unset variable and a relative path both lead to the folder under
    // HOME.
    const std::pair<const char*, const char16_t*> cases[] = {
        {"/x/data/", u"/x/data/quill/logs"},
        {nullptr, u"/home/a/.local/share/quill/logs"},
        {"relative", u"/home/a/.local/share/quill/logs"},  // not absolute: ignored
    };
    setenv("HOME", "/home/a", 1);
    for (const auto& [data, expected] : cases) {
        if (data != nullptr) {
            setenv("XDG_DATA_HOME", data, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        // EXPECT and not ASSERT, so that a failing case does not leave the test before the
        // environment is restored.
        EXPECT_EQ(DefaultLogPath(), expected) << (data != nullptr ? data : "(unset)");
    }
    setenv("HOME", savedHome.c_str(), 1);
    // Only the null check uses the old pointer. It tells a variable that was unset from one that
    // was empty, which the copied text cannot do.
    if (saved != nullptr) {
        setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

// ---------------------------------------------------------------- accessors

TEST(Preferences, CurrentServerAccessorsUseTheSelectedSlot) {
    CPreferences preferences;
    PreferenceValues values = preferences.GetValues();
    // A slot other than 0 is selected, so accessors that ignored the selection would fail.
    values.aserv = 3;
    preferences.SetValues(values);

    preferences.SetServer(u"irc.example.org");
    preferences.SetPassword(u"pw");
    preferences.SetPort(6697);
    preferences.SetCodePage(1251);
    preferences.SetSSL(true);
    preferences.SetJoinCommands(u"/join #a");

    const PreferenceValues after = preferences.GetValues();
    // Starts from a default slot, so the fields no setter touched, such as Cap and the SASL
    // values, must still have their defaults.
    ServerSlot expected;
    expected.Server = u"irc.example.org";
    expected.pwd = u"pw";
    expected.Port = 6697;
    expected.CodePage = 1251;
    expected.SSL = 1;
    expected.jcmd = u"/join #a";
    EXPECT_EQ(after.servers[3], expected);
    EXPECT_EQ(preferences.GetCurrentServer(), expected);
    EXPECT_EQ(preferences.GetServer(), u"irc.example.org");
    EXPECT_EQ(preferences.GetPassword(), u"pw");
    EXPECT_EQ(preferences.GetPort(), 6697);
    EXPECT_EQ(preferences.GetCodePage(), 1251u);
    EXPECT_TRUE(preferences.GetSSL());
    EXPECT_EQ(preferences.GetJoinCommands(), u"/join #a");
    // The setters must have left the four slots that are not selected as they were.
    for (size_t i : {0u, 1u, 2u, 4u}) {
        EXPECT_EQ(after.servers[i], PreferenceValues().servers[i]);
    }

    // This copy was taken before the setters ran, so storing it also puts slot 3 back to its
    // defaults. The index is corrected in SetValues itself, without a Save or Load.
    values.aserv = 7;  // set by a page that went wrong: taken as slot 0
    preferences.SetValues(values);
    EXPECT_EQ(preferences.GetValues().aserv, 0u);
    EXPECT_EQ(preferences.GetServer(), u"irc.libera.chat");
}

// The worker reads while the UI thread replaces the strings: each read is one whole state.
TEST(Preferences, ReadersOnAnotherThreadGetWholeCopies) {
    // The two states differ in all three texts and strongly in their lengths, so a copy taken
    // halfway through a change would equal neither of them. Both leave slot 0 selected, the slot
    // the worker reads.
    PreferenceValues a;
    a.Nick = WideString(200, u'a');
    a.servers[0].Server = WideString(300, u'A');
    a.servers[0].pwd = WideString(100, u'1');
    PreferenceValues b = a;
    b.Nick = u"b";
    b.servers[0].Server = u"B";
    b.servers[0].pwd = u"2";

    CPreferences preferences;
    preferences.SetValues(a);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) {
            const ServerSlot slot = preferences.GetCurrentServer();
            const bool isA = slot == a.servers[0];
            // Host and password must come from the same state, which comparing the whole slot
            // checks; one from a and the other from b would match neither.
            EXPECT_TRUE(isA || slot == b.servers[0]);
            // The nick is read in a call of its own, and the other thread may write between the
            // two calls. It is therefore checked alone and may belong to a different state than
            // the slot.
            const WideString nick = preferences.GetNick();
            EXPECT_TRUE(nick == a.Nick || nick == b.Nick);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        preferences.SetValues(i % 2 == 0 ? b : a);
        // Puts in the nick of the other state, so the nick changes again between two SetValues
        // calls. In round 0 the object gets all of b and then the nick of a.
        preferences.SetNick(i % 2 == 0 ? a.Nick : b.Nick);
    }
    // Must come before join, since the worker's loop ends only when it sees this flag.
    stop = true;
    worker.join();
}

}  // namespace
