#include "ui/SingleInstance.h"

#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>

namespace quill {

namespace {
constexpr int kAnswerTimeoutMs = 1000;
}

CSingleInstance::CSingleInstance(QString name) : name_(std::move(name)) {}

CSingleInstance::~CSingleInstance() = default;

QString CSingleInstance::DefaultName() {
    // The user's own runtime folder when the session has one; otherwise a
    // name in the shared temporary folder that carries the user id.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/quill.sock");
    }
    return QStringLiteral("quill-%1").arg(static_cast<qulonglong>(::getuid()));
}

bool CSingleInstance::Claim() {
    {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(kAnswerTimeoutMs)) {
            probe.write("activate\n");
            probe.waitForBytesWritten(kAnswerTimeoutMs);
            probe.disconnectFromServer();
            return false;
        }
    }
    // Nobody answers: a socket left by a process that died is taken over.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        return true;  // run anyway: a second start then simply starts another window
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (client->readAll().startsWith("activate") && onRequest_) {
                    onRequest_();
                }
                client->disconnectFromServer();
            });
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    return true;
}

}  // namespace quill
