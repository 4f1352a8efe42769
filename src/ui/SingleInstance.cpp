#include "ui/SingleInstance.h"

#include <unistd.h>
#include <QDir>
#include <QSocketNotifier>

#include <cstring>

#include "platform/LocalSocket.h"
#include "platform/Net.h"

namespace quill {

namespace {

constexpr int kAnswerTimeoutMs = 1000;
constexpr char kActivate[] = "activate\n";

// One later start on the line: its request is read when it arrives.
class CClient final : public QObject {
public:
    CClient(int fd, QObject* parent, const std::function<void()>& onRequest)
        : QObject(parent), fd_(fd), onRequest_(&onRequest), notifier_(fd, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            char text[64];
            size_t n = 0;
            const net::IoStatus status = net::ReadAvailable(fd_, text, sizeof text, n);
            if (status == net::IoStatus::WouldBlock) {
                return;
            }
            notifier_.setEnabled(false);
            deleteLater();
            if (status == net::IoStatus::Ok && n >= 8 && std::memcmp(text, kActivate, 8) == 0 &&
                *onRequest_) {
                (*onRequest_)();
            }
        });
    }
    ~CClient() override {
        notifier_.setEnabled(false);
        net::CloseSocket(fd_);
    }

private:
    int fd_;
    const std::function<void()>* onRequest_;  // the instance's, which owns this client
    QSocketNotifier notifier_;
};

}  // namespace

CSingleInstance::CSingleInstance(QString name) {
    // A bare name lives in the temporary folder, as Qt's local sockets keep it.
    if (!name.startsWith('/')) {
        name = QDir::tempPath() + '/' + name;
    }
    path_ = name.toStdString();
}

CSingleInstance::~CSingleInstance() {
    delete incoming_;
    net::StopListening(listener_, path_);
}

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
    const int probe = net::ConnectLocalSocket(path_, kAnswerTimeoutMs);
    if (probe >= 0) {
        size_t sent = 0;
        net::WriteSome(probe, kActivate, sizeof kActivate - 1, sent);
        net::CloseSocket(probe);
        return false;
    }
    // Nobody answers: a socket left by a process that died is taken over.
    listener_ = net::ListenLocalSocket(path_);
    if (listener_ < 0) {
        return true;  // run anyway: a second start then simply starts another window
    }
    incoming_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(incoming_, &QSocketNotifier::activated, this, &CSingleInstance::AcceptClients);
    return true;
}

void CSingleInstance::AcceptClients() {
    int fd;
    while ((fd = net::AcceptLocalSocket(listener_)) >= 0) {
        new CClient(fd, this, onRequest_);
    }
}

}  // namespace quill
