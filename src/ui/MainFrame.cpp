/*
 * Builds the main window, lays out its parts and ties them to a network worker on its own thread.
 * The expected order is constructor, OnCreate, ShowWindow, then Quit or the destructor, and both
 * of those end in OnDestroy. Network events and requests from views come in through HandleMessage,
 * while menu and balloon choices come in through OnCommand. The window and the worker share one
 * link object, so either may outlive the other. Two flags guard the stages: created_ holds layout
 * back until the child widgets exist, and destroyed_ lets the teardown run once.
 */
#include "ui/MainFrame.h"
#include "platform/qt/QtText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <thread>

#include "base/CodePage.h"
#include "base/Strings.h"
#include "events/Handlers.h"
#include "irc/NetworkWorker.h"
#include "irc/TrafficCounters.h"
#include "platform/ModulePath.h"
#include "platform/qt/InputPanel.h"
#include "platform/qt/PhoneKeyboard.h"
#include "platform/qt/Resources.h"
#include "platform/qt/SoftKeyBar.h"
#include "platform/qt/UiMessageTarget.h"
#include "platform/qt/WaylandShell.h"
#include "platform/store/Store.h"
#include "present/LineFormat.h"
#include "services/ChatLog.h"
#include "services/Notifications.h"
#include "services/qt/QtNotificationShell.h"
#include "settings/Preferences.h"
#include "settings/SecretKeeper.h"
#include "settings/TrafficTotals.h"
#include "ui/DialogAccessibility.h"
#include "ui/FindBar.h"
#include "ui/TabBar.h"
#include "ui/TopicBar.h"
#include "ui/dialogs/MacrosDlg.h"
#include "view/AutoScroll.h"
#include "view/ViewMessages.h"
#include "view/qt/ChatView.h"
#include "view/qt/DesktopScheme.h"

