// The input line and the typed-command interpreter.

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
#include <memory>
#include <string>
#include "platform/qt/QtText.h"

#include "base/CodePage.h"
#include "base/Strings.h"
#include "irc/IrcSession.h"
#include "irc/NetworkWorker.h"
#include "platform/qt/HoldRecognizer.h"
#include "platform/qt/MessageBeep.h"
#include "platform/qt/PhoneKeyboard.h"
#include "platform/qt/SoftKeyBar.h"
#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "settings/Preferences.h"
#include "ui/MainFrame.h"
#include "ui/TabBar.h"
#include "view/qt/ChatView.h"

namespace quill {

namespace {

constexpr size_t READ_LIMIT = 510;  // characters taken from the input line
constexpr size_t WORK_LIMIT = 511;  // characters the interpreter takes of any line
constexpr size_t LABEL_LIMIT = 20;  // characters of a "Last Messages" label
constexpr uint32_t ID_COLORS = 40137;

// The "Last Messages" items in label order "0" to "9"; item k recalls entry 9 - k.
constexpr uint32_t kLastMessageIds[LAST_MESSAGES] = {40101, 40102, 40103, 40104, 40110,
                                                     40105, 40111, 40106, 40112, 40107};

struct TextTemplate {
    uint32_t id;
    const char16_t* text;
};

// "Text Commands": each inserts the start of a command; "/join" the short form.
constexpr TextTemplate kTextCommands[] = {
    {40015, u"/j "},     {40016, u"/me "},     {40017, u"/mode "},
    {40027, u"/part "},  {40029, u"/notice "}, {40060, u"/nick "},
    {40062, u"/topic "}, {40063, u"/query "},  {40065, u"/away "},
};

// The green line the version command shows before its request leaves.
constexpr char16_t kVersionRequestText[] = u"* Asking %s for its client version";

// The text from index i; a position beyond the end gives the empty text.
WideStringView From(WideStringView line, size_t i) {
    return i < line.size() ? line.substr(i) : WideStringView();
}

// "list", in any letter case, alone or with its arguments.
bool IsListCommand(WideStringView raw) {
    return raw.size() >= 4 && EqualsIgnoreCase(raw.substr(0, 4), u"list") &&
           (raw.size() == 4 || raw[4] == u' ');
}

bool IsCommandPrefix(char16_t c) {
    return c == u'/' || c == u',' || c == u'.';
}

// "." and "," also start ordinary sentences ("...so anyway", ".net", ",yes"):
// with them a line is a command only when the word after the prefix names one.
bool NamesKnownCommand(WideStringView line) {
    static constexpr WideStringView kWords[] = {
        u"away", u"j",    u"join",  u"mode",  u"me",  u"msg",     u"notice",
        u"nick", u"part", u"query", u"topic", u"ver", u"version", u"whois",
    };
    const WideStringView rest = From(line, 1);
    const WideStringView word = rest.substr(0, rest.find(u' '));
    for (const WideStringView known : kWords) {
        if (EqualsIgnoreCase(word, known)) {
            return true;
        }
    }
    return false;
}

enum class Command {
    Unmatched,  // a known letter whose word did not match: nothing happens
    Raw,
    Away,
    JoinShort,
    Join,
    UserMode,
    Action,
    Message,
    Notice,
    Nick,
    Part,
    Query,
    SetTopic,
    RequestTopic,
    Version,
    Whois,
    Ignore,
    Unignore,
};

struct ParsedCommand {
    Command command = Command::Raw;
    size_t argumentAt = 1;
};

// The command of a line that begins with a prefix character: L[1] picks the
// letter, the rest of the word is compared case-sensitively from L[2].
ParsedCommand ParseCommand(WideStringView line) {
    const char16_t letter = line.size() > 1 ? line[1] : u'\0';
    const WideStringView word = From(line, 2);
    auto is = [&word](WideStringView expected) { return word.starts_with(expected); };
    switch (letter) {
        case u'a':
        case u'A':
            // The character at index 5 is skipped unexamined: "/awayhome" is away "ome".
            if (is(u"way"))
                return {Command::Away, 6};
            break;
        case u'i':
        case u'I':
            // Any other word of this letter goes to the server as it stands.
            if (word == u"gnore" || is(u"gnore "))
                return {Command::Ignore, 8};
            return {Command::Raw, 1};
        case u'u':
        case u'U':
            if (is(u"nignore "))
                return {Command::Unignore, 10};
            return {Command::Raw, 1};
        case u'j':
        case u'J':
            if (is(u" "))
                return {Command::JoinShort, 3};
            if (is(u"oin "))
                return {Command::Join, 6};
            break;
        case u'm':
        case u'M':
            if (is(u"ode "))
                return {Command::UserMode, 6};
            if (is(u"e "))
                return {Command::Action, 4};
            if (is(u"sg "))
                return {Command::Message, 5};
            break;
        case u'n':
        case u'N':
            if (is(u"otice "))
                return {Command::Notice, 8};
            if (is(u"ick "))
                return {Command::Nick, 6};
            break;
        case u'p':
        case u'P':
            if (is(u"art "))
                return {Command::Part, 6};
            break;
        case u'q':
        case u'Q':
            if (is(u"uery "))
                return {Command::Query, 7};
            break;
        case u't':
        case u'T':
            if (is(u"opic "))
                return {Command::SetTopic, 7};
            if (is(u"opic"))
                return {Command::RequestTopic, 0};
            break;
        case u'v':
        case u'V':
            if (is(u"er "))
                return {Command::Version, 5};
            if (is(u"ersion "))
                return {Command::Version, 9};
            break;
        case u'w':
        case u'W':
            if (is(u"hois "))
                return {Command::Whois, 7};
            break;
        default:
            return {Command::Raw, 1};
    }
    return {Command::Unmatched, 0};
}

// What a line leaves in the input line it was typed into.
enum class Outcome {
    Clear,  // done: the input line is emptied
    Keep,   // the text stays, without a sound
    Beep,   // wrong or missing argument: the asterisk beep, the text stays
};

// One run of the interpreter over one line, on the UI thread.
class CInterpreter {
public:
    explicit CInterpreter(CMainFrame& frame)
        : frame_(frame),
          tabs_(frame.Tabs()),
          session_(frame.Session()),
          codePage_(frame.Prefs().GetCodePage()),
          nick_(frame.Prefs().GetNick()) {}

