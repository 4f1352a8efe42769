#include "platform/qt/NotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>

namespace quill::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

CPrivateBus::CPrivateBus() {
    if (!dir_.isValid()) {
        return;
    }
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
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
    file.close();
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) {
        return;
    }
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

CPrivateBus::~CPrivateBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

QDBusConnection CPrivateBus::Connect(const QString& name) const {
    return QDBusConnection::connectToBus(address_, name);
}

CNotificationServer::CNotificationServer(QDBusConnection bus, bool hung)
    : bus_(std::move(bus)), hung_(hung) {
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
        setDelayedReply(true);  // and never reply
        notifies.push_back(call);
        return 0;
    }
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

void CNotificationServer::InvokeAction(uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "ActionInvoked");
    signal << id << key;
    bus_.send(signal);
}

void CNotificationServer::Close(uint id, uint reason) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "NotificationClosed");
    signal << id << reason;
    bus_.send(signal);
}

}  // namespace quill::test
