/*
 * Plays the server in a SCRAM login over SHA-256 or SHA-512, deriving its keys from the plain
 * password through OpenSSL. First keeps both opening messages as exact strings. Final joins them
 * with the client's last message into the text that both sides sign, so First has to run before
 * Final, and one object follows one login at a time.
 */
#pragma once
// The server's side of a SCRAM login for tests, on OpenSSL directly: a
// second implementation to check the client against.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <string_view>

#include "irc/CapNegotiation.h"
#include "irc/Scram.h"

namespace quill::test {

class CScramServer {
public:
    CScramServer(bool sha512, std::string password, std::string salt, unsigned iterations,
                 std::string serverNonce = "3rfcNHYJY1ZVvWVs7j")
        : md_(sha512 ? EVP_sha512() : EVP_sha256()),
          password_(std::move(password)),
          salt_(std::move(salt)),
          iterations_(iterations),
          serverNonce_(std::move(serverNonce)) {}

    // client-first ("n,,n=user,r=nonce") in, server-first out.
    std::string First(std::string_view clientFirst) {
        // The signed text leaves out the channel-binding prefix: in "n,,n=user,r=abc" the search
        // stops at index 3, so "n=user,r=abc" is kept.
        const size_t bare = clientFirst.find("n=");
        clientFirstBare_ =
            std::string(clientFirst.substr(bare == std::string_view::npos ? 0 : bare));
        // The message must carry a nonce; r + 3 steps over ",r=" and the server's part is appended
        // to the client's.
        const size_t r = clientFirstBare_.find(",r=");
        const std::string nonce = clientFirstBare_.substr(r + 3) + serverNonce_;
        serverFirst_ =
            "r=" + nonce + ",s=" + EncodeBase64(salt_) + ",i=" + std::to_string(iterations_);
        return serverFirst_;
    }
    // client-final in; true when its proof is right, with server-final out.
    bool Final(std::string_view clientFinal, std::string& serverFinal) {
        const size_t p = clientFinal.find(",p=");
        // Without ",p=" this takes the whole message, and the check further down turns it away.
        const std::string withoutProof(clientFinal.substr(0, p));
        const std::string auth = clientFirstBare_ + "," + serverFirst_ + "," + withoutProof;
        const std::string salted = Pbkdf2();
        const std::string clientKey = Mac(salted, "Client Key");
        const std::string stored = Hash(clientKey);
        const std::string signature = Mac(stored, auth);
        std::string proof;
        if (p == std::string_view::npos || !DecodeBase64(clientFinal.substr(p + 3), proof) ||
            proof.size() != clientKey.size()) {
            return false;
        }
        // The proof is the client key XORed with the signature, so a second XOR gives the key
        // back. The size check above keeps signature[i] in range, since both are one digest long.
        for (size_t i = 0; i < proof.size(); ++i) {
            proof[i] = static_cast<char>(proof[i] ^ signature[i]);
        }
        // Filled in before the proof is judged, so only the return value tells whether the login
        // holds.
        serverFinal = "v=" + EncodeBase64(Mac(Mac(salted, "Server Key"), auth));
        return Hash(proof) == stored;
    }

private:
    std::string Pbkdf2() const {
        // One digest of output is what SCRAM calls the salted password.
        std::string out(static_cast<size_t>(EVP_MD_get_size(md_)), '\0');
        PKCS5_PBKDF2_HMAC(password_.data(), static_cast<int>(password_.size()),
                          reinterpret_cast<const unsigned char*>(salt_.data()),
                          static_cast<int>(salt_.size()), static_cast<int>(iterations_), md_,
                          static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data()));
        return out;
    }
    std::string Mac(std::string_view key, std::string_view data) const {
        std::string out(static_cast<size_t>(EVP_MD_get_size(md_)), '\0');
        unsigned int n = 0;
        HMAC(md_, key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(),
             reinterpret_cast<unsigned char*>(out.data()), &n);
        return out;
    }
    std::string Hash(std::string_view data) const {
        std::string out(static_cast<size_t>(EVP_MD_get_size(md_)), '\0');
        unsigned int n = 0;
        EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &n, md_,
                   nullptr);
        return out;
    }

    // Points at OpenSSL's own static object, so it is not freed here.
    const EVP_MD* md_;
    std::string password_, salt_;
    unsigned iterations_;
    std::string serverNonce_;
    std::string clientFirstBare_, serverFirst_;
};

}  // namespace quill::test
