#pragma once
// One Quill per user: the first start listens on a local socket of the user's
// own; a later start asks it to come to the front and ends.

#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QSocketNotifier;

namespace quill {

class CSingleInstance final : public QObject {
    Q_OBJECT

public:
    // name: the socket's path, or a name in the temporary folder; by default
    // one per user.
    explicit CSingleInstance(QString name = DefaultName());
    ~CSingleInstance() override;

    // True when this process is the first: it now serves the socket. False
    // when another instance answered and was asked to come to the front.
    bool Claim();
    // Called in the first instance each time a later start asks.
    void OnActivationRequest(std::function<void()> handler) { onRequest_ = std::move(handler); }

    static QString DefaultName();

private:
    void AcceptClients();

    std::string path_;
    int listener_ = -1;
    QSocketNotifier* incoming_ = nullptr;
    std::function<void()> onRequest_;
};

}  // namespace quill
