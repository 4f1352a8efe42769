#include "platform/LocalSocket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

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
    // connect() would follow a link planted at the path to a socket elsewhere.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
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
    uid_t peer = 0;
    if (::connect(fd, Generic(address), sizeof address) != 0 || !PeerUserId(fd, peer) ||
        peer != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ListenLocalSocket(const std::string& path, ino_t* boundInode) {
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
    if (fd >= 0 && boundInode != nullptr) {
        struct stat info {};
        *boundInode = ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    return fd;
}

int AcceptLocalSocket(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return -1;
        }
        uid_t peer = 0;
        if (PeerUserId(fd, peer) && peer == ::getuid()) {
            return fd;
        }
        ::close(fd);  // another user's process has nothing to ask of this one
    }
}

void StopListening(int listener, const std::string& path, ino_t boundInode) {
    if (listener >= 0) {
        ::close(listener);
        struct stat info {};
        if (boundInode == 0 || (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
                                info.st_ino == boundInode)) {
            ::unlink(path.c_str());
        }
    }
}

bool CheckPrivateFolder(const std::string& folder, bool make, std::string& why) {
    if (make && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = folder + " is not a folder";
    } else if (info.st_uid != ::getuid()) {
        why = folder + " belongs to another user";
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = folder + " is writable by other users";
    } else {
        // A folder made for the socket is the user's alone, as when it was made.
        if (make && (info.st_mode & 07777) != 0700) {
            ::chmod(folder.c_str(), 0700);
        }
        return true;
    }
    return false;
}

bool PeerUserId(int fd, uid_t& uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return false;
    }
    uid = credentials.uid;
    return true;
}

int LockFile(const std::string& path, int timeoutMs) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return -1;
    }
    // Bounded: a holder that stopped must not keep this start waiting for ever.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > until) {
            ::close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return fd;
}

void UnlockFile(int fd) {
    if (fd >= 0) {
        ::close(fd);  // closing the only descriptor releases the lock
    }
}

}  // namespace quill::net
