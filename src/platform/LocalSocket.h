#pragma once
// Stream sockets of the local (Unix) domain at a path of the file system: how
// a later start of the program reaches the one already running.

#include <sys/types.h>

#include <string>

namespace quill::net {

// A blocking socket connected to the one listening at `path`; -1 when nobody
// listens there, when the path is not a socket (a symbolic link is never
// followed) or when the listener is another user's. Connecting and each
// write give up after timeoutMs.
int ConnectLocalSocket(const std::string& path, int timeoutMs);

// A non-blocking socket listening at `path`, reachable by this user alone; a
// socket file left there (by a process that died) is replaced. -1 on failure.
// `boundInode`, when given, receives the socket file's inode for StopListening.
int ListenLocalSocket(const std::string& path, ino_t* boundInode = nullptr);

// A client of this user's waiting on the listening socket, non-blocking;
// clients of other users are closed unheard. -1 when none waits (errno
// EAGAIN) or accepting failed (errno says why: EMFILE at the descriptor limit).
int AcceptLocalSocket(int listener);

// Closes the listening socket and removes its file, unless another process
// has put a socket of its own there since (boundInode from ListenLocalSocket;
// 0 removes whatever is there).
void StopListening(int listener, const std::string& path, ino_t boundInode = 0);

// The folder is fit for a socket of this user's: a folder itself (not a
// symbolic link), owned by this user and writable by nobody else. With `make`
// a missing folder is made first, mode 0700, and one that passes is given
// mode 0700 again. False with the reason in `why`.
bool CheckPrivateFolder(const std::string& folder, bool make, std::string& why);

// The user id of the process at the other end of a connected local socket;
// false when it cannot be told.
bool PeerUserId(int fd, uid_t& uid);

// Waits at most timeoutMs for an exclusive lock on the file at `path` (made
// with mode 0600 if missing) and returns its descriptor, which holds the lock
// until UnlockFile; -1 when the file cannot be opened or the time ran out.
int LockFile(const std::string& path, int timeoutMs);
void UnlockFile(int fd);

}  // namespace quill::net
