// The input line: its keys, shortcuts, nick completion, hold menu, edit
// items and Last Messages. What a line does is the interpreter's (Interpreter.cpp).

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/HoldRecognizer.h"
#include "platform/qt/MessageBeep.h"
#include "platform/qt/PhoneKeyboard.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SoftKeyBar.h"
#include "present/FormattingCodes.h"
#include "settings/Preferences.h"
#include "ui/Interpreter.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "view/qt/ChatView.h"

namespace quill {

namespace {

constexpr size_t READ_LIMIT = 510;  // characters taken from the input line
constexpr size_t LABEL_LIMIT = 20;  // characters of a "Last Messages" label

// The "Last Messages" items in label order "0" to "9"; item k recalls entry 9 - k.
static_assert(std::size(ID_LAST_MESSAGE) == LAST_MESSAGES);

struct TextTemplate {
    uint32_t id;
    const char16_t* text;
};

// "Text Commands": each inserts the start of a command; "/join" the short form.
constexpr TextTemplate kTextCommands[] = {
    {ID_TEXT_JOIN, u"/j "},      {ID_TEXT_ME, u"/me "},         {ID_TEXT_MODE, u"/mode "},
    {ID_TEXT_PART, u"/part "},   {ID_TEXT_NOTICE, u"/notice "}, {ID_TEXT_NICK, u"/nick "},
    {ID_TEXT_TOPIC, u"/topic "}, {ID_TEXT_QUERY, u"/query "},   {ID_TEXT_AWAY, u"/away "},
};

// What the edit menu grays, read from the line when the menu opens.
struct EditState {
    bool canUndo = false;
    bool hasSelection = false;
    bool allSelected = false;
};

EditState ReadEditState(const QLineEdit& line) {
    EditState state;
    state.canUndo = line.isUndoAvailable();
    const qsizetype length = line.text().size();
    qsizetype start = line.cursorPosition();
    qsizetype end = start;
    if (line.hasSelectedText()) {
        start = line.selectionStart();
        end = start + line.selectedText().size();
    }
    state.hasSelection = start != end;
    state.allSelected = start == 0 && end == length;  // an empty text counts as all selected
    return state;
}

bool ItemEnabled(uint32_t id, const EditState& state) {
    switch (id) {
        case ID_EDIT_UNDO:
            return state.canUndo;
        case ID_EDIT_SELECT_ALL:
            return !state.allSelected;
        case ID_EDIT_DELETE:
        case ID_EDIT_CUT:
        case ID_EDIT_COPY:
            return state.hasSelection;
        default:
            return true;  // paste and the font codes
    }
}

void FillEditMenu(QMenu& menu, const std::vector<MenuEntry>& entries, const EditState& state) {
    for (const MenuEntry& entry : entries) {
        if (entry.IsSeparator()) {
            menu.addSeparator();
        } else if (entry.IsPopup()) {
            FillEditMenu(*menu.addMenu(ToQString(entry.label)), entry.children, state);
        } else {
            QAction* action = menu.addAction(ToQString(entry.label));
            action->setData(entry.id);
            action->setEnabled(ItemEnabled(entry.id, state));
        }
    }
}

// A fresh copy of the "Edit" popup of the context menus, grayed for the line.
std::unique_ptr<QMenu> BuildEditMenu(const QLineEdit& line) {
    const std::vector<MenuEntry>* menus = LoadMenuResource(IDM_CONTEXT_MENUS);
    if (menus == nullptr || menus->empty()) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName("inputLineEditMenu");
    FillEditMenu(*menu, menus->front().children, ReadEditState(line));
    return menu;
}

// Shows the edit menu at a screen point; the chosen item arrives as a command.
void ShowEditMenu(CMainFrame& frame, const QPoint& screenPoint) {
    QLineEdit* line = frame.InputLine();
    if (line == nullptr) {
        return;
    }
    std::unique_ptr<QMenu> menu = BuildEditMenu(*line);
    if (menu == nullptr) {
        return;
    }
    if (const CSoftKeyBar* bar = frame.MenuBar()) {
        bar->FitMenuToFingers(menu.get());
        for (QMenu* popup : menu->findChildren<QMenu*>()) {
            bar->FitMenuToFingers(popup);
        }
    }
    const QPointer<CMainFrame> alive(&frame);
    frame.activateWindow();
    QAction* chosen = menu->exec(screenPoint);
    const uint32_t id = chosen != nullptr ? chosen->data().toUInt() : 0;
    menu.reset();
    if (alive.isNull()) {
        return;
    }
    line->setFocus();
    if (id != 0) {
        frame.OnCommand(id);
    }
}

// Pseudo tab numbers of the shortcuts that move to a neighbour.
constexpr int kPreviousTab = -1;
constexpr int kNextTab = -2;

}  // namespace

// The keyboard shortcuts: a command id, or a tab to select.
struct CMainFrame::KeyShortcut {
    QKeyCombination key;
    uint32_t command;
    int tab;
};

const CMainFrame::KeyShortcut CMainFrame::kShortcuts[] = {
    {Qt::CTRL | Qt::Key_PageUp, 0, kPreviousTab},
    {Qt::CTRL | Qt::Key_PageDown, 0, kNextTab},
    {Qt::ALT | Qt::Key_1, ID_TAB1, 0},
    {Qt::ALT | Qt::Key_2, ID_TAB2, 1},
    {Qt::ALT | Qt::Key_3, ID_TAB3, 2},
    {Qt::ALT | Qt::Key_4, ID_TAB4, 3},
    {Qt::ALT | Qt::Key_5, ID_TAB5, 4},
    {Qt::ALT | Qt::Key_6, 0, 5},
    {Qt::ALT | Qt::Key_7, 0, 6},
    {Qt::ALT | Qt::Key_8, 0, 7},
    {Qt::ALT | Qt::Key_9, 0, 8},
    {Qt::ALT | Qt::Key_0, 0, 9},
    {Qt::CTRL | Qt::Key_W, ID_CLOSE_TAB, 0},
    {Qt::CTRL | Qt::Key_Q, ID_QUIT, 0},
    {Qt::CTRL | Qt::Key_K, ID_COLORS, 0},
    {Qt::CTRL | Qt::Key_B, ID_PASTE_BOLD, 0},
    {Qt::CTRL | Qt::Key_U, ID_PASTE_UNDERLINE, 0},
    {Qt::CTRL | Qt::Key_O, ID_PASTE_NORMAL, 0},
    {Qt::CTRL | Qt::Key_F, ID_FIND, 0},
};

void CMainFrame::InstallInputLine() {
    inputLine_->installEventFilter(this);
    UpdateLastMessagesMenu();  // ten grayed "<empty>" items to start with
    InstallShortcuts();
}

void CMainFrame::InstallShortcuts() {
    // Shown in the menus; the keys themselves are taken in the input line,
    // before the line's own editing keys.
    for (const KeyShortcut& shortcut : kShortcuts) {
        if (shortcut.command != 0) {
            menuBar_->SetItemShortcut(shortcut.command, QKeySequence(shortcut.key));
        }
    }
}

bool CMainFrame::RunShortcut(const QKeyEvent& key, bool run) {
    const QKeyCombination pressed = key.keyCombination();
    for (const KeyShortcut& shortcut : kShortcuts) {
        if (shortcut.key != pressed) {
            continue;
        }
        if (!run) {
            return true;
        }
        if (shortcut.command != 0) {
            OnCommand(shortcut.command);
        } else if (shortcut.tab == kPreviousTab) {
            tabs_->SelectPreviousTab();
        } else if (shortcut.tab == kNextTab) {
            tabs_->SelectNextTab();
        } else {
            tabs_->SelectTab(shortcut.tab);
        }
        return true;
    }
    return false;
}

bool CMainFrame::CopiesChatSelection(const QKeyEvent& key) const {
    // The line's own selection goes first; without one, Copy takes the chat's.
    const CChatView* view = tabs_->CurrentView();
    return key.matches(QKeySequence::Copy) && !inputLine_->hasSelectedText() && view != nullptr &&
           view->HasSelection();
}

void CMainFrame::CompleteNick() {
    const WideString text = inputLine_->text().toStdU16String();
    const size_t caret = static_cast<size_t>(inputLine_->cursorPosition());
    NickCompletion& c = completion_;
    const bool again = c.active && text == c.text && caret == c.caret;
    if (!again) {
        const size_t blank = text.rfind(u' ', caret == 0 ? 0 : caret - 1);
        c.start = blank == WideString::npos || blank >= caret ? 0 : blank + 1;
        const WideString prefix = text.substr(c.start, caret - c.start);
        c.matches = CompletionCandidates(prefix);
        c.next = 0;
        c.length = prefix.size();
        if (prefix.empty() || c.matches.empty()) {
            c.active = false;
            MessageBeep();
            return;
        }
    }
    const WideString& nick = c.matches[c.next % c.matches.size()];
    ++c.next;
    const WideString inserted = nick + (c.start == 0 ? u": " : u" ");
    WideString result = text;
    result.replace(c.start, c.length, inserted);
    c.length = inserted.size();
    inputLine_->setText(ToQString(result));
    inputLine_->setCursorPosition(static_cast<int>(c.start + inserted.size()));
    c.text = result;
    c.caret = c.start + inserted.size();
    c.active = true;
}

std::vector<WideString> CMainFrame::CompletionCandidates(const WideString& prefix) {
    const WideString tab = tabs_->GetCurrentTabName();
    std::vector<WideString> names;
    if (IsSystemTab(tab) || tab.empty()) {
        return names;
    }
    if (tab.front() == u'#') {
        const uint32_t codePage = prefs_.GetCodePage();
        names = Session().ListChannelMembers(Narrow(codePage, tab).c_str(), codePage, false);
    } else {
        names.push_back(tab);  // a query: the one we talk with
    }
    const WideString own = prefs_.GetNick();
    std::vector<WideString> matches;
    for (const WideString& name : names) {
        if (name.size() >= prefix.size() && name != own &&
            EqualsIgnoreCase(WideStringView(name).substr(0, prefix.size()), prefix)) {
            matches.push_back(name);
        }
    }
    std::sort(matches.begin(), matches.end(), [](const WideString& a, const WideString& b) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            if (FoldCase(a[i]) != FoldCase(b[i])) {
                return FoldCase(a[i]) < FoldCase(b[i]);
            }
        }
        return a.size() < b.size();
    });
    return matches;
}

