// The secrets between the settings file (a real file in a folder of the
// test's own) and a keyring held in memory, whose answers come only when the
// test lets them through, as the real keyring's come later on the event loop.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/SecretStore.h"
#include "platform/store/StoreTestSupport.h"
#include "settings/Preferences.h"
#include "settings/SecretKeeper.h"

namespace quill {
namespace {

using test::ConfigHomeTest;
using test::ReadWholeFile;

class CMemoryKeyring final : public ISecretStore {
public:
    void Read(const std::u16string& key, Reply done) override {
        Queue(done, [this, key, done] {
            const auto found = held.find(key);
            if (found == held.end()) {
                done(SecretOutcome::NotFound, u"", {});
            } else {
                done(SecretOutcome::Done, found->second, {});
            }
        });
    }
    void Write(const std::u16string& key, const std::u16string& value, Reply done) override {
        Queue(done, [this, key, value, done] {
            held[key] = value;
            done(SecretOutcome::Done, u"", {});
        });
    }
    void Remove(const std::u16string& key, Reply done) override {
        Queue(done, [this, key, done] {
            held.erase(key);
            done(SecretOutcome::Done, u"", {});
        });
    }
    // Lets every answer through, those the answers ask for included.
    void Deliver() {
        while (!queue_.empty()) {
            const std::function<void()> next = std::move(queue_.front());
            queue_.pop_front();
            next();
        }
    }

    std::map<std::u16string, std::u16string> held;
    bool answers = true;  // false: a keyring that answers every call Unavailable

private:
    void Queue(const Reply& done, std::function<void()> answer) {
        if (answers) {
            queue_.push_back(std::move(answer));
        } else {
            queue_.push_back(
                [done] { done(SecretOutcome::Unavailable, u"", "the keyring did not answer"); });
        }
    }

    std::deque<std::function<void()>> queue_;
};

struct Line {
    CSecretKeeper::Report report;
    WideString first, second;
};

class SecretKeeperTest : public ConfigHomeTest {
protected:
    // A start of the program: the file read again, a keeper on it.
    void Start() {
        keeper_.reset();
        store_ = OpenStore();
        prefs_ = std::make_unique<CPreferences>();
        prefs_->Load(*store_);
        keeper_ = std::make_unique<CSecretKeeper>(
            *prefs_, *store_,
            [this](std::string& why) -> std::unique_ptr<ISecretStore> {
                ++loads_;
                if (!installed_) {
                    why = "the keyring module is not installed";
                    return nullptr;
                }
                auto keyring = std::make_unique<CMemoryKeyring>();
                keyring->held = held_;
                keyring->answers = answers_;
                keyring_ = keyring.get();
                return keyring;
            },
            [this](CSecretKeeper::Report report, const WideString& first,
                   const WideString& second) {
                lines_.push_back({report, first, second});
            });
    }
    void Edit(const std::function<void(PreferenceValues&)>& edit) { prefs_->Update(edit); }
    // What the file holds for one value, as the store format writes it.
    std::string Stored(const std::string& name) const {
        const std::string file = ReadWholeFile(storePath_);
        const size_t at = file.find("\n" + name + " = ");
        if (at == std::string::npos) {
            return "(missing)";
        }
        const size_t start = at + name.size() + 4;
        return file.substr(start, file.find('\n', start) - start);
    }
    void Deliver() {
        if (keyring_ != nullptr) {
            keyring_->Deliver();
            held_ = keyring_->held;
        }
    }

    static constexpr const char* MARKER = "string \"\\u0001in the keyring\"";

