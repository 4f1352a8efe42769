#pragma once
// The real window talking to a loopback peer (tests/irc/IrcTestSupport.h)
// that stands for the server: connecting through the window's own network
// worker, and reading exactly what the window sent.

#include <QTest>
#include <string>

#include "irc/IrcSession.h"
#include "irc/IrcTestSupport.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"

namespace quill::test {

// The peer has received `what`, while the window goes on handling events: the
// worker waits for the window to handle each event it delivers.
inline bool PeerReceives(CLoopbackPeer& peer, const std::string& what, int timeoutMs = 5000) {
    return PumpUntil([&] { return peer.WaitFor(what, 20); }, timeoutMs);
}

// Connect, as the user chooses it, and the peer accepts the worker's connection.
inline bool ConnectWindowToPeer(CMainFrame& frame, CLoopbackPeer& peer, int timeoutMs = 5000) {
    frame.OnCommand(40020);
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        QTest::qWait(10);  // the worker's "Connecting" line waits for the window
        if (peer.Accept(10)) {
            return true;
        }
    }
    return false;
}

// What the peer received since the last read: a marker line the session
// sends now bounds it, so "nothing" is checked as exactly as any line.
class CWireReader {
public:
    std::string Read(CIrcSession& session, CLoopbackPeer& peer) {
        const std::string mark = "MARK " + std::to_string(++marks_) + "\r\n";
        session.SendRaw(mark.substr(0, mark.size() - 2).c_str());
        if (!PeerReceives(peer, mark)) {
            return "<no mark>";
        }
        const std::string& all = peer.Received();
        const size_t at = all.find(mark, seen_);
        if (at == std::string::npos) {
            return "<no mark>";
        }
        std::string out = all.substr(seen_, at - seen_);
        seen_ = at + mark.size();
        return out;
    }

private:
    int marks_ = 0;
    size_t seen_ = 0;
};

}  // namespace quill::test
