#include "platform/LocalSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/Net.h"

namespace quill::net {

namespace {

bool AddressOf(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

sockaddr* Generic(sockaddr_un& address) {
    return reinterpret_cast<sockaddr*>(&address);
}

}  // namespace

int ConnectLocalSocket(const std::string& path, int timeoutMs) {
    InitNetworking();
    sockaddr_un address;
    if (!AddressOf(path, address)) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // A listener that stopped taking clients holds a connect (and a write)
    // no longer than this.
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, Generic(address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ListenLocalSocket(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return -1;
    }
    // Bound in a folder of this user's own beside the path and then moved into
    // place: the socket is never open to others, not even for an instant.
    std::string folder = path.substr(0, slash + 1) + ".quill-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        return -1;
    }
    const std::string bound = folder + "/socket";
    sockaddr_un target;
    sockaddr_un address;
    int fd = -1;
    if (AddressOf(path, target) && AddressOf(bound, address)) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    }
    if (fd >= 0 &&
        (::bind(fd, Generic(address), sizeof address) != 0 || ::chmod(bound.c_str(), 0600) != 0 ||
         ::listen(fd, 8) != 0 || ::rename(bound.c_str(), path.c_str()) != 0)) {
        ::close(fd);
        fd = -1;
    }
    ::unlink(bound.c_str());
    ::rmdir(folder.c_str());
    return fd;
}

int AcceptLocalSocket(int listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

void StopListening(int listener, const std::string& path) {
    if (listener >= 0) {
        ::close(listener);
        ::unlink(path.c_str());
    }
}

}  // namespace quill::net
