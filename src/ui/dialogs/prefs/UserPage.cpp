/*
 * Shows the user's four identity texts in line edits and hands them back: the constructor lays the
 * edits out in a grid, Fill sets them from the preference values and Apply takes them into the
 * values. Another field needs a line in all three, with the same edit and value paired.
 */
#include "ui/dialogs/prefs/UserPage.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quill {

CUserPage::CUserPage(QWidget* parent) : CPreferencePage(144, u"User", parent) {
    auto* page = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    nick_ = AddEdit(grid, 0, u"Nickname:", 1002, PREF_TEXT_MAX);
    user_ = AddEdit(grid, 1, u"Username:", 1003, PREF_TEXT_MAX);
    fullName_ = AddEdit(grid, 2, u"Full Name:", 1000, PREF_TEXT_MAX);
    email_ = AddEdit(grid, 3, u"E-Mail:", 1001, PREF_TEXT_MAX);
    page->addLayout(grid);
    page->addStretch(1);
}

void CUserPage::Fill(CPreferences&, const PreferenceValues& values) {
    SetText(nick_, values.Nick);
    SetText(user_, values.User);
    SetText(fullName_, values.FullName);
    SetText(email_, values.Email);
}

void CUserPage::Apply(PreferenceValues& values) {
    TakeText(nick_, values.Nick);
    TakeText(user_, values.User);
    TakeText(fullName_, values.FullName);
    TakeText(email_, values.Email);
}

}  // namespace quill
