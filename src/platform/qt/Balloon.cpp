/*
 * Shows one balloon at a time, through the notification server over D-Bus or, when that fails, in
 * a widget of its own. Show sends an asynchronous Notify, and until its reply arrives a further
 * Show or Remove is only noted, since the id to replace or close is not known yet. OnNotifyReply
 * then stores the id and carries out what was noted, or falls back to the widget on an error.
 * Clicks on either kind of balloon end in the same CommandInvoked signal. The slots and callbacks
 * run on the object's event loop, and the state has no lock.
 */
#include "platform/qt/Balloon.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/qt/WaylandShell.h"

namespace quill {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Normal urgency: shown at once as a bubble and expiring after its time. A
// critical one would never expire and would break through do-not-disturb.
constexpr uchar URGENCY_NORMAL = 1;

// The action a click on the bubble itself invokes.
const QString kDefaultAction = QStringLiteral("default");

// The text without control characters, which a D-Bus string (NUL) or a
// markup parser may refuse and a label would show as boxes.
QString ToQString(const WideString& text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (const char16_t u : text) {
        // Line breaks and tabs go too. Surrogate halves lie above 0x7F, so characters outside the
        // basic plane pass through intact.
        if (u >= 0x20 && u != 0x7F) {
            out += QChar(u);
        }
    }
    return out;
}

}  // namespace

QString EscapeNotificationMarkup(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Each source character is looked at once, so the ampersand of an inserted entity is not
        // escaped again.
        if (u == u'&') {
            out += QStringLiteral("&amp;");
        } else if (u == u'<') {
            out += QStringLiteral("&lt;");
        } else if (u == u'>') {
            out += QStringLiteral("&gt;");
        } else if (u >= 0x20 && u != 0x7F) {
            out += c;
        }
    }
    return out;
}

QString BalloonBody(const WideString& nick, const WideString& text) {
    // The tags and the line break are added after the filtering, which would otherwise escape the
    // one and drop the other.
    return QStringLiteral("<b>") + EscapeNotificationMarkup(ToQString(nick)) +
           QStringLiteral(":</b>\n") + EscapeNotificationMarkup(ToQString(text));
}

CBalloon::CBalloon(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (bus_.isConnected()) {
        // Only the server owning the notification name may report our buttons.
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(OnActionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(OnNotificationClosed(uint, uint)));
    }
}

CBalloon::~CBalloon() {
    // A balloon left behind would offer "Open" for a program that is gone.
    if (bus_.isConnected()) {
        if (notificationId_ != 0) {
            QDBusMessage close =
                QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
            close << notificationId_;
            bus_.send(close);
        }
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(OnActionInvoked(uint, QString)));
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(OnNotificationClosed(uint, uint)));
    }
    // Without a host window the widget has no parent to delete it. If a host was destroyed and
    // took it along, the QPointer is null and this does nothing.
    delete window_;
}

// The title is kept as a pointer in the queued content and the reply handler, so it must outlive
// the call, as a string constant does.
void CBalloon::Show(const WideString& nick, const WideString& text, const char16_t* title) {
    const Content content{nick, text, title != nullptr ? title : BALLOON_TITLE};
    if (!bus_.isConnected()) {
        ShowWindow(content);
        return;
    }
    if (replyPending_) {
        // The id to replace is not known yet: send this one when it is.
        next_ = content;
        // A newer Show overrides an earlier Remove, and Remove drops the queued content, so next_
        // and removeOnReply_ are never both set. Of several Shows during one wait only the last is
        // kept.
        removeOnReply_ = false;
        return;
    }
    SendNotify(content);
}

void CBalloon::Remove() {
    HideWindow();
    next_.reset();
    if (replyPending_) {
        // The notification may still be about to appear, so the closing is left to OnNotifyReply,
        // which learns its id.
        removeOnReply_ = true;
        return;
    }
    if (notificationId_ != 0 && bus_.isConnected()) {
        QDBusMessage close =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
        close << notificationId_;
        bus_.send(close);
    }
    // With 0 the next Notify asks for a new notification, and late signals for the old id are
    // ignored.
    notificationId_ = 0;
}

