#pragma once
// CMainFrame: the main window and the UI state it holds: the tab set, the
// input line, the soft-key bar, the session with the connection flags it
// shares with the network worker, and the routing of the window's messages.
// Its definitions are all in ui/: MainFrame.cpp (creation, layout, command
// and message routing), InputLine.cpp and one *Commands.cpp for each group of
// commands (Away, Bar, ChannelList, Connection, Ignore, Keyring, Macro, Setup,
// Users); the sections below that are not MainFrame.cpp's name their file.

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/WideString.h"
#include "events/EventDispatcher.h"
#include "irc/IgnoreList.h"

class QKeyEvent;
class QLineEdit;

namespace quill {

class CChannelListModel;
class CFindBar;
class CIrcSession;
class CMacrosDlg;
class CTopicBar;
class CMessageTarget;
class CNotifications;
class CQtNotificationShell;
class CPreferences;
class CSecretKeeper;
class CSoftKeyBar;
class CStore;
class CTabBar;
class CUiMessageTarget;
class CUsersDlg;
class CInputPanelWatcher;
struct CConnectionState;
struct CNetworkHost;
struct InputPanelState;

inline constexpr uint32_t WM_USERSACTION = 0x820;
inline constexpr int RECONNECT_TIMER_ID = 434;
inline constexpr int LAST_MESSAGES = 10;

class CMainFrame final : public QWidget {
    Q_OBJECT

public:
    explicit CMainFrame(CPreferences& prefs);
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // The creation sequence: settings, totals, soft keys, input line, session,
    // tabs with the welcome line, log folder, size, network worker, focus.
    // False when the soft-key bar could not be made.
    bool OnCreate();
    // Lays the children out in the window's client area, above the soft keys,
    // or above a docked input panel where it covers the window.
    void OnSize();
    void OnSize(const InputPanelState& panel);
    // Shows the window: maximised under a phone shell; on a desktop at the
    // place and size it had when it last closed, or a sensible size inside
    // the screen's available area, framed by the window manager.
    void ShowWindow();
    // Where a chat view goes, as the last layout pass placed them.
    QRect ViewRect() const { return viewRect_; }

    // The one entry for command ids: menu items, soft keys, balloon buttons.
    void OnCommand(uint32_t id);
    // Replaces the input line's selection with text, as one undoable change.
    void InsertText(WideStringView text);
    // Writes a line to the tab's chat log: only while logging is on, and
    // never for the System tab.
    void LogLine(WideStringView tab, const WideString& text);
    // A red line in System for a settings file that was damaged (naming it and
    // where it was moved) or could not be read.
    void ReportStoreProblems(const CStore& store);
    // A green (or red) status line in a tab, and its plain text in the tab's log.
    void ShowStatusLine(WideStringView tab, const WideString& text, bool green = true);

    // ---- the input line (InputLine.cpp); typed commands are read and run by
    // ui/Interpreter.h ----
    // Takes the input line's text, records it in LastMessages and runs it.
    void SendInputLine();
    // Interprets one line as typed: a message for the current tab or a command.
    void ExecuteInput(WideStringView line);
    void UpdateLastMessagesMenu();
    // The refusal of a typed line: the system's beep and a flash of the input
    // line's frame (a visual bell).
    void Beep();
    bool VisualBellShown() const { return bellFlashes_ > 0; }
    static constexpr int kVisualBellMs = 250;
    void RecallLastMessage(int k);
    const std::array<WideString, LAST_MESSAGES>& LastMessages() const { return lastMessages_; }
    // The commands that act on the input line (text command templates, last
    // messages, edit and font code items); false for any other id.
    bool OnInputLineCommand(uint32_t id);

    // ---- the dialogs: the window opens them and carries out what they return ----
    // Preferences, About, Quick Help (ui/SetupCommands.cpp).
    void PreferencesCommand();
    // What follows the first showing of the window: on a start without a
    // settings file the sheet (User page first, Server next to it), then a
    // connection after OK; else a connection when "Connect at start" is on.
    void StartUp();
    // Whether the first-start sheet is due, as the settings file was found
    // missing when the window was made.
    bool FirstStart() const { return firstStart_; }
    // "Not connected: choose Menu > Server > Connect" in System, unless it is
    // the last line there already.
    void ShowConnectHint();
    void AboutCommand();
    void QuickHelpCommand();
    // Users List, its actions, Traffic Counter (ui/UsersCommands.cpp).
    void UsersListCommand();
    void OnUsersAction(uint32_t id, WideStringView nick);
    // Shows the open users list's channel as the member record has it now.
    void RefreshUsersList();
    void TrafficCounterCommand();
    // Select Macros, Add to Macros, Colors (ui/MacroCommands.cpp).
    void SelectMacrosCommand();
    void AddToMacrosCommand();
    void ColorsCommand();
    // The macros list, loaded with its first use and held to exit.
    CMacrosDlg& Macros();

