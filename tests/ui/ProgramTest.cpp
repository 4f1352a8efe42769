// The program itself, started as a user starts it (offscreen, with a settings
// folder of the test's own): one instance, and a clean end on SIGTERM.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/store/Store.h"
#include "settings/MacroList.h"
#include "settings/VORegistry.h"

extern char** environ;

namespace {

// A folder of the test's own for the program's starts: the settings root
// (also its home and temporary folder) and, in it, a runtime folder of the
// user's alone. Both go with it.
class CProgramRoot {
public:
    CProgramRoot() {
        std::string pattern = "/tmp/quill-program-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        root_ = pattern;
        runtime_ = root_ + "/run";
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    }
    ~CProgramRoot() {
        if (!root_.empty()) {
            std::filesystem::remove_all(root_);
        }
    }
    CProgramRoot(const CProgramRoot&) = delete;
    CProgramRoot& operator=(const CProgramRoot&) = delete;

    bool Made() const { return !root_.empty(); }
    const std::string& Root() const { return root_; }
    const std::string& Runtime() const { return runtime_; }
    // The settings file the program writes when its window is made.
    std::string SettingsFile() const { return root_ + "/quill/registry"; }

private:
    std::string root_;
    std::string runtime_;
};

// The exit code, or -1 when the process did not end in time (it is killed then).
int WaitExit(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

pid_t Start(const std::string& configHome, const std::string& runtimeDir,
            const std::string& folder = "/", std::string program = QUILL_PROGRAM,
            const std::string& errors = "") {
    std::vector<std::string> env = {
        "QT_QPA_PLATFORM=offscreen",     "XDG_CONFIG_HOME=" + configHome,
        "XDG_RUNTIME_DIR=" + runtimeDir, "HOME=" + configHome,
        "TMPDIR=" + configHome,          "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (!errors.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0600);
    }
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits, without sleeping, for a file the program makes (its settings, its socket).
bool WaitForFile(const std::string& path, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// True once the process catches the signal: its handler is installed.
bool WaitSignalHandled(pid_t pid, int signal, int timeoutMs) {
    const unsigned long long bit = 1ULL << (signal - 1);
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Program, ARestartKeepsTheMacros) {
    const CProgramRoot folders;
    ASSERT_TRUE(folders.Made());
    const std::string file = folders.SettingsFile();
    const std::vector<quill::WideString> macros = {u"hello all", u"good n\u00efght \U0001F319"};
    {
        // As the macros dialog left them when it closed.
        quill::CStore store(file);
        ASSERT_EQ(quill::SaveMacroList(macros, store), macros);
        ASSERT_TRUE(store.Flush());
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const pid_t pid = Start(folders.Root(), folders.Runtime());
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitSignalHandled(pid, SIGTERM, 10000));
        ::kill(pid, SIGTERM);
        ASSERT_EQ(WaitExit(pid, 5000), 0);  // a program that does not end is killed
        quill::CStore store(file);
        EXPECT_EQ(quill::LoadMacroList(store), macros);
        quill::StoreValue nick;  // the program wrote its own settings beside them
        EXPECT_TRUE(store.Get(quill::QUILL_REGISTRY_KEY, u"Nick", nick));
    }
}

TEST(Program, OneInstanceAndACleanEndOnTerminate) {
    const CProgramRoot folders;
    ASSERT_TRUE(folders.Made());
    const std::string& root = folders.Root();
    const std::string& runtime = folders.Runtime();

    const pid_t first = Start(root, runtime);
    ASSERT_GT(first, 0);
    // The first start writes its settings when its window is made, and
    // listens for later starts.
    ASSERT_TRUE(WaitForFile(folders.SettingsFile(), 5000));
    ASSERT_TRUE(WaitForFile(runtime + "/quill.sock", 5000));

    const pid_t second = Start(root, runtime);
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitExit(second, 5000), 0);  // asked the first to come forward, and left
    EXPECT_TRUE(std::filesystem::exists(runtime + "/quill.sock"));

    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first, 5000), 0);
    EXPECT_FALSE(std::filesystem::exists(runtime + "/quill.sock"));  // removed at exit
}

// Two starts at the same instant: one asks the other to come forward and
// leaves, the other runs, every time.
TEST(Program, TwoStartsAtOnceGiveExactlyOneRunning) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const CProgramRoot folders;
        ASSERT_TRUE(folders.Made());
        const pid_t starts[2] = {Start(folders.Root(), folders.Runtime()),
                                 Start(folders.Root(), folders.Runtime())};
        ASSERT_GT(starts[0], 0);
        ASSERT_GT(starts[1], 0);
        int left = -1;  // the index of the start that left
        for (int waited = 0; waited < 10000 && left < 0; waited += 10) {
            for (int i = 0; i < 2 && left < 0; ++i) {
                int status = 0;
                if (::waitpid(starts[i], &status, WNOHANG) == starts[i]) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                    left = i;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(left, 0) << "both starts kept running";
        const pid_t running = starts[left == 0 ? 1 : 0];
        if (left < 0) {
            ::kill(starts[1], SIGKILL);  // the second of two that both ran
            ::waitpid(starts[1], nullptr, 0);
        }
        EXPECT_TRUE(WaitSignalHandled(running, SIGTERM, 10000));
        ::kill(running, SIGTERM);
        EXPECT_EQ(WaitExit(running, 10000), 0);
    }
}

// Started from a folder others can write to, the program takes no Qt plugin
// from there, and says so.
TEST(Program, NoQtPluginIsTakenFromAFolderOthersCanWrite) {
    const CProgramRoot folders;
    ASSERT_TRUE(folders.Made());
    const std::string& root = folders.Root();
    const std::string open = root + "/open";
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    std::filesystem::copy_file(QUILL_PROGRAM, open + "/quill");
    const std::string errors = root + "/stderr";
    const pid_t pid = Start(root, folders.Runtime(), "/", open + "/quill", errors);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForFile(folders.SettingsFile(), 10000));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 10000), 0);
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("quill: no Qt plugins are taken from the program's folder: " + open +
                        " is writable by other users"),
              std::string::npos)
        << said;
}

TEST(Program, ATerminateRightAfterTheSettingsAreWrittenEndsCleanly) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const CProgramRoot folders;
        ASSERT_TRUE(folders.Made());
        const pid_t pid = Start(folders.Root(), folders.Runtime());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForFile(folders.SettingsFile(), 10000));
        ::kill(pid, SIGTERM);
        EXPECT_EQ(WaitExit(pid, 10000), 0);  // not 128 + SIGTERM
    }
}

TEST(Program, ARelativeRuntimeFolderIsIgnored) {
    const CProgramRoot folders;
    ASSERT_TRUE(folders.Made());
    const std::string& root = folders.Root();
    const pid_t pid = Start(root, "relative-run", root);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForFile(folders.SettingsFile(), 10000));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 10000), 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/relative-run"));
}

}  // namespace
