/*
 * Checks the settings store against real files: where the file lies, what comes back after a
 * restart, how damaged or unreadable files are treated, and what is left when a writer is killed.
 * The usual path is to open a store, Set values, which stay in memory, and Flush them to the file;
 * a second store on the same path then shows what really reached the disk. The fixture supplies
 * the folder, the file's path and OpenStore. Messages go to stderr while a store opens or saves,
 * so the capture has to start before that call. Several tests store a password and look for it in
 * those messages, where it must not appear.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ostream>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string_view>
#include <thread>

#include "platform/store/StoreTestSupport.h"

using namespace quill;
using namespace std::string_view_literals;
using quill::test::ConfigHomeTest;
using quill::test::ModeOf;
using quill::test::ReadWholeFile;
using quill::test::WriteWholeFile;

namespace {

// Keys are compared without regard to case, so the tests may also ask for this one in small
// letters.
constexpr char16_t KEY[] = u"Software\\Quill";

// The number stays 0 for a text, and the text stays empty for a number, so that a value read back
// can be compared as a whole.
StoreValue Text(std::u16string_view text) {
    return StoreValue{StoreType::String, 0, WideString(text)};
}
StoreValue Number(uint32_t number) {
    return StoreValue{StoreType::Number, number, {}};
}
// The data is taken as it is, with all its NULs and with no terminator added. Callers use the sv
// suffix, because a view of a plain literal would end at the first NUL.
StoreValue Multi(std::u16string_view data) {
    return StoreValue{StoreType::MultiString, 0, WideString(data)};
}

struct NamedValue {
    std::u16string_view name;
    StoreValue value;
};

// ---------------------------------------------------------------- location

struct PathCase {
    // Unset and empty are separate cases, since the environment can hold either.
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* expected;
};

TEST(UserStorePath, FollowsTheXdgRules) {
    // The values are copied into strings because setenv may invalidate what getenv returned.
    // Whether the variable was set is kept apart, as an empty copy cannot tell.
    const std::string savedXdg =
        std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    const bool hadXdg = std::getenv("XDG_CONFIG_HOME") != nullptr;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // A relative folder is ignored in favour of HOME, and a slash at the end must not be doubled:
    // "/x/cfg/" gives the same path as "/x/cfg", and a home of "/" gives
    // "/.config/quill/registry".
    const PathCase cases[] = {
        {"/x/cfg", "/home/a", "/x/cfg/quill/registry"},
        {"/x/cfg/", "/home/a", "/x/cfg/quill/registry"},
        {nullptr, "/home/a", "/home/a/.config/quill/registry"},
        {"", "/home/a", "/home/a/.config/quill/registry"},
        {"relative/cfg", "/home/a/", "/home/a/.config/quill/registry"},
        {nullptr, "/", "/.config/quill/registry"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        if (c.xdg != nullptr) {
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        setenv("HOME", c.home, 1);
        // A failed check does not leave the test here, so the environment is put back below in any
        // case.
        EXPECT_EQ(UserStorePath(), c.expected);
    }
    setenv("HOME", savedHome.c_str(), 1);
    if (hadXdg) {
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

// ---------------------------------------------------------------- round trip

TEST_F(ConfigHomeTest, EveryTypeAndEveryTextReadsBackExactly) {
    // Both the values and the names are chosen to clash with the file's syntax. A value named
    // "end", "#hash" or "[bracket" would be taken for the end line, a comment or a key if it were
    // written bare, and " padded " would lose its spaces.
    const NamedValue values[] = {
        {u"Empty", Text(u"")},
        {u"Spaces", Text(u"  leading and trailing  ")},
        {u"Syntax", Text(u"back\\slash \"quoted\" # not a comment ; = [x] end")},
        {u"Lines", Text(u"line one\nline two\r\n\ttabbed")},
        {u"NonAscii", Text(u"Привет, 世界 😀 café")},
        {u"Controls", Text(u"\x01\x1f\x7f")},
        {u"LoneSurrogates", Text(u"\xD800x\xDC00")},
        {u"EmbeddedNul", Text(u"a\0b"sv)},
        {u"Zero", Number(0)},
        {u"Port", Number(6667)},
        {u"Max", Number(4294967295u)},
        {u"EmptyList", Multi(u""sv)},
        {u"OnlyNul", Multi(u"\0"sv)},
        {u"EmptyPieces", Multi(u"a\0\0b\0\0\0"sv)},
        {u"NonAsciiList", Multi(u"один\0два 😀\0\0"sv)},
        {u"Unterminated", Multi(u"no terminator"sv)},
        {u"with space", Text(u"named with a space")},
        {u"a=b", Number(1)},
        {u" padded ", Number(2)},
        {u"Ключ", Number(3)},
        {u"#hash", Number(4)},
        {u"[bracket", Number(5)},
        {u"end", Text(u"end")},
        {u"\"quoted\"\n", Number(6)},
    };
    {
        // The block ends the first store, so what the second one finds can have come from the file
        // alone.
        auto store = OpenStore();
        for (const NamedValue& v : values) {
            ASSERT_TRUE(store->Set(KEY, v.name, v.value));
        }
        ASSERT_TRUE(store->Set(u"Software\\Quill\\Sub", u"Inner", Number(7)));
        ASSERT_TRUE(store->Flush());
    }
    auto reread = OpenStore();
    ASSERT_EQ(reread->GetLoadStatus(), CStore::LoadStatus::Loaded);
    for (const NamedValue& v : values) {
        // The trace keeps just the low byte of each character, so names outside ASCII look garbled
        // in a failure message; the lookup uses the full name.
        SCOPED_TRACE(std::string(v.name.begin(), v.name.end()));
        StoreValue got;
        ASSERT_TRUE(reread->Get(KEY, v.name, got));
        EXPECT_EQ(got, v.value);
    }
    StoreValue inner;
    // The subkey was written with capitals and the name as "Inner": both must be found whatever
    // the case.
    ASSERT_TRUE(reread->Get(u"software\\quill\\sub", u"INNER", inner));
    EXPECT_EQ(inner, Number(7));
}

TEST_F(ConfigHomeTest, FileIsPrivateAndWrittenWithoutLeftovers) {
    // A folder that exists with wider access is narrowed; an old file with wider access too.
    std::filesystem::create_directories(configHome_ + "/quill");
    chmod((configHome_ + "/quill").c_str(), 0755);
    WriteWholeFile(storePath_, "[Software\\Quill]\nend\n");
    // The file starts out readable by others. After the save it must be 0600, so the old file's
    // mode may not be carried over to the new one.
    chmod(storePath_.c_str(), 0644);

    auto store = OpenStore();
    ASSERT_TRUE(store->Set(KEY, u"pwd0", Text(u"secret")));
    ASSERT_TRUE(store->Flush());
    EXPECT_EQ(ModeOf(storePath_), 0600u);
    EXPECT_EQ(ModeOf(configHome_ + "/quill"), 0700u);
    EXPECT_FALSE(std::filesystem::exists(storePath_ + ".new"));
    // One entry in the folder means that the settings file is alone there, with no temporary file
    // under any name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(configHome_ + "/quill"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ConfigHomeTest, HeldWritesStayInMemoryUntilTheFirstFlushAfterTheHold) {
    WriteWholeFile(storePath_, "[Software\\Quill]\nend\n");
    const std::string before = ReadWholeFile(storePath_);
    auto store = OpenStore();
    store->HoldWrites(true);
    ASSERT_TRUE(store->Set(KEY, u"Nick", Text(u"held")));
    // A flush during the hold reports success although it writes nothing, so a caller does not
    // take the hold for a failed save.
    EXPECT_TRUE(store->Flush());
    EXPECT_EQ(ReadWholeFile(storePath_), before);
    store->HoldWrites(false);
    EXPECT_EQ(ReadWholeFile(storePath_), before);  // the end of the hold writes nothing itself
    ASSERT_TRUE(store->Flush());
    StoreValue got;
    // The first store is still open, so the value must have reached the file through the flush and
    // not through its destructor.
    ASSERT_TRUE(OpenStore()->Get(KEY, u"Nick", got));
    EXPECT_EQ(got, Text(u"held"));
}

TEST_F(ConfigHomeTest, MissingFoldersAreCreatedPrivate) {
    auto store = OpenStore();
    // Having no file yet is a state of its own and not damage: the store can be written to and
    // saved.
    EXPECT_EQ(store->GetLoadStatus(), CStore::LoadStatus::Missing);
    ASSERT_TRUE(store->Set(KEY, u"Nick", Text(u"n")));
    ASSERT_TRUE(store->Flush());
    // The parent folder is missing as well, and is made with the same narrow mode as the store's
    // own.
    EXPECT_EQ(ModeOf(configHome_), 0700u);
    EXPECT_EQ(ModeOf(configHome_ + "/quill"), 0700u);
    EXPECT_EQ(ModeOf(storePath_), 0600u);
}

TEST_F(ConfigHomeTest, OversizedValuesAndInvalidNamesAreRefused) {
    auto store = OpenStore();
    ASSERT_TRUE(store->Set(KEY, u"Kept", Text(u"old")));
    // The limit counts UTF-16 units. The refused value is one unit too long, and the value set
    // before it must survive, as the check further down shows.
    EXPECT_FALSE(store->Set(KEY, u"Kept", Text(WideString(STORE_MAX_VALUE_UNITS + 1, u'x'))));
    EXPECT_FALSE(store->Set(KEY, u"", Number(1)));
    EXPECT_FALSE(store->Set(KEY, WideString(STORE_MAX_NAME_UNITS + 1, u'n'), Number(1)));
    // These paths have separators at the start, at the end or doubled, a bracket or a line break
    // that would spoil the [path] line, or half of a surrogate pair. Set and CreateKey must agree
    // in refusing them. A text value, unlike a path, may hold a lone surrogate, as the round trip
    // shows.
    for (std::u16string_view path :
         {u""sv, u"\\Lead"sv, u"Trail\\"sv, u"A\\\\B"sv, u"A]"sv, u"A\nB"sv, u"\xD800"sv}) {
        EXPECT_FALSE(store->Set(path, u"Name", Number(1)));
        EXPECT_FALSE(store->CreateKey(path));
    }
    StoreValue kept;
    ASSERT_TRUE(store->Get(KEY, u"Kept", kept));
    EXPECT_EQ(kept, Text(u"old"));
    // A value at the bound is accepted and survives a restart.
    ASSERT_TRUE(store->Set(KEY, u"Big", Text(WideString(STORE_MAX_VALUE_UNITS, u'\x1F'))));
    ASSERT_TRUE(store->Flush());
    StoreValue big;
    ASSERT_TRUE(OpenStore()->Get(KEY, u"Big", big));
    EXPECT_EQ(big.text.size(), STORE_MAX_VALUE_UNITS);
}

// ---------------------------------------------------------------- files written by a person

TEST_F(ConfigHomeTest, HandWrittenFileWithCommentsAndOddSpacing) {
    // The file mixes what editors and people leave behind: a byte order mark, both kinds of line
    // end, tabs, and type words and the end line in any case. The key comes twice, spelled
    // differently, and both parts must end up in one key. 0x1A0B is 6667.
    WriteWholeFile(storePath_,
                   "\xEF\xBB\xBF# my settings\r\n"
                   "   ; another comment\n"
                   "\n"
                   "[ Software\\Quill ]   # the program's key\r\n"
                   "Nick=string \"hand\"\n"
                   "  Port0\t =   number   0x1A0B   # hex\n"
                   "FullName = STRING \"Full  Name\"  ; trailing comment\r\n"
                   "With Spaces In Name = number 42\n"
                   "\"quoted = name\" = string \"q\"\n"
                   "macros = Multi \"a\\0\\0b\\0\"\n"
                   "Server0 = string \"irc.example.org\"\n"
                   "[software\\quill]\n"
                   "Later = number 7\n"
                   "\tEND  \n"
                   "\n"
                   "# a comment after the end\n");
    auto store = OpenStore();
    ASSERT_EQ(store->GetLoadStatus(), CStore::LoadStatus::Loaded);
    // The names are looked up without regard to case, so "nick" finds Nick. In the file \0 stands
    // for a NUL inside a list, so a\0\0b\0 is read as five units.
    const NamedValue expected[] = {
        {u"nick", Text(u"hand")},
        {u"Port0", Number(0x1A0B)},
        {u"FullName", Text(u"Full  Name")},
        {u"With Spaces In Name", Number(42)},
        {u"quoted = name", Text(u"q")},
        {u"macros", Multi(u"a\0\0b\0"sv)},
        {u"Server0", Text(u"irc.example.org")},
        {u"Later", Number(7)},
    };
    for (const NamedValue& v : expected) {
        SCOPED_TRACE(std::string(v.name.begin(), v.name.end()));
        StoreValue got;
        ASSERT_TRUE(store->Get(KEY, v.name, got));
        EXPECT_EQ(got, v.value);
    }
}

// ---------------------------------------------------------------- damage

constexpr char SECRET[] = "s3cret-Pa55";

// One damaged file: its whole content, and a part of the message that says why it was refused, in
// many cases with the line number.
struct DamageCase {
    const char* label;
    std::string content;
    const char* reason;  // part of the message
};

// The label names the case in test lists and messages.
void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.label;
}

class DamagedFile : public ConfigHomeTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFile, IsSetAsideWithAMessageAndTheStoreStartsEmpty) {
    const DamageCase& c = GetParam();
    WriteWholeFile(storePath_, c.content);

    ::testing::internal::CaptureStderr();
    // The file is read and the message printed while the store opens, so this call alone is
    // captured.
    auto store = OpenStore();
    const std::string message = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(store->GetLoadStatus(), CStore::LoadStatus::Damaged);
    const std::string aside = store->DamagedCopyPath();
    // A search backwards that starts at 0 can match there and nowhere else, so this tests for a
    // prefix. The rest of the name is left open.
    EXPECT_EQ(aside.rfind(storePath_ + ".damaged-", 0), 0u) << aside;
    EXPECT_EQ(ReadWholeFile(aside), c.content);
    // The file was moved and not copied: its place is free for the next save.
    EXPECT_FALSE(std::filesystem::exists(storePath_));
    EXPECT_NE(message.find(storePath_), std::string::npos) << message;
    EXPECT_NE(message.find(aside), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(message.find(SECRET), std::string::npos) << message;
    // Nothing read before the damage may remain, or the next save would pass off part of the old
    // settings as the whole.
    EXPECT_FALSE(store->HasKey(KEY));

    // The next save writes a new file and leaves the damaged copy as it was.
    ASSERT_TRUE(store->Set(KEY, u"Nick", Text(u"fresh")));
    ASSERT_TRUE(store->Flush());
    EXPECT_EQ(OpenStore()->GetLoadStatus(), CStore::LoadStatus::Loaded);
    EXPECT_EQ(ReadWholeFile(aside), c.content);
}

const std::string HEAD = std::string("[Software\\Quill]\npwd0 = string \"") + SECRET + "\"\n";

// Several cases sit just past a rule. 4294967296 is one more than 32 bits hold; \xC3 must be
// followed by a continuation byte, which \x28 is not; PWD0 repeats pwd0 because case does not
// count. The NUL case gives its length, 12 + 1 + 1 + 4 = 18 bytes, as the literal would otherwise
// end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Store, DamagedFile,
    ::testing::Values(
        DamageCase{"NoEndLine", HEAD + "Port0 = number 6667\n", "cut off"},
        DamageCase{"CutInsideText", HEAD + "pwd1 = string \"" + SECRET, "line 3: unterminated"},
        DamageCase{"EmptyFile", "", "cut off"},
        DamageCase{"UnknownType", HEAD + "A = text \"x\"\nend\n", "line 3"},
        DamageCase{"NumberTooLarge", HEAD + "A = number 4294967296\nend\n", "line 3: number"},
        DamageCase{"NegativeNumber", HEAD + "A = number -1\nend\n", "line 3: number"},
        DamageCase{"ValueBeforeKey", "A = number 1\n" + HEAD + "end\n", "line 1"},
        DamageCase{"NotUtf8", HEAD + "A = string \"\xC3\x28\"\nend\n", "line 3: text is not"},
        DamageCase{"UnknownEscape", HEAD + "A = string \"\\q\"\nend\n", "line 3: unknown escape"},
        DamageCase{"Duplicate", HEAD + "PWD0 = string \"x\"\nend\n", "line 3"},
        DamageCase{"TextAfterEnd", HEAD + "end\nA = number 1\n", "line 4"},
        DamageCase{"NulByte", HEAD + std::string("A = number 1\0\nend\n", 18), "line 3: NUL"},
        DamageCase{"BadKeyPath", "[Software\\\\Quill]\nend\n", "line 1: invalid key path"},
        DamageCase{"ValueWithoutName", HEAD + " = number 1\nend\n", "line 3"},
        DamageCase{"JunkAfterValue", HEAD + "A = number 1 2\nend\n", "line 3"}),
    [](const auto& test) { return std::string(test.param.label); });

// Every cut of a file the store wrote is noticed, except one that only loses the final newline.
TEST_F(ConfigHomeTest, EveryTruncationOfAWrittenFileIsNoticed) {
    {
        auto store = OpenStore();
        ASSERT_TRUE(store->Set(KEY, u"pwd0", Text(WideFromAscii(SECRET))));
        ASSERT_TRUE(store->Set(KEY, u"Nick", Text(u"Ünïcödé 😀")));
        ASSERT_TRUE(store->Set(KEY, u"Port0", Number(6667)));
        ASSERT_TRUE(store->Set(KEY, u"macros", Multi(u"a\0\0b\0"sv)));
        ASSERT_TRUE(store->Flush());
    }
    const std::string whole = ReadWholeFile(storePath_);
    // Makes sure that the file has real content, without which the loop would prove nothing.
    ASSERT_GT(whole.size(), 20u);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // Clears the folder of the copy set aside in the pass before, so that each cut starts with
        // its own file and nothing else.
        for (const auto& entry : std::filesystem::directory_iterator(configHome_ + "/quill")) {
            std::filesystem::remove(entry.path());
        }
        WriteWholeFile(storePath_, whole.substr(0, cut));
        ::testing::internal::CaptureStderr();
        auto store = OpenStore();
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.find(SECRET), std::string::npos);
        // The last cut loses just the final newline. The end line is still whole, so the file
        // counts as complete and the values must be right, not merely readable.
        if (cut + 1 == whole.size()) {
            ASSERT_EQ(store->GetLoadStatus(), CStore::LoadStatus::Loaded);
            StoreValue nick;
            ASSERT_TRUE(store->Get(KEY, u"Nick", nick));
            EXPECT_EQ(nick, Text(u"Ünïcödé 😀"));
        } else {
            ASSERT_EQ(store->GetLoadStatus(), CStore::LoadStatus::Damaged);
            // The copy must have exactly the bytes of the cut file, so nothing that was left of it
            // is lost.
            EXPECT_EQ(ReadWholeFile(store->DamagedCopyPath()), whole.substr(0, cut));
        }
    }
}

TEST_F(ConfigHomeTest, ANamedPipeInTheFilesPlaceCountsAsDamaged) {
    std::filesystem::create_directories(std::filesystem::path(storePath_).parent_path());
    ASSERT_EQ(::mkfifo(storePath_.c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    // Opening a pipe for reading waits for a writer: bounded here.
    auto opened = std::async(std::launch::async, [this] { return OpenStore(); });
    // The outcome is only noted here and asserted further down. A future from std::async waits in
    // its destructor, so leaving the test while the open is blocked would hang it, and stderr
    // would still be captured.
    const bool ready = opened.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!ready) {
        // Frees the blocked open so the test can end.
        const int writer = ::open(storePath_.c_str(), O_WRONLY | O_NONBLOCK);
        opened.wait();
        ::close(writer);
    }
    const std::string message = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready) << "the store blocked on a named pipe";
    auto store = opened.get();
    EXPECT_EQ(store->GetLoadStatus(), CStore::LoadStatus::Damaged);
    EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(storePath_));
    // The pipe itself is moved aside; its content is never read or copied.
    EXPECT_EQ(std::filesystem::status(store->DamagedCopyPath()).type(),
              std::filesystem::file_type::fifo);
    ASSERT_TRUE(store->Set(KEY, u"Nick", Text(u"n")));
    EXPECT_TRUE(store->Flush());
    EXPECT_TRUE(std::filesystem::is_regular_file(storePath_));
}

TEST_F(ConfigHomeTest, AFileThatCannotBeReadIsNeverReplaced) {
    // A folder in the file's place cannot be read as settings, whatever rights the test runs with,
    // so the case works for root as well.
    std::filesystem::create_directories(storePath_);  // a folder where the file should be
    ::testing::internal::CaptureStderr();
    auto store = OpenStore();
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(store->GetLoadStatus(), CStore::LoadStatus::Unreadable);
    EXPECT_FALSE(store->CanSave());
    EXPECT_NE(message.find("cannot read the settings file " + storePath_), std::string::npos)
        << message;
    // The run goes on in memory; nothing reaches the disk.
    ASSERT_TRUE(store->Set(KEY, u"Nick", Text(u"n")));
    StoreValue nick;
    EXPECT_TRUE(store->Get(KEY, u"Nick", nick));
    // Unlike a flush during a hold, this one reports failure, because the values will not reach
    // the disk later either.
    EXPECT_FALSE(store->Flush());
    EXPECT_TRUE(std::filesystem::is_directory(storePath_));
}

TEST_F(ConfigHomeTest, AFailedWriteKeepsThePreviousFileAndIsRetried) {
    auto store = OpenStore();
    ASSERT_TRUE(store->Set(KEY, u"pwd0", Text(u"first")));
    ASSERT_TRUE(store->Flush());
    const std::string before = ReadWholeFile(storePath_);

    // The temporary file cannot be created where a folder of its name is.
    std::filesystem::create_directory(storePath_ + ".new");
    // The value that cannot be saved is the password, so the message about the failed write is
    // checked for it as well.
    ASSERT_TRUE(store->Set(KEY, u"pwd0", Text(WideFromAscii(SECRET))));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store->Flush());
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadWholeFile(storePath_), before);
    EXPECT_NE(message.find("settings not saved"), std::string::npos) << message;
    EXPECT_EQ(message.find(SECRET), std::string::npos) << message;

    std::filesystem::remove(storePath_ + ".new");
    // Nothing was set since the failure, so the store must have remembered that it still has
    // changes to write.
    EXPECT_TRUE(store->Flush());
    StoreValue pwd;
    ASSERT_TRUE(OpenStore()->Get(KEY, u"pwd0", pwd));
    EXPECT_EQ(pwd, Text(WideFromAscii(SECRET)));
}

// ---------------------------------------------------------------- killed writers

constexpr size_t PAYLOADS = 8;

// The text follows from the round and the index alone, so a reader can work out what belongs to a
// counter. Round 3, index 2 gives "3:2;" over and over, 2000 times for 8000 units. The size makes
// a save long enough to be caught in the middle.
WideString Payload(uint32_t round, size_t index) {
    const std::string seed = std::to_string(round) + ":" + std::to_string(index) + ";";
    WideString text;
    while (text.size() < 8000) {
        text += WideFromAscii(seed);
    }
    return text;
}

// One newer state: a counter and payloads derived from it.
void SaveRound(CStore& store, uint32_t round) {
    // The counter and all payloads go out in one flush, so a file that holds this counter must
    // hold exactly these payloads.
    store.Set(KEY, u"Counter", Number(round));
    for (size_t i = 0; i < PAYLOADS; ++i) {
        store.Set(KEY, u"Payload" + WideFromAscii(std::to_string(i)), Text(Payload(round, i)));
    }
    store.Flush();
}

// Saves ever newer states until killed.
[[noreturn]] void RunWriter(const std::string& path) {
    // The count goes on from the saved state, so the counter rises over all the writers and the
    // parent can tell a newer state from an older one.
    CStore store(path);
    StoreValue counter;
    uint32_t round = store.Get(KEY, u"Counter", counter) ? counter.number : 0;
    // Ends the writer by itself if the parent is gone and no kill ever comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        SaveRound(store, ++round);
    }
    // Leaves without the exit handlers and unwritten buffers that the child took over from the
    // test process.
    _exit(0);
}

TEST_F(ConfigHomeTest, AWriterKilledAtAnyPointLeavesALoadableStore) {
    // Kill points spread over a few writer starts and saves, however fast this build runs.
    const auto started = std::chrono::steady_clock::now();
    {
        // The trial uses a path of its own, so the store under test still starts from nothing. It
        // opens and saves twice, because a load with content takes longer than one without.
        CStore probe(root_ + "/probe/registry");
        SaveRound(probe, 1);
        CStore reread(root_ + "/probe/registry");
        SaveRound(reread, 2);
    }
    const auto twoRounds = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    // The seed is part of every failure message, so that the same delays can be drawn again.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // If the trial took 10 ms, the delays run from 0 to 30 ms, enough for a few saves. Zero is
    // included, which kills a writer that has hardly started.
    std::uniform_int_distribution<long> delayUs(0, 3 * twoRounds.count());
    uint32_t lastRound = 0;
    int killedMidWrite = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never returns from this call, so the rest of the loop runs in the parent
            // alone.
            RunWriter(storePath_);
        }
        if (attempt % 2 == 1) {
            // Every other writer is caught after its temporary file appeared, so that
            // the kills surely fall into writes and not only into the work around them.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The wait has a limit so that a writer that never gets as far as a temporary file
            // cannot hang the test.
            while (!std::filesystem::exists(storePath_ + ".new") &&
                   std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            // A hundredth of the usual delay, at most 300 µs where the others wait up to 30 ms,
            // keeps the kill close to the moment the file was seen.
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random) / 100));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        }
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Waits until the writer is really gone, so that nothing changes the file while it is
        // checked.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The writer must have died from the signal; one that ended by itself would have tested
        // nothing.
        ASSERT_TRUE(WIFSIGNALED(status));
        // A temporary file that is still there was left by a write that did not get to its end.
        if (std::filesystem::exists(storePath_ + ".new")) {
            ++killedMidWrite;
        }

        ::testing::internal::CaptureStderr();
        CStore loaded(storePath_);
        const std::string message = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(loaded.GetLoadStatus(), CStore::LoadStatus::Damaged) << message;
        StoreValue counter;
        // A kill before the first finished save leaves no counter, which is fine as long as none
        // was ever seen. Once a state has been loaded, a missing counter means that it was lost.
        if (!loaded.Get(KEY, u"Counter", counter)) {
            ASSERT_EQ(lastRound, 0u) << "a saved state was lost";
            continue;
        }
        // Equal is allowed, for a writer killed before it finished a save. A smaller counter would
        // mean that a finished save was undone.
        ASSERT_GE(counter.number, lastRound);
        lastRound = counter.number;
        // Every payload is worked out again from the loaded counter, so a file with parts of two
        // rounds is noticed even though it loads without complaint.
        for (size_t i = 0; i < PAYLOADS; ++i) {
            StoreValue payload;
            ASSERT_TRUE(loaded.Get(KEY, u"Payload" + WideFromAscii(std::to_string(i)), payload));
            ASSERT_EQ(payload.text, Payload(counter.number, i)) << "a mixed state in round " << i;
        }
    }
    // The loop must have saved, and must have caught writers in the middle of a save.
    EXPECT_GT(lastRound, 0u);
    EXPECT_GT(killedMidWrite, 0);
}

}  // namespace
