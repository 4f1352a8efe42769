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
    // The picker drawn inside the window takes the focus from the line, which
    // drops its selection then: the code replaces what was selected before,
    // and a cancelled picker leaves it selected.
    const QString text = inputLine_->text();
    const int selectionStart = inputLine_->selectionStart();
    const int selectionLength = inputLine_->selectionLength();
    CSelectColor picker(this, inputLine_->geometry().top());
    picker.exec();
    if (alive.isNull() || destroyed_) {
        return;
    }
    inputLine_->setFocus();
    if (selectionStart >= 0 && inputLine_->text() == text) {
        inputLine_->setSelection(selectionStart, selectionLength);
    }
    if (!picker.Code().empty()) {
        InsertText(picker.Code());
    }
}

}  // namespace quill
