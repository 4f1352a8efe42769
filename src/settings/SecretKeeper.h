#pragma once
// Moves the secrets of the server slots (SECRET_FIELDS) between the settings
// file and the desktop's keyring without ever losing one: a value leaves the
// file only after the keyring confirmed it holds it, and comes back into the
// file before the keyring is asked to forget it. A settings file with plain
// passwords reads as it always did; with a keyring that answers they move
// into it at the next save. Without one they stay in the file, as they were.
//
// Runs on the UI thread; the keyring's answers come on its event loop. The
// keyring module is loaded only when a secret is first read or written.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/WideString.h"
#include "platform/SecretStore.h"
#include "platform/store/Store.h"
#include "settings/Preferences.h"

namespace quill {

class CSecretKeeper {
public:
    // Loads the keyring: null, with the reason, when it cannot.
    using StoreLoader = std::function<std::unique_ptr<ISecretStore>(std::string& why)>;
    enum class Report {
        NoKeyring,     // no keyring answered: (why); said once
        NotInKeyring,  // the file marks a secret the keyring does not hold: (its name, the host)
    };
    using Reporter =
        std::function<void(Report report, const WideString& first, const WideString& second)>;

    CSecretKeeper(CPreferences& prefs, CStore& file, StoreLoader loader, Reporter reporter);
    ~CSecretKeeper();
    CSecretKeeper(const CSecretKeeper&) = delete;
    CSecretKeeper& operator=(const CSecretKeeper&) = delete;

    // Asks the keyring for every secret the loaded file marks as kept there.
    void ReadMarked();
    // Saves the settings; then asks the keyring to take each secret the file
    // now holds as text (Keyring on; a later save writes the marker once it
    // confirmed), or to forget each one the file took back (Keyring off, or a
    // secret the user emptied). False when the file could not be saved.
    bool Save();

    // A secret of the slot is marked and the keyring has not answered for it yet.
    bool Reading(size_t slot) const;
    // Runs done once no marked secret waits for the keyring's answer; at once
    // when none does.
    void WhenRead(std::function<void()> done);
    // After an edit of a copy of the settings taken as `before`: a secret the
    // keyring gave meanwhile, which the copy held empty and still holds
    // empty, keeps the keyring's value.
    void KeepReadSecrets(const PreferenceValues& before);

    // No keyring answered in this run: secrets stay in the file until the next start.
    bool KeyringFailed() const { return failed_; }

private:
    ISecretStore* Store();
    void Failed(const std::string& why);
    void Answered(size_t slot, size_t field, SecretOutcome outcome, const WideString& value,
                  const std::string& why);
    void MoveIn(size_t slot, size_t field, const WideString& value);
    void MoveOut(size_t slot, size_t field);
    void RunWaiters();

    CPreferences& prefs_;
    CStore& file_;
    StoreLoader loader_;
    Reporter reporter_;
    std::unique_ptr<ISecretStore> store_;
    bool loadTried_ = false;
    bool failed_ = false;
    // A marked secret the keyring answered for (with its value or not).
    std::array<std::array<bool, SECRET_FIELDS.size()>, SERVER_SLOTS> settled_{};
    // The value on its way into the keyring, per secret.
    std::array<std::array<std::optional<WideString>, SECRET_FIELDS.size()>, SERVER_SLOTS>
        writing_{};
    std::vector<std::function<void()>> waiters_;
};

}  // namespace quill
