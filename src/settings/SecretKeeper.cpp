/*
 * Saving writes the settings file first, then compares each secret with the place the preferences
 * record for it and starts a keyring write or removal where the two differ. Reading asks the
 * keyring for the marked secrets; the answers arrive in Answered, which hands the value to the
 * preferences, marks the secret settled and wakes the waiters. Both paths get the keyring from
 * Store, which loads it on first use. One failure sets failed_ for good, and from then on Store
 * returns null and no new request goes out.
 */
#include "settings/SecretKeeper.h"

#include <utility>

#include "base/CodePage.h"

namespace quill {

CSecretKeeper::CSecretKeeper(CPreferences& prefs, CStore& file, StoreLoader loader,
                             Reporter reporter)
    : prefs_(prefs), file_(file), loader_(std::move(loader)), reporter_(std::move(reporter)) {}

// The store goes first, and with it every answer still to come.
CSecretKeeper::~CSecretKeeper() {
    // Members are destroyed in reverse order, so without this reset settled_, writing_ and
    // waiters_ would go before the store, whose pending callbacks still hold this.
    store_.reset();
}

ISecretStore* CSecretKeeper::Store() {
    if (!loadTried_) {
        // Set before the loader runs, so a failed load is not tried again for the next secret.
        loadTried_ = true;
        // Stands as the reason when there is no loader, or when the loader returns null without
        // giving one.
        std::string why = "the keyring module made no store";
        store_ = loader_ ? loader_(why) : nullptr;
        if (store_ == nullptr) {
            Failed(why);
        }
    }
    // After a failure the store object stays alive, since Failed can run inside one of its own
    // callbacks; callers just get null.
    return failed_ ? nullptr : store_.get();
}

void CSecretKeeper::Failed(const std::string& why) {
    if (failed_) {
        return;
    }
    failed_ = true;
    if (reporter_) {
        reporter_(Report::NoKeyring, Utf8ToWide(why), {});
    }
}

void CSecretKeeper::ReadMarked() {
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        for (size_t f = 0; f < SECRET_FIELDS.size(); ++f) {
            const SecretPlace place = prefs_.GetSecretPlace(i, f);
            if (!place.inKeyring || place.known || settled_[i][f]) {
                continue;
            }
            ISecretStore* store = Store();
            if (store == nullptr) {
                // No answer will come without a store, so the secret is settled here. Otherwise
                // Reading would stay true and the waiters would never run.
                settled_[i][f] = true;
                continue;
            }
            store->Read(
                SecretName(i, f),
                [this, i, f](SecretOutcome outcome, const std::u16string& value,
                             const std::string& why) { Answered(i, f, outcome, value, why); });
        }
    }
    // Needed when nothing was asked or all was settled above, because then no answer comes to run
    // the waiters.
    RunWaiters();
}

void CSecretKeeper::Answered(size_t slot, size_t field, SecretOutcome outcome,
                             const WideString& value, const std::string& why) {
    // Settled whatever the outcome and before RunWaiters, which runs nothing while a slot still
    // counts as reading.
    settled_[slot][field] = true;
    switch (outcome) {
        case SecretOutcome::Done:
            prefs_.SecretRead(slot, field, value);
            // Keyring off: the secret goes back into the file at once.
            if (prefs_.GetValues().Keyring == 0) {
                // Must follow SecretRead: the file is written with the value before MoveOut asks
                // the keyring to drop its copy.
                Save();
            }
            break;
        case SecretOutcome::NotFound:
            // A file copied from another machine, or a keyring emptied by hand:
            // the marker stays, so the file still says what is missing.
            if (reporter_) {
                reporter_(Report::NotInKeyring, SecretName(slot, field),
                          prefs_.GetValues().servers[slot].Server);
            }
            break;
        case SecretOutcome::Unavailable:
            Failed(why);
            break;
    }
    RunWaiters();
}

