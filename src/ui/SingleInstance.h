#pragma once
// One Quill per user: the first start listens on a local socket of the user's
// own; a later start asks it to come to the front and ends.

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace quill {

class CSingleInstance final : public QObject {
    Q_OBJECT

public:
    // name: the socket's name; by default one per user.
    explicit CSingleInstance(QString name = DefaultName());
    ~CSingleInstance() override;

    // True when this process is the first: it now serves the socket. False
    // when another instance answered and was asked to come to the front.
    bool Claim();
    // Called in the first instance each time a later start asks.
    void OnActivationRequest(std::function<void()> handler) { onRequest_ = std::move(handler); }

    static QString DefaultName();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
    std::function<void()> onRequest_;
};

}  // namespace quill
