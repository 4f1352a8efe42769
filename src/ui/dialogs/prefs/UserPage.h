#pragma once
// The User page: nick, user name, full name and e-mail.

#include "ui/dialogs/prefs/PreferencePage.h"

namespace quill {

class CUserPage final : public CPreferencePage {
    Q_OBJECT

public:
    explicit CUserPage(QWidget* parent = nullptr);

    void Apply(PreferenceValues& values) override;

protected:
    void Fill(CPreferences& prefs, const PreferenceValues& values) override;

private:
    QLineEdit* nick_;
    QLineEdit* user_;
    QLineEdit* fullName_;
    QLineEdit* email_;
};

}  // namespace quill
