#include "ui/MainFrame.h"

// Preferences, About and Quick Help.

namespace quill {

void CMainFrame::PreferencesCommand() {}

void CMainFrame::AboutCommand() {}

void CMainFrame::QuickHelpCommand() {}

}  // namespace quill
