// The keyring through QtKeychain: the Secret Service (libsecret) or KWallet,
// whichever the desktop runs. QtKeychain's jobs are asynchronous and answer on
// the thread that started them; a keyring that never answers (a hung daemon,
// an unlock prompt nobody answers) is answered Unavailable after the store's
// reply time, and its late answer is dropped.

#include <qt6keychain/keychain.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>

#include "platform/SecretStore.h"

namespace quill {

namespace {

// One call: answered once, by the job or by the timer, whichever comes first,
// and not at all once the store is gone.
struct PendingReply {
    ISecretStore::Reply done;
    bool answered = false;
};

class CQtKeychainStore final : public ISecretStore {
public:
    CQtKeychainStore(QString service, int replyMs)
        : service_(std::move(service)), replyMs_(replyMs), alive_(std::make_shared<bool>(true)) {}
    ~CQtKeychainStore() override { *alive_ = false; }

    void Read(const std::u16string& key, Reply done) override {
        auto* job = new QKeychain::ReadPasswordJob(service_);
        Start(job, key, std::move(done), [job] { return job->textData().toStdU16String(); });
    }

    void Write(const std::u16string& key, const std::u16string& value, Reply done) override {
        auto* job = new QKeychain::WritePasswordJob(service_);
        job->setTextData(QString::fromStdU16String(value));
        Start(job, key, std::move(done), nullptr);
    }

    void Remove(const std::u16string& key, Reply done) override {
        Start(new QKeychain::DeletePasswordJob(service_), key, std::move(done), nullptr);
    }

private:
    // The job deletes itself once finished; one that never finishes stays, as
    // the keyring library may still call back into it.
    void Start(QKeychain::Job* job, const std::u16string& key, Reply done,
               std::function<std::u16string()> value) {
        job->setAutoDelete(true);
        job->setInsecureFallback(false);  // the settings file is the fallback, never a second file
        job->setKey(QString::fromStdU16String(key));
        auto pending = std::make_shared<PendingReply>(PendingReply{std::move(done)});
        std::weak_ptr<bool> alive = alive_;
        // A timer of its own, not a child of the job: it must fire even if the
        // job is never heard of again. The first answer ends it, so no timer
        // stays behind a keyring that answered.
        auto* deadline = new QTimer();
        deadline->setSingleShot(true);
        const auto answer = [pending, alive, deadline = QPointer<QTimer>(deadline)](
                                SecretOutcome outcome, const std::u16string& text,
                                const std::string& why) {
            if (deadline != nullptr) {
                deadline->stop();
                deadline->deleteLater();
            }
            const std::shared_ptr<bool> living = alive.lock();
            if (pending->answered || !living || !*living) {
                return;
            }
            pending->answered = true;
            const Reply reply = std::move(pending->done);
            reply(outcome, text, why);
        };
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [answer, value](QKeychain::Job* finished) {
                             switch (finished->error()) {
                                 case QKeychain::NoError:
                                     answer(SecretOutcome::Done, value ? value() : u"", {});
                                     return;
                                 case QKeychain::EntryNotFound:
                                     answer(SecretOutcome::NotFound, u"", {});
                                     return;
                                 default:
                                     answer(SecretOutcome::Unavailable, u"",
                                            finished->errorString().toStdString());
                                     return;
                             }
                         });
        QObject::connect(deadline, &QTimer::timeout, [answer] {
            answer(SecretOutcome::Unavailable, u"", "the keyring did not answer");
        });
        deadline->start(replyMs_);
        job->start();
    }

    QString service_;
    int replyMs_;
    std::shared_ptr<bool> alive_;
};

}  // namespace

}  // namespace quill

extern "C" Q_DECL_EXPORT quill::ISecretStore* QuillCreateSecretStore(const char* service,
                                                                     int replyMs) {
    return new quill::CQtKeychainStore(QString::fromUtf8(service), replyMs);
}