namespace quill {

namespace {

// The window's first size on a desktop, at most; never more than the screen's
// available area (the window manager's frame needs a little room as well).
constexpr int kDesktopWidth = 800;
constexpr int kDesktopHeight = 1000;
constexpr double kDesktopShare = 0.9;

// Where the window's place and size are kept between runs.
constexpr char16_t kPlacementKey[] = u"Software\\Quill\\Window";
constexpr char16_t kPlacementValue[] = u"Placement";

}  // namespace

// Owned jointly by the window and the worker thread. Members are destroyed in reverse order, so
// the host, which was given a plain pointer to the target, goes before the target does.
struct CMainFrame::CLink {
    std::unique_ptr<CUiMessageTarget> target;
    std::unique_ptr<CNetworkHost> host;
};

// The dispatcher gets a function rather than a value, so a code page changed in the preferences is
// picked up at the next call. That function and prefs_ both refer to the caller's object, which
// must outlive the window.
CMainFrame::CMainFrame(CPreferences& prefs)
    : prefs_(prefs), dispatcher_([&prefs] { return prefs.GetCodePage(); }) {
    setWindowTitle(QString::fromStdU16String(LoadString(IDS_APP_TITLE, 100)));
    setWindowIcon(ApplicationIcon());
    // Closing only hides the window; whoever created the object still has to delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    link_ = std::make_shared<CLink>();
    // The target comes first because the host's constructor takes its address.
    link_->target = std::make_unique<CUiMessageTarget>(
        this, [this](uint32_t message, uintptr_t first, void* second) {
            return HandleMessage(message, first, second);
        });
    link_->host = std::make_unique<CNetworkHost>(prefs_, link_->target.get());
}

CMainFrame::~CMainFrame() {
    // Does nothing after a Quit, since destroyed_ is already set by then; it does the work when
    // the window is deleted without one.
    OnDestroy();
    // Nothing may reach this object any more; the worker may go on a little.
    link_->target->Abandon();
}

CIrcSession& CMainFrame::Session() {
    return link_->host->session;
}

CConnectionState& CMainFrame::State() {
    return link_->host->state;
}

CMessageTarget* CMainFrame::Target() {
    return link_->target.get();
}

// The returned pointer leads to the host but shares the count of the whole link, so a holder keeps
// the message target alive along with the host.
std::shared_ptr<CNetworkHost> CMainFrame::Network() const {
    return std::shared_ptr<CNetworkHost>(link_, link_->host.get());
}

// Builds everything the window needs and starts the worker last. It returns false only when the
// menu resource or the soft-key bar can't be had; no worker runs in that case.
bool CMainFrame::OnCreate() {
    // The reads of the start add the values a file lacks; they are written
    // once the first frame is drawn, which then waits for no disk.
    CStore::User().HoldWrites(true);
    // Must come before the colour scheme, the session's code page, the ignore masks and the log
    // folder below, which are all taken from these values.
    prefs_.Load();
    firstStart_ = CStore::User().GetLoadStatus() == CStore::LoadStatus::Missing;
    ApplyDesktopViewScheme(prefs_.GetValues().HighContrast != 0);
    SetSchemeBackground(*this);
    FollowDesktopScheme(*this, [this] { return prefs_.GetValues().HighContrast != 0; });
    // The totals carry on from earlier runs, while the session counts start again at zero.
    LoadTrafficTotals(GlobalTraffic().totalSent, GlobalTraffic().totalReceived);
    GlobalTraffic().sessionSent = 0;
    GlobalTraffic().sessionReceived = 0;

    const std::vector<MenuEntry>* menu = LoadMenuResource(IDM_MAIN_MENU);
    menuBar_ = menu != nullptr ? CSoftKeyBar::Create(this, *menu) : nullptr;
    if (menuBar_ == nullptr) {
        // The failing path has to release the hold too, or later writes to the store would stay
        // held back.
        CStore::User().HoldWrites(false);
        return false;
    }
    connect(menuBar_, &CSoftKeyBar::CommandSelected, this, [this](uint32_t id) { OnCommand(id); });
    for (int key = 0; key < menuBar_->KeyCount(); ++key) {
        if (QMenu* popup = menuBar_->KeyMenu(key)) {
            // The filter lets eventFilter see a popup being shown and set its "Add to Macros" item
            // at that moment.
            popup->installEventFilter(this);
        }
    }
    menuBarHeight_ = menuBar_->BarHeight();
    clientWidth_ = width();
    clientBottom_ = height();
    inputLineHeight_ = menuBarHeight_;

    inputLine_ = new QLineEdit(this);
    inputLine_->setObjectName("inputLine");
    inputLine_->setAccessibleName(QStringLiteral("Message"));
    InstallDialogAccessibility();
    // A first place only, one bar's height above the soft keys: with a height of 640 and bars of
    // 26, the top is at 588. OnSize works out the real place later.
    inputLine_->setGeometry(0, clientBottom_ - 2 * menuBarHeight_, clientWidth_, menuBarHeight_);
    InstallInputLine();

    // Bound before the worker starts at the end of this method, so its first event already has a
    // target and a message number.
    Session().Bind(Target(), WM_IRCEVENT, prefs_.GetCodePage());
    Session().EnableEventRuns(true);
    RegisterConnectionHandlers(*this);
    notificationShell_ = std::make_unique<CQtNotificationShell>();
    notifications_ = std::make_unique<CNotifications>(*notificationShell_, DataFolders());
    notificationShell_->OnBalloonCommand([this](uint32_t id) { OnCommand(id); });
    RegisterMessageHandlers(*this);
    RegisterChannelHandlers(*this);
    RegisterAwayHandlers(*this);

    topicBar_ = new CTopicBar(this);
    // The topic bar takes its room from the view below it, so a new height means laying out the
    // window again.
    connect(topicBar_, &CTopicBar::HeightChanged, this, [this] { OnSize(); });
    findBar_ = new CFindBar(this);
    connect(findBar_, &CFindBar::Closed, this, [this] { inputLine_->setFocus(); });
    ignore_.SetMasks(prefs_.GetIgnoreMasks());

    tabs_ = new CTabBar(*this);
    tabs_->AddTab(SYSTEM_TAB);
    tabs_->SelectTab(0);
    tabs_->AppendToTab(SYSTEM_TAB, FormatGreenLine(LoadString(IDS_WELCOME)));

    lastMessages_.fill(WideString());
    tabs_->UpdateMenus();

    // Set before the folder is, and after the System tab exists, so a failure reported while the
    // folder is being set can already be shown.
    GlobalChatLog().SetFailureObserver([this](const WideString& folder, const std::string& why) {
        tabs_->AppendToTab(SYSTEM_TAB, FormatRedLine(FormatText(LoadString(IDS_LOGS_NOT_WRITTEN),
                                                                {folder, Widen(CP_LOCALE, why)})));
    });
    GlobalChatLog().SetFolder(prefs_.GetValues().LogPath);
    ReportStoreProblems(CStore::User());
    CStore::User().HoldWrites(false);
    // The keeper reports through ShowStatusLine, which appends to a tab without checking tabs_, so
    // the tab bar has to exist by now.
    MakeSecretKeeper();

    // A size inside the visible desktop until the window is shown (ShowWindow
    // places it for good); the soft keys sit inside this window, and OnSize
    // keeps their room (or the docked input panel's) free.
    const InputPanelState panel = QueryInputPanel();
    const QRect desktop =
        panel.visibleDesktop.isValid() ? panel.visibleDesktop : QRect(0, 0, 480, 640);
    resize(std::min(desktop.width(), kDesktopWidth), std::min(desktop.height(), kDesktopHeight));
    panelWatcher_ = new CInputPanelWatcher(this);
    if (IsPhoneShell()) {
        new CPhoneKeyboard(QDBusConnection::sessionBus(), this);
    }
    connect(panelWatcher_, &CInputPanelWatcher::Changed, this, [this] { OnSize(); });
    // From here on OnSize does its work and SavePlacement may save. The call that follows is
    // needed because earlier ones returned at once.
    created_ = true;
    OnSize();

    StartWorker();
    inputLine_->setFocus();
    return true;
}

void CMainFrame::StartWorker() {
    // The thread gets its own copy of the shared pointer and never touches the window object
    // itself, which may be deleted while the thread still runs.
    std::shared_ptr<CLink> link = link_;
    // Never joined: the UI thread must not wait for the worker, which may be
    // waiting for the UI thread. It keeps what it uses alive itself.
    std::thread([link] { NetworkWorker(*link->host); }).detach();
}

void CMainFrame::OnSize() {
    OnSize(QueryInputPanel());
}

// Lays out from the bottom up: soft keys or panel, input line, view, tabs. With a height of 640, a
// bar and input line of 26 each and tabs of 24, h is 614, the input line starts at 588 and the
// view takes 563 pixels from 25 down. A docked panel whose top is at 400 moves the input line to
// 374 and leaves the view 349.
void CMainFrame::OnSize(const InputPanelState& panel) {
    if (!created_ || isMinimized()) {
        return;
    }
    // A panel that is shown but floating takes no room; both flags are needed.
    const bool docked = (panel.flags & SIPF_ON) != 0 && (panel.flags & SIPF_DOCKED) != 0;
    const int w = width();
    // The bottom of the usable client area: above the soft keys, or, with a
    // docked panel over the window, above the panel (the soft keys are then
    // behind it).
    int h = height() - menuBar_->BarHeight();
    int keep = menuBar_->BarHeight();
    if (docked && !panel.panel.isEmpty()) {
        const int panelTop = mapFromGlobal(panel.panel.topLeft()).y();
        // The panel's place is given in screen coordinates. One that starts below the window's
        // bottom edge covers nothing and is ignored; one that starts above the window's top gives
        // a height of 0, not a negative one.
        if (panelTop < height()) {
            h = std::max(0, panelTop);
            keep = panel.panel.height();
        }
    }
    if (keep == 0) {
        keep = 24;
    }
    menuBarHeight_ = keep;
    const int tabHeight = tabs_->TabHeight();
    // The input line never climbs over the tabs. When too little height is left, it sits right
    // under them and the view's height becomes 0.
    const int inputTop = std::max(tabHeight + 1, h - inputLineHeight_);
    viewRect_ = QRect(0, tabHeight + 1, w, inputTop - (tabHeight + 1));
    // A channel's topic bar takes the top of its view's place.
    const int topicHeight = LayOutTopicBar();
    // Every tab's view is resized, not just the visible one, but only the current one gives up
    // room to the topic bar.
    for (int i = 0; i < tabs_->Count(); ++i) {
        if (CChatView* view = tabs_->Tab(i).view.get()) {
            view->setGeometry(i == tabs_->CurrentIndex() && topicHeight > 0
                                  ? viewRect_.adjusted(0, topicHeight, 0, 0)
                                  : viewRect_);
        }
    }
    inputLine_->setGeometry(0, inputTop, w, inputLineHeight_);
    inputLine_->show();
    if (findBar_ != nullptr) {
        // The find bar covers the input line exactly, so it has to follow each move of it.
        findBar_->setGeometry(inputLine_->geometry());
    }
    tabs_->setGeometry(tabs_->x(), tabs_->y(), w, tabHeight + 1);
    tabs_->show();
    clientWidth_ = w;
    clientBottom_ = height();
}

// The order around showing matters: the frameless flag goes in first, because changing window
// flags hides a widget that is already visible, and the decoration request comes after, because it
// needs the native window that showing creates.
void CMainFrame::ShowWindow() {
    // On a phone's Wayland shell, no title bar: the compositor is asked to
    // draw the decorations, and Qt draws none where it draws none.
    const bool phoneFrame = IsPhoneWaylandShell(screen());
    if (phoneFrame) {
        setWindowFlag(Qt::FramelessWindowHint);
    }
    if (IsPhoneShell()) {
        showMaximized();
    } else {
        if (!RestorePlacement()) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const QRect area =
                screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 480, 640);
            // Both limits apply to each side. An available area of 1920 by 1040 gives 800 by 936,
            // and one of 800 by 600 gives 720 by 540.
            const QSize size(
                std::min(kDesktopWidth, static_cast<int>(area.width() * kDesktopShare)),
                std::min(kDesktopHeight, static_cast<int>(area.height() * kDesktopShare)));
            resize(size);
            // The centre is that of the available area in screen coordinates, so a panel at the
            // screen's top or left shifts the window with it.
            move(area.center() - QPoint(size.width() / 2, size.height() / 2));
        }
        show();
    }
    if (phoneFrame) {
        RequestServerDecoration(windowHandle());
    }
}

