// The single-instance socket: where it lives, who may talk to it, how it
// holds up against silent or hostile local peers, and two starts at once.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/LocalSocket.h"
#include "platform/Net.h"
#include "ui/SingleInstance.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~CScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A plain listening socket at path: what another program could put there.
int PlainListener(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool HasWaitingClient(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }
    std::string Root() const { return temp_.path().toStdString(); }
    // The private folder of a bare name, with the temporary folder the test's own.
    std::string PrivateFolder() const {
        return Root() + "/quill-run-" + std::to_string(::getuid());
    }

    QTemporaryDir temp_;
    CScopedEnv tmp_{"TMPDIR", temp_.path().toLocal8Bit().constData()};
};

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheSocketLivesInAPrivateFolderMadeForIt) {
    {
        CScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(CSingleInstance::DefaultName(), "quill.sock");
    }
    CSingleInstance first(QStringLiteral("quill.sock"), "");
    EXPECT_EQ(first.Path(), PrivateFolder() + "/quill.sock");
    ASSERT_TRUE(first.Claim());
    struct stat info {};
    ASSERT_EQ(::lstat(PrivateFolder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    ASSERT_EQ(::lstat(first.Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Nothing but the private folder is made in the shared one.
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(Root())) {
        made.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(made, (std::vector<std::string>{"quill-run-" + std::to_string(::getuid())}));
    first.Stop();
    EXPECT_NE(::lstat(first.Path().c_str(), &info), 0);  // the socket goes with Stop
    // A folder of the user's that others may read is made private again.
    ::chmod(PrivateFolder().c_str(), 0755);
    CSingleInstance again(QStringLiteral("quill.sock"), "");
    ASSERT_TRUE(again.Claim());
    ASSERT_EQ(::lstat(PrivateFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// A folder others could write to, or one planted as a link, is neither
// talked to nor listened in: the start goes on without a single-instance socket.
TEST_F(SingleInstanceTest, AFolderOthersCanReachIsNotUsed) {
    const std::string elsewhere = Root() + "/elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"writable by others",
         [&] {
             fs::create_directory(PrivateFolder());
             ::chmod(PrivateFolder().c_str(), 0777);
         }},
        {"a link", [&] { fs::create_directory_symlink(elsewhere, PrivateFolder()); }},
        {"another user's",
         [&] {
             fs::create_directory(PrivateFolder());
             ::chmod(PrivateFolder().c_str(), 0700);
             ASSERT_EQ(::chown(PrivateFolder().c_str(), 54321, 54321), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::strcmp(c.what, "another user's") == 0 && ::geteuid() != 0) {
            continue;  // only the super-user can give a folder away
        }
        fs::remove_all(PrivateFolder());
        c.plant();
        // What another user listening there would hear.
        const std::string socketPath =
            (std::strcmp(c.what, "a link") == 0 ? elsewhere : PrivateFolder()) + "/quill.sock";
        fs::remove(socketPath);
        const int planted = PlainListener(socketPath);
        ASSERT_GE(planted, 0);
        CSingleInstance start(QStringLiteral("quill.sock"), "");
        EXPECT_TRUE(start.Claim());  // runs
        EXPECT_FALSE(HasWaitingClient(planted));
        struct stat info {};
        ASSERT_EQ(::stat(socketPath.c_str(), &info), 0);  // left as it was
        ::close(planted);
        fs::remove(socketPath);
        ::chmod(PrivateFolder().c_str(), 0700);
        fs::remove_all(PrivateFolder());
    }
}

// Inside the folder a link at the socket's path is not followed: the start
// takes the path over with a socket of its own.
TEST_F(SingleInstanceTest, ALinkAtTheSocketsPathIsNotFollowed) {
    fs::create_directory(PrivateFolder());
    ::chmod(PrivateFolder().c_str(), 0700);
    const std::string target = Root() + "/target.sock";
    const int planted = PlainListener(target);
    ASSERT_GE(planted, 0);
    const std::string path = PrivateFolder() + "/quill.sock";
    fs::create_symlink(target, path);
    CSingleInstance start(QStringLiteral("quill.sock"), "");
    EXPECT_TRUE(start.Claim());
    EXPECT_FALSE(HasWaitingClient(planted));
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    ::close(planted);
}

// A listener of another user's at the path is not asked to come forward.
TEST_F(SingleInstanceTest, AListenerOfAnotherUserIsNotAskedAnything) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the super-user to listen as another user";
    }
    fs::create_directory(PrivateFolder());
    ::chmod(PrivateFolder().c_str(), 0700);
    const std::string path = PrivateFolder() + "/quill.sock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Bound as the super-user, listening as another: the credentials the
        // peer sees are those of listen().
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::setgid(54321) != 0 ||
            ::setuid(54321) != 0 || ::listen(fd, 4) != 0) {
            ::_exit(2);
        }
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
        const int client = ::accept(fd, nullptr, nullptr);
        char text[16] = {};
        pollfd p{client, POLLIN, 0};
        ::poll(&p, 1, 2000);
        n = ::recv(client, text, sizeof text - 1, MSG_DONTWAIT);
        ::_exit(n > 0 ? 1 : 0);  // 1: it heard something
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    CSingleInstance start(QStringLiteral("quill.sock"), "");
    EXPECT_TRUE(start.Claim());  // not fooled into leaving
    // The child may still wait for a client that never came.
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// Many rounds of two starts at the same instant: exactly one runs each time.
TEST_F(SingleInstanceTest, TwoStartsAtTheSameInstantGiveOneRunning) {
    const std::string lock = Root() + "/instance.lock";
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const QString name = QStringLiteral("race-%1.sock").arg(round);
        std::atomic<int> waiting{2};
        std::atomic<int> running{0};
        auto start = [&] {
            CSingleInstance instance(name, lock);
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            if (instance.Claim()) {
                running.fetch_add(1);
            }
            // Both claims are made before either instance stops serving.
            waiting.fetch_sub(1);
            while (waiting.load() > -2) {
            }
        };
        std::thread a(start);
        std::thread b(start);
        a.join();
        b.join();
        EXPECT_EQ(running.load(), 1);
    }
}

// A peer that connects and says nothing is dropped at its deadline; no more
// than MAX_PEERS are held at once; a start that asks is still heard.
TEST_F(SingleInstanceTest, SilentPeersAreDroppedAndBounded) {
    CSingleInstance first(QStringLiteral("quill.sock"), "");
    first.SetPeerDeadlineMs(1500);
    ASSERT_TRUE(first.Claim());
    int requests = 0;
    first.OnActivationRequest([&] { ++requests; });
    const auto closedByListener = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        char c;
        return ::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    };
    std::vector<int> silent;
    for (int i = 0; i < CSingleInstance::MAX_PEERS + 6; ++i) {
        const int fd = net::ConnectLocalSocket(first.Path(), 1000);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
        if (i < CSingleInstance::MAX_PEERS) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return first.PeersHeld() == i + 1; }, 3000));
        } else {
            // Over the bound: closed at once, long before the deadline.
            ASSERT_TRUE(QTest::qWaitFor([&] { return closedByListener(fd); }, 1000)) << i;
        }
    }
    EXPECT_EQ(first.PeersHeld(), CSingleInstance::MAX_PEERS);
    // The others at their deadline.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.PeersHeld() == 0; }, 5000));
    for (size_t i = 0; i < CSingleInstance::MAX_PEERS; ++i) {
        EXPECT_TRUE(closedByListener(silent[i])) << i;
    }
    for (int fd : silent) {
        ::close(fd);
    }
    CSingleInstance later(QStringLiteral("quill.sock"), "");
    EXPECT_FALSE(later.Claim());
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests == 1; }, 3000));
}

