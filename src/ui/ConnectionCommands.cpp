// Server > Connect and Disconnect, and the reconnect timer (timer 434) and
// its attempt.

#include <QTimerEvent>

#include "base/Strings.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "present/LineFormat.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"

namespace quill {

void CMainFrame::ConnectCommand() {
    if (WaitForSecrets()) {
        return;
    }
    ConnectNow();
}

// The flags are set before the event, so that whatever waits on it finds them ready.
void CMainFrame::ConnectNow() {
    CConnectionState& state = State();
    state.retryCount = 0;  // the user's Connect gets its five tries again
    state.lossIsFinal = false;
    state.connectPending = true;
    state.userDisconnected = false;
    state.connectEvent.Set();
    tabs_->UpdateMenus();
}

void CMainFrame::DisconnectCommand() {
    CConnectionState& state = State();
    state.welcomeReceived = false;
    state.retryCount = 0;
    state.userDisconnected = true;
    secretWait_ = 0;  // a Connect waiting for the keyring is off too
    StopReconnectTimer();
    // The two flags decide whether there is anything to disconnect, so they are cleared only after
    // this test.
    if (state.serverConnected || state.connectPending) {
        Session().Disconnect();
    }
    state.serverConnected = false;
    state.connectPending = false;
    tabs_->UpdateMenus();
    tabs_->AppendToTab(SYSTEM_TAB, FormatRedLine(LoadString(IDS_DISCONNECTED)));
}

// Makes one attempt for each arming: a Qt timer repeats until killed, so it is stopped on both
// paths. Unlike ConnectNow, this leaves retryCount as it is.
void CMainFrame::OnReconnectTimer() {
    CConnectionState& state = State();
    if (state.serverConnected || state.userDisconnected) {
        StopReconnectTimer();
        return;
    }
    state.connectPending = true;
    StopReconnectTimer();
    state.connectEvent.Set();
}

bool CMainFrame::ReconnectTimerActive() const {
    return reconnectTimer_ != 0;
}

void CMainFrame::ArmReconnectTimer() {
    // Without this, the id of a timer still running would be overwritten, and that timer could no
    // longer be stopped.
    StopReconnectTimer();
    reconnectTimer_ = startTimer(reconnectDelayMs_);
}

void CMainFrame::StopReconnectTimer() {
    if (reconnectTimer_ != 0) {
        killTimer(reconnectTimer_);
        reconnectTimer_ = 0;
    }
}

void CMainFrame::timerEvent(QTimerEvent* event) {
    // Zero in reconnectTimer_ means that no timer is armed. Other timers go on to QWidget.
    if (event->timerId() == reconnectTimer_ && reconnectTimer_ != 0) {
        OnReconnectTimer();
        return;
    }
    QWidget::timerEvent(event);
}

}  // namespace quill