// Returns false when nothing is stored, the value is not a string, it decodes to nothing, or Qt
// rejects it. The caller then uses the default size and place.
bool CMainFrame::RestorePlacement() {
    StoreValue value;
    if (!CStore::User().Get(kPlacementKey, kPlacementValue, value) ||
        value.type != StoreType::String) {
        return false;
    }
    const QByteArray saved = QByteArray::fromBase64(ToQString(value.text).toLatin1());
    // Qt keeps the window on a screen that is still there, and inside it.
    return !saved.isEmpty() && restoreGeometry(saved);
}

// Skipped before creation has finished, on a phone, where the window is shown maximized and no
// placement is read back, and while the window is hidden. Quit therefore has to save before it
// hides the window.
void CMainFrame::SavePlacement() {
    if (!created_ || IsPhoneShell() || !isVisible()) {
        return;
    }
    const QString text = QString::fromLatin1(saveGeometry().toBase64());
    CStore& store = CStore::User();
    store.Set(kPlacementKey, kPlacementValue,
              StoreValue{StoreType::String, 0, text.toStdU16String()});
    // Written at once, since this is mostly called on the way out.
    store.Flush();
}

void CMainFrame::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        // Past the first frame: what the start read goes to the file.
        QTimer::singleShot(0, this, [] { CStore::User().Flush(); });
    }
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Qt may deliver this before OnCreate has made the child widgets; OnSize returns early in that
    // case.
    OnSize();
}

void CMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        windowActive_ = isActiveWindow();
    }
    QWidget::changeEvent(event);
}

void CMainFrame::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (inputLine_ != nullptr) {
        // The window keeps no focus for itself, so typing goes to the input line even after the
        // focus lands on the window.
        inputLine_->setFocus();
    }
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
    event->accept();  // a key sent to the main window itself gets no default handling
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    Quit();
    event->accept();
}

// Serves two kinds of watched object. The input line's events go wholly to InputLineEvent, whose
// result decides whether they are swallowed; a popup's events are only observed and then passed
// on.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inputLine_ && inputLine_ != nullptr) {
        return InputLineEvent(event);
    }
    // Each time a soft-key popup opens, "Add to Macros" follows the input line.
    if (event->type() == QEvent::Show && menuBar_ != nullptr && inputLine_ != nullptr) {
        menuBar_->EnableItem(ID_ADD_TO_MACROS, !inputLine_->text().isEmpty());
    }
    return QWidget::eventFilter(watched, event);
}

// The meaning of both arguments depends on the message. For WM_IRCEVENT a positive first is the
// length of a run of events starting at second, and the dispatcher's result goes back to the
// sender; with zero, second is a single event. The other messages return 0, as do unknown ones.
intptr_t CMainFrame::HandleMessage(uint32_t message, uintptr_t first, void* second) {
    switch (message) {
        case WM_IRCEVENT:
            if (first > 0) {
                return dispatcher_.DispatchRun(static_cast<CIrcEvent*>(second), first);
            }
            dispatcher_.Dispatch(static_cast<CIrcEvent*>(second));
            if (usersDlg_ != nullptr && second != nullptr) {
                // The record changed before these events: an open users list follows.
                switch (static_cast<CIrcEvent*>(second)->code) {
                    case EV_JOIN:
                    case EV_PART:
                    case EV_KICK:
                    case EV_NICK:
                    case EV_MODE:
                    case EV_QUIT:
                    case EV_STATUS_TEXT:  // a names reply
                    case EV_CONNECTION_LOST:
                        RefreshUsersList();
                        break;
                    default:
                        break;
                }
            }
            return 0;
        case WM_INSERTTEXT:
            if (second != nullptr) {
                InsertText(static_cast<const char16_t*>(second));
            }
            return 0;
        case WM_VIEWCONTEXTMENU:
            if (second != nullptr && tabs_ != nullptr) {
                const auto* point = static_cast<const ViewPoint*>(second);
                const QPoint at(point->x, point->y);
                tabs_->ShowTabMenu(at, NickAtViewPoint(at));
            }
            return 0;
        case WM_USERSACTION:
            if (second != nullptr) {
                OnUsersAction(static_cast<uint32_t>(first), static_cast<const char16_t*>(second));
            }
            return 0;
        default:
            return 0;
    }
}