    Outcome Run(WideStringView input) {
        // The work copy: the text up to a NUL, at most WORK_LIMIT characters.
        const size_t nul = input.find(u'\0');
        const WideString line(CutText(input.substr(0, nul), WORK_LIMIT));
        if (line.empty()) {
            return Outcome::Keep;
        }
        tab_ = tabs_.GetCurrentTabName();
        if (tab_.empty()) {
            return Outcome::Keep;
        }
        // A line break would end the IRC line early and start another command
        // with the rest: such a line is refused as a whole.
        if (line.find_first_of(u"\r\n") != WideString::npos) {
            return Outcome::Beep;
        }
        if (!IsCommandPrefix(line[0])) {
            return Say(line);
        }
        if (line[0] == u'/' && line.size() > 1 && line[1] == u'/') {
            return Say(line.substr(1));  // "//" sends a line that starts with "/"
        }
        if (line[0] != u'/' && !NamesKnownCommand(line)) {
            return Say(line);
        }
        const ParsedCommand parsed = ParseCommand(line);
        return RunCommand(parsed.command, WideString(From(line, parsed.argumentAt)), line);
    }

private:
    std::string ServerText(WideStringView text) const { return Narrow(codePage_, text); }

    void Log(const WideString& name, const WideString& text) const { frame_.LogLine(name, text); }

    void TooManyTabs(const WideString& name) {
        tabs_.AppendToTab(SYSTEM_TAB, FormatRedLine(FormatText(LoadString(40062), {name})));
    }

    Outcome Say(const WideString& text) {
        if (IsSystemTab(tab_)) {
            return Outcome::Beep;
        }
        session_.SendPrivmsg(ServerText(tab_).c_str(), ServerText(text).c_str());
        if (session_.EchoesOwnMessages() && session_.IsConnected()) {
            return Outcome::Clear;  // shown and logged when the server echoes it
        }
        Log(tab_, FormatLogMessage(nick_, text));
        tabs_.AppendToTab(
            tab_, FormatMessageLine(nick_, ConvertFormattingCodes(EscapeMarkup(text)), nick_));
        return Outcome::Clear;
    }

