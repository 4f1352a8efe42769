#pragma once
// Stream sockets of the local (Unix) domain at a path of the file system: how
// a later start of the program reaches the one already running.

#include <string>

namespace quill::net {

// A blocking socket connected to the one listening at `path`; -1 when nobody
// listens there. Connecting and each write give up after timeoutMs.
int ConnectLocalSocket(const std::string& path, int timeoutMs);

// A non-blocking socket listening at `path`, reachable by this user alone; a
// socket file left there (by a process that died) is replaced. -1 on failure.
int ListenLocalSocket(const std::string& path);

// A client waiting on the listening socket, non-blocking; -1 when none waits.
int AcceptLocalSocket(int listener);

// Closes the listening socket and removes its file.
void StopListening(int listener, const std::string& path);

}  // namespace quill::net
