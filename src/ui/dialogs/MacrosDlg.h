#pragma once
// CMacrosDlg: the macros list. The object lives as long as the main window and
// holds the list in memory; "Select Macros..." shows it as the full-screen
// dialog "Macros List", where the entries are pasted, added, edited and
// deleted. Every way out of the dialog writes the list back to the store.

#include <memory>
#include <optional>
#include <vector>

#include "base/ResourceIds.h"
#include "base/WideString.h"
#include "platform/qt/FullScreenDialog.h"
#include "platform/store/Store.h"

class QCollator;
class QTableWidget;
class QTableWidgetItem;

namespace quill {

class CMacrosDlg final : public CFullScreenDialog {
    Q_OBJECT

public:
    // Loads the list from the store.
    explicit CMacrosDlg(QWidget* parent, CStore& store = CStore::User());
    ~CMacrosDlg() override;

    const std::vector<WideString>& Macros() const { return macros_; }

    // Appends at most 255 characters of the input line's text. False, with
    // nothing added, for an empty text and when the list is full or the text
    // would not fit its stored form. Nothing is written until the dialog next
    // closes (or the program ends: see SaveOnExit).
    bool AddFromInputLine(WideStringView text);

    // Shows the dialog modally over its parent; when it has been closed, the
    // list has been written back. Returns the text the user chose to paste
    // (at most 255 characters), or nothing.
    std::optional<WideString> Run();

    // The program ends: an open dialog closes as "Close" does, which saves;
    // otherwise the list is written when entries were added since the last write.
    void SaveOnExit();

    // The commands of the soft keys and the hold menu: ID_MACRO_PASTE, _ADD,
    // _EDIT, _DELETE and ID_LIST_CLOSE.
    void OnCommand(uint32_t id);
    // True while an entry's label is being edited in place.
    bool Editing() const { return editing_; }
    QTableWidget* List() const { return list_; }

    // OK (Done, Enter) does nothing while a label is edited; every other way
    // out ends the edit first, then saves.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class CLabelDelegate;

    void Fill();
    void Save();
    QTableWidgetItem* AddItem(const WideString& text);
    QTableWidgetItem* SelectedItem() const;
    void StartEditing(QTableWidgetItem* item);
    // Ends an edit in progress, keeping what was typed (as far as it is valid).
    void FinishEditing();
    // Accepts an edited label: not empty, and the whole list still storable.
    bool AcceptLabel(const QTableWidgetItem& item, const WideString& text) const;
    void ShowHoldMenu(const QPoint& screenPoint);
    std::vector<WideString> ListTexts() const;

    CStore& store_;
    std::unique_ptr<QCollator> collator_;  // the order of the entries
    QTableWidget* list_ = nullptr;
    CLabelDelegate* delegate_ = nullptr;
    bool editing_ = false;
    bool passPress_ = false;  // a press being handed to the list before hold recognition
    bool changed_ = false;    // entries added since the last write
    std::optional<WideString> pasted_;
    std::vector<WideString> macros_;
};

}  // namespace quill