bool CMainFrame::InputLineEvent(QEvent* event) {
    if (inputLine_ == nullptr || tabs_ == nullptr) {
        return false;
    }
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Our keys go before the line's own (Ctrl+K, Ctrl+U, Ctrl+W edit there).
            if (RunShortcut(*static_cast<QKeyEvent*>(event), false) ||
                CopiesChatSelection(*static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            return false;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (RunShortcut(*key, true)) {
                return true;
            }
            if (CopiesChatSelection(*key)) {
                tabs_->CurrentView()->CopySelection();
                return true;
            }
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
                CompleteNick();  // and the focus stays in the line
                return true;
            }
            if (key->key() == Qt::Key_Backtab) {
                return true;
            }
            // Handled keys never reach the line, so Enter leaves no trace in it.
            switch (key->key()) {
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    SendInputLine();
                    return true;
                case Qt::Key_Left:
                    if (!inputLine_->text().isEmpty()) {
                        return false;
                    }
                    tabs_->SelectPreviousTab();
                    return true;
                case Qt::Key_Right:
                    if (!inputLine_->text().isEmpty()) {
                        return false;
                    }
                    tabs_->SelectNextTab();
                    return true;
                case Qt::Key_Up:
                    if (CChatView* view = tabs_->CurrentView()) {
                        view->ScrollLinesUp();
                    }
                    return true;
                case Qt::Key_Down:
                    if (CChatView* view = tabs_->CurrentView()) {
                        view->ScrollLinesDown();
                    }
                    return true;
                case Qt::Key_PageUp:
                case Qt::Key_PageDown:
                    if (CChatView* view = tabs_->CurrentView()) {
                        view->OnScrollRequest(
                            key->key() == Qt::Key_PageUp ? SCROLL_PAGE_UP : SCROLL_PAGE_DOWN, 0);
                    }
                    return true;
                default:
                    return false;
            }
        }
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) {
                return false;
            }
            const QPoint screenPoint = mouse->globalPosition().toPoint();
            const QPointer<CMainFrame> alive(this);
            if (RecognizeHold(this, screenPoint, mouse->button()) != HoldResult::ContextMenu) {
                return false;  // a tap: the line places its caret
            }
            if (!alive.isNull()) {
                ShowEditMenu(*this, screenPoint);
            }
            return true;
        }
        case QEvent::ContextMenu: {
            // The line's own menu gives way to the edit menu; the menu key opens it at the caret.
            const auto* request = static_cast<QContextMenuEvent*>(event);
            if (request->reason() == QContextMenuEvent::Keyboard) {
                ShowEditMenu(
                    *this,
                    inputLine_->mapToGlobal(
                        inputLine_->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));
            }
            return true;
        }
        default:
            return false;
    }
}