// Actions are pairs of key and label. The button keys are the command ids as text, "200" and
// "201", which OnActionInvoked parses back.
void CBalloon::SendNotify(const Content& content) {
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // A click on the bubble opens the program, as its Open button does.
    const QStringList actions{kDefaultAction,
                              QStringLiteral("Open"),
                              QString::number(CMD_BALLOON_OPEN),
                              QStringLiteral("Open"),
                              QString::number(CMD_BALLOON_HIDE),
                              QStringLiteral("Hide")};
    QVariantMap hints;
    // The server expects this hint as a D-Bus byte, hence the uchar constant; an int would travel
    // as another type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(URGENCY_NORMAL));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // Order and types follow the Notify signature. The second argument is the id to replace, where
    // 0 means none.
    notify << QStringLiteral("Quill") << notificationId_ << QString()
           << QString::fromUtf16(content.title) << BalloonBody(content.nick, content.text)
           << actions << hints << static_cast<int32_t>(BALLOON_DISPLAY_MS);
    replyPending_ = true;
    // Being a child of the balloon, the watcher dies with it and cannot call back into a destroyed
    // object. The handler carries the content so that the fallback can show it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify, SERVER_REPLY_MS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, content](QDBusPendingCallWatcher* w) { OnNotifyReply(w, content); });
}

void CBalloon::OnNotifyReply(QDBusPendingCallWatcher* watcher, const Content& content) {
    // This runs inside the watcher's own signal, so it cannot be deleted on the spot.
    watcher->deleteLater();
    replyPending_ = false;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        notificationId_ = 0;
        if (!removeOnReply_) {
            // The queued content is newer than the one that failed, so it wins.
            ShowWindow(next_.value_or(content));
        }
        next_.reset();
        removeOnReply_ = false;
        return;
    }
    notificationId_ = reply.value();
    // The server works now, so a window left from an earlier failure would be a second balloon.
    HideWindow();
    if (removeOnReply_) {
        removeOnReply_ = false;
        // Remove closes by id only because replyPending_ is already false and the new id stored;
        // otherwise it would just set the flag again.
        Remove();
    } else if (next_) {
        // Copied before the reset, since SendNotify takes a reference. It replaces the
        // notification just confirmed.
        const Content queued = *next_;
        next_.reset();
        SendNotify(queued);
    }
}

void CBalloon::OnActionInvoked(uint id, const QString& actionKey) {
    if (id == 0 || id != notificationId_) {
        return;  // another program's notification, or one we no longer show
    }
    bool ok = actionKey == kDefaultAction;
    // toUInt overwrites ok: "201" gives 201 and true, while text that is no number gives false. A
    // number such as "7" parses but fails the check below.
    const uint command = ok ? CMD_BALLOON_OPEN : actionKey.toUInt(&ok);
    if (ok && (command == CMD_BALLOON_OPEN || command == CMD_BALLOON_HIDE)) {
        emit CommandInvoked(command);
    }
}

void CBalloon::OnNotificationClosed(uint id, uint /*reason*/) {
    if (id != 0 && id == notificationId_) {
        // Forgotten so that the next Show does not try to replace a closed notification.
        notificationId_ = 0;
    }
}

namespace {

constexpr Qt::WindowFlags kWindowFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

}  // namespace

