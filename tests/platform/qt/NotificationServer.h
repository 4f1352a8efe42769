#pragma once
// A private session bus for one test program, and a small notification server
// on it that records what it is asked and can press a notification's buttons.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <sys/types.h>

#include <memory>
#include <vector>

namespace quill::test {

// dbus-daemon on a socket in a temporary folder, with a configuration of its
// own: no service activation, every name may be owned.
class CPrivateBus {
public:
    CPrivateBus();
    ~CPrivateBus();
    bool Started() const { return !address_.isEmpty(); }
    QString Address() const { return address_; }
    // A new connection to the bus under a name of its own.
    QDBusConnection Connect(const QString& name) const;

private:
    QTemporaryDir dir_;
    pid_t pid_ = -1;
    QString address_;
};

class CNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct NotifyCall {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;  // what the server answered
    };

    // Registers the server's name and object on `bus`; Registered() tells.
    // A hung server takes the calls and never answers.
    explicit CNotificationServer(QDBusConnection bus, bool hung = false);
    ~CNotificationServer() override;
    bool Registered() const { return registered_; }

    // Signals as the server sends them.
    void InvokeAction(uint id, const QString& key);
    void Close(uint id, uint reason);

    std::vector<NotifyCall> notifies;
    std::vector<uint> closes;

public slots:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expire_timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();

private:
    QDBusConnection bus_;
    bool hung_;
    bool registered_ = false;
    uint nextId_ = 1;
};

}  // namespace quill::test