void CMainFrame::SendInputLine() {
    if (inputLine_ == nullptr || tabs_ == nullptr || inputLine_->text().isEmpty()) {
        return;
    }
    const WideString tab = tabs_->GetCurrentTabName();
    const WideString whole = inputLine_->text().toStdU16String();
    const WideString text(CutText(whole, READ_LIMIT));
    if (text.empty() || tab.empty()) {
        return;
    }
    std::rotate(lastMessages_.begin(), lastMessages_.begin() + 1, lastMessages_.end());
    lastMessages_.back() = text;
    UpdateLastMessagesMenu();
    if (!State().serverConnected && !State().connectPending) {
        ShowConnectHint();  // nothing typed reaches a server yet: say how to get one
    }

    const LineOutcome outcome = RunTypedLine(*this, text);
    if (outcome == LineOutcome::Beep) {
        Beep();
    }
    if (outcome != LineOutcome::Clear) {
        return;
    }
    // What did not fit in one line stays for the next Enter instead of being lost.
    const WideStringView rest = WideStringView(whole).substr(text.size());
    if (rest.empty()) {
        // Sent: the on-screen keyboard goes down, the chat shows whole again.
        QGuiApplication::inputMethod()->hide();
        if (auto* keyboard = findChild<CPhoneKeyboard*>(QString(), Qt::FindDirectChildrenOnly)) {
            keyboard->SetVisible(false);
        }
        inputLine_->clear();
    } else {
        inputLine_->setText(ToQString(rest));
        inputLine_->setCursorPosition(0);
    }
}

