#include "ui/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/LocalSocket.h"
#include "platform/Net.h"
#include "platform/store/Store.h"

namespace quill {

namespace {

constexpr int kAnswerTimeoutMs = 1000;
constexpr int kLockTimeoutMs = 5000;
constexpr int kFirstBackOffMs = 50;
constexpr int kLastBackOffMs = 1000;
constexpr char kActivate[] = "activate";

// The token of an "activate TOKEN" line; empty when the line has none or one
// that is not a token (a printable word of at most MAX_TOKEN characters).
std::string TokenOf(const char* text, size_t n) {
    constexpr size_t start = sizeof kActivate;  // after "activate "
    if (n <= start || text[start - 1] != ' ') {
        return {};
    }
    const char* end = static_cast<const char*>(std::memchr(text + start, '\n', n - start));
    if (end == nullptr) {
        return {};
    }
    std::string token(text + start, end);
    const bool word =
        std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < '\x7f'; });
    return word && token.size() <= CSingleInstance::MAX_TOKEN ? token : std::string();
}

// One later start on the line: its request is read when it arrives, or it is
// dropped when it says nothing in time.
class CClient final : public QObject {
public:
    CClient(int fd, QObject* parent, const std::function<void(const std::string&)>& onRequest,
            int deadlineMs, std::function<void()> onGone)
        : QObject(parent),
          fd_(fd),
          onRequest_(&onRequest),
          onGone_(std::move(onGone)),
          notifier_(fd, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            char text[sizeof kActivate + CSingleInstance::MAX_TOKEN + 1];
            size_t n = 0;
            const net::IoStatus status = net::ReadAvailable(fd_, text, sizeof text, n);
            if (status == net::IoStatus::WouldBlock) {
                return;
            }
            notifier_.setEnabled(false);
            deleteLater();
            constexpr size_t word = sizeof kActivate - 1;
            if (status == net::IoStatus::Ok && n >= word &&
                std::memcmp(text, kActivate, word) == 0 && *onRequest_) {
                (*onRequest_)(TokenOf(text, n));
            }
        });
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            notifier_.setEnabled(false);
            deleteLater();
        });
        deadline_.start(deadlineMs);
    }
    ~CClient() override {
        notifier_.setEnabled(false);
        net::CloseSocket(fd_);
        onGone_();
    }

private:
    int fd_;
    const std::function<void(const std::string&)>*
        onRequest_;  // the instance's, which owns this client
    std::function<void()> onGone_;
    QSocketNotifier notifier_;
    QTimer deadline_;
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

CSingleInstance::CSingleInstance(QString name, std::string lockPath)
    : lockPath_(std::move(lockPath)) {
    // A bare name lives in a folder of the user's own in the temporary folder:
    // the shared folder itself would let another user take the name first.
    if (!name.startsWith('/')) {
        name = QStringLiteral("%1/quill-run-%2/%3")
                   .arg(QDir::tempPath())
                   .arg(static_cast<qulonglong>(::getuid()))
                   .arg(name);
        inPrivateFolder_ = true;
    }
    path_ = name.toStdString();
}

CSingleInstance::~CSingleInstance() {
    Stop();
}

void CSingleInstance::Stop() {
    // The later starts still being heard go first: they use the handler.
    const QObjectList children = this->children();
    for (QObject* child : children) {
        if (child != incoming_ && child != backOff_) {
            delete child;
        }
    }
    delete incoming_;
    incoming_ = nullptr;
    delete backOff_;
    backOff_ = nullptr;
    net::StopListening(listener_, path_, boundInode_);
    listener_ = -1;
}

QString CSingleInstance::DefaultName() {
    // The user's own runtime folder when the session has one; otherwise a
    // name in a folder of the user's own in the temporary folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/quill.sock");
    }
    return QStringLiteral("quill.sock");
}

std::string CSingleInstance::DefaultLockPath() {
    const std::string store = UserStorePath();
    if (store.empty()) {
        return {};
    }
    const std::string folder = FolderOf(store);
    // The settings folder is made here when this is the first start ever.
    std::string parent = FolderOf(folder);
    ::mkdir(parent.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    return folder + "/instance.lock";
}

bool CSingleInstance::Claim(const std::string& activationToken) {
    std::string why;
    if (!net::CheckPrivateFolder(FolderOf(path_), inPrivateFolder_, why)) {
        // Nothing is sent to, or taken from, a folder others can reach.
        qWarning("quill: not checking for a running Quill: %s", why.c_str());
        return true;
    }
    // Two starts at the same instant: the second waits for the first to
    // listen, then finds it.
    const int lock = lockPath_.empty() ? -1 : net::LockFile(lockPath_, kLockTimeoutMs);
    const int probe = net::ConnectLocalSocket(path_, kAnswerTimeoutMs);
    if (probe >= 0) {
        net::UnlockFile(lock);
        std::string request = kActivate;
        if (!activationToken.empty()) {
            request += " " + activationToken;
        }
        request += "\n";
        size_t sent = 0;
        net::WriteSome(probe, request.data(), request.size(), sent);
        net::CloseSocket(probe);
        return false;
    }
    // Nobody answers: a socket left by a process that died is taken over.
    listener_ = net::ListenLocalSocket(path_, &boundInode_);
    net::UnlockFile(lock);
    if (listener_ < 0) {
        return true;  // run anyway: a second start then simply starts another window
    }
    incoming_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(incoming_, &QSocketNotifier::activated, this, &CSingleInstance::AcceptClients);
    return true;
}

// At the descriptor limit the undefined-behaviour sanitizer's own check of an
// object's type (it probes memory through a pipe) fails for every object; the
// calls made there are on objects this class made, so that check is left out.
#define QUILL_AT_DESCRIPTOR_LIMIT __attribute__((no_sanitize("vptr")))

QUILL_AT_DESCRIPTOR_LIMIT void CSingleInstance::ResumeAccepting() {
    if (incoming_ != nullptr) {
        incoming_->setEnabled(true);
    }
}

QUILL_AT_DESCRIPTOR_LIMIT void CSingleInstance::AcceptClients() {
    int fd;
    while ((fd = net::AcceptLocalSocket(listener_)) >= 0) {
        backOffMs_ = 0;
        if (peers_ >= MAX_PEERS) {
            net::CloseSocket(fd);  // enough are waiting to be heard already
            continue;
        }
        ++peers_;
        new CClient(fd, this, onRequest_, peerDeadlineMs_, [this] { PeerGone(); });
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || incoming_ == nullptr) {
        return;
    }
    // Out of descriptors (or memory): the client stays queued and the socket
    // stays readable. Wait, longer each time, instead of trying again at once.
    backOffMs_ = std::clamp(backOffMs_ * 2, kFirstBackOffMs, kLastBackOffMs);
    incoming_->setEnabled(false);
    if (backOff_ == nullptr) {
        backOff_ = new QTimer(this);
        backOff_->setSingleShot(true);
        connect(backOff_, &QTimer::timeout, this, &CSingleInstance::ResumeAccepting);
    }
    backOff_->start(backOffMs_);
}

}  // namespace quill
