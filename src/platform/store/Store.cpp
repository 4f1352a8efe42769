/*
 * Keeps named values, grouped under key paths, in memory and mirrors them to one settings file.
 * Constructing a CStore reads and parses that file; Get, Set and CreateKey then work on keys_
 * alone, and changes reach the disk only when Flush serializes everything and swaps in a new file.
 * mutex_ guards the state shared between threads, and dirty_ tells Flush whether there is anything
 * to write. A file that can't be used is moved aside or left untouched with saving switched off,
 * so unread settings are not overwritten. The path comes from the XDG variable, HOME or the
 * password database.
 */
#include "platform/store/Store.h"

#include "platform/FileIo.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace quill {

namespace {

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

// One writer at a time for every store file of the process: the temporary
// file has a fixed name, so a writer killed half-way leaves no litter behind
// but the one file the next write truncates.
std::mutex& FileWriteMutex() {
    static std::mutex mutex;
    return mutex;
}

// "/x/y" gives "/x", "/y" gives "/", and a bare "y" gives ".", so the result can always be opened
// as a folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the folder and the missing folders above it with mode 0700, and
// takes group and other access away from the store's own folder.
bool MakeFolder(const std::string& folder, std::string& error) {
    // The search starts at 1 to skip the leading slash: "/a/b" tries "/a", then, with slash at
    // npos, the whole "/a/b", and stops.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create the folder " + part + ": " + ErrorText(errno);
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    // EEXIST above is also what mkdir reports for a plain file of that name, so the type has to be
    // checked here.
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    // For mode 0750, 0750 & 077 is 050, so it becomes 0700. Only the owner may change a mode, and
    // a failing chmod does not stop the save.
    if ((info.st_mode & 077) != 0 && info.st_uid == geteuid()) {
        chmod(folder.c_str(), info.st_mode & 0700);
    }
    return true;
}

// Replaces path with text whole: temporary file, fsync, rename, fsync of the folder.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& error) {
    const std::string folder = FolderOf(path);
    if (!MakeFolder(folder, error)) {
        return false;
    }
    // The temporary file sits beside the target because rename replaces atomically only within one
    // file system.
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + ErrorText(errno);
        return false;
    }
    // The mode given to open applies only to a newly created file, so fchmod also covers a
    // leftover one. The fsync must come before the rename, or a crash could leave the final name
    // on incomplete data.
    bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // errno is taken now because close and unlink below may change it; the first failure is the
    // one reported.
    int failure = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        // Reached only when the rename did not happen, so path still holds its previous contents.
        unlink(temporary.c_str());
        error = "cannot write " + path + ": " + ErrorText(failure);
        return false;
    }
    // The rename itself reaches the disk only with the folder's entry.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

// Renames from to to unless to exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // These two mean the file system or kernel lacks the flag. Any other error, EEXIST included,
    // stays in errno for SetAside to examine.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without the flag: a hard link refuses to replace as well.
    if (link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    return unlink(from.c_str()) == 0;
}

// Local time to the second, 15 characters. Two calls within one second give the same text, which
// is why SetAside adds a counter.
std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

// ReadFile and SetAside take no lock: they run only here, before another thread can have the
// object.
CStore::CStore(std::string filePath) : filePath_(std::move(filePath)) {
    ReadFile();
}

CStore& CStore::User() {
    // Never destroyed: the network worker is not joined and may still save at exit.
    static CStore* const store = new CStore(UserStorePath());
    return *store;
}