void CMainFrame::InsertText(WideStringView text) {
    if (inputLine_ != nullptr) {
        // insert() replaces the selection and is one step of the line's undo.
        inputLine_->insert(ToQString(text));
    }
}

void CMainFrame::LogLine(WideStringView tab, const WideString& text) {
    if (prefs_.GetLogging() && !IsSystemTab(tab)) {
        // One conversation, one file: the tab's own spelling names it, however
        // the server or the user spells the name this time.
        const int index = tabs_ != nullptr ? tabs_->FindTab(tab) : -1;
        // A tab that isn't open, or a call before the tabs exist, falls back to the name as given.
        GlobalChatLog().WriteLine(index >= 0 ? tabs_->GetTabName(index) : WideString(tab), text);
    }
}

// Needs the System tab. A missing or normally loaded file says nothing, and a damaged one names
// the copy set aside only if there is one.
void CMainFrame::ReportStoreProblems(const CStore& store) {
    const WideString file = Utf8ToWide(store.FilePath());
    switch (store.GetLoadStatus()) {
        case CStore::LoadStatus::Damaged: {
            const std::string aside = store.DamagedCopyPath();
            tabs_->AppendToTab(
                SYSTEM_TAB,
                FormatRedLine(aside.empty() ? FormatText(LoadString(IDS_SETTINGS_DAMAGED), {file})
                                            : FormatText(LoadString(IDS_SETTINGS_MOVED_ASIDE),
                                                         {file, Utf8ToWide(aside)})));
            return;
        }
        case CStore::LoadStatus::Unreadable:
            tabs_->AppendToTab(
                SYSTEM_TAB, FormatRedLine(FormatText(LoadString(IDS_SETTINGS_UNREADABLE), {file})));
            return;
        case CStore::LoadStatus::Missing:
        case CStore::LoadStatus::Loaded:
            return;
    }
}

void CMainFrame::ShowStatusLine(WideStringView tab, const WideString& text, bool green) {
    tabs_->AppendToTab(tab, green ? FormatGreenLine(text) : FormatRedLine(text));
    // The log gets the plain text, without the colouring added for the tab. LogLine drops it for
    // the System tab or when logging is off.
    LogLine(tab, text);
}