    std::unique_ptr<CStore> store_;
    std::unique_ptr<CPreferences> prefs_;
    std::unique_ptr<CSecretKeeper> keeper_;
    CMemoryKeyring* keyring_ = nullptr;
    std::map<std::u16string, std::u16string> held_;  // the keyring across starts
    bool installed_ = true;
    bool answers_ = true;
    int loads_ = 0;
    std::vector<Line> lines_;
};

TEST_F(SecretKeeperTest, PlainPasswordsMoveInAtTheNextSaveAndLeaveTheFileOnlyWhenConfirmed) {
    // A file of today's Quill, with plain passwords.
    Start();
    Edit([](PreferenceValues& v) {
        v.servers[0].SaslPwd = u"sasl secret";
        v.servers[1].pwd = u"server secret";
    });
    ASSERT_TRUE(prefs_->Save(*store_));
    Start();
    keeper_->ReadMarked();
    EXPECT_EQ(loads_, 0) << "no secret is marked: the keyring is not loaded at start";
    EXPECT_EQ(prefs_->GetValues().servers[0].SaslPwd, u"sasl secret");

    ASSERT_TRUE(keeper_->Save());
    ASSERT_EQ(loads_, 1);
    // Not confirmed yet: the file still holds them.
    EXPECT_EQ(Stored("SaslPwd0"), "string \"sasl secret\"");
    EXPECT_EQ(Stored("pwd1"), "string \"server secret\"");
    Deliver();
    EXPECT_EQ(Stored("SaslPwd0"), MARKER);
    EXPECT_EQ(Stored("pwd1"), MARKER);
    EXPECT_EQ(Stored("pwd0"), "string \"\"");
    EXPECT_EQ(ReadWholeFile(storePath_).find("secret"), std::string::npos);
    EXPECT_EQ(held_, (std::map<std::u16string, std::u16string>{{u"SaslPwd0", u"sasl secret"},
                                                               {u"pwd1", u"server secret"}}));
    EXPECT_TRUE(lines_.empty());

    // The next start reads them from the keyring; until it answers they are
    // being read, and a save meanwhile keeps the markers.
    Start();
    EXPECT_EQ(prefs_->GetValues().servers[0].SaslPwd, u"");
    EXPECT_TRUE(keeper_->Reading(0));
    EXPECT_TRUE(keeper_->Reading(1));
    EXPECT_FALSE(keeper_->Reading(2));
    bool read = false;
    keeper_->WhenRead([&read] { read = true; });
    keeper_->ReadMarked();
    ASSERT_TRUE(keeper_->Save());
    EXPECT_EQ(Stored("SaslPwd0"), MARKER);
    EXPECT_FALSE(read);
    Deliver();
    EXPECT_TRUE(read);
    EXPECT_FALSE(keeper_->Reading(0));
    EXPECT_EQ(prefs_->GetValues().servers[0].SaslPwd, u"sasl secret");
    EXPECT_EQ(prefs_->GetValues().servers[1].pwd, u"server secret");

    // A changed value: in the file at once, in the keyring once it confirmed.
    Edit([](PreferenceValues& v) { v.servers[0].SaslPwd = u"new secret"; });
    ASSERT_TRUE(keeper_->Save());
    EXPECT_EQ(Stored("SaslPwd0"), "string \"new secret\"");
    Deliver();
    EXPECT_EQ(Stored("SaslPwd0"), MARKER);
    EXPECT_EQ(held_.at(u"SaslPwd0"), u"new secret");

    // An emptied one is empty in the file and forgotten by the keyring.
    Edit([](PreferenceValues& v) { v.servers[1].pwd.clear(); });
    ASSERT_TRUE(keeper_->Save());
    EXPECT_EQ(Stored("pwd1"), "string \"\"");
    Deliver();
    EXPECT_EQ(held_.count(u"pwd1"), 0u);
    EXPECT_EQ(Stored("pwd1"), "string \"\"");
}

TEST_F(SecretKeeperTest, WithoutAKeyringThePasswordsStayInTheFileAndThatIsSaidOnce) {
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "no keyring answers" : "no keyring module");
        installed_ = installed;
        answers_ = false;
        lines_.clear();
        Start();
        Edit([](PreferenceValues& v) { v.servers[2].SaslPwd = u"kept in the file"; });
        ASSERT_TRUE(keeper_->Save());
        Deliver();
        Edit([](PreferenceValues& v) { v.servers[2].pwd = u"this one too"; });
        ASSERT_TRUE(keeper_->Save());
        Deliver();
        EXPECT_EQ(Stored("SaslPwd2"), "string \"kept in the file\"");
        EXPECT_EQ(Stored("pwd2"), "string \"this one too\"");
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_EQ(lines_[0].report, CSecretKeeper::Report::NoKeyring);
        EXPECT_TRUE(keeper_->KeyringFailed());
    }
}

