#include "platform/qt/Resources.h"

#include <dirent.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QPixmap>
#include <QResource>
#include <QString>

#include <cstdio>

#include "platform/ModulePath.h"

// Outside the namespace: the macro names a function of the global one.
static void RegisterQuillResources() {
    Q_INIT_RESOURCE(quill);
    Q_INIT_RESOURCE(quillicon);
}

namespace quill {

void InitResources() {
    static const bool registered = [] {
        RegisterQuillResources();
        return true;
    }();
    (void)registered;
}

QIcon ApplicationIcon() {
    InitResources();
    QIcon icon;
    for (const int side : {32, 64, 128}) {
        // The pixels as the window draws them, stored uncompressed: the image
        // reads them where the program holds them, with no decoder.
        const QResource pixels(QStringLiteral(":/quill/icon/quill-%1.argb").arg(side));
        if (pixels.compressionAlgorithm() != QResource::NoCompression ||
            pixels.size() != qint64{side} * side * 4) {
            continue;
        }
        const QImage image(pixels.data(), side, side, QImage::Format_ARGB32_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

namespace {

// Qt's plugin loader tries only files named as shared libraries ("x.so",
// "x.so.6"); any name holding ".so" is taken for one.
bool MayBeLoadedAsPlugin(const std::string& name) {
    return name.find(".so") != std::string::npos;
}

// Why a sub-folder of a folder already checked could be changed by others:
// a real folder is checked itself, one reached through a link all the way.
std::string UntrustedSubFolderReason(const std::string& sub) {
    struct stat info {};
    if (::lstat(sub.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return OthersCanChangeReason(sub, info);
    }
    return UntrustedFolderReason(sub);
}

// Why a plugin Qt could find in the folder's sub-folders might not be the
// user's or root's own; empty when none could. A build tree holds many
// files that are no plugin: only the ones Qt would try are checked.
std::string UntrustedPluginFolders(const std::string& folder) {
    if (std::string why = UntrustedFolderReason(folder); !why.empty()) {
        return why;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return {};
    }
    std::string why;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // An installed program's folder holds thousands of programs: only a
        // folder, a link or an entry of unknown type can lead to plugins.
        if (name == "." || name == ".." ||
            (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)) {
            continue;
        }
        const std::string sub = folder + "/" + name;
        struct stat info {};
        if (::stat(sub.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        why = UntrustedSubFolderReason(sub);
        DIR* inner = why.empty() ? ::opendir(sub.c_str()) : nullptr;
        while (inner != nullptr && why.empty()) {
            const dirent* file = ::readdir(inner);
            if (file == nullptr) {
                break;
            }
            if (!MayBeLoadedAsPlugin(file->d_name)) {
                continue;
            }
            const std::string path = sub + "/" + file->d_name;
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                why = UntrustedFileReason(path);
            }
        }
        if (inner != nullptr) {
            ::closedir(inner);
        }
        if (!why.empty()) {
            break;
        }
    }
    ::closedir(dir);
    return why;
}

}  // namespace

QStringList PluginSearchPaths(const std::string& programFolder, std::string& why) {
    QStringList paths;
    const QString chosen = qEnvironmentVariable("QT_PLUGIN_PATH");
    for (const QString& path : chosen.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        paths.append(QDir::cleanPath(path));
    }
    paths.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    std::string folder = programFolder;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    why = UntrustedPluginFolders(folder);
    if (why.empty()) {
        paths.append(QString::fromStdString(folder));
    }
    paths.removeDuplicates();
    return paths;
}

void LimitPluginSearch() {
    std::string why;
    const QStringList paths = PluginSearchPaths(ModuleFolder(), why);
    if (!why.empty()) {
        std::fprintf(stderr, "quill: no Qt plugins are taken from the program's folder: %s\n",
                     why.c_str());
    }
    QCoreApplication::setLibraryPaths(paths);
}

}  // namespace quill
