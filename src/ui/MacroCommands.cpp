#include <QLineEdit>
#include <QPointer>
#include <optional>

#include "platform/qt/MessageBeep.h"
#include "ui/MainFrame.h"
#include "ui/dialogs/MacrosDlg.h"
#include "ui/dialogs/SelectColor.h"

// The macros list and the colour picker.

namespace quill {

CMacrosDlg& CMainFrame::Macros() {
    // Made when first needed: a session that never opens the list carries no
    // dialog, no table widget and no window of its own for it. Nothing else
    // writes the list, so it reads the same now as at start-up.
    if (macros_ == nullptr) {
        macros_ = new CMacrosDlg(this);
    }
    return *macros_;
}

void CMainFrame::SelectMacrosCommand() {
    if (destroyed_ || inputLine_ == nullptr) {
        return;
    }
    const QPointer<CMainFrame> alive(this);
    const std::optional<WideString> pasted = Macros().Run();
    if (alive.isNull() || destroyed_) {
        return;
    }
    if (pasted) {
        InsertText(*pasted);
    }
    inputLine_->setFocus();
}

void CMainFrame::AddToMacrosCommand() {
    if (destroyed_ || inputLine_ == nullptr || inputLine_->text().isEmpty()) {
        return;
    }
    // A full list takes nothing more, and says so rather than drop it later.
    if (!Macros().AddFromInputLine(inputLine_->text().toStdU16String())) {
        MessageBeep();
    }
}

void CMainFrame::ColorsCommand() {
    if (inputLine_ == nullptr) {
        return;
    }
    const QPointer<CMainFrame> alive(this);
    CSelectColor picker(this, inputLine_->geometry().top());
    picker.exec();
    if (alive.isNull() || destroyed_) {
        return;
    }
    if (!picker.Code().empty()) {
        InsertText(picker.Code());
    }
    inputLine_->setFocus();
}

}  // namespace quill
