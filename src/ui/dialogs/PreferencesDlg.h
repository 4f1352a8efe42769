#pragma once
// CPreferencesDlg: the modal "Preferences" sheet with its five pages (User,
// Server, Notifications, Misc., Ident). OK writes back every page that was
// shown; Cancel writes nothing, except what the Server page's list of servers
// did at once. Saving, the fonts and the nick are the caller's business.

#include <array>

#include "platform/qt/FullScreenDialog.h"

class QDialogButtonBox;
class QTabWidget;

namespace quill {

class CPreferences;
class CPreferencePage;
class CUserPage;
class CServerPage;
class CNotificationsPage;
class CMiscPage;
class CIdentPage;

class CPreferencesDlg final : public CFullScreenDialog {
    Q_OBJECT

public:
    CPreferencesDlg(CPreferences& prefs, QWidget* owner);
    ~CPreferencesDlg() override;

    // Shows the sheet modally over the main window and returns when it closes:
    // QDialog::Accepted for OK.
    static int Run(CPreferences& prefs, QWidget* owner);

    QTabWidget* Pages() const { return tabs_; }
    QDialogButtonBox* Buttons() const { return buttons_; }
    CUserPage* User() const { return user_; }
    CServerPage* Server() const { return server_; }
    CNotificationsPage* Notifications() const { return notifications_; }
    CMiscPage* Misc() const { return misc_; }
    CIdentPage* Ident() const { return ident_; }

    void accept() override;

private:
    void OpenPage(int index);

    CPreferences& prefs_;
    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    CUserPage* user_;
    CServerPage* server_;
    CNotificationsPage* notifications_;
    CMiscPage* misc_;
    CIdentPage* ident_;
    std::array<CPreferencePage*, 5> pages_{};
};

}  // namespace quill