// Can run more than once: a host window that is destroyed takes the widget with it, and the label
// pointers must then be set anew.
void CBalloon::CreateWindow() {
    window_ = new QWidget(nullptr, kWindowFlags);
    window_->setObjectName(QStringLiteral("balloonWindow"));
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setWindowTitle(QString::fromUtf16(BALLOON_TITLE));
    window_->setAutoFillBackground(true);

    auto* title = new QLabel(QString::fromUtf16(BALLOON_TITLE), window_);
    title->setObjectName(QStringLiteral("balloonTitle"));
    title->setTextFormat(Qt::PlainText);
    titleLabel_ = title;
    // Other users' words are shown as plain text: nothing in them is markup here.
    nickLabel_ = new QLabel(window_);
    nickLabel_->setObjectName(QStringLiteral("balloonNick"));
    nickLabel_->setTextFormat(Qt::PlainText);
    QFont bold = nickLabel_->font();
    bold.setBold(true);
    nickLabel_->setFont(bold);
    title->setFont(bold);
    textLabel_ = new QLabel(window_);
    textLabel_->setObjectName(QStringLiteral("balloonText"));
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setWordWrap(true);

    auto* open = new QPushButton(QStringLiteral("Open"), window_);
    auto* hide = new QPushButton(QStringLiteral("Hide"), window_);
    // Like a notification server, a button press also closes the balloon.
    connect(open, &QPushButton::clicked, this, [this] {
        // Hidden before the signal: a receiver that shows a new balloon would otherwise see it
        // hidden at once.
        HideWindow();
        emit CommandInvoked(CMD_BALLOON_OPEN);
    });
    connect(hide, &QPushButton::clicked, this, [this] {
        HideWindow();
        emit CommandInvoked(CMD_BALLOON_HIDE);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(open);
    buttons->addWidget(hide);
    auto* layout = new QVBoxLayout(window_);
    layout->addWidget(title);
    layout->addWidget(nickLabel_);
    layout->addWidget(textLabel_);
    layout->addLayout(buttons);

    // The timer belongs to the balloon and not to the window, so it survives a lost window and is
    // connected only once.
    if (windowTimer_ == nullptr) {
        windowTimer_ = new QTimer(this);
        windowTimer_->setSingleShot(true);
        connect(windowTimer_, &QTimer::timeout, this, &CBalloon::HideWindow);
    }
}

namespace {

// The window a Wayland balloon is drawn in: the active one, else the first
// shown window; nullptr where there is none, or where the balloon can be a
// window of its own.
QWidget* BalloonHost(const QWidget* balloon) {
    if (!IsWaylandSession()) {
        return nullptr;
    }
    // Tool windows and popups are passed over, as is the balloon itself, which is a top-level
    // widget while it has no host.
    const auto usable = [balloon](QWidget* window) {
        return window != nullptr && window != balloon && window->isVisible() &&
               (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog);
    };
    if (QWidget* active = QApplication::activeWindow(); usable(active)) {
        return active;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (usable(window)) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

void CBalloon::ShowWindow(const Content& content) {
    if (window_ == nullptr) {
        CreateWindow();
    }
    QWidget* host = BalloonHost(window_);
    if (window_->parentWidget() != host) {
        // Shown in another window, or as a window of its own again.
        window_->hide();
        // setParent replaces the window flags, so they are given again when the balloon becomes a
        // window of its own.
        window_->setParent(host, host != nullptr ? Qt::Widget : kWindowFlags);
    }
    titleLabel_->setText(QString::fromUtf16(content.title));
    window_->setWindowTitle(QString::fromUtf16(content.title));
    nickLabel_->setText(ToQString(content.nick) + QStringLiteral(":"));
    textLabel_->setText(ToQString(content.text));

    const QScreen* screen = QGuiApplication::primaryScreen();
    QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 480, 640);
    if (host != nullptr) {
        // A child is placed relative to its parent, so the area starts at 0,0 here instead of in
        // screen coordinates.
        area = host->rect();
    }
    const int margin = 8;
    // An area 480 wide gives 360, one of 300 gives 284, and one of 100 gives 84, which is raised
    // to 120 below.
    const int width = std::min(area.width() - 2 * margin, 360);
    window_->setFixedWidth(std::max(width, 120));
    // The width is fixed first, because the height of the wrapped text depends on it. In a 480 by
    // 640 area at 0,0 a balloon 360 by 100 lands at x 60 and y 531, as QRect's bottom is 639.
    window_->adjustSize();
    window_->move(area.left() + (area.width() - window_->width()) / 2,
                  area.bottom() - margin - window_->height());
    window_->show();
    window_->raise();
    // Starting a running timer restarts it, so a replacing balloon gets its full display time.
    windowTimer_->start(BALLOON_DISPLAY_MS);
}

void CBalloon::HideWindow() {
    // The timer exists whenever the window does, so one check covers both. A time-out after the
    // window is gone does nothing.
    if (window_ != nullptr) {
        window_->hide();
        windowTimer_->stop();
    }
}

}  // namespace quill