TEST_F(SecretKeeperTest, AMarkedSecretTheKeyringCannotGiveKeepsItsMarker) {
    Start();
    Edit([](PreferenceValues& v) {
        v.servers[0].Server = u"irc.example.org";
        v.servers[0].SaslPwd = u"held";
        v.servers[3].pwd = u"lost";
    });
    ASSERT_TRUE(keeper_->Save());
    Deliver();
    ASSERT_EQ(Stored("pwd3"), MARKER);
    held_.erase(u"pwd3");  // a keyring emptied by hand, a file from another machine

    Start();
    keeper_->ReadMarked();
    Deliver();
    EXPECT_EQ(prefs_->GetValues().servers[0].SaslPwd, u"held");
    EXPECT_FALSE(keeper_->Reading(3));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].report, CSecretKeeper::Report::NotInKeyring);
    EXPECT_EQ(lines_[0].first, u"pwd3");
    ASSERT_TRUE(keeper_->Save());
    EXPECT_EQ(Stored("pwd3"), MARKER);

    // A keyring that does not answer at all: the markers stay too, and a value
    // entered anew goes into the file.
    answers_ = false;
    Start();
    keeper_->ReadMarked();
    Deliver();
    EXPECT_FALSE(keeper_->Reading(0));
    EXPECT_EQ(prefs_->GetValues().servers[0].SaslPwd, u"");
    Edit([](PreferenceValues& v) { v.servers[3].pwd = u"typed again"; });
    ASSERT_TRUE(keeper_->Save());
    Deliver();
    EXPECT_EQ(Stored("SaslPwd0"), MARKER);
    EXPECT_EQ(Stored("pwd3"), "string \"typed again\"");
}

TEST_F(SecretKeeperTest, KeyringOffTakesTheSecretsBackIntoTheFile) {
    Start();
    Edit([](PreferenceValues& v) { v.servers[4].SaslPwd = u"coming back"; });
    ASSERT_TRUE(keeper_->Save());
    Deliver();
    ASSERT_EQ(Stored("SaslPwd4"), MARKER);
    Edit([](PreferenceValues& v) { v.Keyring = 0; });
    ASSERT_TRUE(keeper_->Save());  // the value is known: into the file at once
    EXPECT_EQ(Stored("SaslPwd4"), "string \"coming back\"");
    Deliver();
    EXPECT_TRUE(held_.empty());

    // Set by hand in a file whose secrets are in the keyring: back at start.
    Edit([](PreferenceValues& v) { v.Keyring = 1; });
    ASSERT_TRUE(keeper_->Save());
    Deliver();
    ASSERT_EQ(Stored("SaslPwd4"), MARKER);
    Start();
    Edit([](PreferenceValues& v) { v.Keyring = 0; });
    ASSERT_TRUE(prefs_->Save(*store_));  // as an edit by hand leaves it
    ASSERT_EQ(Stored("SaslPwd4"), MARKER);
    Start();
    keeper_->ReadMarked();
    Deliver();
    EXPECT_EQ(Stored("SaslPwd4"), "string \"coming back\"");
    EXPECT_TRUE(held_.empty());
}

TEST_F(SecretKeeperTest, ASecretReadWhileACopyWasEditedSurvivesTheCopy) {
    Start();
    Edit([](PreferenceValues& v) {
        v.servers[0].SaslPwd = u"from the keyring";
        v.servers[1].pwd = u"cleared in the sheet";
    });
    ASSERT_TRUE(keeper_->Save());
    Deliver();
    Start();
    keeper_->ReadMarked();
    Deliver();
    // The sheet copies the values (slot 0's password is known, slot 1's too
    // here), the keyring answers for none; it empties slot 1's and sets all back.
    const PreferenceValues before = prefs_->GetValues();
    PreferenceValues edited = before;
    edited.servers[1].pwd.clear();
    prefs_->SetValues(edited);
    keeper_->KeepReadSecrets(before);
    EXPECT_EQ(prefs_->GetValues().servers[1].pwd, u"");

    // The sheet opened before the keyring answered: its empty copy is set back
    // after the answer, and the keyring's value stands.
    Start();
    const PreferenceValues early = prefs_->GetValues();
    keeper_->ReadMarked();
    Deliver();
    ASSERT_EQ(prefs_->GetValues().servers[0].SaslPwd, u"from the keyring");
    prefs_->SetValues(early);
    keeper_->KeepReadSecrets(early);
    EXPECT_EQ(prefs_->GetValues().servers[0].SaslPwd, u"from the keyring");
    ASSERT_TRUE(keeper_->Save());
    Deliver();
    EXPECT_EQ(Stored("SaslPwd0"), MARKER);
    EXPECT_EQ(held_.at(u"SaslPwd0"), u"from the keyring");
}

}  // namespace
}  // namespace quill
