// The CTCP VERSION reply: the kernel release, os-release in all its forms, and
// the reply as it goes out.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/CodePage.h"
#include "services/VersionReply.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

TEST(VersionReplyTest, ReleaseVersionTakesTheLeadingMajorAndMinor) {
    struct Case {
        const char* release;
        bool ok;
        int major;
        int minor;
    };
    const Case cases[] = {
        {"6.1.0-18-amd64", true, 6, 1},
        {"5.15.153.1-microsoft-standard-WSL2", true, 5, 15},
        {"4.19", true, 4, 19},
        {"7", true, 7, 0},
        {"7.", true, 7, 0},
        {"7.rc1", true, 7, 0},
        {"6.10+", true, 6, 10},
        {"", false, -1, -1},
        {"v6.1", false, -1, -1},
        {"-1.2", false, -1, -1},
        {"9999999.1", false, -1, -1},  // too many digits: refused, not overflowed
        {"1.9999999", false, -1, -1},
    };
    for (const Case& c : cases) {
        // The -1 start values show whether a refused release touches the results. For "1.9999999"
        // the major number is readable, yet both must still be -1 afterwards.
        int major = -1;
        int minor = -1;
        EXPECT_EQ(ParseReleaseVersion(c.release, major, minor), c.ok) << c.release;
        EXPECT_EQ(major, c.major) << c.release;
        EXPECT_EQ(minor, c.minor) << c.release;
    }
}

// The last well-formed assignment wins: "first" then "second" gives "second", but a later line
// with an unclosed quote leaves "kept" in place. Backslash escapes are resolved inside double
// quotes and stay as they are inside single quotes. A key that is absent, commented out or merely
// a prefix of a longer key gives an empty string.
TEST(VersionReplyTest, OsReleaseValuesInEveryQuotingForm) {
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        {"NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 40'", "Fedora Linux 40"},
        {"PRETTY_NAME=Alpine", "Alpine"},
        {"PRETTY_NAME=\"say \\\"hi\\\" \\\\o/\"", "say \"hi\" \\o/"},
        {"PRETTY_NAME='no \\escape'", "no \\escape"},
        {"PRETTY_NAME=\"CRLF\"\r\nX=1\r\n", "CRLF"},
        {"  PRETTY_NAME=\"indented\"  ", "indented"},
        {"# PRETTY_NAME=\"comment\"\n", ""},
        {"PRETTY_NAME_EXTRA=\"other key\"\n", ""},
        {"PRETTY_NAME=\"unclosed\n", ""},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n", "second"},
        {"PRETTY_NAME=\"kept\"\nPRETTY_NAME=\"broken\n", "kept"},
        {"PRETTY_NAME=\n", ""},
        {"PRETTY_NAME", ""},
        {"", ""},
        {"\n\n=\"\n==\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsReleaseValue(c.content, "PRETTY_NAME"), c.expected) << c.content;
    }
}

// The sources are tried in the order PRETTY_NAME, NAME, machine name, and "unknown system" comes
// last.
TEST(VersionReplyTest, PlatformTypeFallsBackAndIsCleanedAndBounded) {
    EXPECT_EQ(WideToUtf8(PlatformTypeFrom("PRETTY_NAME=\"Debian 12\"\nNAME=Debian", "x86_64")),
              "Debian 12");
    EXPECT_EQ(WideToUtf8(PlatformTypeFrom("NAME=\"Arch Linux\"", "x86_64")), "Arch Linux");
    EXPECT_EQ(WideToUtf8(PlatformTypeFrom("garbage \x01\xff", "aarch64")), "aarch64");
    EXPECT_EQ(WideToUtf8(PlatformTypeFrom("", "")), "unknown system");
    // A CR, LF or CTCP mark would end the NOTICE or the reply early.
    EXPECT_EQ(WideToUtf8(PlatformTypeFrom("PRETTY_NAME=\"a\rPRIVMSG #x :b\x01\x7f\"", "")),
              "aPRIVMSG #x :b");
    // The source is chosen before the text is cleaned: PRETTY_NAME is present, so riscv64 is not
    // used, and once the control characters are gone nothing is left but the final fallback.
    EXPECT_EQ(WideToUtf8(PlatformTypeFrom("PRETTY_NAME=\"\x01\x02\"", "riscv64")),
              "unknown system");
    // Invalid UTF-8 becomes replacement characters, not a crash.
    EXPECT_EQ(PlatformTypeFrom("PRETTY_NAME=\"\xc3(\"", ""), (WideString{0xFFFD, u'('}));

    const WideString longName = PlatformTypeFrom("PRETTY_NAME=" + std::string(1000, 'x'), "");
    EXPECT_EQ(longName, WideString(PLATFORM_TYPE_CHARS, u'x'));
    // A cut in the middle of a pair keeps no lone half: 258 letters, then pairs.
    std::string pairs = "PRETTY_NAME=" + std::string(PLATFORM_TYPE_CHARS - 1, 'y');
    for (int i = 0; i < 5; ++i) {
        pairs += "\xf0\x9f\x98\x80";  // U+1F600, two UTF-16 units
    }
    const WideString cut = PlatformTypeFrom(pairs, "");
    // After the letters one unit is free and the first pair needs two, so the whole pair is
    // dropped and the result ends one unit below the limit.
    EXPECT_EQ(cut, WideString(PLATFORM_TYPE_CHARS - 1, u'y'));
}

