#include "ui/MainFrame.h"

// Preferences, About and Quick Help.

#include "base/CodePage.h"
#include "platform/ModulePath.h"
#include "platform/qt/OpenDocument.h"

namespace quill {

void CMainFrame::PreferencesCommand() {}

void CMainFrame::AboutCommand() {}

// The help page beside the program in a build tree, in the data folder once
// installed; a missing page shows nothing.
void CMainFrame::QuickHelpCommand() {
    const std::string path = DataFilePath("quill-help.htm");
    if (!path.empty()) {
        OpenDocument(Utf8ToWide(path));
    }
}

}  // namespace quill