// A missing file leaves canSave_ alone, so the first Flush can create it. An unreadable one clears
// canSave_, since saving would replace contents nobody has seen.
void CStore::ReadFile() {
    if (filePath_.empty()) {
        status_ = LoadStatus::Unreadable;
        canSave_ = false;
        std::fprintf(stderr,
                     "quill: no home folder is known, so settings are not kept after this run\n");
        return;
    }
    // Not blocking: a named pipe in the file's place must not hold up the start.
    const int fd = open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            status_ = LoadStatus::Missing;
            return;
        }
        status_ = LoadStatus::Unreadable;
        canSave_ = false;
        std::fprintf(stderr,
                     "quill: cannot read the settings file %s (%s); Quill starts with default "
                     "settings and does not save them in this run\n",
                     filePath_.c_str(), ErrorText(errno).c_str());
        return;
    }
    std::string text;
    bool readFailed = false;
    int failure = 0;
    struct stat info {};
    const bool known = fstat(fd, &info) == 0;
    if (known && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        // A pipe, socket or device is no settings file: set it aside.
        close(fd);
        SetAside("not a regular file");
        return;
    }
    // A folder in the file's place ends up here and is not renamed. EINVAL serves as a marker that
    // the message below turns into "not a regular file".
    if (!known || !S_ISREG(info.st_mode)) {
        readFailed = true;
        failure = EINVAL;
    } else {
        char buffer[65536];
        // The loop may pass the limit by up to one buffer, which is enough to tell an oversized
        // file from one of exactly STORE_MAX_FILE_BYTES, without reading a huge file whole.
        while (text.size() <= STORE_MAX_FILE_BYTES) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                readFailed = true;
                failure = errno;
                break;
            }
            if (n == 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    // Checked before size and parsing, so that text cut short by a read error is not taken for a
    // damaged file and moved away.
    if (readFailed) {
        status_ = LoadStatus::Unreadable;
        canSave_ = false;
        std::fprintf(stderr,
                     "quill: cannot read the settings file %s (%s); Quill starts with default "
                     "settings and does not save them in this run\n",
                     filePath_.c_str(),
                     failure == EINVAL ? "not a regular file" : ErrorText(failure).c_str());
        return;
    }
    if (text.size() > STORE_MAX_FILE_BYTES) {
        SetAside("larger than " + std::to_string(STORE_MAX_FILE_BYTES) + " bytes");
        return;
    }
    std::string reason;
    if (!ParseStore(text, keys_, reason)) {
        SetAside(reason);
        return;
    }
    status_ = LoadStatus::Loaded;
}

// Once the rename succeeds, canSave_ is left as it was and the next save can write a fresh file
// under the old name. If it fails, saving is turned off so the damaged file stays in place. Keys
// from a partial parse are dropped either way.
void CStore::SetAside(const std::string& reason) {
    status_ = LoadStatus::Damaged;
    keys_.clear();
    const std::string base = filePath_ + ".damaged-" + TimeStamp();
    // The names tried are base, base-2 and so on up to base-100; only a name already taken leads
    // to another attempt.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (RenameNoReplace(filePath_, aside)) {
            damagedCopy_ = aside;
            std::fprintf(stderr,
                         "quill: the settings file %s is damaged (%s); it was kept as %s and "
                         "Quill starts with default settings\n",
                         filePath_.c_str(), reason.c_str(), aside.c_str());
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const int failure = errno;
    canSave_ = false;
    std::fprintf(stderr,
                 "quill: the settings file %s is damaged (%s) and could not be set aside (%s); "
                 "Quill starts with default settings and leaves the file as it is\n",
                 filePath_.c_str(), reason.c_str(), ErrorText(failure).c_str());
}

CStore::LoadStatus CStore::GetLoadStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string CStore::DamagedCopyPath() const {
    std::lock_guard lock(mutex_);
    return damagedCopy_;
}

bool CStore::CanSave() const {
    std::lock_guard lock(mutex_);
    return canSave_;
}

// The caller must hold mutex_. Returns an index, with keys_.size() meaning not found; it holds
// good only until keys_ changes or the lock is released.
size_t CStore::FindKeyLocked(WideStringView keyPath) const {
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (StoreNamesEqual(keys_[i].path, keyPath)) {
            return i;
        }
    }
    return keys_.size();
}