    // "target text": false when either part is missing.
    static bool SplitTarget(const WideString& argument, WideString& target, WideString& text) {
        const size_t blank = argument.find(u' ');
        if (blank == WideString::npos || blank == 0 || blank + 1 >= argument.size()) {
            return false;
        }
        target = argument.substr(0, blank);
        text = argument.substr(blank + 1);
        return true;
    }

    Outcome RunCommand(Command command, const WideString& a, const WideString& line) {
        switch (command) {
            case Command::Unmatched:
                return Outcome::Clear;
            case Command::Raw:
                session_.SendRaw(ServerText(From(line, 1)).c_str());
                if (IsListCommand(From(line, 1))) {
                    // The list opens once the line is done, and shows the entries as they come.
                    QTimer::singleShot(0, &frame_,
                                       [frame = &frame_] { frame->ShowChannelList(false); });
                }
                return Outcome::Clear;
            case Command::Away:
                session_.SendAway(ServerText(a).c_str());
                return Outcome::Clear;
            case Command::JoinShort:
            case Command::Join: {
                if (a.empty()) {
                    return command == Command::Join ? Outcome::Beep : Outcome::Clear;
                }
                const WideString channel = a.front() == u'#' ? a : u"#" + a;
                if (tabs_.Count() >= MAX_TABS) {
                    TooManyTabs(channel);
                    return Outcome::Keep;
                }
                // The tab opens when the server confirms the join.
                session_.SendJoin(ServerText(channel).c_str());
                return Outcome::Clear;
            }
            case Command::UserMode:
                if (a.empty()) {
                    return Outcome::Beep;
                }
                session_.SendUserMode(ServerText(a).c_str());
                return Outcome::Clear;
            case Command::Action: {
                if (a.empty()) {
                    return Outcome::Beep;
                }
                if (IsSystemTab(tab_)) {
                    return Outcome::Keep;
                }
                const std::string request =
                    "\x01"
                    "ACTION " +
                    ServerText(a) + "\x01";
                session_.SendPrivmsg(ServerText(tab_).c_str(), request.c_str());
                if (session_.EchoesOwnMessages() && session_.IsConnected()) {
                    return Outcome::Clear;
                }
                const WideString shown = u"* " + a;
                tabs_.AppendToTab(tab_, FormatActionTextLine(nick_, shown));
                Log(tab_, FormatLogMessage(nick_, shown));
                return Outcome::Clear;
            }
            case Command::Message: {
                WideString target, text;
                if (!SplitTarget(a, target, text)) {
                    return Outcome::Beep;
                }
                session_.SendPrivmsg(ServerText(target).c_str(), ServerText(text).c_str());
                return Outcome::Clear;
            }
            case Command::Notice: {
                WideString target, text;
                if (!SplitTarget(a, target, text)) {
                    return Outcome::Beep;
                }
                session_.SendNotice(ServerText(target).c_str(), ServerText(text).c_str());
                // Shown without its codes, as received notices are.
                tabs_.AppendToTab(tab_, FormatNoticeLine(target, StripFormattingCodes(text), true));
                Log(tab_, FormatLogNotice(target, text, true));
                return Outcome::Clear;
            }
            case Command::Nick:
                if (a.empty()) {
                    return Outcome::Beep;
                }
                session_.SendNick(ServerText(a).c_str());
                if (!frame_.State().welcomeReceived) {
                    // No nick accepted on this connection yet: the next login uses this one.
                    frame_.Prefs().SetNick(a);
                    session_.SetNick(ServerText(a).c_str());
                }
                return Outcome::Clear;
            case Command::Part:
                if (a.empty() || EqualsIgnoreCase(a, SYSTEM_TAB)) {
                    return Outcome::Beep;  // the System tab is never closed
                }
                if (a.front() == u'#') {
                    session_.SendPart(ServerText(a).c_str());
                } else if (tabs_.FindTab(a) >= 0) {
                    // A query tab: closed here, nothing to tell the server.
                    tabs_.RemoveTab(a);
                    tabs_.SelectTabByName(SYSTEM_TAB);
                } else {
                    session_.SendPart(ServerText(u"#" + a).c_str());
                }
                return Outcome::Clear;
            case Command::Query: {
                if (a.empty() || a.front() == u'#' || EqualsIgnoreCase(a, SYSTEM_TAB)) {
                    return Outcome::Beep;
                }
                if (tabs_.Count() >= MAX_TABS) {
                    TooManyTabs(a);
                    return Outcome::Keep;
                }
                tabs_.AddTab(a);  // an existing tab is reused
                tabs_.SelectTabByName(a);
                frame_.ShowStatusLine(a, FormatText(LoadString(40067), {a}));
                return Outcome::Clear;
            }
            case Command::SetTopic:
                if (a.empty()) {
                    return Outcome::Beep;
                }
                if (!IsSystemTab(tab_)) {
                    session_.SendTopic(ServerText(tab_).c_str(), ServerText(a).c_str());
                }
                return Outcome::Clear;
            case Command::RequestTopic:
                tabs_.RequestCurrentTopic();
                return Outcome::Clear;
            case Command::Version: {
                if (a.empty()) {
                    return Outcome::Beep;
                }
                const WideString text = FormatText(kVersionRequestText, {a});
                tabs_.AppendToTab(tab_, FormatGreenLine(text));
                session_.SendPrivmsg(ServerText(a).c_str(), "\x01VERSION\x01");
                Log(a, text);  // the target's log: the reply is about it
                return Outcome::Clear;
            }
            case Command::Whois:
                if (a.empty()) {
                    return Outcome::Beep;
                }
                session_.SendWhois(ServerText(a).c_str());
                return Outcome::Clear;
            case Command::Ignore:
                if (a.empty()) {
                    frame_.ShowIgnoreList();
                    return Outcome::Clear;
                }
                return frame_.IgnoreCommand(a) ? Outcome::Clear : Outcome::Keep;
            case Command::Unignore:
                return frame_.UnignoreCommand(a) ? Outcome::Clear : Outcome::Keep;
        }
        return Outcome::Clear;
    }