bool CSecretKeeper::Save() {
    if (!prefs_.Save(file_)) {
        return false;  // nothing moves while the file cannot take it back
    }
    const PreferenceValues values = prefs_.GetValues();
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        for (size_t f = 0; f < SECRET_FIELDS.size(); ++f) {
            const WideString& value = values.servers[i].*SECRET_FIELDS[f].member;
            const SecretPlace place = prefs_.GetSecretPlace(i, f);
            // A marked secret that was not read yet does not count as held. Its value is empty
            // because it is unknown, not because the user emptied it, so it must not lead to a
            // removal.
            const bool inKeyring = place.inKeyring && place.known;
            if (values.Keyring == 0 || value.empty()) {
                // The file holds the value now (or the user emptied it).
                if (inKeyring) {
                    MoveOut(i, f);
                }
            } else if (!(inKeyring && value == place.keyringValue)) {
                // Say the keyring holds "old" and the user typed "new": the values differ, so
                // "new" is written. With "old" unchanged nothing is sent.
                MoveIn(i, f, value);
            }
        }
    }
    return true;
}

void CSecretKeeper::MoveIn(size_t slot, size_t field, const WideString& value) {
    // An empty optional equals no value, so only a write of this same value is skipped; a newer
    // value is sent even while an older one is under way.
    if (writing_[slot][field] == value) {
        return;  // on its way already
    }
    ISecretStore* store = Store();
    if (store == nullptr) {
        return;
    }
    // Recorded before Write, so that an answer given during the call already finds it.
    writing_[slot][field] = value;
    store->Write(SecretName(slot, field), value,
                 [this, slot, field, value](SecretOutcome outcome, const std::u16string&,
                                            const std::string& why) {
                     // If "a" and then "b" were sent, the answer for "a" finds "b" here and leaves
                     // it, so "b" still counts as under way.
                     if (writing_[slot][field] == value) {
                         writing_[slot][field].reset();
                     }
                     if (outcome != SecretOutcome::Done) {
                         Failed(why);
                         return;
                     }
                     // Confirmed: the value may leave the file, if it is still the value.
                     if (prefs_.SecretWritten(slot, field, value)) {
                         // Saves through the preferences and not through Save, so a confirmation
                         // does not start another round of moves.
                         prefs_.Save(file_);
                     }
                 });
}

void CSecretKeeper::MoveOut(size_t slot, size_t field) {
    // Done before the store is asked for, so the recorded place changes even when no keyring is
    // available.
    prefs_.SecretRemoved(slot, field);
    ISecretStore* store = Store();
    if (store == nullptr) {
        return;
    }
    // The file holds the value; what the keyring answers changes nothing.
    store->Remove(SecretName(slot, field),
                  [](SecretOutcome, const std::u16string&, const std::string&) {});
}

bool CSecretKeeper::Reading(size_t slot) const {
    // An index past the end wraps round: SERVER_SLOTS itself means slot 0.
    slot %= SERVER_SLOTS;
    for (size_t f = 0; f < SECRET_FIELDS.size(); ++f) {
        const SecretPlace place = prefs_.GetSecretPlace(slot, f);
        if (place.inKeyring && !place.known && !settled_[slot][f]) {
            return true;
        }
    }
    return false;
}

void CSecretKeeper::WhenRead(std::function<void()> done) {
    waiters_.push_back(std::move(done));
    RunWaiters();
}

void CSecretKeeper::RunWaiters() {
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        if (Reading(i)) {
            return;
        }
    }
    // Taken out of the member first, because a waiter may call WhenRead or set off RunWaiters
    // again; the loop's list must not change, and no waiter may run twice.
    std::vector<std::function<void()>> waiters = std::move(waiters_);
    waiters_.clear();
    for (const auto& waiter : waiters) {
        waiter();
    }
}

void CSecretKeeper::KeepReadSecrets(const PreferenceValues& before) {
    for (size_t i = 0; i < SERVER_SLOTS; ++i) {
        for (size_t f = 0; f < SECRET_FIELDS.size(); ++f) {
            const SecretPlace place = prefs_.GetSecretPlace(i, f);
            // If `before` held text and the field is empty now, the user cleared it, and it stays
            // empty. If `before` was empty and the keyring has since given "pw", an empty field
            // gets "pw" back.
            if (!place.inKeyring || !place.known || place.keyringValue.empty() ||
                !(before.servers[i].*SECRET_FIELDS[f].member).empty()) {
                continue;
            }
            prefs_.Update([&](PreferenceValues& values) {
                WideString& value = values.servers[i].*SECRET_FIELDS[f].member;
                if (value.empty()) {
                    value = place.keyringValue;
                }
            });
        }
    }
}

}  // namespace quill
