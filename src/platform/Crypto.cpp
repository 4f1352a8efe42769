/*
 * Hands out hashes, HMAC and PBKDF2 through a table of functions that a separately loaded module
 * supplies, and random bytes straight from the kernel. The first call that needs the table loads
 * it under a mutex, and later calls reuse the pointer. Each wrapper sizes its output, then asks
 * the table to fill it.
 */
#include "platform/Crypto.h"

#include <sys/random.h>

#include <cerrno>
#include <mutex>

#include "platform/CryptoModule.h"
#include "platform/ModulePath.h"

namespace quill::crypto {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_folders;
bool g_foldersSet = false;
const CryptoModuleTable* g_table = nullptr;

// Only a successful load is remembered: after a failure g_table stays null, so the next call
// searches the folders again. The reason is written only by such an attempt.
const CryptoModuleTable* Table(std::string& reason) {
    std::lock_guard lock(g_mutex);
    if (g_table != nullptr) {
        return g_table;
    }
    const auto entry = reinterpret_cast<CryptoTableFunction>(
        LoadModuleEntry(g_foldersSet ? g_folders : ModuleFolders(), CRYPTO_MODULE_FILE,
                        CRYPTO_MODULE_ENTRY, "crypto", reason));
    g_table = entry != nullptr ? entry() : nullptr;
    return g_table;
}

const CryptoModuleTable* Table() {
    std::string reason;
    return Table(reason);
}

// The numbers are the module's own codes, so they must agree with CryptoModuleTable.
int Code(Hash hash) {
    return hash == Hash::Sha256 ? 0 : 1;
}

unsigned char* Bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

}  // namespace

size_t HashSize(Hash hash) {
    return hash == Hash::Sha256 ? 32 : 64;
}

bool Available(std::string& reason) {
    return Table(reason) != nullptr;
}

bool Digest(Hash hash, std::string_view data, std::string& out) {
    const CryptoModuleTable* t = Table();
    // Sized first because the module writes through a bare pointer. After a failure out still has
    // the hash's length, so only the return value tells.
    out.assign(HashSize(hash), '\0');
    return t != nullptr && t->digest(Code(hash), data.data(), data.size(), Bytes(out)) == 1;
}

bool Hmac(Hash hash, std::string_view key, std::string_view data, std::string& out) {
    const CryptoModuleTable* t = Table();
    out.assign(HashSize(hash), '\0');
    return t != nullptr &&
           t->hmac(Code(hash), key.data(), key.size(), data.data(), data.size(), Bytes(out)) == 1;
}

bool Pbkdf2(Hash hash, std::string_view password, std::string_view salt, uint32_t iterations,
            std::string& out) {
    const CryptoModuleTable* t = Table();
    out.assign(HashSize(hash), '\0');
    return t != nullptr && t->pbkdf2(Code(hash), password.data(), password.size(),
                                     reinterpret_cast<const unsigned char*>(salt.data()),
                                     salt.size(), iterations, Bytes(out), out.size()) == 1;
}

bool RandomBytes(void* buffer, size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // getrandom may deliver fewer bytes than asked for, so the loop moves on by what came.
        const ssize_t n = getrandom(p, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void SetCryptoModuleFolders(std::vector<std::string> folders) {
    std::lock_guard lock(g_mutex);
    g_folders = std::move(folders);
    g_foldersSet = true;
}

}  // namespace quill::crypto
