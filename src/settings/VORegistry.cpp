/*
 * Passes reads and writes to a store under one remembered key path, and flushes the store only on
 * closing. A null store_ is the closed state; reads and writes alike test it through Readable, so
 * a closed key refuses them without touching the store. Number and text reads put their default
 * into the store when the value is missing or has another type, while a list read leaves the store
 * as it is.
 */
#include "settings/VORegistry.h"

#include <algorithm>

namespace quill {

CVORegistry::CVORegistry(const char16_t* keyPath, CStore& store) {
    Open(keyPath, store);
}

CVORegistry::~CVORegistry() {
    Close();
}

bool CVORegistry::Open(const char16_t* keyPath, CStore& store) {
    Close();
    if (keyPath == nullptr || !store.CreateKey(keyPath)) {
        return false;
    }
    // Path and store are remembered only once the key exists, so after a refusal the object stays
    // closed and Close has nothing to flush.
    keyPath_ = keyPath;
    store_ = &store;
    return true;
}

bool CVORegistry::Close() {
    if (store_ == nullptr) {
        return true;
    }
    // Flush writes only when something changed, a newly created key included.
    const bool saved = store_->Flush();
    // Closed even when the flush failed, so a second Close, such as the destructor's, returns true
    // without another flush.
    store_ = nullptr;
    keyPath_.clear();
    return saved;
}

bool CVORegistry::Readable(const char16_t* name) const {
    return store_ != nullptr && name != nullptr && IsValidValueName(name);
}

uint32_t CVORegistry::ReadNumber(const char16_t* name, uint32_t defaultValue) {
    if (!Readable(name)) {
        return defaultValue;
    }
    StoreValue value;
    if (store_->Get(keyPath_, name, value) && value.type == StoreType::Number) {
        return value.number;
    }
    WriteNumber(name, defaultValue);
    return defaultValue;
}

WideString CVORegistry::ReadText(const char16_t* name, const char16_t* defaultText) {
    if (!Readable(name)) {
        return defaultText != nullptr ? WideString(defaultText) : WideString();
    }
    StoreValue value;
    // Without a NUL, find gives npos, the largest size, and min keeps the whole text; with one
    // after "ab", only "ab" is left.
    if (store_->Get(keyPath_, name, value) && value.type == StoreType::String) {
        // A string ends at its terminator, as it did when it was written.
        value.text.resize(std::min(value.text.size(), value.text.find(u'\0')));
        return value.text;
    }
    if (defaultText == nullptr) {
        return {};
    }
    WriteText(name, defaultText);
    return defaultText;
}

bool CVORegistry::WriteNumber(const char16_t* name, uint32_t value) {
    if (!Readable(name)) {
        return false;
    }
    StoreValue stored;
    stored.type = StoreType::Number;
    stored.number = value;
    return store_->Set(keyPath_, name, stored);
}

bool CVORegistry::WriteText(const char16_t* name, const char16_t* text) {
    if (!Readable(name) || text == nullptr) {
        return false;
    }
    StoreValue stored;
    stored.type = StoreType::String;
    stored.text = text;
    return store_->Set(keyPath_, name, stored);
}

size_t CVORegistry::ReadTextList(const char16_t* name, char16_t* buffer, size_t capacity) {
    if (!Readable(name) || buffer == nullptr) {
        return 0;
    }
    StoreValue value;
    if (!store_->Get(keyPath_, name, value) || value.type != StoreType::MultiString ||
        value.text.size() > capacity) {
        return 0;
    }
    // Copied whole or not at all, since a list cut short could end inside an entry.
    std::copy(value.text.begin(), value.text.end(), buffer);
    return value.text.size();
}

bool CVORegistry::WriteTextList(const char16_t* name, const char16_t* data, size_t length) {
    if (!Readable(name) || data == nullptr) {
        return false;
    }
    StoreValue stored;
    stored.type = StoreType::MultiString;
    // Assigned by length, because the NULs between entries would end a copy that looks for a
    // terminator.
    stored.text.assign(data, length);
    return store_->Set(keyPath_, name, stored);
}

}  // namespace quill
