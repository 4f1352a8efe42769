// The input line and the typed-command interpreter.

#include <QLineEdit>

#include "ui/MainFrame.h"

namespace quill {

void CMainFrame::InstallInputLine() {
    inputLine_->installEventFilter(this);
}

bool CMainFrame::InputLineEvent(QEvent*) {
    return false;
}

void CMainFrame::SendInputLine() {}

void CMainFrame::ExecuteInput(WideStringView) {}

void CMainFrame::UpdateLastMessagesMenu() {}

void CMainFrame::RecallLastMessage(int) {}

bool CMainFrame::OnInputLineCommand(uint32_t) {
    return false;
}

}  // namespace quill
