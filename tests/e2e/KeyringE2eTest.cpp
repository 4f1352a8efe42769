// The secrets of a server slot in the desktop's keyring, with the real window
// offscreen against inspircd with linked services, on a session bus of the
// test's own: with gnome-keyring-daemon (its own folders, unlocked with a test
// password) a SASL password saved from the Preferences leaves the settings
// file and logs in after a restart; without a keyring it stays in the file,
// System says so once, and it logs in from there; a keyring that takes the
// calls and never answers holds up neither the start nor the connection.
//
// The keyring library keeps the first session bus it met for the rest of the
// process, so each test needs a process of its own, as ctest runs them.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/support/EngineClient.h"
#include "e2e/support/IrcServer.h"
#include "e2e/support/TlsServer.h"
#include "e2e/support/WindowOnServer.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/NotificationServer.h"
#include "platform/store/Store.h"
#include "settings/Preferences.h"
#include "settings/SecretKeeper.h"
#include "settings/VORegistry.h"
#include "support/WindowSupport.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "ui/dialogs/PreferencesDlg.h"
#include "ui/dialogs/prefs/ServerPage.h"
#include "ui/dialogs/prefs/UserPage.h"

namespace quill::e2e {
namespace {

using test::DumpTab;
using test::PumpUntil;
using test::TabLines;
using test::W;

constexpr int WAIT_MS = 20000;
constexpr const char* ACCOUNT = "quillkeyring";
constexpr const char* PASSWORD = "k3yring-pw";
const QString SECRETS_NAME = QStringLiteral("org.freedesktop.secrets");

std::string SettingsText() {
    return test::ReadFile(SettingsFile().string());
}

// A call of the Secret Service's own interface. (Plain messages: a
// QDBusInterface would keep the service's introspected description past the
// connection.)
QDBusMessage ServiceCall(const QString& method) {
    return QDBusMessage::createMethodCall(SECRETS_NAME, QStringLiteral("/org/freedesktop/secrets"),
                                          QStringLiteral("org.freedesktop.Secret.Service"), method);
}

// gnome-keyring-daemon with only its Secret Service, on the given bus, its
// keyrings in a folder of its own, the login keyring made and unlocked with a
// test password on its standard input.
class CKeyringDaemon {
public:
    explicit CKeyringDaemon(const test::CPrivateBus& bus)
        : probe_(bus.Connect(QStringLiteral("keyring-probe"))) {
        const std::string program = FindProgram("gnome-keyring-daemon");
        if (program.empty() || !dir_.isValid()) {
            return;
        }
        const std::string root = dir_.path().toStdString();
        for (const char* sub : {"/home", "/data", "/config", "/runtime"}) {
            QDir().mkpath(QString::fromStdString(root + sub));
        }
        ::chmod((root + "/runtime").c_str(), 0700);
        std::vector<std::string> env = {
            "HOME=" + root + "/home",
            "XDG_DATA_HOME=" + root + "/data",
            "XDG_CONFIG_HOME=" + root + "/config",
            "XDG_RUNTIME_DIR=" + root + "/runtime",
            "DBUS_SESSION_BUS_ADDRESS=" + bus.Address().toStdString(),
            "PATH=/usr/bin:/bin",
        };
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--foreground"),
                              const_cast<char*>("--unlock"),
                              const_cast<char*>("--components=secrets"), nullptr};
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        // fork and exec, as the private bus is started, for the thread sanitizer.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(in[0], 0);
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        if (pid_ > 0) {
            const std::string password = "test keyring password";
            [[maybe_unused]] ssize_t n = ::write(in[1], password.data(), password.size());
        }
        ::close(in[1]);
        // Ready once the service names its default collection: the login
        // keyring, made and unlocked with the password.
        ready_ = pid_ > 0 && PumpUntil([this] { return Serving(); }, WAIT_MS);
    }
    ~CKeyringDaemon() {
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-probe"));
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Ready() const { return ready_; }
    // The service is on the bus and names its default collection.
    bool Serving() {
        if (!probe_.interface()->isServiceRegistered(SECRETS_NAME)) {
            return false;
        }
        const QDBusReply<QDBusObjectPath> alias =
            probe_.call(ServiceCall(QStringLiteral("ReadAlias")) << QStringLiteral("default"));
        return alias.isValid() && alias.value().path() != "/";
    }
    // The paths of the items held for the service under the key, as the
    // keyring's own tools find them.
    QStringList Find(const QString& service, const QString& key) const {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QMap<QString, QString> attributes{{QStringLiteral("server"), service},
                                          {QStringLiteral("user"), key}};
        const QDBusMessage reply = probe_.call(ServiceCall(QStringLiteral("SearchItems"))
                                               << QVariant::fromValue(attributes));
        QStringList paths;
        for (const QVariant& part : reply.arguments()) {
            const QDBusArgument list = part.value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QDBusObjectPath path;
                list >> path;
                paths << path.path();
            }
            list.endArray();
        }
        return paths;
    }
    // The daemon's keyrings: the password must not stand there as text either.
    std::string KeyringFolder() const { return dir_.path().toStdString() + "/data/keyrings"; }

private:
    QDBusConnection probe_;  // the test's own view of the bus
    QTemporaryDir dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Owns the Secret Service's name and takes every call without ever answering,
// as a hung keyring daemon does.
class CSilentKeyring final : public QDBusVirtualObject {
public:
    explicit CSilentKeyring(QDBusConnection bus) : bus_(std::move(bus)) {
        registered_ =
            bus_.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
            bus_.registerService(SECRETS_NAME);
    }
    ~CSilentKeyring() override {
        bus_.unregisterService(SECRETS_NAME);
        bus_.unregisterObject(QStringLiteral("/"));
    }
    bool Registered() const { return registered_; }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++calls;  // taken, and never answered
        return true;
    }

