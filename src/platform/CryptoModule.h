#pragma once
// What the crypto module gives Crypto.cpp: hashes, HMAC and PBKDF2 of the
// system's libcrypto behind a table of plain functions. The library is
// mapped only when a login first needs it.

#include <cstddef>

namespace quill::crypto {

// hash: 0 SHA-256, 1 SHA-512. Each returns 1 on success; out holds the
// hash's size (or outSize bytes for PBKDF2).
struct CryptoModuleTable {
    int (*digest)(int hash, const void* data, size_t size, unsigned char* out);
    int (*hmac)(int hash, const void* key, size_t keySize, const void* data, size_t size,
                unsigned char* out);
    int (*pbkdf2)(int hash, const char* password, size_t passwordSize, const unsigned char* salt,
                  size_t saltSize, unsigned iterations, unsigned char* out, size_t outSize);
};

inline constexpr char CRYPTO_MODULE_FILE[] = "quill-crypto.so";
inline constexpr char CRYPTO_MODULE_ENTRY[] = "QuillCryptoTable";
using CryptoTableFunction = const CryptoModuleTable* (*)();

}  // namespace quill::crypto
