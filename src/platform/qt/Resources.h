#pragma once
// The program's own resources: the built-in sound and the application icon.

#include <QIcon>
#include <QStringList>

#include <string>

namespace quill {

// Registers the resources of this library; safe to call more than once. A
// static library must do it itself, or the linker drops them.
void InitResources();

// Quill's icon, drawn from resources/quill.svg at build time in three sizes:
// the windows and the About box.
QIcon ApplicationIcon();

// Where Qt is to look for its plugins: the folders of QT_PLUGIN_PATH (the
// user's choice), Qt's own plugin folder, and the program's folder only when
// it, the folders above it, its sub-folders and their files pass
// UntrustedFolderReason / UntrustedFileReason; otherwise why not in `why`.
QStringList PluginSearchPaths(const std::string& programFolder, std::string& why);
// Gives Qt those folders (said on stderr when the program's is left out);
// called before the application object is made, which loads the first plugin.
void LimitPluginSearch();

}  // namespace quill