    std::atomic<int> calls{0};

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

class KeyringE2e : public CWindowOnSettingsTest<::testing::Test> {
protected:
    void SetUp() override {
        static bool ran = false;
        if (ran) {
            GTEST_SKIP() << "the keyring library keeps its first bus: run each test alone "
                            "(as ctest does)";
        }
        ran = true;
        bus_ = std::make_unique<test::CPrivateBus>();
        ASSERT_TRUE(bus_->Started()) << "dbus-daemon did not start";
        // The program's keyring talks to this bus only; no desktop steers it
        // towards another keyring.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().toUtf8());
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                    "KDE_SESSION_VERSION"}) {
            qunsetenv(desktop);
        }
        ServerOptions options;
        options.services = true;
        server_ = tls_.Start(ServerKind::Inspircd, options);
        ASSERT_NE(server_, nullptr);
        ASSERT_TRUE(server_->EnsureAccount(ACCOUNT, PASSWORD)) << server_->Error();
        ForgetSettings();
    }

    // The slot on the server's TLS port with a PLAIN login, typed into the
    // Preferences as a user does, then OK.
    void SetUpLoginInThePreferences() {
        Preferences([this](CPreferencesDlg& sheet) {
            Type(sheet.User()->Control(1002), UniqueName("kr"));
            sheet.Pages()->setCurrentIndex(1);
            CServerPage* page = sheet.Server();
            Type(page->Control(1004), "127.0.0.1");
            Type(page->Control(1006), std::to_string(server_->TlsPort()));
            page->ControlAs<QCheckBox>(1052)->setChecked(true);
            page->ControlAs<QCheckBox>(1100)->setChecked(true);
            page->ControlAs<QComboBox>(1101)->setCurrentIndex(1);  // PLAIN
            Type(page->Control(1102), ACCOUNT);
            Type(page->Control(1103), PASSWORD);
        });
    }
    size_t SystemLinesWith(const std::u16string& fragment) const {
        size_t n = 0;
        for (const std::u16string& line : TabLines(frame_->Tabs(), SYSTEM_TAB)) {
            n += line.find(fragment) != std::u16string::npos ? 1 : 0;
        }
        return n;
    }
    // Connect, then the services' word that the account is logged in.
    bool ConnectAndLogIn() {
        frame_->OnCommand(40020);
        return PumpUntil(
            [&] { return SystemLinesWith(u"You are now logged in as " + W(ACCOUNT)) > 0; },
            WAIT_MS);
    }
    std::string System() const { return DumpTab(frame_->Tabs(), SYSTEM_TAB); }

    std::unique_ptr<test::CPrivateBus> bus_;
    CTlsServer tls_;
    CIrcServer* server_ = nullptr;
};

const std::string MARKED_SASL = "SaslPwd0 = string \"\\u0001in the keyring\"";
const std::u16string NO_KEYRING = u"No keyring answered";
const std::u16string NO_ANSWER_IN_TIME = u"The keyring did not answer in time";

