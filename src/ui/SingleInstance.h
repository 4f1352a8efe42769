#pragma once
// One Quill per user: the first start listens on a local socket of the user's
// own; a later start asks it to come to the front and ends. The request is the
// line "activate", followed by the activation token the later start was
// launched with, if any ("activate TOKEN"): on Wayland only a window given
// such a token may take the focus from another program.

#include <sys/types.h>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QSocketNotifier;
class QTimer;

namespace quill {

class CSingleInstance final : public QObject {
    Q_OBJECT

public:
    // How long a later start may take to say what it wants.
    static constexpr int PEER_DEADLINE_MS = 1000;
    // The most later starts heard at once; more are closed unheard.
    static constexpr int MAX_PEERS = 8;
    // The longest activation token passed on; a longer one, or one with
    // spaces or control characters, is dropped (the request still counts).
    static constexpr size_t MAX_TOKEN = 255;

    // name: the socket's path, or a name in a folder of the user's own in the
    // temporary folder (made, mode 0700, when missing). lockPath: the file
    // locked around the claim (none when empty); by default one in the
    // settings folder.
    explicit CSingleInstance(QString name = DefaultName(),
                             std::string lockPath = DefaultLockPath());
    ~CSingleInstance() override;

    // True when this process is the first: it now serves the socket. False
    // when another instance answered and was asked to come to the front,
    // with activationToken (the token this start was launched with) if any.
    bool Claim(const std::string& activationToken = {});
    // Called in the first instance each time a later start asks, with the
    // token it passed on (empty when none).
    void OnActivationRequest(std::function<void(const std::string& token)> handler) {
        onRequest_ = std::move(handler);
    }
    void OnActivationRequest(std::function<void()> handler) {
        OnActivationRequest([handler = std::move(handler)](const std::string&) { handler(); });
    }
    // Stops serving and removes the socket (also done by the destructor).
    void Stop();

    // The socket's path.
    const std::string& Path() const { return path_; }
    // Later starts connected and not yet heard.
    int PeersHeld() const { return peers_; }
    void SetPeerDeadlineMs(int ms) { peerDeadlineMs_ = ms; }

    static QString DefaultName();
    static std::string DefaultLockPath();

private:
    void AcceptClients();
    void ResumeAccepting();  // after a back-off at the descriptor limit
    void PeerGone() { --peers_; }

    std::string path_;
    bool inPrivateFolder_ = false;  // the path is in the folder made for it
    std::string lockPath_;
    int listener_ = -1;
    ino_t boundInode_ = 0;
    QSocketNotifier* incoming_ = nullptr;
    QTimer* backOff_ = nullptr;  // accepting waits after a failure
    int backOffMs_ = 0;
    int peers_ = 0;
    int peerDeadlineMs_ = PEER_DEADLINE_MS;
    std::function<void(const std::string&)> onRequest_;
};

}  // namespace quill
