#pragma once
// One open key of the settings store, read and written in the manner of a
// registry key: a read that fails writes the default, a null or unreadable
// name or text is refused without touching the store.
//
// Writes change the store in memory at once and reach the file, whole, when
// the key is closed (Close or the destructor), so a whole settings save costs
// one file write.

#include <cstddef>
#include <cstdint>

#include "base/WideString.h"
#include "platform/store/Store.h"

namespace quill {

// The key of all of the program's values.
inline constexpr char16_t QUILL_REGISTRY_KEY[] = u"Software\\Quill";

class CVORegistry {
public:
    CVORegistry() = default;
    // Opens the key, creating it when it is missing.
    explicit CVORegistry(const char16_t* keyPath, CStore& store = CStore::User());
    CVORegistry(const CVORegistry&) = delete;
    CVORegistry& operator=(const CVORegistry&) = delete;
    // Closes the key.
    virtual ~CVORegistry();

    // Opens the key, creating it when it is missing; closes a key opened before.
    // False for a null or invalid key path: every read then yields its default
    // and every write does nothing.
    bool Open(const char16_t* keyPath, CStore& store = CStore::User());
    // Saves the store when anything in it changed, and closes the key. False
    // when the save failed (the file then keeps its previous state).
    bool Close();
    bool IsOpen() const { return store_ != nullptr; }

    // The stored 32-bit number; when it cannot be read (missing, another type),
    // defaultValue is written under name and returned.
    uint32_t ReadNumber(const char16_t* name, uint32_t defaultValue);
    // The stored string; when it cannot be read, defaultText is written and
    // returned. With a null defaultText the result is empty and nothing is written.
    WideString ReadText(const char16_t* name, const char16_t* defaultText);
    bool WriteNumber(const char16_t* name, uint32_t value);
    // Writes text up to its terminating NUL.
    bool WriteText(const char16_t* name, const char16_t* text);
    // Copies the stored multi-string into buffer. Returns the number of units
    // read, 0 when the value is missing, has another type or does not fit.
    size_t ReadTextList(const char16_t* name, char16_t* buffer, size_t capacity);
    // Writes length units of data, NULs included, as a multi-string.
    bool WriteTextList(const char16_t* name, const char16_t* data, size_t length);

private:
    bool Readable(const char16_t* name) const;

    WideString keyPath_;
    CStore* store_ = nullptr;  // the key handle: null while closed
};

}  // namespace quill
