/*
 * Builds a modal sheet of tabbed preference pages and carries values between them and the shared
 * CPreferences. The constructor opens the first page; after that the tab widget's currentChanged
 * signal opens each other page when its tab is first shown. OK gathers the opened pages into one
 * Update and then hands each of them the resulting values.
 */
#include "ui/dialogs/PreferencesDlg.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/qt/QtText.h"
#include "settings/Preferences.h"
#include "ui/dialogs/prefs/IdentPage.h"
#include "ui/dialogs/prefs/MiscPage.h"
#include "ui/dialogs/prefs/NotificationsPage.h"
#include "ui/dialogs/prefs/ServerPage.h"
#include "ui/dialogs/prefs/UserPage.h"

namespace quill {

CPreferencesDlg::CPreferencesDlg(CPreferences& prefs, QWidget* owner)
    : CFullScreenDialog(owner, FSD_FULL_SCREEN | FSD_OWNER_SIZE), prefs_(prefs) {
    setWindowTitle(QStringLiteral("Preferences"));
    setModal(true);

    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(2, 0, 2, 2);
    tabs_ = new QTabWidget(Body());
    tabs_->setUsesScrollButtons(true);
    tabs_->setDocumentMode(true);
    // Created without a parent: addTab takes each page into the tab widget's object tree, which
    // deletes it along with the sheet.
    user_ = new CUserPage;
    server_ = new CServerPage;
    notifications_ = new CNotificationsPage;
    misc_ = new CMiscPage;
    ident_ = new CIdentPage;
    // OpenPage uses the tab index as an index into this array, so the tabs must be added in this
    // order.
    pages_ = {user_, server_, notifications_, misc_, ident_};
    for (CPreferencePage* page : pages_) {
        tabs_->addTab(page, ToQString(page->Title()));
    }
    layout->addWidget(tabs_, 1);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Body());
    connect(buttons_, &QDialogButtonBox::accepted, this, &CPreferencesDlg::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &CPreferencesDlg::reject);
    layout->addWidget(buttons_);

    // The first page is shown first; each other page is filled when first shown.
    tabs_->setCurrentIndex(0);
    // Called by hand because the signal is connected only afterwards, when tab 0 is already
    // current.
    OpenPage(0);
    connect(tabs_, &QTabWidget::currentChanged, this, &CPreferencesDlg::OpenPage);
}

CPreferencesDlg::~CPreferencesDlg() = default;

int CPreferencesDlg::Run(CPreferences& prefs, QWidget* owner) {
    CPreferencesDlg sheet(prefs, owner);
    return sheet.exec();
}

void CPreferencesDlg::OpenPage(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) {
        return;
    }
    CPreferencePage* page = pages_[static_cast<size_t>(index)];
    if (!page->WasOpened()) {
        page->Open(prefs_);
    }
}

void CPreferencesDlg::accept() {
    prefs_.Update([this](PreferenceValues& values) {
        for (CPreferencePage* page : pages_) {
            // A page that was never opened was never given the preferences, so both passes leave
            // it out.
            if (page->WasOpened()) {
                page->Apply(values);
            }
        }
    });
    // Read after Update, so each page sees the changes of all pages, not just its own.
    const PreferenceValues values = prefs_.GetValues();
    for (CPreferencePage* page : pages_) {
        if (page->WasOpened()) {
            page->Accepted(values);
        }
    }
    CFullScreenDialog::accept();
}

}  // namespace quill
