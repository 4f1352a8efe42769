#pragma once
// Registration of the UI reactions to each event code on the main window's
// dispatcher.

namespace quill {

class CMainFrame;

// Server replies, connection status, and the user's own joins and parts.
void RegisterConnectionHandlers(CMainFrame& frame);

}  // namespace quill
