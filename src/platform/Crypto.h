#pragma once
// Hashes, HMAC and PBKDF2 for logins that prove a password without sending
// it, from the crypto module (loaded with the first use and kept), and random
// bytes from the system.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill::crypto {

enum class Hash { Sha256, Sha512 };

// 32 or 64.
size_t HashSize(Hash hash);

// Loads the module when it is not yet; false with the reason when it cannot.
bool Available(std::string& reason);

// Each is false when the module cannot be loaded or the library fails.
bool Digest(Hash hash, std::string_view data, std::string& out);
bool Hmac(Hash hash, std::string_view key, std::string_view data, std::string& out);
bool Pbkdf2(Hash hash, std::string_view password, std::string_view salt, uint32_t iterations,
            std::string& out);

// Fills the buffer from the kernel's random source; false when it cannot.
bool RandomBytes(void* buffer, size_t size);

// The folders (each ending in "/") the module is looked for in instead of
// ModuleFolders(), until it has been loaded.
void SetCryptoModuleFolders(std::vector<std::string> folders);

}  // namespace quill::crypto
