#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>

#include "base/Strings.h"
#include "base/Version.h"
#include "irc/NetworkWorker.h"
#include "platform/ModulePath.h"
#include "platform/SecretStore.h"
#include "platform/store/Store.h"
#include "settings/Preferences.h"
#include "settings/SecretKeeper.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"

// The secrets in the desktop's keyring: the keeper, its lines, and Connect
// waiting for the keyring.

namespace quill {

namespace {

// How long the keyring may take to answer one call, an unlock prompt
// included, before the settings file keeps the secrets for the run.
constexpr int KEYRING_REPLY_MS = 60000;

std::unique_ptr<ISecretStore> LoadSecretStore(std::string& why) {
    const auto create = reinterpret_cast<SecretStoreFactory>(
        LoadModuleEntry(ModuleFolders(), SECRET_MODULE_FILE, SECRET_MODULE_ENTRY, "keyring", why));
    return std::unique_ptr<ISecretStore>(create != nullptr ? create(QUILL_APP_ID, KEYRING_REPLY_MS)
                                                           : nullptr);
}

}  // namespace

void CMainFrame::MakeSecretKeeper() {
    secrets_ = std::make_unique<CSecretKeeper>(
        prefs_, CStore::User(), LoadSecretStore,
        [this](CSecretKeeper::Report report, const WideString& first, const WideString& second) {
            if (destroyed_) {
                return;
            }
            const uint32_t id =
                report == CSecretKeeper::Report::NoKeyring ? IDS_NO_KEYRING : IDS_KEYRING_LACKS;
            ShowStatusLine(SYSTEM_TAB, FormatText(LoadString(id), {first, second}), false);
        });
    // Once the window is up: the keyring module is not loaded before it shows,
    // and a Connect before the answers waits for them.
    QTimer::singleShot(0, this, [this] {
        if (!destroyed_) {
            secrets_->ReadMarked();
        }
    });
}

void CMainFrame::SaveSettings() {
    if (secrets_ != nullptr) {
        secrets_->Save();
    } else {
        prefs_.Save();  // a window not created: no secret moves
    }
}

bool CMainFrame::WaitForSecrets() {
    const size_t slot = prefs_.GetValues().aserv;
    if (secrets_ == nullptr || !secrets_->Reading(slot)) {
        return false;
    }
    if (secretWait_ != 0) {
        return true;  // this Connect is waiting already
    }
    State().connectPending = true;
    State().userDisconnected = false;
    tabs_->UpdateMenus();
    const uint64_t wait = ++secretWaits_;
    secretWait_ = wait;
    // The deadline goes with the first answer: no timer stays behind it.
    auto* deadline = new QTimer(this);
    deadline->setSingleShot(true);
    const auto go = [this, wait, deadline = QPointer<QTimer>(deadline)](bool late) {
        if (deadline != nullptr) {
            deadline->stop();
            deadline->deleteLater();
        }
        if (destroyed_ || secretWait_ != wait) {
            return;  // disconnected or quit meanwhile, or connected already
        }
        secretWait_ = 0;
        if (late) {
            ShowStatusLine(SYSTEM_TAB,
                           FormatText(LoadString(IDS_KEYRING_TOO_LATE), {prefs_.GetServer()}),
                           false);
        }
        ConnectNow();
    };
    connect(deadline, &QTimer::timeout, this, [go] { go(true); });
    deadline->start(secretWaitMs_);
    secrets_->WhenRead([go] { go(false); });
    return true;
}

}  // namespace quill
