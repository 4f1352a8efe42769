#pragma once
// A dialog that fills the screen, with a Done button in its title strip that
// closes it with OK (1), as QDialog::accept does. Callers put their controls
// into Body() and may give it a soft-key bar along its bottom edge.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/Strings.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quill {

class CSoftKeyBar;

// The commands of a dialog's OK and Cancel buttons; the Done button is OK.
inline constexpr uint32_t IDOK = 1;
inline constexpr uint32_t IDCANCEL = 2;

enum FullScreenFlags : unsigned {
    FSD_DONE_BUTTON = 1,       // a Done button that accepts the dialog
    FSD_FULL_SCREEN = 2,       // shown maximised (the whole screen on a phone)
    FSD_INPUT_PANEL_DOWN = 4,  // the on-screen keyboard is lowered when shown
    // With FSD_FULL_SCREEN: over an owner window that does not cover its
    // screen (a desktop), take the owner's place and size instead.
    FSD_OWNER_SIZE = 8,
    FSD_STANDARD = FSD_DONE_BUTTON | FSD_FULL_SCREEN | FSD_INPUT_PANEL_DOWN,
};

class CFullScreenDialog : public QDialog {
    Q_OBJECT

public:
    explicit CFullScreenDialog(QWidget* parent, unsigned flags = FSD_STANDARD);

    // The area for the dialog's own controls.
    QWidget* Body() const { return body_; }
    // nullptr without FSD_DONE_BUTTON.
    QAbstractButton* DoneButton() const { return done_; }

    // Creates the dialog's soft-key bar below the body; nullptr on failure,
    // which callers answer by ending the dialog.
    CSoftKeyBar* CreateSoftKeyBar(const std::vector<MenuEntry>& keys);
    // The same with the keys of the menu resource, the command of each key
    // chosen given to onCommand (none: the keys only show); false on failure.
    bool CreateSoftKeyBar(uint32_t menuId, const std::function<void(uint32_t)>& onCommand = {});
    CSoftKeyBar* SoftKeyBar() const { return softKeys_; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    unsigned flags_;
    bool phoneFrame_ = false;
    QVBoxLayout* layout_ = nullptr;
    QLabel* title_ = nullptr;
    QAbstractButton* done_ = nullptr;
    QWidget* body_ = nullptr;
    CSoftKeyBar* softKeys_ = nullptr;
};

}  // namespace quill
