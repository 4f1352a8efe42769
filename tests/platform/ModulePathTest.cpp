// Who may have put a module or a data file where the program takes it from:
// the file and every folder above it must be root's or the user's, and
// writable by nobody else. Real files in folders made for each case.

#include "platform/ModulePath.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Net.h"
#include "platform/TlsModule.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

// A folder under the test program's own (a tree of root's or the user's,
// writable by nobody else), and one in the shared temporary folder.
class ModulePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ModuleFolder() + "trust-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        safe_ = pattern;
        std::string shared = "/tmp/quill-trust-XXXXXX";
        ASSERT_NE(mkdtemp(shared.data()), nullptr);
        shared_ = shared;
    }
    void TearDown() override {
        fs::remove_all(safe_);
        fs::remove_all(shared_);
    }
    static void Make(const std::string& path, mode_t mode) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
        ::chmod(path.c_str(), mode);
    }

    std::string safe_;
    std::string shared_;
};

TEST_F(ModulePathTest, AFileAndEveryFolderAboveItMustBeRootsOrTheUsersAlone) {
    struct Case {
        const char* what;
        std::string file;
        mode_t fileMode;
        std::string folderToOpen;  // chmod 0777 when not empty
        std::string expected;      // the reason; empty: trusted
    };
    const Case cases[] = {
        {"own file, own folders", safe_ + "/a/m.so", 0644, "", ""},
        {"file writable by others", safe_ + "/b/m.so", 0666, "",
         safe_ + "/b/m.so is writable by other users"},
        {"file writable by the group", safe_ + "/c/m.so", 0664, "",
         safe_ + "/c/m.so is writable by other users"},
        {"folder writable by others", safe_ + "/d/e/m.so", 0644, safe_ + "/d",
         safe_ + "/d is writable by other users"},
        // The temporary folder is root's with the sticky bit: a folder of the
        // user's in it is still the user's alone.
        {"own folder in the temporary folder", shared_ + "/m.so", 0644, "", ""},
        {"world-writable tree in the temporary folder", shared_ + "/tree/bin/m.so", 0644,
         shared_ + "/tree", shared_ + "/tree is writable by other users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.file, c.fileMode);
        if (!c.folderToOpen.empty()) {
            ::chmod(c.folderToOpen.c_str(), 0777);
        }
        EXPECT_EQ(UntrustedFileReason(c.file), c.expected);
    }
    // A link is judged by where it leads.
    fs::create_symlink(shared_ + "/tree/bin/m.so", safe_ + "/a/link.so");
    EXPECT_EQ(UntrustedFileReason(safe_ + "/a/link.so"),
              shared_ + "/tree is writable by other users");
    EXPECT_EQ(UntrustedFileReason(safe_ + "/a/missing.so"),
              safe_ + "/a/missing.so: No such file or directory");
    EXPECT_EQ(UntrustedFileReason(safe_ + "/a"), safe_ + "/a is not a regular file");
    EXPECT_EQ(UntrustedFolderReason(shared_ + "/tree/bin"),
              shared_ + "/tree is writable by other users");
    EXPECT_EQ(UntrustedFolderReason(safe_ + "/a"), "");
    if (::geteuid() == 0) {
        Make(safe_ + "/f/m.so", 0644);
        ASSERT_EQ(::chown((safe_ + "/f/m.so").c_str(), 54321, 54321), 0);
        EXPECT_EQ(UntrustedFileReason(safe_ + "/f/m.so"),
                  safe_ + "/f/m.so belongs to another user");
        ASSERT_EQ(::chown((safe_ + "/f").c_str(), 54321, 54321), 0);
        EXPECT_EQ(UntrustedFolderReason(safe_ + "/f"), safe_ + "/f belongs to another user");
    }
}

TEST_F(ModulePathTest, AFileOthersCouldHavePlantedIsNotFoundForUse) {
    Make(shared_ + "/open/quill-help.htm", 0644);
    ::chmod((shared_ + "/open").c_str(), 0777);
    Make(safe_ + "/quill-help.htm", 0644);
    std::string why;
    // The first folder that holds it decides: no falling through to the next.
    EXPECT_EQ(FindTrustedFileIn({shared_ + "/open/", safe_ + "/"}, "quill-help.htm", why), "");
    EXPECT_EQ(why, shared_ + "/open is writable by other users");
    EXPECT_EQ(FindTrustedFileIn({safe_ + "/"}, "quill-help.htm", why), safe_ + "/quill-help.htm");
    EXPECT_EQ(why, "");
    EXPECT_EQ(FindTrustedFileIn({safe_ + "/"}, "none.htm", why), "");
    EXPECT_EQ(why, "");
}

// The real TLS module copied into a folder others can write: it is not
// loaded, and the handshake fails with the reason.
TEST_F(ModulePathTest, ATlsModuleOthersCouldHaveChangedIsNotLoaded) {
    if (net::IsTlsModuleLoaded()) {
        GTEST_SKIP() << "an earlier test of this process loaded the TLS module";
    }
    const std::string open = shared_ + "/open/";
    fs::create_directories(open);
    ::chmod(open.c_str(), 0777);
    fs::copy_file(ModuleFolder() + net::TLS_MODULE_FILE, open + net::TLS_MODULE_FILE);
    net::SetTlsModuleFolders({open});
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    net::ConnectError error;
    EXPECT_EQ(net::CTlsStream::Handshake(pair[0], "irc.example.org", nullptr, &error), nullptr);
    EXPECT_EQ(error.kind, net::ConnectFailure::Tls);
    EXPECT_EQ(error.reason,
              "the TLS module is not loaded: " + shared_ + "/open is writable by other users");
    EXPECT_FALSE(net::IsTlsModuleLoaded());
    ::close(pair[0]);
    ::close(pair[1]);
    net::SetTlsModuleFolders(ModuleFolders());
}

}  // namespace