void CMainFrame::BringToFront(const std::string& activationToken) {
    // The token is handed over before the window is shown and activated, so that it is in place
    // when activation is asked for.
    UseActivationToken(activationToken);
    show();
    if (isMinimized()) {
        // show() alone leaves a minimized window minimized.
        showNormal();
    }
    raise();
    activateWindow();
}

// The single entry for command ids, from the soft-key menus and from notification balloons alike.
// Tab commands count from one and tab indexes from zero, so ID_TAB3 selects index 2.
void CMainFrame::OnCommand(uint32_t id) {
    switch (id) {
        case 200:
            BringToFront();
            return;
        case 201:
            Notifications().RemoveBalloon();
            return;
        case ID_QUIT:
            Quit();
            return;
        case ID_TAB1:
            tabs_->SelectTab(0);
            return;
        case ID_TAB2:
            tabs_->SelectTab(1);
            return;
        case ID_TAB3:
            tabs_->SelectTab(2);
            return;
        case ID_TAB4:
            tabs_->SelectTab(3);
            return;
        case ID_TAB5:
            tabs_->SelectTab(4);
            return;
        case ID_CLOSE_TAB:
            tabs_->CloseCurrentTab();
            return;
        case ID_CLEAR_TAB:
            tabs_->ClearCurrentTab();
            return;
        case ID_AUTO_SCROLL:
            SetAutoScroll(!IsAutoScroll());
            // The menus are brought up to date after the switch, so they are built from the new
            // setting.
            tabs_->UpdateMenus();
            return;
        case ID_REQUEST_TOPIC:
            tabs_->RequestCurrentTopic();
            return;
        case ID_CONNECT:
            ConnectCommand();
            return;
        case ID_DISCONNECT:
            DisconnectCommand();
            return;
        case ID_PREFERENCES:
            PreferencesCommand();
            return;
        case ID_ABOUT:
            AboutCommand();
            return;
        case ID_QUICK_HELP:
            QuickHelpCommand();
            return;
        case ID_USERS_LIST:
            UsersListCommand();
            return;
        case ID_TRAFFIC_COUNTER:
            TrafficCounterCommand();
            return;
        case ID_SELECT_MACROS:
            SelectMacrosCommand();
            return;
        case ID_ADD_TO_MACROS:
            AddToMacrosCommand();
            return;
        case ID_COLORS:
            ColorsCommand();
            return;
        case ID_IGNORE_LIST:
            IgnoreListCommand();
            return;
        case ID_FIND:
            FindCommand();
            return;
        case ID_CHANNEL_LIST:
            ChannelListCommand();
            return;
        default:
            OnInputLineCommand(id);  // unknown ids are ignored there
            return;
    }
}

// Ends the session and hides the window, at most once: a second call, such as a close after the
// quit command, finds destroyed_ set and returns.
void CMainFrame::Quit() {
    if (destroyed_) {
        return;
    }
    SavePlacement();
    // Raised before the disconnect and the event below, so a thread woken by either already finds
    // the request to quit.
    State().quitRequested = true;
    // Has to go before Disconnect, while there is still a connection to carry it.
    Session().SendQuit("Quill - bye bye!");
    Session().Disconnect();
    State().connectEvent.Set();
    link_->host->dataConnection = -1;
    OnDestroy();
    hide();
}

// Reached through Quit or straight from the destructor; whichever comes first does the work.
// Without Quit no farewell is sent, but the connection is still closed and the totals and macros
// are still saved.
void CMainFrame::OnDestroy() {
    if (destroyed_) {
        return;
    }
    SavePlacement();
    // Set before the views go and before onQuit_ runs, so anything these steps call back into sees
    // a window already closing, and a nested call returns at once.
    destroyed_ = true;
    State().quitRequested = true;
    if (tabs_ != nullptr) {
        tabs_->DestroyAllViews();
    }
    Session().Disconnect();
    State().connectEvent.Set();
    SaveTrafficTotals(GlobalTraffic().totalSent, GlobalTraffic().totalReceived);
    // Macros added from the input line since the dialog last closed are kept too.
    if (macros_ != nullptr) {
        macros_->SaveOnExit();
    }
    if (onQuit_) {
        // Comes last, when the totals and macros have been handed over for saving, because the
        // callback may end the program's run.
        onQuit_();
    }
}

}  // namespace quill
