/*
 * Searches one chat view and steps through the matches from the newest to older ones. matches_
 * holds line numbers with the newest last, and current_ is an index into it, so Next counts down
 * and Previous counts up. Opening the bar or editing its text runs Search, which hands the last
 * match to Show to be scrolled to and marked. The view may be destroyed while the bar is open;
 * view_ then turns null, so the methods test it before use.
 */
#include "ui/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "base/Strings.h"
#include "platform/qt/QtText.h"
#include "view/ScrollbackSearch.h"
#include "view/qt/ChatView.h"

namespace quill {

CFindBar::CFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("findBar"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("findText"));
    text_->setPlaceholderText(QStringLiteral("Find"));
    text_->installEventFilter(this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("findStatus"));
    up_ = new QToolButton(this);
    up_->setText(QStringLiteral("\u25b2"));
    up_->setToolTip(QStringLiteral("Older match (Enter)"));
    down_ = new QToolButton(this);
    down_->setText(QStringLiteral("\u25bc"));
    down_->setToolTip(QStringLiteral("Newer match (Shift+Enter)"));
    close_ = new QToolButton(this);
    close_->setText(QStringLiteral("\u2715"));
    close_->setToolTip(QStringLiteral("Close (Esc)"));
    for (QToolButton* button : {up_, down_, close_}) {
        // A click on a button leaves the focus in the text, so typing, Enter and Esc keep working.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
    }
    layout->addWidget(text_, 1);
    layout->addWidget(status_);
    layout->addWidget(up_);
    layout->addWidget(down_);
    layout->addWidget(close_);
    connect(text_, &QLineEdit::textChanged, this, [this] { Search(); });
    connect(up_, &QToolButton::clicked, this, [this] { Next(); });
    connect(down_, &QToolButton::clicked, this, [this] { Previous(); });
    connect(close_, &QToolButton::clicked, this, [this] { Close(); });
    hide();
}

void CFindBar::Open(CChatView* view) {
    if (view == nullptr) {
        return;
    }
    // The bar marks one view at a time, so the mark in the view it leaves is taken away.
    if (view_ != nullptr && view_ != view) {
        view_->SetFindHighlight(std::nullopt);
    }
    view_ = view;
    open_ = true;
    show();
    raise();
    text_->setFocus();
    text_->selectAll();
    // Needed even when the text is the same as before: textChanged doesn't fire then, and the view
    // or its lines may be different.
    Search();
}

void CFindBar::Close() {
    if (view_ != nullptr) {
        view_->SetFindHighlight(std::nullopt);
        view_->ScrollToBottom();
    }
    // Closed is emitted last, when the bar's state is already reset, and only if it was open, so a
    // second Close emits nothing.
    const bool wasOpen = open_;
    open_ = false;
    view_ = nullptr;
    matches_.clear();
    hide();
    if (wasOpen) {
        emit Closed();
    }
}

int64_t CFindBar::CurrentLine() const {
    // current_ isn't reset on closing; the bounds test makes the result -1 once matches_ is empty.
    return current_ < matches_.size() ? matches_[current_] : -1;
}

void CFindBar::Search() {
    if (view_ == nullptr) {
        return;
    }
    matches_ = FindInLines(view_->LineTexts(), text_->text().toStdU16String());
    if (matches_.empty()) {
        current_ = 0;
        view_->SetFindHighlight(std::nullopt);
        ShowStatus();
        return;
    }
    // Each edit starts over at the newest match instead of staying near the one shown before.
    Show(matches_.size() - 1);
}

void CFindBar::Show(size_t index) {
    if (view_ == nullptr) {
        return;
    }
    current_ = index;
    if (!view_->ScrollToLine(matches_[index])) {
        // Dropped from the view since the search: search what it holds now.
        Search();
        return;
    }
    view_->SetFindHighlight(matches_[index]);
    ShowStatus();
}

void CFindBar::ShowStatus() {
    if (text_->text().isEmpty()) {
        status_->clear();
    } else if (matches_.empty()) {
        status_->setText(ToQString(LoadString(IDS_FIND_NONE)));
    } else {
        // Counted from the newest match, as the search goes.
        const int place = static_cast<int>(matches_.size() - current_);
        status_->setText(ToQString(
            FormatText(LoadString(IDS_FIND_COUNT), {place, static_cast<int>(matches_.size())})));
    }
}

void CFindBar::Next() {
    if (view_ == nullptr || matches_.empty()) {
        return;
    }
    // Index 0 is the oldest match; going on from there wraps to the newest.
    Show(current_ == 0 ? matches_.size() - 1 : current_ - 1);
}

void CFindBar::Previous() {
    if (view_ == nullptr || matches_.empty()) {
        return;
    }
    // From the newest match this wraps to the oldest, at index 0.
    Show(current_ + 1 >= matches_.size() ? 0 : current_ + 1);
}

bool CFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) {
                Previous();
            } else {
                Next();
            }
            // True keeps the key from the line edit and from the widgets around the bar.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            Close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quill