bool CStore::CreateKey(WideStringView keyPath) {
    if (!IsValidKeyPath(keyPath)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (FindKeyLocked(keyPath) == keys_.size()) {
        keys_.push_back(StoreKey{WideString(keyPath), {}});
        dirty_ = true;
    }
    return true;
}

bool CStore::HasKey(WideStringView keyPath) const {
    std::lock_guard lock(mutex_);
    return FindKeyLocked(keyPath) != keys_.size();
}

// out is written only when true is returned, so a caller may preset it with a default.
bool CStore::Get(WideStringView keyPath, WideStringView name, StoreValue& out) const {
    std::lock_guard lock(mutex_);
    const size_t key = FindKeyLocked(keyPath);
    if (key == keys_.size()) {
        return false;
    }
    for (const StoreEntry& entry : keys_[key].entries) {
        if (StoreNamesEqual(entry.name, name)) {
            out = entry.value;
            return true;
        }
    }
    return false;
}

// Changes memory only, and succeeds even when the store can't save; a Flush must follow to keep
// the value.
bool CStore::Set(WideStringView keyPath, WideStringView name, const StoreValue& value) {
    if (!IsValidKeyPath(keyPath) || !IsValidValueName(name) ||
        value.text.size() > STORE_MAX_VALUE_UNITS) {
        return false;
    }
    std::lock_guard lock(mutex_);
    size_t key = FindKeyLocked(keyPath);
    if (key == keys_.size()) {
        // The new key lands at the index already in key: with 3 keys, key is 3 and so is the new
        // position. dirty_ needs no setting here, as an empty entry list always leads to the
        // push_back below.
        keys_.push_back(StoreKey{WideString(keyPath), {}});
    }
    std::vector<StoreEntry>& entries = keys_[key].entries;
    for (StoreEntry& entry : entries) {
        if (StoreNamesEqual(entry.name, name)) {
            // Storing an equal value leaves dirty_ alone, so the next Flush does not rewrite the
            // file for it.
            if (!(entry.value == value)) {
                entry.value = value;
                dirty_ = true;
            }
            return true;
        }
    }
    entries.push_back(StoreEntry{WideString(name), value});
    dirty_ = true;
    return true;
}

// mutex_ stays locked through the disk write, so no Set can slip in between serializing and
// clearing dirty_. After a failure dirty_ stays set and the next call tries again.
bool CStore::Flush() {
    std::lock_guard lock(mutex_);
    if (!dirty_) {
        return true;
    }
    if (!canSave_) {
        return false;
    }
    // Reports success though nothing was written; dirty_ remains set, so a Flush after the hold
    // ends saves the changes.
    if (held_) {
        return true;
    }
    const std::string text = SerializeStore(keys_);
    std::string error;
    if (text.size() > STORE_MAX_FILE_BYTES) {
        error =
            "the settings would be larger than " + std::to_string(STORE_MAX_FILE_BYTES) + " bytes";
    } else {
        std::lock_guard fileLock(FileWriteMutex());
        if (ReplaceFile(filePath_, text, error)) {
            dirty_ = false;
            saveFailureReported_ = false;
            return true;
        }
    }
    // Once until a save succeeds again: a full disk must not flood the terminal.
    if (!saveFailureReported_) {
        saveFailureReported_ = true;
        std::fprintf(stderr, "quill: settings not saved: %s; the file keeps the last saved state\n",
                     error.c_str());
    }
    return false;
}

// Ending the hold writes nothing by itself; call Flush afterwards. Holds are not counted: a single
// false ends them.
void CStore::HoldWrites(bool hold) {
    std::lock_guard lock(mutex_);
    held_ = hold;
}

// Relative values are ignored, as they would depend on the working directory. With HOME "/home/u/"
// and ".config" the result is "/home/u/.config"; with HOME "/" it is "/.config". Empty means no
// home folder was found.
std::string UserFolder(const char* variable, const char* homeRelative) {
    std::string base;
    const char* xdg = std::getenv(variable);
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeFolder;
        if (home != nullptr && home[0] == '/') {
            homeFolder = home;
        } else {
            passwd entry{};
            passwd* found = nullptr;
            char buffer[4096];
            // getpwuid_r also returns 0 when the user has no entry, leaving found null. pw_dir
            // points into buffer, so it is copied before buffer goes out of scope.
            if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 &&
                found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
                homeFolder = found->pw_dir;
            }
        }
        if (homeFolder.empty()) {
            return {};
        }
        while (homeFolder.size() > 1 && homeFolder.back() == '/') {
            homeFolder.pop_back();
        }
        base = (homeFolder == "/" ? "" : homeFolder) + "/" + homeRelative;
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

// An empty result is passed on to CStore, which then runs without a file. A base of "/" is dropped
// before joining, to avoid a double slash.
std::string UserFilePath(const char* variable, const char* homeRelative, const char* path) {
    const std::string base = UserFolder(variable, homeRelative);
    if (base.empty()) {
        return {};
    }
    return (base == "/" ? "" : base) + "/" + path;
}

std::string UserStorePath() {
    return UserFilePath("XDG_CONFIG_HOME", ".config", "quill/registry");
}

}  // namespace quill