    // ---- secrets in the keyring (ui/KeyringCommands.cpp) ----
    // Saves the settings: the secrets move into the keyring or out of it.
    void SaveSettings();
    CSecretKeeper& Secrets() { return *secrets_; }
    // How long Connect waits for the keyring to give the slot's secrets
    // before it connects without them; tests shorten it.
    static constexpr int kSecretWaitMs = 20000;
    void SetSecretWaitForTesting(int milliseconds) { secretWaitMs_ = milliseconds; }
    // ---- ignore (ui/IgnoreCommands.cpp) ----
    CIgnoreList& Ignored() { return ignore_; }
    // Whether the sender of a message, notice or request is ignored.
    bool IsIgnored(const CIrcEvent& event) const;
    // /ignore, /unignore and the hold menus' "Ignore": changes the list, keeps
    // it in the settings and says so in System; false (with a beep) when the
    // text is no mask or the list does not change.
    bool IgnoreCommand(WideStringView typed);
    bool UnignoreCommand(WideStringView typed);
    // /ignore alone: the list in System.
    void ShowIgnoreList();
    // Commands > Ignore List...
    void IgnoreListCommand();
    // The nick a hold at a screen point of the current chat view is on: a
    // member of the current channel or the query's nick; empty otherwise.
    WideString NickAtViewPoint(const QPoint& screenPoint);

    // ---- the topic bar and the find bar (ui/BarCommands.cpp) ----
    CTopicBar* TopicBar() const { return topicBar_; }
    CFindBar* FindBar() const { return findBar_; }
    // Ctrl+F and Commands > Find...: opens the find bar over the input line.
    void FindCommand();
    // The tab set changed its current tab or a topic: the bars follow.
    void CurrentTabChanged();

    // ---- away (ui/AwayCommands.cpp) ----
    bool OwnAway() const { return ownAway_; }
    // The own away state, as 305/306 report it: window title and System.
    void SetOwnAway(bool away);
    // Others' away state, from 301 and away-notify, by nick folded in the
    // server's case mapping; read by the users list.
    bool IsNickAway(WideStringView nick) const;
    void SetNickAway(WideStringView nick, bool away);
    // Whether "nick is away" was shown in the query since the nick was last
    // seen away; set when it is shown.
    bool AwayShownOnce(WideStringView nick);
    // A new connection: not away, nobody known away, the protocol's case mapping.
    void ResetServerStates();

    // ---- channel list (ui/ChannelListCommands.cpp) ----
    // Commands > Channel List...: shows the list, asking the server for it
    // when there is none yet; a typed /list shows it too, as it arrives.
    void ChannelListCommand();
    void ShowChannelList(bool request);
    CChannelListModel& ChannelListEntries();

    // ---- connection commands (ui/ConnectionCommands.cpp) ----
    void ConnectCommand();
    void DisconnectCommand();
    void OnReconnectTimer();
    // Tests may shorten the reconnect delay; the program keeps 10000 ms.
    void SetReconnectDelayForTesting(int milliseconds) { reconnectDelayMs_ = milliseconds; }
    int ReconnectDelay() const { return reconnectDelayMs_; }
    bool ReconnectTimerActive() const;
    // Timer 434: the one timer the window acts on.
    void ArmReconnectTimer();
    void StopReconnectTimer();

    // ---- what the handlers reach of the window, and its messages ----
    // Keeps an object of the event handlers alive as long as the window.
    void KeepAlive(std::shared_ptr<void> object) { keepAlive_.push_back(std::move(object)); }
    // Handles one window message sent to the main window.
    intptr_t HandleMessage(uint32_t message, uintptr_t first, void* second);

    CPreferences& Prefs() { return prefs_; }
    CIrcSession& Session();
    CConnectionState& State();
    CTabBar& Tabs() { return *tabs_; }
    QLineEdit* InputLine() const { return inputLine_; }
    CSoftKeyBar* MenuBar() const { return menuBar_; }
    CMessageTarget* Target();
    CEventDispatcher& Dispatcher() { return dispatcher_; }
    // Shared with the network worker, which may outlive the window.
    std::shared_ptr<CNetworkHost> Network() const;

    int ClientWidth() const { return clientWidth_; }
    int ClientBottom() const { return clientBottom_; }
    int MenuBarHeight() const { return menuBarHeight_; }
    int InputLineHeight() const { return inputLineHeight_; }
    bool WindowActive() const { return windowActive_; }