void CMainFrame::ExecuteInput(WideStringView line) {
    if (tabs_ == nullptr) {
        return;
    }
    // Lines that do not come from the input line leave what the user is typing alone.
    if (RunTypedLine(*this, line) == LineOutcome::Beep) {
        Beep();
    }
}

void CMainFrame::Beep() {
    MessageBeep();
    // Most desktops play no sound for a beep: the input line's frame flashes
    // as well, so a refusal is always seen.
    if (inputLine_ == nullptr) {
        return;
    }
    inputLine_->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid #e00000; }"));
    ++bellFlashes_;
    QTimer::singleShot(kVisualBellMs, inputLine_, [this] {
        if (--bellFlashes_ == 0) {
            inputLine_->setStyleSheet(QString());
        }
    });
}

void CMainFrame::UpdateLastMessagesMenu() {
    if (menuBar_ == nullptr) {
        return;
    }
    for (int k = 0; k < LAST_MESSAGES; ++k) {
        const WideString& entry = lastMessages_[static_cast<size_t>(LAST_MESSAGES - 1 - k)];
        const uint32_t id = ID_LAST_MESSAGE[k];
        if (entry.empty()) {
            menuBar_->SetItemLabel(id, u"<empty>");
            menuBar_->EnableItem(id, false);
            continue;
        }
        menuBar_->SetItemLabel(id, CSoftKeyBar::LiteralLabel(CutText(entry, LABEL_LIMIT)));
        menuBar_->EnableItem(id, true);
    }
}

void CMainFrame::RecallLastMessage(int k) {
    if (inputLine_ == nullptr || k < 0 || k >= LAST_MESSAGES) {
        return;
    }
    inputLine_->setText(ToQString(lastMessages_[static_cast<size_t>(LAST_MESSAGES - 1 - k)]));
}

bool CMainFrame::OnInputLineCommand(uint32_t id) {
    if (inputLine_ == nullptr) {
        return false;
    }
    for (const TextTemplate& entry : kTextCommands) {
        if (entry.id == id) {
            InsertText(entry.text);
            return true;
        }
    }
    for (int k = 0; k < LAST_MESSAGES; ++k) {
        if (ID_LAST_MESSAGE[k] == id) {
            RecallLastMessage(k);
            return true;
        }
    }
    switch (id) {
        case ID_EDIT_UNDO:
            inputLine_->undo();
            return true;
        case ID_EDIT_CUT:
            inputLine_->cut();
            return true;
        case ID_EDIT_COPY:
            inputLine_->copy();
            return true;
        case ID_EDIT_PASTE:
            inputLine_->paste();
            return true;
        case ID_EDIT_DELETE:
            if (inputLine_->hasSelectedText()) {
                inputLine_->insert(QString());  // the selection goes, as one undoable step
            }
            return true;
        case ID_EDIT_SELECT_ALL:
            inputLine_->selectAll();
            return true;
        case ID_PASTE_BOLD:
            InsertText(WideStringView(&CODE_BOLD, 1));
            return true;
        case ID_PASTE_UNDERLINE:
            InsertText(WideStringView(&CODE_UNDERLINE, 1));
            return true;
        case ID_PASTE_NORMAL:
            InsertText(WideStringView(&CODE_PLAIN, 1));
            return true;
        case ID_COLORS:  // the colour picker comes with its dialog
        default:
            return false;
    }
}

}  // namespace quill
