/*
 * Provides a D-Bus session bus and a notification service for tests, apart from those of the
 * desktop. CPrivateBus writes a configuration into its own folder, starts dbus-daemon with it, and
 * reads the address to connect to from a pipe; its destructor ends the daemon. CNotificationServer
 * claims the standard notification name on a connection to such a bus, records the calls it gets,
 * and sends the signals a test asks for. The bus has to outlive the connections made to it.
 */
#include "platform/qt/NotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace quill::test {

namespace {

// The program's full path from PATH; empty when it is not found.
std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        // For the last folder find returns npos, which min cuts to the length; start then ends up
        // past it and the loop stops.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        // An empty entry, as in "/usr/bin::/bin", would stand for the current folder and is
        // skipped.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

// Every early return leaves address_ unset, so a failed start shows as a missing address, not as
// an exception.
CPrivateBus::CPrivateBus() {
    if (!dir_.isValid()) {
        return;
    }
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    // No service folders are listed, so the bus cannot start a desktop's notification service by
    // itself, and a test without a server really has none. The policy has to allow owning names,
    // or the server could not claim its own.
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:path=%1</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(dir_.filePath(QStringLiteral("bus")))
                   .toUtf8());
    // Closing flushes the text, which has to be complete before the daemon reads it.
    file.close();
    // Started with fork and exec rather than QProcess: QProcess's child runs in
    // the parent's memory until exec, unseen by the thread sanitizer, whose
    // record of the parent's threads it then spoils.
    const std::string program = FindInPath("dbus-daemon");
    int out[2];
    if (program.empty() || ::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    // These strings are built before the fork: in a child of a threaded process, allocating memory
    // before exec could hang on a lock that another thread held.
    const std::string configArg = "--config-file=" + config.toStdString();
    const std::string addressArg = "--print-address=" + std::to_string(out[1]);
    // With --nofork the daemon stays the direct child, so pid_ is the process to signal and to
    // wait for.
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(configArg.c_str()),
                          const_cast<char*>("--nofork"), const_cast<char*>(addressArg.c_str()),
                          nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
        ::fcntl(out[1], F_SETFD, 0);         // the daemon writes its address there
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
        ::close(out[0]);
        return;
    }
    std::string line;
    char buffer[256];
    pollfd p{out[0], POLLIN, 0};
    // The address may arrive in pieces, so reading goes on until the newline. The 5 seconds apply
    // to each wait, not to the whole.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 5000) == 1) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // Zero is the end of the pipe, seen when the daemon exits without an address. It can
        // arrive because the parent has closed its own writing end.
        if (n <= 0) {
            break;
        }
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (line.find('\n') != std::string::npos) {
        address_ = QString::fromStdString(line.substr(0, line.find('\n'))).trimmed();
    }
}

CPrivateBus::~CPrivateBus() {
    // Zero or a negative pid would make kill address a whole group of processes.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    // Up to 500 waits of 10 ms, about 5 seconds, before SIGKILL. The waitpid also collects the
    // ended child so that no zombie stays.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            return;
        }
        ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// Qt keeps the connection under this name until the caller disconnects it.
QDBusConnection CPrivateBus::Connect(const QString& name) const {
    return QDBusConnection::connectToBus(address_, name);
}

CNotificationServer::CNotificationServer(QDBusConnection bus, bool hung)
    : bus_(std::move(bus)), hung_(hung) {
    // The object is registered before the name, so a client that sees the name owned finds the
    // object ready.
    registered_ = bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                  bus_.registerService(kService);
}

CNotificationServer::~CNotificationServer() {
    bus_.unregisterService(kService);
    bus_.unregisterObject(kPath);
}

uint CNotificationServer::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                 const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap& hints,
                                 int expire_timeout) {
    NotifyCall call{app_name, replaces_id, app_icon,       summary, body,
                    actions,  hints,       expire_timeout, 0};
    if (hung_) {
        // Without this Qt would send the returned 0 as the answer.
        setDelayedReply(true);  // and never reply
        notifies.push_back(call);
        return 0;
    }
    // A replaced notification keeps its id, as the specification asks; new ones count up.
    call.id = replaces_id != 0 ? replaces_id : nextId_++;
    notifies.push_back(call);
    return call.id;
}

void CNotificationServer::CloseNotification(uint id) {
    closes.push_back(id);
    Close(id, 3);  // closed by a call
}

QStringList CNotificationServer::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}

// Neither id nor key is checked, so a test can send signals for notifications that do not exist.
void CNotificationServer::InvokeAction(uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "ActionInvoked");
    signal << id << key;
    bus_.send(signal);
}

// Tells clients without adding to closes, which thus lists just the closes that were requested by
// a call.
void CNotificationServer::Close(uint id, uint reason) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "NotificationClosed");
    signal << id << reason;
    bus_.send(signal);
}

}  // namespace quill::test