TEST_F(KeyringE2e, ASaslPasswordSavedFromThePreferencesLeavesTheFileAndLogsInAfterARestart) {
    CKeyringDaemon keyring(*bus_);
    ASSERT_TRUE(keyring.Ready()) << "gnome-keyring-daemon did not come up";
    StartWindow();
    SetUpLoginInThePreferences();
    // Once the keyring confirmed, the file holds the marker, not the password.
    ASSERT_TRUE(
        PumpUntil([] { return SettingsText().find(MARKED_SASL) != std::string::npos; }, WAIT_MS))
        << SettingsText() << System();
    EXPECT_EQ(SettingsText().find(PASSWORD), std::string::npos);
    EXPECT_EQ(test::ReadFile(keyring.KeyringFolder() + "/login.keyring").find(PASSWORD),
              std::string::npos);
    const QStringList items =
        keyring.Find(QStringLiteral("org.example.quill_irc.Quill"), QStringLiteral("SaslPwd0"));
    EXPECT_EQ(items.size(), 1) << items.join(' ').toStdString();
    EXPECT_EQ(SystemLinesWith(NO_KEYRING), 0u) << System();

    // A new start has only the marker; Connect at once waits for the keyring.
    Restart();
    EXPECT_EQ(GlobalPreferences().GetValues().servers[0].SaslPwd, u"");
    EXPECT_TRUE(frame_->Secrets().Reading(0));
    ASSERT_TRUE(ConnectAndLogIn()) << System();
    EXPECT_EQ(GlobalPreferences().GetValues().servers[0].SaslPwd, W(PASSWORD));
    EXPECT_EQ(SystemLinesWith(NO_ANSWER_IN_TIME), 0u) << System();
    EXPECT_EQ(SystemLinesWith(NO_KEYRING), 0u) << System();
    EXPECT_NE(SettingsText().find(MARKED_SASL), std::string::npos);
}

TEST_F(KeyringE2e, WithoutAKeyringThePasswordStaysInTheFileSaidOnceAndLogsIn) {
    StartWindow();
    SetUpLoginInThePreferences();
    ASSERT_TRUE(PumpUntil([&] { return SystemLinesWith(NO_KEYRING) > 0; }, WAIT_MS)) << System();
    EXPECT_NE(SettingsText().find(std::string("SaslPwd0 = string \"") + PASSWORD + "\""),
              std::string::npos)
        << SettingsText();
    // A second save tries no more and says nothing more.
    SetUpLoginInThePreferences();
    QTest::qWait(200);
    EXPECT_EQ(SystemLinesWith(NO_KEYRING), 1u) << System();

    Restart();
    EXPECT_EQ(GlobalPreferences().GetValues().servers[0].SaslPwd, W(PASSWORD));
    EXPECT_FALSE(frame_->Secrets().Reading(0));
    ASSERT_TRUE(ConnectAndLogIn()) << System();
}

TEST_F(KeyringE2e, AKeyringThatNeverAnswersHoldsUpNeitherTheStartNorTheConnection) {
    CSilentKeyring silent(bus_->Connect(QStringLiteral("silent-keyring")));
    ASSERT_TRUE(silent.Registered());
    // A slot whose server password the file says the keyring holds; the
    // server wants none, so the connection stands without it.
    PreferenceValues values;
    values.Nick = W(UniqueName("ks"));
    values.servers[0].Server = u"127.0.0.1";
    values.servers[0].Port = server_->Port();
    values.servers[0].CodePage = 65001;
    GlobalPreferences().SetValues(values);
    ASSERT_TRUE(GlobalPreferences().Save());
    {
        CVORegistry key(QUILL_REGISTRY_KEY);
        ASSERT_TRUE(key.WriteText(u"pwd0", SECRET_MARKER));
        ASSERT_TRUE(key.Close());
    }

    StartWindow();  // returns with the keyring asked and silent
    frame_->SetSecretWaitForTesting(1000);
    EXPECT_TRUE(frame_->Secrets().Reading(0));
    // A Disconnect while Connect waits for the keyring calls it off.
    frame_->OnCommand(40020);
    frame_->OnCommand(40021);
    EXPECT_FALSE(PumpUntil(
        [&] { return SystemLinesWith(NO_ANSWER_IN_TIME) > 0 || frame_->State().serverConnected; },
        2500))
        << System();
    frame_->OnCommand(40020);
    ASSERT_TRUE(PumpUntil([&] { return SystemLinesWith(NO_ANSWER_IN_TIME) > 0; }, WAIT_MS))
        << System();
    EXPECT_GT(silent.calls.load(), 0) << "the keyring was never asked";
    ASSERT_TRUE(PumpUntil([&] { return frame_->State().welcomeReceived.load(); }, WAIT_MS))
        << System();
    // Still unanswered: the marker stands in the file after a save.
    EXPECT_TRUE(frame_->Secrets().Reading(0));
    frame_->SaveSettings();
    EXPECT_NE(SettingsText().find("pwd0 = string \"\\u0001in the keyring\""), std::string::npos)
        << SettingsText();
}

}  // namespace
}  // namespace quill::e2e
