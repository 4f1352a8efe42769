// Server replies, connection status and the connection commands.

#include "ui/MainFrame.h"

namespace quill {

void CMainFrame::ConnectCommand() {}
void CMainFrame::DisconnectCommand() {}
void CMainFrame::OnReconnectTimer() {}

}  // namespace quill
