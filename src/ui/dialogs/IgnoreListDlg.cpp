/*
 * Edits the ignore masks held in masks_, with the list widget as a view of them. The Add button,
 * Enter, the soft keys and the hold menu all lead to OnCommand(), which changes masks_ and then
 * calls Fill() to rebuild the view. Masks() gives out the result.
 */
#include "ui/dialogs/IgnoreListDlg.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Strings.h"
#include "platform/qt/HoldRecognizer.h"
#include "platform/qt/MessageBeep.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SoftKeyBar.h"

namespace quill {

namespace {}  // namespace

CIgnoreListDlg::CIgnoreListDlg(QWidget* parent, const std::vector<WideString>& masks)
    : CFullScreenDialog(parent) {
    setObjectName(QStringLiteral("ignoreListDialog"));
    setWindowTitle(ToQString(LoadString(IDS_IGNORE_TITLE)));
    masks_.SetMasks(masks);
    ready_ = CreateSoftKeyBar(IDM_IGNORE_BAR, [this](uint32_t id) { OnCommand(id); });
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(4, 4, 4, 4);
    auto* row = new QHBoxLayout;
    edit_ = new QLineEdit(Body());
    edit_->setObjectName(QStringLiteral("ignoreMask"));
    edit_->setPlaceholderText(QStringLiteral("nick or nick!user@host"));
    auto* add = new QPushButton(QStringLiteral("Add"), Body());
    add->setObjectName(QStringLiteral("ignoreAdd"));
    row->addWidget(edit_, 1);
    row->addWidget(add);
    layout->addLayout(row);
    list_ = new QListWidget(Body());
    list_->setObjectName(QStringLiteral("ignoreList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::PreventContextMenu);
    // An item view receives its mouse presses on the viewport, so the filter sits there and not on
    // the list.
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_, 1);
    connect(add, &QPushButton::clicked, this, [this] { OnCommand(IGNORE_ADD); });
    connect(edit_, &QLineEdit::returnPressed, this, [this] { OnCommand(IGNORE_ADD); });

    menu_ = new QMenu(this);
    QAction* remove = menu_->addAction(QStringLiteral("Remove"));
    connect(remove, &QAction::triggered, this, [this] { OnCommand(IGNORE_REMOVE); });
    Fill();
}

int CIgnoreListDlg::Run() {
    if (!ready_) {
        return 0;
    }
    edit_->setFocus();
    return exec();
}

// Adds one item per mask in the order of masks_, so a row number is also an index into Masks();
// Remove relies on that. Clearing drops the current row, so Add and Remove set one again
// afterwards.
void CIgnoreListDlg::Fill() {
    list_->clear();
    for (const WideString& mask : masks_.Masks()) {
        // Shown as plain text, as typed or received.
        list_->addItem(ToQString(mask));
    }
}

void CIgnoreListDlg::OnCommand(uint32_t id) {
    switch (id) {
        case IDOK:
        case IDCANCEL:
        case ID_LIST_CLOSE:
            done(static_cast<int>(id));
            return;
        case IGNORE_ADD:
            // A refused mask stays in the line, where it can be corrected.
            if (!masks_.Add(edit_->text().toStdU16String())) {
                MessageBeep();
                return;
            }
            edit_->clear();
            Fill();
            list_->setCurrentRow(list_->count() - 1);
            return;
        case IGNORE_REMOVE: {
            const int row = list_->currentRow();
            if (row < 0 || row >= static_cast<int>(masks_.Masks().size())) {
                MessageBeep();
                return;
            }
            masks_.Remove(masks_.Masks()[static_cast<size_t>(row)]);
            Fill();
            // Keeps the selection near the removed mask. After removing row 2 of three, min(2, 1)
            // picks the new last row; after removing the only mask, min(0, -1) gives -1, which
            // means no current row.
            list_->setCurrentRow(std::min(row, list_->count() - 1));
            return;
        }
        default:
            return;
    }
}

// Takes over the presses on the list. The list never sees them, so the entry under the press is
// made current here, before the menu opens and Remove acts on the current row.
bool CIgnoreListDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const QPoint screen = list_->viewport()->mapToGlobal(at);
        if (QListWidgetItem* item = list_->itemAt(at)) {
            list_->setCurrentItem(item);
        }
        if (RecognizeHold(list_->viewport(), screen, mouse->button()) == HoldResult::ContextMenu &&
            list_->currentItem() != nullptr) {
            menu_->exec(screen);
        }
        return true;
    }
    return CFullScreenDialog::eventFilter(watched, event);
}

}  // namespace quill
