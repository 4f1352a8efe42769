/*
 * Builds a small form for the ident responder's switch, user ID, system name and port, fills it
 * from the stored settings and takes back only what the user changed.
 */
#include "ui/dialogs/prefs/IdentPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

namespace quill {

CIdentPage::CIdentPage(QWidget* parent) : CPreferencePage(146, u"Ident", parent) {
    auto* page = new QVBoxLayout(this);
    enabled_ = AddCheck(u"Enable Ident server", 1050);
    page->addWidget(enabled_);
    auto* grid = new QGridLayout;
    userId_ = AddEdit(grid, 0, u"User ID:", 1051, PREF_TEXT_MAX);
    system_ = AddEdit(grid, 1, u"System:", 1052, PREF_TEXT_MAX);
    // The ident port is kept as typed, any 32-bit number.
    port_ = AddEdit(grid, 2, u"Port:", 1053, 10);
    // The largest 32-bit number, 4294967295, has ten digits and so just fits the length limit;
    // 4294967296 has ten as well and is refused by the validator.
    MakeDigitsOnly(port_, std::numeric_limits<uint32_t>::max());
    page->addLayout(grid);
    page->addStretch(1);
}

void CIdentPage::Fill(CPreferences&, const PreferenceValues& values) {
    enabled_->setChecked(values.Identd != 0);
    SetText(userId_, values.UserID);
    SetText(system_, values.UNIX);
    SetNumber(port_, values.IDPort);
}

void CIdentPage::Apply(PreferenceValues& values) {
    TakeCheck(enabled_, values.Identd);
    TakeText(userId_, values.UserID);
    TakeText(system_, values.UNIX);
    TakeNumber(port_, values.IDPort);
}

}  // namespace quill
