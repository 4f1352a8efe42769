#pragma once
// The users list (dialog 130): the members of one channel, each with its "@"
// or "+" mark, in a full-screen list. A hold on the list opens the actions
// menu; each action goes to the main window as WM_USERSACTION with the nick
// of the selected member, and the dialog stays open for the next one.

#include <QString>
#include <cstdint>
#include <vector>

#include "base/ResourceIds.h"
#include "base/WideString.h"
#include "platform/qt/FullScreenDialog.h"

class QMenu;
class QPoint;
class QTableWidget;

namespace quill {

class CMainFrame;

inline constexpr int IDC_USERS_LIST = 1011;

// Longest item text the list keeps.
inline constexpr size_t USERS_ITEM_LIMIT = 255;

// Ascending by UTF-16 code unit, stable, duplicates kept: "+" before "@"
// before capitals before small letters.
void SortMemberNames(std::vector<WideString>& names);

// The nick of a list entry: one leading "@" or "+" removed.
WideString NickOfEntry(WideStringView entry);

// How a nick from the server is shown: as plain text, without the control
// characters and line breaks a font would draw as boxes or that would break
// the row. The nick itself is kept as it came for the actions.
QString DisplayNick(WideStringView entry);

class CUsersDlg final : public CFullScreenDialog {
    Q_OBJECT

public:
    // names: the list entries in the order shown, each nick whole: a row
    // shows at most USERS_ITEM_LIMIT characters, an action takes the nick.
    CUsersDlg(CMainFrame& frame, const std::vector<WideString>& names);
    // Shows the members anew (the server confirmed a change); the selected
    // member stays selected while it is listed.
    void SetNames(const std::vector<WideString>& names);

    // Runs the dialog modally; ends at once when its soft-key bar could not
    // be made.
    int Run();

    QTableWidget* List() const { return list_; }
    // The hold menu (menu 107, popup "Menu"); its items send their commands.
    QMenu* ActionsMenu() const { return menu_; }
    // The selected entry's nick; empty when nothing is selected.
    WideString ChosenNick() const;

    // OK, Cancel, "Close" and ID_LIST_CLOSE end the dialog; an action with a chosen
    // nick goes to the main window. Other ids are ignored.
    void OnCommand(uint32_t id);
    // Opens the hold menu at a screen point and returns when it has closed.
    void ShowActionsMenu(const QPoint& screenPoint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    void FillRows(const std::vector<WideString>& names);
    void SelectAt(const QPoint& viewportPoint);

    CMainFrame& frame_;
    QTableWidget* list_ = nullptr;
    QMenu* menu_ = nullptr;
    std::vector<WideString> names_;
    bool ready_ = false;
};

}  // namespace quill
