// The socket layer on loopback: what happens to a connect that a signal interrupts.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/Net.h"

using namespace quill;

namespace {

void Ignore(int) {}

TEST(Net, AnInterruptedConnectIsWaitedForNotRetried) {
    net::InitNetworking();
    // A listener whose queue is full: a further connect waits for the
    // server's answer to a retried SYN, long enough to be interrupted.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int first = net::CreateTcpSocket();
    ASSERT_TRUE(net::ConnectSocket(first, address));

    // A handler without SA_RESTART: the blocked connect fails with EINTR.
    struct sigaction action {};
    struct sigaction saved {};
    action.sa_handler = Ignore;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

    const int second = net::CreateTcpSocket();
    std::promise<pthread_t> started;
    std::atomic<bool> done{false};
    auto connected = std::async(std::launch::async, [&] {
        started.set_value(pthread_self());
        const bool ok = net::ConnectSocket(second, address);
        done = true;
        return ok;
    });
    const pthread_t connecting = started.get_future().get();
    // Interrupt it for a while, then make room so the connect can finish.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!done && std::chrono::steady_clock::now() < until) {
        pthread_kill(connecting, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_EQ(connected.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(connected.get());
    sigaction(SIGUSR1, &saved, nullptr);
    for (const int fd : {accepted, first, second, listener}) {
        ::close(fd);
    }
}

}  // namespace
