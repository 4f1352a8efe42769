// The crypto module: SHA-2 digests, HMAC and PBKDF2 on OpenSSL 3's libcrypto.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

#include "platform/CryptoModule.h"

namespace quill::crypto {

namespace {

// 0 selects SHA-256 and 1 SHA-512; any other value gives null, which the callers turn into a 0
// result.
const EVP_MD* Md(int hash) {
    return hash == 0 ? EVP_sha256() : hash == 1 ? EVP_sha512() : nullptr;
}

// out must have room for the whole digest, 32 or 64 bytes; the length written is not reported.
int Digest(int hash, const void* data, size_t size, unsigned char* out) {
    const EVP_MD* md = Md(hash);
    unsigned int n = 0;
    return md != nullptr && EVP_Digest(data, size, out, &n, md, nullptr) == 1 ? 1 : 0;
}

int Hmac(int hash, const void* key, size_t keySize, const void* data, size_t size,
         unsigned char* out) {
    const EVP_MD* md = Md(hash);
    unsigned int n = 0;
    // HMAC takes the key length as an int, so a larger size is refused before the cast; the data
    // size needs no such limit.
    if (md == nullptr || keySize > INT_MAX) {
        return 0;
    }
    return HMAC(md, key, static_cast<int>(keySize), static_cast<const unsigned char*>(data), size,
                out, &n) != nullptr
               ? 1
               : 0;
}

int Pbkdf2(int hash, const char* password, size_t passwordSize, const unsigned char* salt,
           size_t saltSize, unsigned iterations, unsigned char* out, size_t outSize) {
    const EVP_MD* md = Md(hash);
    // All four numbers are narrowed to int below. outSize is free of the digest's length.
    if (md == nullptr || passwordSize > INT_MAX || saltSize > INT_MAX || outSize > INT_MAX ||
        iterations == 0 || iterations > INT_MAX) {
        return 0;
    }
    return PKCS5_PBKDF2_HMAC(password, static_cast<int>(passwordSize), salt,
                             static_cast<int>(saltSize), static_cast<int>(iterations), md,
                             static_cast<int>(outSize), out);
}

// Filled by position: the order must match the table's declaration.
constexpr CryptoModuleTable kTable{Digest, Hmac, Pbkdf2};

}  // namespace

}  // namespace quill::crypto

// C linkage keeps the symbol name unmangled for lookup by name. The table is static: the caller
// must not free it.
extern "C" __attribute__((visibility("default"))) const quill::crypto::CryptoModuleTable*
QuillCryptoTable() {
    return &quill::crypto::kTable;
}