    // ---- notifications: new-message sounds and the private-message balloon ----
    CNotifications& Notifications() { return *notifications_; }
    CQtNotificationShell& NotificationShell() { return *notificationShell_; }

    // Raises the window, as a second start of the program asks; with the
    // activation token that start was given, the compositor lets it take the
    // focus on Wayland.
    void BringToFront(const std::string& activationToken = {});
    // What ends the program's message loop once the window is gone.
    void SetQuitHandler(std::function<void()> handler) { onQuit_ = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnDestroy();
    void SavePlacement();
    bool RestorePlacement();
    void Quit();
    void StartWorker();
    // The keeper of the secrets, reading those the settings file marks.
    void MakeSecretKeeper();
    // True when Connect waits for the keyring first (it connects itself then).
    bool WaitForSecrets();
    // Starts a connection attempt (ui/ConnectionCommands.cpp).
    void ConnectNow();
    // Places the topic bar above the current channel's view, or hides it;
    // the height it takes (ui/BarCommands.cpp).
    int LayOutTopicBar();
    // Gives the input line its keys and its hold menu (InputLine.cpp).
    void InstallInputLine();
    bool InputLineEvent(QEvent* event);
    // The keyboard shortcuts (InputLine.cpp): shown in the menus, and run
    // from the input line; RunShortcut says whether the key is one of them.
    struct KeyShortcut;
    static const KeyShortcut kShortcuts[];
    void InstallShortcuts();
    bool RunShortcut(const QKeyEvent& key, bool run);
    // Ctrl+C with nothing selected in the line and words selected in the chat.
    bool CopiesChatSelection(const QKeyEvent& key) const;
    // Tab completes the nick before the caret; pressed again, the next match.
    void CompleteNick();
    std::vector<WideString> CompletionCandidates(const WideString& prefix);
    // The reconnect timer's (ui/ConnectionCommands.cpp).
    void timerEvent(QTimerEvent* event) override;

    // The message target and the network state, kept alive by the worker
    // thread for as long as it runs, which may be longer than the window.
    struct CLink;

    CPreferences& prefs_;
    std::shared_ptr<CLink> link_;
    std::function<void()> onQuit_;
    std::vector<std::shared_ptr<void>> keepAlive_;
    CEventDispatcher dispatcher_;
    CTabBar* tabs_ = nullptr;
    QLineEdit* inputLine_ = nullptr;
    CSoftKeyBar* menuBar_ = nullptr;
    CInputPanelWatcher* panelWatcher_ = nullptr;
    CMacrosDlg* macros_ = nullptr;  // a child of the window, made by Macros()
    std::array<WideString, LAST_MESSAGES> lastMessages_;
    int clientWidth_ = 0;
    int clientBottom_ = 0;
    int menuBarHeight_ = 0;
    int inputLineHeight_ = 0;
    bool windowActive_ = false;
    int reconnectTimer_ = 0;  // the Qt timer standing for timer 434, 0 when not armed
    int reconnectDelayMs_ = 10000;
    struct NickCompletion {
        bool active = false;
        WideString text;  // the line as the last completion left it
        size_t caret = 0;
        size_t start = 0;   // where the completed word starts
        size_t length = 0;  // what the last completion put there
        std::vector<WideString> matches;
        size_t next = 0;
    } completion_;
    QRect viewRect_;
    int bellFlashes_ = 0;  // flashes of the visual bell still showing
    // The channel the users list was opened for, while it is open: its
    // actions stay about that channel when a query tab becomes current.
    WideString usersChannel_;
    CUsersDlg* usersDlg_ = nullptr;  // the users list while it is open
    bool created_ = false;
    bool painted_ = false;  // the first frame has been drawn
    bool destroyed_ = false;
    bool firstStart_ = false;

    std::unique_ptr<CSecretKeeper> secrets_;
    int secretWaitMs_ = kSecretWaitMs;
    uint64_t secretWait_ = 0;  // the Connect waiting for the keyring, 0 for none
    uint64_t secretWaits_ = 0;
    CIgnoreList ignore_;
    CTopicBar* topicBar_ = nullptr;
    CFindBar* findBar_ = nullptr;
    CChannelListModel* channelEntries_ = nullptr;  // a child of the window, made with its first use
    bool channelListShown_ = false;
    bool ownAway_ = false;
    // Folded nicks seen away, with whether the query was told so.
    std::unordered_map<WideString, bool> awayNicks_;

    // ---- notifications (made in OnCreate; the balloon reports to OnCommand) ----
    std::unique_ptr<CQtNotificationShell> notificationShell_;
    std::unique_ptr<CNotifications> notifications_;
};

}  // namespace quill
