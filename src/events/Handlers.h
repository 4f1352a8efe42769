#pragma once
// Registration of the UI reactions to each event code on the main window's
// dispatcher.

namespace quill {

class CMainFrame;

// Server replies, connection status, and the user's own joins and parts.
void RegisterConnectionHandlers(CMainFrame& frame);

// Messages and notices, with their sounds, balloon and logs, and the automatic
// CTCP VERSION reply.
void RegisterMessageHandlers(CMainFrame& frame);

// Kicks, quits, nick, mode and topic changes.
void RegisterChannelHandlers(CMainFrame& frame);

// The user's own away state and others'.
void RegisterAwayHandlers(CMainFrame& frame);

}  // namespace quill
