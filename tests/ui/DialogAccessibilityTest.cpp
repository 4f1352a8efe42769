// Dialogs for the keyboard and a screen reader: the Preferences sheet opens
// with its first field focused, every field of every page is named by its
// label, Esc closes and Enter accepts.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "settings/Preferences.h"
#include "ui/DialogAccessibility.h"
#include "ui/dialogs/PreferencesDlg.h"
#include "ui/dialogs/prefs/MiscPage.h"
#include "ui/dialogs/prefs/UserPage.h"

namespace quill {
namespace {

// Each test gets a fresh sheet over its own default preferences, shown and exposed before the body
// runs. The size is fixed so that the layout starts out the same each time.
class DialogAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the sheet is built, and runs again for each test, so repeated calls in one
        // process must do no harm.
        InstallDialogAccessibility();
        sheet_ = std::make_unique<CPreferencesDlg>(prefs_, nullptr);
        sheet_->resize(360, 640);
        sheet_->show();
        sheet_->activateWindow();
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet_.get()));
    }

    // Declared before the sheet, so it is destroyed after it: the sheet is built on these
    // preferences.
    CPreferences prefs_;
    std::unique_ptr<CPreferencesDlg> sheet_;
};

TEST_F(DialogAccessibilityTest, ThePreferencesSheetOpensWithItsFirstFieldFocused) {
    QWidget* nick = sheet_->User()->ControlAs<QLineEdit>(1002);
    ASSERT_NE(nick, nullptr);
    // Focus may arrive some events after the window is exposed, so this retries while the event
    // loop runs.
    QTRY_COMPARE(sheet_->focusWidget(), nick);
}

TEST_F(DialogAccessibilityTest, EveryFieldOfEveryPageIsNamedByItsLabel) {
    for (int page = 0; page < sheet_->Pages()->count(); ++page) {
        sheet_->Pages()->setCurrentIndex(page);
        QApplication::processEvents();
        ReadyDialog(*sheet_);
        int fields = 0;
        // The search is recursive, so it also returns the inner editors that the parent check
        // below leaves out.
        for (QWidget* w : sheet_->Pages()->widget(page)->findChildren<QWidget*>()) {
            const bool field = qobject_cast<QLineEdit*>(w) != nullptr ||
                               qobject_cast<QComboBox*>(w) != nullptr ||
                               qobject_cast<QAbstractSpinBox*>(w) != nullptr ||
                               qobject_cast<QPlainTextEdit*>(w) != nullptr;
            // The line edit of a combo box or spin box is part of it.
            if (!field || qobject_cast<QComboBox*>(w->parentWidget()) != nullptr ||
                qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr)
                continue;
            ++fields;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                << "page " << page << ": " << w->metaObject()->className() << " "
                << w->objectName().toStdString();
        }
        // Without this a page where no field was found would pass with nothing checked.
        EXPECT_GT(fields, 0) << "page " << page;
    }
    QAccessibleInterface* nick =
        QAccessible::queryAccessibleInterface(sheet_->User()->ControlAs<QLineEdit>(1002));
    EXPECT_EQ(nick->text(QAccessible::Name), "Nickname");
    QAccessibleInterface* face =
        QAccessible::queryAccessibleInterface(sheet_->Misc()->ControlAs<QComboBox>(1057));
    ASSERT_NE(face, nullptr);
    // On Linux a combo box's name is its choice; its label is a relation.
    QStringList labels;
    for (const auto& [other, relation] : face->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    // Comparing the whole list also catches a label attached twice, since ReadyDialog has by now
    // run once per page.
    EXPECT_EQ(labels, QStringList{"Chat font face:"});
}

TEST_F(DialogAccessibilityTest, EscClosesAndEnterAccepts) {
    QWidget* nick = sheet_->User()->ControlAs<QLineEdit>(1002);
    QTRY_COMPARE(sheet_->focusWidget(), nick);
    // The key goes to the field, not to the sheet, so it has to travel up through the parents to
    // close the dialog.
    QTest::keyClick(nick, Qt::Key_Escape);
    EXPECT_FALSE(sheet_->isVisible());
    // Rejected is 0, which a new dialog also reports, so the visibility check above is what proves
    // that Esc acted.
    EXPECT_EQ(sheet_->result(), QDialog::Rejected);

    sheet_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet_.get()));
    QTRY_VERIFY(sheet_->focusWidget() != nullptr);
    QTest::keyClick(sheet_->focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(sheet_->isVisible());
    EXPECT_EQ(sheet_->result(), QDialog::Accepted);
}

TEST_F(DialogAccessibilityTest, TheMiscPagesHighContrastBoxIsStored) {
    sheet_->Pages()->setCurrentIndex(3);
    QApplication::processEvents();
    auto* box = sheet_->Misc()->ControlAs<QCheckBox>(1062);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "High contrast");
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    // No events are processed after this call, so the value must be in the preferences by the time
    // accept() returns.
    sheet_->accept();
    EXPECT_EQ(prefs_.GetValues().HighContrast, 1u);
}

}  // namespace
}  // namespace quill
