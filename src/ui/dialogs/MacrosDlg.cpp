/*
 * Edits the stored macros in a one-column table and returns the one chosen for pasting. Run()
 * fills the table from macros_, and from then on the table holds the working state until done()
 * ends any open edit and saves the texts back through Save(). Soft keys, Enter and the hold menu
 * all go through OnCommand(). The delegate and the dialog share editing_, which tells whether a
 * label editor is open. Entries added from outside go into macros_ directly and are marked by
 * changed_ until saved.
 */
#include "ui/dialogs/MacrosDlg.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "base/Strings.h"
#include "platform/qt/HoldRecognizer.h"
#include "platform/qt/MessageBeep.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SoftKeyBar.h"
#include "settings/MacroList.h"

namespace quill {

namespace {

// The text a new entry starts with, before the user edits it.
constexpr char16_t kNewEntryText[] = u"empty";

// Entries in the order a user of this locale reads a sorted list in.
class CMacroItem final : public QTableWidgetItem {
public:
    CMacroItem(const QString& text, const QCollator& collator)
        : QTableWidgetItem(text, UserType), collator_(collator) {}

    // The table's sortItems() compares rows through this operator; a result below zero puts this
    // text first.
    bool operator<(const QTableWidgetItem& other) const override {
        return collator_.compare(text(), other.text()) < 0;
    }

private:
    // Refers to the dialog's collator. Fill() assigns a new value to that same object, so the
    // reference stays good when the locale changes.
    const QCollator& collator_;
};

}  // namespace

// Knows when a label is being edited, and accepts an edited label only when
// it is valid.
class CMacrosDlg::CLabelDelegate final : public QStyledItemDelegate {
public:
    explicit CLabelDelegate(CMacrosDlg& dialog) : QStyledItemDelegate(&dialog), dialog_(dialog) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Kept so that Finish() can reach the open editor.
        editor_ = editor;
        dialog_.editing_ = true;
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        const auto* line = qobject_cast<QLineEdit*>(editor);
        const QTableWidgetItem* item = dialog_.list_->item(index.row(), 0);
        if (line == nullptr || item == nullptr) {
            return;
        }
        const WideString text = line->text().toStdU16String();
        if (text.empty()) {
            return;  // an emptied label keeps its previous text
        }
        // The check runs before the model changes, so a refused text leaves the entry as it was.
        if (!dialog_.AcceptLabel(*item, text)) {
            MessageBeep();  // the list could no longer be stored whole
            return;
        }
        model->setData(index, line->text(), Qt::EditRole);
    }

    // Ends an edit in progress as leaving the editor does: its text is taken.
    void Finish() {
        // The commit must come before the close, since closing ends the editor whose text is to be
        // taken.
        if (QWidget* editor = editor_.data()) {
            emit commitData(editor);
            emit closeEditor(editor, NoHint);
        }
    }

private:
    CMacrosDlg& dialog_;
    // Mutable because createEditor() is const, and a QPointer because it turns null by itself once
    // the editor is deleted.
    mutable QPointer<QWidget> editor_;
};

// Loads the macros once, here; the table stays empty until Run() calls Fill(). The store is kept
// by reference and must outlive the dialog.
CMacrosDlg::CMacrosDlg(QWidget* parent, CStore& store)
    : CFullScreenDialog(parent),
      store_(store),
      collator_(std::make_unique<QCollator>()),
      macros_(LoadMacroList(store)) {
    setObjectName(QStringLiteral("macrosDialog"));
    setWindowTitle(ToQString(LoadString(IDS_MACROS_LIST)));

    list_ = new QTableWidget(0, 1, Body());
    list_->setObjectName(QStringLiteral("macrosList"));
    list_->setHorizontalHeaderLabels({ToQString(LoadString(IDS_MACROS_LIST))});
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list_->horizontalHeader()->setSectionsClickable(false);
    list_->verticalHeader()->hide();
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideRight);
    delegate_ = new CLabelDelegate(*this);
    // Set before the connection below: Qt calls slots in the order they were connected, so the
    // list handles closeEditor before the lambda sorts.
    list_->setItemDelegate(delegate_);
    // After the list has taken the edit's text: the edit has ended, and the
    // changed entry moves to its place in the order.
    connect(delegate_, &QAbstractItemDelegate::closeEditor, this, [this] {
        editing_ = false;
        list_->sortItems(0, Qt::AscendingOrder);
        if (QTableWidgetItem* item = SelectedItem()) {
            list_->scrollToItem(item);
        }
    });
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);

    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);

    // The outcome is not kept here; Run() asks SoftKeyBar() instead.
    CreateSoftKeyBar(IDM_MACROS_BAR, [this](uint32_t id) { OnCommand(id); });
}