    CMainFrame& frame_;
    CTabBar& tabs_;
    CIrcSession& session_;
    uint32_t codePage_;
    WideString nick_;
    WideString tab_;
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
        case 57643:
            return state.canUndo;
        case 40131:
            return !state.allSelected;
        case 40130:
        case 57635:
        case 57634:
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
    {Qt::ALT | Qt::Key_1, 40011, 0},
    {Qt::ALT | Qt::Key_2, 40018, 1},
    {Qt::ALT | Qt::Key_3, 40012, 2},
    {Qt::ALT | Qt::Key_4, 40013, 3},
    {Qt::ALT | Qt::Key_5, 40014, 4},
    {Qt::ALT | Qt::Key_6, 0, 5},
    {Qt::ALT | Qt::Key_7, 0, 6},
    {Qt::ALT | Qt::Key_8, 0, 7},
    {Qt::ALT | Qt::Key_9, 0, 8},
    {Qt::ALT | Qt::Key_0, 0, 9},
    {Qt::CTRL | Qt::Key_W, 40025, 0},
    {Qt::CTRL | Qt::Key_Q, 40002, 0},
    {Qt::CTRL | Qt::Key_K, 40137, 0},
    {Qt::CTRL | Qt::Key_B, 40138, 0},
    {Qt::CTRL | Qt::Key_U, 40139, 0},
    {Qt::CTRL | Qt::Key_O, 40140, 0},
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

    const Outcome outcome = CInterpreter(*this).Run(text);
    if (outcome == Outcome::Beep) {
        Beep();
    }
    if (outcome != Outcome::Clear) {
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
    if (CInterpreter(*this).Run(line) == Outcome::Beep) {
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
        const uint32_t id = kLastMessageIds[k];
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
        if (kLastMessageIds[k] == id) {
            RecallLastMessage(k);
            return true;
        }
    }
    switch (id) {
        case 57643:
            inputLine_->undo();
            return true;
        case 57635:
            inputLine_->cut();
            return true;
        case 57634:
            inputLine_->copy();
            return true;
        case 57637:
            inputLine_->paste();
            return true;
        case 40130:
            if (inputLine_->hasSelectedText()) {
                inputLine_->insert(QString());  // the selection goes, as one undoable step
            }
            return true;
        case 40131:
            inputLine_->selectAll();
            return true;
        case 40138:
            InsertText(WideStringView(&CODE_BOLD, 1));
            return true;
        case 40139:
            InsertText(WideStringView(&CODE_UNDERLINE, 1));
            return true;
        case 40140:
            InsertText(WideStringView(&CODE_PLAIN, 1));
            return true;
        case ID_COLORS:  // the colour picker comes with its dialog
        default:
            return false;
    }
}

}  // namespace quill
