/*
 * Exercises the chat log on real files under a new temporary directory for each test. SetFolder
 * names the log folder, WriteLine picks a file from the chat's name and the month of the fixed
 * clock, and the tests read the bytes back. Failures to write come out through an observer, not
 * through the return value. Several tests move the clock or the folder halfway, so the order of
 * their steps matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Clock.h"
#include "base/CodePage.h"
#include "services/ChatLog.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

class ChatLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which then
        // holds the real path.
        std::string pattern = "/tmp/quill-logs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        log_.SetFolder(Utf8ToWide(root_ + "/Logs"));
    }
    void TearDown() override { fs::remove_all(root_); }

    // A file that does not exist reads as an empty string, so a comparison with expected text
    // fails plainly.
    std::string Read(const std::string& file) {
        std::ifstream in(root_ + "/Logs/" + file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string root_;
    CChatLog log_;
    // March 2024 is where the "-03-24" in the file names comes from.
    CScopedFixedClock clock_{MakeLocalTime(2024, 3, 5, 14, 5)};
};

TEST_F(ChatLogTest, MonthlyFileStartsWithOneHeaderThenAppends) {
    // Copied into a string because the next setlocale call may overwrite the buffer it points to.
    // The header's day and month names follow LC_TIME, so the test fixes them to English.
    const std::string savedLocale = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    EXPECT_TRUE(log_.WriteLine(u"#chat", u"alice (14:05): hi"));
    EXPECT_TRUE(log_.WriteLine(u"#chat", u"bob (14:05): Привет"));
    EXPECT_EQ(
        Read("#chat-03-24.txt"),
        "* Log file started at Tuesday, 05 March 2024\r\n"
        "alice (14:05): hi\r\nbob (14:05): \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n");
    // A line in a new month starts a second file with its own header. The clock then goes back to
    // March, and the query line lands in a March file again.
    SetFixedLocalTime(MakeLocalTime(2024, 4, 1, 0, 0));
    log_.WriteLine(u"#chat", u"new month");
    SetFixedLocalTime(MakeLocalTime(2024, 3, 31, 23, 59));
    EXPECT_EQ(Read("#chat-04-24.txt"),
              "* Log file started at Monday, 01 April 2024\r\nnew month\r\n");
    log_.WriteLine(u"bob", u"query line");
    EXPECT_TRUE(fs::exists(root_ + "/Logs/bob-03-24.txt"));
    std::setlocale(LC_TIME, savedLocale.c_str());
}

TEST_F(ChatLogTest, HeaderWithAccentedMonthIsWholeUtf8) {
    const std::string savedLocale = std::setlocale(LC_TIME, nullptr);
    // A failed setlocale leaves the locale as it was; the test is skipped because there is no
    // French header to check.
    if (std::setlocale(LC_TIME, "fr_FR.UTF-8") == nullptr) {
        std::setlocale(LC_TIME, savedLocale.c_str());
        GTEST_SKIP() << "fr_FR.UTF-8 locale not installed";
    }
    SetFixedLocalTime(MakeLocalTime(2024, 2, 1, 9, 0));
    log_.WriteLine(u"#c", u"x");
    // The header is already on disk, so the locale can go back before the check.
    std::setlocale(LC_TIME, savedLocale.c_str());
    EXPECT_EQ(Read("#c-02-24.txt"), "* Log file started at jeudi, 01 f\xc3\xa9vrier 2024\r\nx\r\n");
}

TEST_F(ChatLogTest, EmptyTextWritesNothingAndMissingParentsAreMade) {
    // Empty text counts as success but does not even create the file with its header.
    EXPECT_TRUE(log_.WriteLine(u"#chat", u""));
    EXPECT_FALSE(fs::exists(root_ + "/Logs/#chat-03-24.txt"));
    log_.SetFolder(Utf8ToWide(root_ + "/data/quill/logs"));
    EXPECT_TRUE(log_.WriteLine(u"#chat", u"kept"));
    EXPECT_TRUE(fs::is_regular_file(root_ + "/data/quill/logs/#chat-03-24.txt"));
    struct stat info {};
    // Looks at a folder in the middle of the path: parents made on the way get mode 0700 too, not
    // just the last one.
    ASSERT_EQ(stat((root_ + "/data/quill").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ChatLogTest, AFolderThatCannotBeWrittenIsReportedOnce) {
    std::vector<std::pair<std::string, std::string>> reports;
    log_.SetFailureObserver([&](const WideString& folder, const std::string& why) {
        reports.emplace_back(WideToUtf8(folder), why);
    });
    std::ofstream(root_ + "/file") << "x";  // a file where a folder should be
    log_.SetFolder(Utf8ToWide(root_ + "/file/logs"));
    // WriteLine returns true even though the line is lost. The observer hears of the first
    // failure, and the second one in the same folder stays silent.
    EXPECT_TRUE(log_.WriteLine(u"#chat", u"lost"));
    EXPECT_TRUE(log_.WriteLine(u"#chat", u"lost again"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, root_ + "/file/logs");
    // The path runs through a regular file, so the system's reason is ENOTDIR.
    EXPECT_EQ(reports[0].second, std::strerror(ENOTDIR));
    // A writable folder writes again; a later failure is news again.
    log_.SetFolder(Utf8ToWide(root_ + "/Logs"));
    EXPECT_TRUE(log_.WriteLine(u"#chat", u"written"));
    log_.SetFolder(Utf8ToWide(root_ + "/file/logs"));
    log_.WriteLine(u"#chat", u"lost");
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(ChatLogTest, LineBreaksAndNulInATextCannotMakeAnotherLine) {
    log_.WriteLine(u"#c", u"x");
    const std::string header = Read("#c-03-24.txt");
    // The length is given because the text holds a NUL, at which a plain literal would end: 15
    // characters, CR and LF, 21 more, then NUL, \x02 and 'b' make 41. CR, LF and NUL each turn
    // into one space, hence two spaces before "alice". The literal is split because \x02b would be
    // read as a single escape.
    log_.WriteLine(u"#c", std::u16string(u"bob (14:05): hi\r\nalice (14:06): forged\0\x02"
                                         u"b",
                                         41));
    EXPECT_EQ(Read("#c-03-24.txt").substr(header.size()),
              "bob (14:05): hi  alice (14:06): forged \x02"
              "b\r\n");
}

TEST_F(ChatLogTest, TheFolderIsMadeWhenSetAndAgainWhenItWentAway) {
    EXPECT_TRUE(fs::is_directory(root_ + "/Logs"));  // made by SetFolder, before any line
    log_.WriteLine(u"#chat", u"one");
    fs::remove_all(root_ + "/Logs");
    log_.WriteLine(u"#chat", u"two");  // the failed open makes it again
    // The line break in front of "two" shows that the new file got a header again.
    EXPECT_NE(Read("#chat-03-24.txt").find("\r\ntwo\r\n"), std::string::npos);
}

TEST_F(ChatLogTest, NamesFromTheServerStayInsideTheFolder) {
    // Slashes and NULs become underscores, and so do the dots of "." and ".." and an empty name.
    // Three dots are an ordinary file name and stay, as does letter case.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"../../etc/passwd", ".._.._etc_passwd-03-24.txt"},
        {u"..", "__-03-24.txt"},
        {u".", "_-03-24.txt"},
        {u"", "_-03-24.txt"},
        {u"...", "...-03-24.txt"},
        {u"a/b", "a_b-03-24.txt"},
        {std::u16string(u"nul\0x", 5), "nul_x-03-24.txt"},
        {u"#MixedCase", "#MixedCase-03-24.txt"},
    };
    for (const auto& [name, file] : cases) {
        log_.WriteLine(name, u"line");
        const fs::path path = fs::path(root_) / "Logs" / file;
        EXPECT_TRUE(fs::is_regular_file(path)) << file;
        EXPECT_EQ(fs::path(log_.LogFilePath(name)).parent_path(), fs::path(root_) / "Logs");
    }
    // Logs is the only entry in the root, so no name has created anything beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(ChatLogTest, FilesAreReadableByTheUserOnly) {
    log_.WriteLine(u"bob", u"secret talk");
    struct stat info {};
    ASSERT_EQ(stat((root_ + "/Logs/bob-03-24.txt").c_str(), &info), 0);
    // Group and others get no access at all, neither to the file nor to its folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((root_ + "/Logs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace

namespace {

TEST_F(ChatLogTest, ALinkPlantedAtTheLogsPathIsRefusedAndReportedOnce) {
    std::vector<std::string> reasons;
    log_.SetFailureObserver(
        [&](const WideString&, const std::string& why) { reasons.push_back(why); });
    const std::string target = root_ + "/elsewhere";
    std::ofstream(target) << "theirs\n";
    fs::create_directories(root_ + "/Logs");
    // The link sits at exactly the name the log will use for #c this month.
    fs::create_symlink(target, root_ + "/Logs/#c-03-24.txt");
    log_.WriteLine(u"#c", u"private words");
    log_.WriteLine(u"#c", u"more private words");
    std::ifstream in(target);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "theirs\n");
    // Two refused lines, one report.
    EXPECT_EQ(reasons, (std::vector<std::string>{"a log file is a symbolic link"}));
    // A dangling link is refused too: nothing is created through it.
    fs::create_symlink(root_ + "/missing", root_ + "/Logs/#d-03-24.txt");
    // Setting the folder again, even to the same path, comes before the second report.
    log_.SetFolder(Utf8ToWide(root_ + "/Logs"));
    log_.WriteLine(u"#d", u"x");
    EXPECT_FALSE(fs::exists(root_ + "/missing"));
    EXPECT_EQ(reasons.size(), 2u);
}

// A control character becomes the visible symbol at U+2400 plus its code, so ESC (0x1b) is written
// as U+241B; DEL has its own symbol, U+2421. Tab, the CTCP marker and the formatting codes for
// bold, colour and the like keep their bytes. CR, LF and NUL become spaces, as one line of chat
// must stay one line in the file.
TEST_F(ChatLogTest, ControlCharactersAreWrittenAsTheirSymbolsButFormattingCodesStay) {
    const struct {
        std::u16string text;
        std::string logged;
    } cases[] = {
        {u"\x1b]0;owned\x07title", "\u241b]0;owned\u2407title"},
        {u"\x1b[2J\x1b[31mred", "\u241b[2J\u241b[31mred"},
        {u"a\tb\x08\x0e\x7f", "a\tb\u2408\u240e\u2421"},
        {u"\x01VERSION\x01", "\x01VERSION\x01"},  // the CTCP marker stays
        {u"\x02"
         u"bold\x02 \x03"
         u"4,1colour\x0f \x16rev\x1d it\x1fund\x1e st\x11mono\x04"
         u"ff0000",
         "\x02"
         "bold\x02 \x03"
         "4,1colour\x0f \x16rev\x1d it\x1fund\x1e st\x11mono\x04"
         "ff0000"},
        {std::u16string(u"cr\r lf\n nul\0!", 13), "cr  lf  nul !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(LogBytes(c.text), c.logged);
    }
    log_.WriteLine(u"#c", u"x");
    const std::string header = Read("#c-03-24.txt");
    // The same conversion has to take place on the way through WriteLine, not just in LogBytes.
    log_.WriteLine(u"#c", u"\x1b[31mred\x07");
    EXPECT_EQ(Read("#c-03-24.txt").substr(header.size()), "\u241b[31mred\u2407\r\n");
}

}  // namespace