// Defaulted here, where QCollator is a complete type, as std::unique_ptr needs for deleting it.
CMacrosDlg::~CMacrosDlg() = default;

// Adds the text, cut to MACRO_TEXT_LIMIT, to macros_ but neither to the table nor to the store.
// Call it while the dialog is closed: the next Fill() shows the entry, whereas Save() would
// replace macros_ with the table's texts. An empty text or a list grown too large gives false and
// leaves macros_ as it was, because the entry is tried on a copy.
bool CMacrosDlg::AddFromInputLine(WideStringView text) {
    const WideStringView cut = CutText(text, MACRO_TEXT_LIMIT);
    if (cut.empty()) {
        return false;
    }
    std::vector<WideString> grown = macros_;
    grown.emplace_back(cut);
    if (!MacroListFits(grown)) {
        return false;
    }
    macros_ = std::move(grown);
    changed_ = true;
    return true;
}

std::optional<WideString> CMacrosDlg::Run() {
    if (SoftKeyBar() == nullptr) {
        return std::nullopt;  // a dialog without its keys ends at once
    }
    pasted_.reset();
    Fill();
    exec();
    // Hands out the text and empties pasted_. It is nullopt when the dialog ended without Paste.
    return std::exchange(pasted_, std::nullopt);
}

// While the dialog is shown the table has the latest texts, so it is closed and saved from there.
// Otherwise macros_ is current and is written only if an entry was added since the last save.
void CMacrosDlg::SaveOnExit() {
    if (isVisible()) {
        done(Rejected);  // closes as "Close" does, which saves
    } else if (changed_) {
        macros_ = SaveMacroList(macros_, store_);
        changed_ = false;
    }
}

void CMacrosDlg::Fill() {
    editing_ = false;
    *collator_ = QCollator(QLocale());  // the user's locale as it is now
    list_->clearContents();
    list_->setRowCount(0);
    for (const WideString& text : macros_) {
        AddItem(text);
    }
    list_->sortItems(0, Qt::AscendingOrder);
    list_->clearSelection();
    list_->setFocus();
}

// Gives the new row its item at once. ListTexts() skips rows without an item, and AcceptLabel()
// needs one text per row.
QTableWidgetItem* CMacrosDlg::AddItem(const WideString& text) {
    const int row = list_->rowCount();
    list_->insertRow(row);
    auto* item = new CMacroItem(ToQString(text), *collator_);
    list_->setItem(row, 0, item);
    return item;
}

