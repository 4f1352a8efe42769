#pragma once
// The per-user settings store, standing in for the registry: keys such as
// "Software\Quill" holding named string, number and multi-string values, kept
// in one text file (format in StoreFormat.h).
//
// The file is read once, when the store is constructed, and written whole on
// Flush: a temporary file in the same folder is written, flushed to disk and
// renamed over the old one, so a crash, a kill or a full disk leaves either the
// old file or the new one, and a reader never sees half of a file. The file is
// created with mode 0600 in a folder with mode 0700, because it holds the
// server passwords; no message of the store ever shows a value.
//
// A file that cannot be parsed (damaged, cut off) is renamed aside with a
// message on stderr, and the store starts empty; it is never silently
// overwritten. When it cannot be set aside, or the file cannot be read at all,
// the store works in memory only for the run.

#include <mutex>
#include <string>
#include <vector>

#include "base/WideString.h"
#include "platform/store/StoreFormat.h"

namespace quill {

class CStore {
public:
    enum class LoadStatus {
        Missing,     // no file yet: an empty store
        Loaded,      // the file was read
        Damaged,     // the file could not be parsed and was set aside (or kept in place)
        Unreadable,  // no file path, or the file could not be read
    };

    // Reads the store file at filePath; a missing file is an empty store.
    explicit CStore(std::string filePath);
    CStore(const CStore&) = delete;
    CStore& operator=(const CStore&) = delete;

    // The process-wide store at UserStorePath(), read on first use.
    static CStore& User();

    const std::string& FilePath() const { return filePath_; }
    LoadStatus GetLoadStatus() const;
    // Where a damaged file was moved; empty when nothing was moved.
    std::string DamagedCopyPath() const;
    // False when changes stay in memory because the file could not be read or set aside.
    bool CanSave() const;

    // Creates the key when it does not exist. False for an invalid key path.
    bool CreateKey(WideStringView keyPath);
    bool HasKey(WideStringView keyPath) const;
    // False when the key or the value does not exist.
    bool Get(WideStringView keyPath, WideStringView name, StoreValue& out) const;
    // Creates the key when needed. False for an invalid path or name or a value
    // longer than STORE_MAX_VALUE_UNITS; the store is then unchanged.
    bool Set(WideStringView keyPath, WideStringView name, const StoreValue& value);
    // Writes the whole store to its file when it changed since the last write.
    // False when it could not; the file then holds the previous state.
    bool Flush();
    // While held, Flush keeps the changes in memory (true unless changes stay
    // in memory anyway); the first Flush after the hold ends writes them. The
    // window holds the writes of its start (the values a file lacks are added
    // as they are read) until its first frame is drawn.
    void HoldWrites(bool hold);

private:
    void ReadFile();
    void SetAside(const std::string& reason);
    size_t FindKeyLocked(WideStringView keyPath) const;

    mutable std::mutex mutex_;
    const std::string filePath_;
    std::vector<StoreKey> keys_;
    LoadStatus status_ = LoadStatus::Missing;
    std::string damagedCopy_;
    bool canSave_ = true;
    bool dirty_ = false;
    bool held_ = false;
    bool saveFailureReported_ = false;
};

// A folder of the user's by the XDG rules: $variable when it holds an absolute
// path, else homeRelative in the home folder ("~/.local/share"); no closing
// "/" (the root folder is "/"). Empty when no home folder is known.
std::string UserFolder(const char* variable, const char* homeRelative);
// path ("quill/logs") inside that folder; empty when no home folder is known.
std::string UserFilePath(const char* variable, const char* homeRelative, const char* path);

// $XDG_CONFIG_HOME/quill/registry, with ~/.config when XDG_CONFIG_HOME is unset,
// empty or not an absolute path. Empty when no home folder is known.
std::string UserStorePath();

}  // namespace quill
