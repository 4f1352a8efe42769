/*
 * Finds the files that belong to the running program and decides whether they may be used. Folder
 * lists are built from the executable's own location plus configured paths, and the first folder
 * with a matching regular file wins. Data files and modules must then pass an ownership and
 * permission check of the file and its whole folder chain before their path is returned or the
 * module is loaded. Refusals travel as text, where an empty string means acceptance.
 */
#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quill {

std::string ModuleFileName() {
    std::string path(256, '\0');
    // readlink cuts a long path short without saying so, so a result that fills the buffer counts
    // as cut and is read again at double the size: 256, 512 and so on up to 65536.
    while (true) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) {
            return {};
        }
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        if (path.size() >= 65536) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

std::string ModuleFolder() {
    std::string path = ModuleFileName();
    const size_t slash = path.rfind('/');
    // Also the case of an empty name, when the executable's path could not be read.
    if (slash == std::string::npos) {
        return "/";
    }
    path.resize(slash + 1);
    return path;
}

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string OthersCanChangeReason(const std::string& path, const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != ::getuid()) {
        return path + " belongs to another user";
    }
    // In a sticky folder only a file's owner, the folder's owner or root may rename or delete it.
    // Mode 1777 owned by root therefore passes, while the same mode on a folder of this user's is
    // refused.
    const bool rootsSticky = S_ISDIR(info.st_mode) && info.st_uid == 0 && (info.st_mode & S_ISVTX);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !rootsSticky) {
        return path + " is writable by other users";
    }
    return {};
}

namespace {

// Every folder from the root down to `resolved` (a real path, no links).
std::string CheckFoldersDownTo(const std::string& resolved) {
    // For "/usr/lib/quill" the chain becomes "/", "/usr", "/usr/lib", "/usr/lib/quill". For "/"
    // the search finds no further slash and the root is not added twice.
    std::vector<std::string> chain = {"/"};
    for (size_t slash = resolved.find('/', 1);; slash = resolved.find('/', slash + 1)) {
        if (slash == std::string::npos) {
            if (resolved != "/") {
                chain.push_back(resolved);
            }
            break;
        }
        chain.push_back(resolved.substr(0, slash));
    }
    for (const std::string& folder : chain) {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0) {
            return folder + ": " + std::strerror(errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            return folder + " is not a folder";
        }
        if (std::string why = OthersCanChangeReason(folder, info); !why.empty()) {
            return why;
        }
    }
    return {};
}

// Empty with the reason in why on failure; a path that resolves is never empty, so callers can
// test the result alone.
std::string RealPath(const std::string& path, std::string& why) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        why = path + ": " + std::strerror(errno);
        return {};
    }
    std::string out = resolved;
    std::free(resolved);
    return out;
}

}  // namespace

std::string UntrustedFolderReason(const std::string& folder) {
    std::string why;
    const std::string resolved = RealPath(folder, why);
    return resolved.empty() ? why : CheckFoldersDownTo(resolved);
}

std::string UntrustedFileReason(const std::string& path) {
    std::string why;
    const std::string resolved = RealPath(path, why);
    if (resolved.empty()) {
        return why;
    }
    // The file as opened is the one checked: its details come from the
    // descriptor, and the folders above it are checked after.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // O_NOFOLLOW makes the open fail if the last part has become a link since it was resolved, and
    // O_NONBLOCK keeps a FIFO there from holding the call.
    if (fd < 0) {
        return resolved + ": " + std::strerror(errno);
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!known || !S_ISREG(info.st_mode)) {
        return resolved + " is not a regular file";
    }
    if (std::string why2 = OthersCanChangeReason(resolved, info); !why2.empty()) {
        return why2;
    }
    const size_t slash = resolved.rfind('/');
    // A file directly in the root has its slash at 0, where the substring would be empty, so the
    // root is named outright.
    return CheckFoldersDownTo(slash == 0 ? std::string("/") : resolved.substr(0, slash));
}

std::vector<std::string> DataFolders() {
    const std::string folder = ModuleFolder();
    return {folder, folder + "../share/quill/", std::string(QUILL_DATA_DIR) + "/"};
}

std::string DataFilePath(const std::string& name) {
    std::string why;
    const std::string path = FindTrustedFileIn(DataFolders(), name, why);
    // A file that was not found leaves why empty, so only a refused one is reported.
    if (!why.empty()) {
        std::fprintf(stderr, "quill: %s is not used: %s\n", name.c_str(), why.c_str());
    }
    return path;
}

std::vector<std::string> ModuleFolders() {
    const std::string folder = ModuleFolder();
    std::vector<std::string> folders = {folder, folder + "../lib/quill/"};
    const std::string libDir = QUILL_LIB_DIR;
    // Adds a library folder of another name: with "lib64" and the program in "/usr/bin/" this
    // gives "/usr/bin/../lib64/quill/". "lib" is in the list already, and an absolute path cannot
    // be joined on.
    if (!libDir.empty() && libDir.front() != '/' && libDir != "lib") {
        folders.push_back(folder + "../" + libDir + "/quill/");
    }
    folders.push_back(std::string(QUILL_MODULE_DIR) + "/");
    return folders;
}

std::string ModuleFilePath(const std::string& name) {
    return FindFileIn(ModuleFolders(), name);
}

std::string FindFileIn(const std::vector<std::string>& folders, const std::string& name) {
    for (const std::string& folder : folders) {
        if (IsRegularFile(folder + name)) {
            return folder + name;
        }
    }
    return {};
}

std::string FindTrustedFileIn(const std::vector<std::string>& folders, const std::string& name,
                              std::string& why) {
    why.clear();
    const std::string path = FindFileIn(folders, name);
    if (path.empty()) {
        return {};
    }
    // A refused file ends the search; later folders are not tried in its place.
    why = UntrustedFileReason(path);
    return why.empty() ? path : std::string();
}

void* LoadModuleEntry(const std::vector<std::string>& folders, const std::string& file,
                      const char* entry, const std::string& what, std::string& reason) {
    const std::string path = FindFileIn(folders, file);
    if (path.empty()) {
        reason = "the " + what + " module is not installed";
        return nullptr;
    }
    // A module runs with the user's rights: one that someone else could have
    // put or changed there is not loaded.
    if (const std::string why = UntrustedFileReason(path); !why.empty()) {
        reason = "the " + what + " module is not loaded: " + why;
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail here instead of at their first call, and RTLD_LOCAL
    // keeps the module's symbols out of the lookups of libraries loaded later.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* address = module != nullptr ? ::dlsym(module, entry) : nullptr;
    if (address == nullptr) {
        // Read before dlclose, which may replace the pending message. The text covers a failed
        // load as well as a missing entry.
        const char* why = ::dlerror();
        reason = "the " + what + " module cannot be loaded: " + (why != nullptr ? why : path);
        if (module != nullptr) {
            ::dlclose(module);
        }
    }
    return address;
}

}  // namespace quill
