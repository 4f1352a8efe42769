#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {

std::string ModuleFileName() {
    std::string path(256, '\0');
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

std::vector<std::string> DataFolders() {
    const std::string folder = ModuleFolder();
    return {folder, folder + "../share/quill/", std::string(QUILL_DATA_DIR) + "/"};
}

std::string DataFilePath(const std::string& name) {
    return FindFileIn(DataFolders(), name);
}

std::vector<std::string> ModuleFolders() {
    const std::string folder = ModuleFolder();
    std::vector<std::string> folders = {folder, folder + "../lib/quill/"};
    const std::string libDir = QUILL_LIB_DIR;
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

void* LoadModuleEntry(const std::vector<std::string>& folders, const std::string& file,
                      const char* entry, const std::string& what, std::string& reason) {
    const std::string path = FindFileIn(folders, file);
    if (path.empty()) {
        reason = "the " + what + " module is not installed";
        return nullptr;
    }
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* address = module != nullptr ? ::dlsym(module, entry) : nullptr;
    if (address == nullptr) {
        const char* why = ::dlerror();
        reason = "the " + what + " module cannot be loaded: " + (why != nullptr ? why : path);
        if (module != nullptr) {
            ::dlclose(module);
        }
    }
    return address;
}

}  // namespace quill