QTableWidgetItem* CMacrosDlg::SelectedItem() const {
    const QList<QTableWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

// Reads the texts in row order. The text in an open editor is not part of them until it is
// committed, so OnCommand() and done() finish the edit first.
std::vector<WideString> CMacrosDlg::ListTexts() const {
    std::vector<WideString> texts;
    for (int row = 0; row < list_->rowCount(); ++row) {
        if (const QTableWidgetItem* item = list_->item(row, 0)) {
            texts.push_back(item->text().toStdU16String());
        }
    }
    return texts;
}

bool CMacrosDlg::AcceptLabel(const QTableWidgetItem& item, const WideString& text) const {
    if (text.empty()) {
        return false;
    }
    std::vector<WideString> changed = ListTexts();
    const WideString old = item.text().toStdU16String();
    // Sizes are compared first: replacing "empty", 5 units, with up to 5 units passes without a
    // count, while 6 units are checked against the buffer. Shortening thus works even in a list
    // already at its limit.
    if (text.size() <= old.size()) {
        return true;  // a shorter entry never makes the list too large
    }
    // Puts the new text in the entry's row of the copy, so the total counts it in place of the old
    // one.
    changed[static_cast<size_t>(item.row())] = text;
    return MacroListUnits(changed) <= MACROS_BUFFER_UNITS;
}

void CMacrosDlg::StartEditing(QTableWidgetItem* item) {
    list_->setFocus();
    list_->setCurrentItem(item);
    list_->scrollToItem(item);
    list_->editItem(item);
}

void CMacrosDlg::FinishEditing() {
    if (editing_) {
        delegate_->Finish();
    }
}

void CMacrosDlg::OnCommand(uint32_t id) {
    switch (id) {
        case ID_MACRO_PASTE:
            if (const QTableWidgetItem* item = SelectedItem()) {
                pasted_ = WideString(CutText(item->text().toStdU16String(), MACRO_TEXT_LIMIT));
                done(Rejected);
            }
            return;
        case ID_MACRO_ADD: {
            // Ending the edit first brings its text into ListTexts(), so the size check counts it.
            FinishEditing();
            std::vector<WideString> grown = ListTexts();
            grown.emplace_back(kNewEntryText);
            if (!MacroListFits(grown)) {
                MessageBeep();  // full: nothing is added that a save would drop
                return;
            }
            QTableWidgetItem* item = AddItem(grown.back());
            // Sorted before the edit starts, so the editor opens at the entry's final row. Sorting
            // moves items without replacing them, so the pointer still leads to the new entry.
            list_->sortItems(0, Qt::AscendingOrder);
            StartEditing(item);
            return;
        }
        case ID_MACRO_EDIT:
            if (QTableWidgetItem* item = SelectedItem()) {
                FinishEditing();
                StartEditing(item);
            }
            return;
        case ID_MACRO_DELETE:
            if (QTableWidgetItem* item = SelectedItem()) {
                FinishEditing();
                // The row is read only after FinishEditing(), which sorts. If the edit turned "a"
                // in row 0 of three into "z", the entry is now in row 2, and the earlier number
                // would remove another one.
                list_->removeRow(item->row());
            }
            return;
        case ID_LIST_CLOSE:
            done(Rejected);
            return;
        default:
            return;
    }
}

// Ends the dialog for every command that closes it. The edit is finished before Save() reads the
// table, and the base class gets Rejected whatever the result was, so a chosen macro is told by
// pasted_ and not by the result of exec().
void CMacrosDlg::done(int result) {
    if (result == Accepted && editing_) {
        return;  // Enter only ends the edit
    }
    FinishEditing();
    Save();
    CFullScreenDialog::done(Rejected);
}

void CMacrosDlg::Save() {
    macros_ = SaveMacroList(ListTexts(), store_);
    changed_ = false;
}

// Handles three things: presses on the viewport, which may become a hold, Enter on the list, and
// requests for a context menu.
bool CMacrosDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress && !passPress_) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) {
            return false;
        }
        // The list takes the press first, so the entry under it is selected,
        // then a hold (or the right button) opens the menu for that entry.
        const std::unique_ptr<QEvent> press(event->clone());
        // The copy sent next comes through this same filter. The flag lets it pass on to the list;
        // without it each copy would be caught and sent again without end.
        passPress_ = true;
        QApplication::sendEvent(list_->viewport(), press.get());
        passPress_ = false;
        const QPoint screenPoint = mouse->globalPosition().toPoint();
        // The dialog may be gone when RecognizeHold() returns, so alive is tested before
        // isVisible() touches it.
        const QPointer<CMacrosDlg> alive(this);
        if (RecognizeHold(this, screenPoint, mouse->button()) == HoldResult::ContextMenu &&
            !alive.isNull() && isVisible()) {
            ShowHoldMenu(screenPoint);
        }
        // The list has already had its copy, so letting the original through would deliver the
        // press twice.
        return true;
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        // Enter pastes the selected entry, as a tap on Paste does; while a
        // label is edited it belongs to the editor.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !Editing()) {
            OnCommand(ID_MACRO_PASTE);
            return true;
        }
    }
    if ((watched == list_->viewport() || watched == list_) &&
        event->type() == QEvent::ContextMenu) {
        // The menu key opens the hold menu at the current entry.
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            // With no entry selected the rectangle is not valid, and the menu opens at the top
            // left corner of the list.
            const QTableWidgetItem* item = SelectedItem();
            const QRect rect = item != nullptr ? list_->visualItemRect(item) : QRect();
            ShowHoldMenu(
                list_->viewport()->mapToGlobal(rect.isValid() ? rect.center() : QPoint(0, 0)));
        }
        // Requests with another reason are swallowed too, since the press handling above opens the
        // menu for the mouse.
        return true;
    }
    return CFullScreenDialog::eventFilter(watched, event);
}

// Builds the menu from the children of the resource's first menu. Each action carries its command
// id as data, so a choice runs through OnCommand() as a soft key does; a dismissed menu gives no
// action and changes nothing.
void CMacrosDlg::ShowHoldMenu(const QPoint& screenPoint) {
    const std::vector<MenuEntry>* menus = LoadMenuResource(IDM_MACROS_MENU);
    if (menus == nullptr || menus->empty()) {
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("macrosHoldMenu"));
    for (const MenuEntry& entry : menus->front().children) {
        QAction* action = menu.addAction(ToQString(entry.label));
        action->setData(entry.id);
    }
    const QPointer<CMacrosDlg> alive(this);
    QAction* chosen = menu.exec(screenPoint);
    if (!alive.isNull() && chosen != nullptr) {
        OnCommand(chosen->data().toUInt());
    }
}

}  // namespace quill
