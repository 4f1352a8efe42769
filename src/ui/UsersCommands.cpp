#include "ui/MainFrame.h"

// The users list with its actions, and the traffic counter.

namespace quill {

void CMainFrame::UsersListCommand() {}

void CMainFrame::OnUsersAction(uint32_t, WideStringView) {}

void CMainFrame::TrafficCounterCommand() {}

}  // namespace quill
