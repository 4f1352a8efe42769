#pragma once
// The ignore list: its masks in a full-screen list, a line to type a new one
// ("nick" or "nick!user@host", with "*" and "?") and Add, and Remove for the
// selected one (soft key menu or a hold on the list). The window keeps what
// the list holds when the dialog ends, by whichever key.

#include <QString>
#include <cstdint>
#include <vector>

#include "base/ResourceIds.h"
#include "base/WideString.h"
#include "irc/IgnoreList.h"
#include "platform/qt/FullScreenDialog.h"

class QLineEdit;
class QListWidget;
class QMenu;

namespace quill {

class CIgnoreListDlg final : public CFullScreenDialog {
    Q_OBJECT

public:
    CIgnoreListDlg(QWidget* parent, const std::vector<WideString>& masks);

    // Runs the dialog modally; 0 at once when its soft-key bar could not be made.
    int Run();

    QListWidget* List() const { return list_; }
    QLineEdit* MaskEdit() const { return edit_; }
    QMenu* HoldMenu() const { return menu_; }
    std::vector<WideString> Masks() const { return masks_.Masks(); }

    // Add (the typed mask), Remove (the selected one), and the ends of the dialog.
    void OnCommand(uint32_t id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();

    CIgnoreList masks_;
    QListWidget* list_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QMenu* menu_ = nullptr;
    bool ready_ = false;
};

}  // namespace quill
