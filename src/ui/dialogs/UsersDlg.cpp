/*
 * Shows a list of member names and lets the user act on the selected one. Each row displays a
 * shortened, cleaned-up text but carries the whole nick in its item data, and commands work from
 * that data. Presses, Enter and context-menu requests reach the list through eventFilter, which
 * selects a row, opens the menu or issues a command. OnCommand then either closes the dialog or
 * passes the action and the nick to the main frame. SetNames can replace the rows and keeps the
 * selection on the same nick.
 */
#include "ui/dialogs/UsersDlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "base/Strings.h"
#include "platform/qt/HoldRecognizer.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SoftKeyBar.h"
#include "ui/MainFrame.h"

namespace quill {

namespace {

// Qt draws what is not printable as a box, and a line break would make the
// row two lines tall.
bool Shown(char16_t c) {
    // Half of a surrogate pair has a category of its own, Other_Surrogate, so characters outside
    // the 16-bit range pass through whole. A tab counts as a control character and is dropped.
    const QChar::Category category = QChar(c).category();
    return category != QChar::Other_Control && category != QChar::Separator_Line &&
           category != QChar::Separator_Paragraph;
}

// A member known to be away: a grey dot beside the nick, and the word for
// screen readers and tool tips.
void MarkAway(QTableWidgetItem& item, bool away) {
    // Nothing is cleared here: FillRows passes a newly made item, which has no mark yet.
    if (!away) {
        return;
    }
    // Painted once, when the first away member turns up, and then shared by all rows.
    static const QIcon dot = [] {
        QPixmap pixmap(10, 10);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(150, 150, 150));
        painter.drawEllipse(1, 1, 8, 8);
        return QIcon(pixmap);
    }();
    item.setIcon(dot);
    // Kept apart from Qt::UserRole, which holds the nick.
    item.setData(Qt::UserRole + 1, true);
    item.setToolTip(QStringLiteral("away"));
}

}  // namespace

void SortMemberNames(std::vector<WideString>& names) {
    // Compares code units with the prefix included, so "+bob" comes before "@amy", and "Zed"
    // before "adam".
    std::stable_sort(names.begin(), names.end());
}

WideString NickOfEntry(WideStringView entry) {
    // Takes off one prefix character at most: "@bob" gives "bob", but "@+bob" gives "+bob". An
    // entry of just "@" gives an empty nick.
    if (!entry.empty() && (entry.front() == u'@' || entry.front() == u'+')) {
        entry.remove_prefix(1);
    }
    return WideString(entry);
}

QString DisplayNick(WideStringView entry) {
    WideString shown;
    shown.reserve(entry.size());
    std::copy_if(entry.begin(), entry.end(), std::back_inserter(shown), Shown);
    return ToQString(shown);
}

CUsersDlg::CUsersDlg(CMainFrame& frame, const std::vector<WideString>& names)
    : CFullScreenDialog(&frame), frame_(frame) {
    setObjectName(QStringLiteral("usersDialog"));
    setWindowTitle(QStringLiteral("Users List"));
    ready_ = CreateSoftKeyBar(IDM_BLANK_BAR);

    list_ = new QTableWidget(0, 1, Body());
    list_->setObjectName(QString::number(IDC_USERS_LIST));
    list_->setHorizontalHeaderLabels({ToQString(LoadString(IDS_AVAILABLE_USERS))});
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list_->horizontalHeader()->setSectionsClickable(false);
    list_->verticalHeader()->hide();
    list_->setShowGrid(true);
    list_->setWordWrap(false);
    // Rows stay in the order of the names passed in. With sorting on, setItem could move a row
    // while FillRows is still filling by index.
    list_->setSortingEnabled(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The selection stays visible while the hold menu has the focus.
    QPalette palette = list_->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    }
    list_->setPalette(palette);
    FillRows(names);
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    // Both need the filter: mouse presses go to the viewport, key presses to the list itself,
    // which has the focus.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    list_->setFocus();
    BuildMenu();
}

void CUsersDlg::FillRows(const std::vector<WideString>& names) {
    names_ = names;
    list_->setRowCount(static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        // The limit counts the prefix and is applied before DisplayNick drops characters, so the
        // visible text can be shorter still.
        const WideStringView entry =
            WideStringView(names[i]).substr(0, std::min(names[i].size(), USERS_ITEM_LIMIT));
        auto* item = new QTableWidgetItem(DisplayNick(entry));
        // The whole nick stays behind the row: a cut one could name someone else.
        item->setData(Qt::UserRole, ToQString(NickOfEntry(names[i])));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // The away state is read only while filling; a dot stays as it is until the rows are
        // filled again.
        MarkAway(*item, frame_.IsNickAway(NickOfEntry(names[i])));
        list_->setItem(static_cast<int>(i), 0, item);
    }
}

