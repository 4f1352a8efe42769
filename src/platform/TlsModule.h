#pragma once
// What the TLS module gives CTlsStream: the TLS library behind a small
// interface. The library costs memory from the moment it is mapped; a session
// on plain TCP never loads it.

#include <cstddef>
#include <string>

#include "platform/Net.h"

namespace quill::net {

// One client connection over a connected socket it does not own.
class ITlsConnection {
public:
    virtual ~ITlsConnection() = default;

    // One read or write, as CTlsStream's; wantsWrite tells a WouldBlock that
    // waits for the socket to become writable.
    virtual IoStatus Read(char* buffer, size_t size, size_t& done, bool& wantsWrite) = 0;
    virtual IoStatus Write(const char* buffer, size_t size, size_t& done, bool& wantsWrite) = 0;
    virtual bool HasBufferedData() const = 0;
    // Sends the TLS close; the peer's answer is not awaited.
    virtual void SendClose() = 0;
};

// The module's file, found by ModuleFilePath, and its one entry point: the
// handshake of CTlsStream::Handshake, against trustFile ("" for the system's
// store). Null with the reason in *error when it fails.
inline constexpr char TLS_MODULE_FILE[] = "quill-tls.so";
inline constexpr char TLS_MODULE_ENTRY[] = "QuillTlsHandshake";
using TlsHandshakeFunction = ITlsConnection* (*)(int fd, const char* host,
                                                 const TlsClientIdentity* identity,
                                                 const std::string& trustFile, ConnectError* error);

}  // namespace quill::net
