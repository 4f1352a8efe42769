/*
 * Stacks a title strip, a body that takes the spare height and at most one soft-key bar, added
 * later at the bottom. The flags settle the button, the frame and the size at construction, and
 * are read again at each show to lower the keyboard. Whether the screen belongs to a phone shell
 * is also decided at construction and kept, because the decoration can be asked for only once the
 * window is shown.
 */
#include "platform/qt/FullScreenDialog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/qt/SoftKeyBar.h"
#include "platform/qt/WaylandShell.h"

namespace quill {

CFullScreenDialog::CFullScreenDialog(QWidget* parent, unsigned flags)
    : QDialog(parent), flags_(flags) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(4, 2, 4, 2);
    title_ = new QLabel(this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    strip->addWidget(title_, 1);
    if ((flags_ & FSD_DONE_BUTTON) != 0) {
        done_ = new QPushButton(tr("Done"), this);
        done_->setObjectName(QStringLiteral("doneButton"));
        connect(done_, &QAbstractButton::clicked, this, &QDialog::accept);
        strip->addWidget(done_);
    }
    layout_->addLayout(strip);

    body_ = new QWidget(this);
    body_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout_->addWidget(body_, 1);

    // Without this flag FSD_OWNER_SIZE has no effect, and the size is left to Qt or the caller.
    if ((flags_ & FSD_FULL_SCREEN) != 0) {
        const QWidget* owner = parent != nullptr ? parent->window() : nullptr;
        const QScreen* screen = owner != nullptr ? owner->screen() : nullptr;
        // On a phone's Wayland shell the title strip above is the only one.
        phoneFrame_ =
            IsPhoneWaylandShell(screen != nullptr ? screen : QGuiApplication::primaryScreen());
        if (phoneFrame_) {
            setWindowFlag(Qt::FramelessWindowHint);
        }
        // A phone's window covers its screen, whatever its state says.
        const bool ownerFillsScreen =
            owner == nullptr || screen == nullptr ||
            (owner->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0 ||
            (owner->frameGeometry().width() >= screen->availableGeometry().width() &&
             owner->frameGeometry().height() >= screen->availableGeometry().height());
        // A missing owner counts as filling the screen, so owner is never null in the first
        // branch. For example, an owner framed at 800 x 600 on an available area of 1920 x 1080,
        // not maximised, gives its geometry to the dialog; one framed at 1920 x 1080 leads to a
        // maximised dialog.
        if ((flags_ & FSD_OWNER_SIZE) != 0 && !ownerFillsScreen) {
            setGeometry(owner->geometry());
        } else {
            setWindowState(windowState() | Qt::WindowMaximized);
        }
    }
}

CSoftKeyBar* CFullScreenDialog::CreateSoftKeyBar(const std::vector<MenuEntry>& keys) {
    // A second bar is refused with the same nullptr as a failure, and the first one stays in
    // place.
    if (softKeys_ != nullptr)
        return nullptr;
    softKeys_ = CSoftKeyBar::Create(this, keys);
    if (softKeys_ != nullptr)
        layout_->addWidget(softKeys_);
    return softKeys_;
}

bool CFullScreenDialog::CreateSoftKeyBar(uint32_t menuId,
                                         const std::function<void(uint32_t)>& onCommand) {
    const std::vector<MenuEntry>* keys = LoadMenuResource(menuId);
    CSoftKeyBar* bar = keys != nullptr ? CreateSoftKeyBar(*keys) : nullptr;
    // An empty function must not be connected: calling it would throw when a key is chosen. With
    // the dialog as context the connection ends with the dialog.
    if (bar != nullptr && onCommand) {
        connect(bar, &CSoftKeyBar::CommandSelected, this, onCommand);
    }
    return bar != nullptr;
}

void CFullScreenDialog::setVisible(bool visible) {
    QDialog::setVisible(visible);
    // Once shown the window has its shell surface, and paints only later.
    if (visible && phoneFrame_) {
        RequestServerDecoration(windowHandle());
    }
}

void CFullScreenDialog::showEvent(QShowEvent* event) {
    if ((flags_ & FSD_INPUT_PANEL_DOWN) != 0)
        QGuiApplication::inputMethod()->hide();
    QDialog::showEvent(event);
}

void CFullScreenDialog::changeEvent(QEvent* event) {
    // The label starts empty and gets its text here alone, so setWindowTitle is what fills the
    // strip.
    if (event->type() == QEvent::WindowTitleChange)
        title_->setText(windowTitle());
    QDialog::changeEvent(event);
}

}  // namespace quill
