#include "ui/MainFrame.h"

// The macros list and the colour picker.

namespace quill {

void CMainFrame::SelectMacrosCommand() {}

void CMainFrame::AddToMacrosCommand() {}

void CMainFrame::ColorsCommand() {}

}  // namespace quill