// A later start passes on the token it was launched with; what a peer sends
// that is no token is dropped, and the request still counts.
TEST_F(SingleInstanceTest, TheActivationTokenOfALaterStartReachesTheFirst) {
    CSingleInstance first(QStringLiteral("quill.sock"), "");
    ASSERT_TRUE(first.Claim());
    std::vector<std::string> tokens;
    first.OnActivationRequest([&](const std::string& token) { tokens.push_back(token); });
    {
        CSingleInstance later(QStringLiteral("quill.sock"), "");
        EXPECT_FALSE(later.Claim("phoc-4f2a_9:x"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.size() == 1; }, 3000));
        EXPECT_EQ(tokens[0], "phoc-4f2a_9:x");
    }
    const std::string longest(CSingleInstance::MAX_TOKEN, 't');
    const std::pair<std::string, std::string> sent[] = {
        {"activate\n", ""},
        {"activate", ""},
        {"activate " + longest + "\n", longest},
        {"activate " + longest + "t\n", ""},
        {"activate two words\n", ""},
        {"activate tab\there\n", ""},
        {"activate \n", ""},
        {"activate no-newline", ""},
    };
    for (const auto& [line, token] : sent) {
        const int fd = net::ConnectLocalSocket(first.Path(), 1000);
        ASSERT_GE(fd, 0);
        size_t written = 0;
        net::WriteSome(fd, line.data(), line.size(), written);
        const size_t before = tokens.size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.size() == before + 1; }, 3000)) << line;
        EXPECT_EQ(tokens.back(), token) << line;
        net::CloseSocket(fd);
    }
}

// At the descriptor limit accept fails while the client stays queued: the
// listener waits between tries instead of spinning, and serves the client
// once descriptors are free again.
TEST_F(SingleInstanceTest, AtTheDescriptorLimitTheListenerBacksOff) {
    CSingleInstance first(QStringLiteral("quill.sock"), "");
    ASSERT_TRUE(first.Claim());
    int requests = 0;
    first.OnActivationRequest([&] { ++requests; });
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, first.Path().c_str(), sizeof a.sun_path - 1);

    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // No descriptor above the highest in use now: the next accept fails.
    int highest = client;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
    }
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;  // the free numbers below the limit
    for (int fd; (fd = ::dup(client)) >= 0;) {
        fillers.push_back(fd);
    }
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::send(client, "activate\n", 9, MSG_NOSIGNAL), 9);

    timespec cpuBefore{}, cpuAfter{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBefore);
    QTest::qWait(500);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuAfter);
    for (int fd : fillers) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
    const double cpuMs = static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec) * 1e3 +
                         static_cast<double>(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e6;
    EXPECT_EQ(requests, 0);
    EXPECT_LT(cpuMs, 200.0);  // a spinning accept loop takes the whole half second
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests == 1; }, 3000));
    ::close(client);
}

}  // namespace
