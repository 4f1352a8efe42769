#pragma once
// The desktop's keyring (the Secret Service of GNOME Keyring or KWallet) as
// the settings see it: texts kept under the application's id, each under a
// key of its own. The keyring library and its bus traffic cost start-up time
// and memory a session without secrets need not pay, so they live in a module
// that is loaded when a secret is first read or written.

#include <functional>
#include <string>

namespace quill {

enum class SecretOutcome {
    Done,         // read, written or removed
    NotFound,     // the keyring answered and holds nothing under the key
    Unavailable,  // no keyring answered: none on the bus, an error, a refusal or no answer in time
};

class ISecretStore {
public:
    // The outcome, the text read (empty but for a Done read) and, when
    // Unavailable, why (never a secret).
    using Reply = std::function<void(SecretOutcome outcome, const std::u16string& value,
                                     const std::string& why)>;

    virtual ~ISecretStore() = default;

    // Each call is answered exactly once, later, on the calling thread's event
    // loop (never from inside the call); a store destroyed first answers nothing
    // more.
    virtual void Read(const std::u16string& key, Reply done) = 0;
    virtual void Write(const std::u16string& key, const std::u16string& value, Reply done) = 0;
    virtual void Remove(const std::u16string& key, Reply done) = 0;
};

// The module's file, found by ModuleFilePath, and its one entry point: a new
// store for the service name (the application's id) whose calls are answered
// Unavailable when the keyring has not answered within replyMs; owned by the
// caller.
inline constexpr char SECRET_MODULE_FILE[] = "quill-keyring.so";
inline constexpr char SECRET_MODULE_ENTRY[] = "QuillCreateSecretStore";
using SecretStoreFactory = ISecretStore* (*)(const char* service, int replyMs);

}  // namespace quill
