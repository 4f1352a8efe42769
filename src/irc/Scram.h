#pragma once
// The client side of a SCRAM login (SCRAM-SHA-256 and SCRAM-SHA-512, without
// channel binding): the first message, the proof of the password in answer
// to the server's first message, and the check of the server's signature,
// which proves that the server knows the password too.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Crypto.h"

namespace quill {

class CScramClient {
public:
    // Below this the password is too cheap to guess; above it the key
    // derivation would hold a phone's network thread for seconds.
    static constexpr uint32_t MIN_ITERATIONS = 4096;
    static constexpr uint32_t MAX_ITERATIONS = 600000;
    // The client's random nonce, in bytes before base64.
    static constexpr size_t NONCE_BYTES = 18;

    // nonce: printable ASCII without ","; empty takes one from the system.
    CScramClient(crypto::Hash hash, std::string_view user, std::string_view password,
                 std::string nonce = {});

    // False with the reason when the names cannot be prepared or no nonce
    // could be made; nothing may be sent then.
    bool Ready(std::string& reason) const;
    // "n,,n=<user>,r=<nonce>"
    std::string ClientFirst() const;
    // The server's first message in, the client's final message out; false
    // with the reason when the message is malformed, names another nonce or
    // asks for an iteration count out of bounds.
    bool OnServerFirst(std::string_view message, std::string& clientFinal, std::string& reason);
    // True when the server's final message carries the signature only a
    // server that knows the password can make.
    bool OnServerFinal(std::string_view message, std::string& reason) const;

private:
    crypto::Hash hash_;
    std::string user_;      // prepared and escaped
    std::string password_;  // prepared
    std::string nonce_;
    std::string error_;
    std::string clientFirstBare_;
    std::string serverSignature_;  // expected; empty until the proof was made
};

// SASLprep (RFC 4013) of UTF-8 text: the spaces mapped to " ", the characters
// mapped to nothing dropped, prohibited ones refused (false). Unicode
// normalisation is not applied: text is taken in the form it was typed.
bool SaslPrep(std::string_view utf8, std::string& out);

// Standard base64 with padding; false on anything else.
bool DecodeBase64(std::string_view text, std::string& out);

}  // namespace quill