void CUsersDlg::SetNames(const std::vector<WideString>& names) {
    // An unchanged list returns early, leaving rows and selection untouched.
    if (names == names_) {
        return;
    }
    // Must be read before FillRows, which replaces the items that hold the nicks.
    const WideString chosen = ChosenNick();
    // A selection belongs to a row position. Left in place, it would pass to whoever fills that
    // row next if the chosen member is gone.
    list_->clearSelection();
    FillRows(names);
    for (int row = 0; row < list_->rowCount() && !chosen.empty(); ++row) {
        // The stored nick has no prefix, so a member who changes from "bob" to "@bob" is found
        // again. If the nick is no longer listed, nothing is selected.
        if (list_->item(row, 0)->data(Qt::UserRole).toString().toStdU16String() == chosen) {
            list_->setCurrentItem(list_->item(row, 0));
            break;
        }
    }
}

void CUsersDlg::BuildMenu() {
    menu_ = new QMenu(this);
    const std::vector<MenuEntry>* menus = LoadMenuResource(IDM_USERS_MENU);
    // Without the resource the menu stays empty, but menu_ is still valid for ShowActionsMenu.
    if (menus == nullptr || menus->empty()) {
        return;
    }
    AddMenuEntries(menu_, menus->front().children, [this](QAction* action, const MenuEntry& entry) {
        action->setData(entry.id);
        // The handler runs long after this callback has returned, so it captures a copy of the id
        // rather than the entry reference.
        const uint32_t id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    });
}

int CUsersDlg::Run() {
    if (!ready_) {
        return 0;
    }
    return exec();
}

WideString CUsersDlg::ChosenNick() const {
    // Asks for the selection, not the current item: clearSelection leaves the current item set,
    // and a press on empty space must yield no nick.
    const QList<QTableWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        return WideString();
    }
    return selected.front()->data(Qt::UserRole).toString().toStdU16String();
}

void CUsersDlg::OnCommand(uint32_t id) {
    switch (id) {
        case IDOK:
        case IDCANCEL:
        case USERS_CLOSE:
        case ID_LIST_CLOSE:
            done(static_cast<int>(id));
            return;
        default:
            break;
    }
    // Lets through the ids from USERS_INFO to USERS_VERSION, both included, and USERS_IGNORE,
    // which is tested separately.
    if ((id < USERS_INFO || id > USERS_VERSION) && id != USERS_IGNORE) {
        return;
    }
    const WideString nick = ChosenNick();
    if (!nick.empty()) {
        // The pointer refers to the local nick and is valid only until this method returns.
        frame_.HandleMessage(WM_USERSACTION, id, const_cast<char16_t*>(nick.c_str()));
    }
}

void CUsersDlg::ShowActionsMenu(const QPoint& screenPoint) {
    menu_->exec(screenPoint);  // each item reports through its own signal
    if (list_ != nullptr) {
        // Gives the keyboard back to the list, so that Enter reaches the filter again.
        list_->setFocus();
    }
}

void CUsersDlg::SelectAt(const QPoint& viewportPoint) {
    if (QTableWidgetItem* item = list_->itemAt(viewportPoint)) {
        list_->setCurrentItem(item);
    } else {
        // With no member under the press, the menu can still open, but its member actions find no
        // nick and do nothing.
        list_->clearSelection();
    }
}

bool CUsersDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_ && watched != list_->viewport()) {
        return CFullScreenDialog::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // SelectAt needs viewport coordinates, so only presses on the viewport are taken.
            if (watched != list_->viewport()) {
                break;
            }
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() != Qt::LeftButton && press->button() != Qt::RightButton) {
                break;
            }
            // The press selects the member under it; held, it opens the menu.
            SelectAt(press->position().toPoint());
            const QPoint at = press->globalPosition().toPoint();
            if (RecognizeHold(this, at, press->button()) == HoldResult::ContextMenu) {
                ShowActionsMenu(at);
            }
            // The press is consumed, so the table's own press handling never runs; that is why
            // SelectAt does the selecting.
            return true;
        }
        case QEvent::KeyPress: {
            // Enter talks with the current member, as a keyboard user expects
            // of a list of people.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (watched == list_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                OnCommand(USERS_QUERY);
                return true;
            }
            break;
        }
        case QEvent::ContextMenu: {
            // The mouse's context gesture was handled at its press; the
            // keyboard's opens the menu at the current member.
            const auto* request = static_cast<QContextMenuEvent*>(event);
            if (request->reason() == QContextMenuEvent::Keyboard) {
                // The viewport's centre serves when there is no current item; visualItemRect is in
                // viewport coordinates too, so one mapToGlobal suits both.
                QPoint at = list_->viewport()->rect().center();
                if (QTableWidgetItem* item = list_->currentItem()) {
                    at = list_->visualItemRect(item).center();
                }
                ShowActionsMenu(list_->viewport()->mapToGlobal(at));
            }
            // Requests with other reasons are swallowed as well, so the table does not act on
            // them.
            return true;
        }
        default:
            break;
    }
    return CFullScreenDialog::eventFilter(watched, event);
}

}  // namespace quill