// Gives a test its own new directory under /tmp and removes it with all its contents afterwards.
class SmallFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/quill-osrel-XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer. If it fails, dir_ stays empty and the test body does not run.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(SmallFileTest, ReadsRegularFilesUpToTheLimitAndNothingElse) {
    const std::string file = dir_ + "/os-release";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file) << "PRETTY_NAME=\"Test OS 1\"\n";
    EXPECT_EQ(ReadSmallFile(file), "PRETTY_NAME=\"Test OS 1\"\n");
    EXPECT_EQ(ReadSmallFile(file, 5), "PRETT");

    const std::string big = dir_ + "/big";
    std::ofstream(big) << std::string(OS_RELEASE_LIMIT * 3, 'z');
    // A file above the limit is cut to it, not refused: three times the limit goes in and exactly
    // the limit comes out.
    EXPECT_EQ(ReadSmallFile(big).size(), OS_RELEASE_LIMIT);

    EXPECT_EQ(ReadSmallFile(dir_ + "/missing"), "");
    EXPECT_EQ(ReadSmallFile(dir_), "");
    // Nobody writes to this pipe: reading it must neither block nor return data.
    const std::string fifo = dir_ + "/fifo";
    // An ordinary blocking open of a pipe for reading waits until a writer appears, so the reader
    // has to recognise a pipe without such a wait.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadSmallFile(fifo), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // This device never reaches an end of file. The result must be empty, not a limit's worth of
    // zero bytes, because it is not a regular file.
    EXPECT_EQ(ReadSmallFile("/dev/zero"), "");
}

TEST(VersionReplyTest, ReplyWrapsString40069AsACtcpVersion) {
    SystemVersion version;
    version.major = 6;
    version.minor = 1;
    version.platformType = u"Debian GNU/Linux 12 (bookworm)";
    EXPECT_EQ(WideToUtf8(BuildVersionReply(version)),
              "\x01VERSION Quill 2.2, running on Linux 6.1 (Debian GNU/Linux 12 (bookworm))\x01");
    // A version with nothing filled in still gives a complete reply, with zeros and the same
    // fallback text that PlatformTypeFrom uses.
    EXPECT_EQ(WideToUtf8(BuildVersionReply(SystemVersion{})),
              "\x01VERSION Quill 2.2, running on Linux 0.0 (unknown system)\x01");
    // A "%s" in the platform string is text, not a placeholder.
    version.platformType = u"%s %i";
    EXPECT_EQ(WideToUtf8(BuildVersionReply(version)),
              "\x01VERSION Quill 2.2, running on Linux 6.1 (%s %i)\x01");
}

// The expected numbers come from uname at run time, so the test holds on whatever kernel it runs
// on. The platform text differs between systems and is checked only for being present and free of
// control characters.
TEST(VersionReplyTest, ThisSystemsReplyCarriesItsKernelVersion) {
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    int major = 0;
    int minor = 0;
    ASSERT_TRUE(ParseReleaseVersion(names.release, major, minor));
    const SystemVersion version = ReadSystemVersion();
    EXPECT_EQ(version.major, major);
    EXPECT_EQ(version.minor, minor);
    EXPECT_FALSE(version.platformType.empty());
    const std::string reply = WideToUtf8(BuildVersionReply());
    const std::string expectedStart = "\x01VERSION Quill 2.2, running on Linux " +
                                      std::to_string(major) + "." + std::to_string(minor) + " (";
    EXPECT_EQ(reply.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(reply.substr(reply.size() - 2), ")\x01");
    // The loop leaves out the first and last byte, which are the \x01 marks. The cast is needed
    // where char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative and count as
    // below 0x20.
    for (size_t i = 1; i + 1 < reply.size(); ++i) {
        EXPECT_GE(static_cast<unsigned char>(reply[i]), 0x20u) << "control character at " << i;
    }
}

}  // namespace
