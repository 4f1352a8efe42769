// The chat view's pointer work beyond taps and holds: selecting words with a
// mouse drag and copying them, opening a web link with Ctrl+click, and
// scrolling by a finger's swipe.

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScrollPrepareEvent>
#include <QStyle>
#include <algorithm>

#include "platform/qt/OpenDocument.h"
#include "view/qt/ChatView.h"
#include "view/qt/QtSurface.h"

namespace quill {

namespace {

// Reading order of two places: by row, then from the left.
bool Before(int top, int x, int otherTop, int otherX) {
    return top < otherTop || (top == otherTop && x < otherX);
}

const QColor kSelectionColor(0, 120, 215, 90);

}  // namespace

QPoint CChatView::DocumentPoint(const QPoint& clientPoint) const {
    return QPoint(clientPoint.x(), clientPoint.y() - state_.scrollOffset);
}

std::vector<CChatView::LaidOutWord> CChatView::LayOutWords() {
    NoteSize();
    EnsureMeasured();
    MeasureInView();
    if (selectionAnchor_.has_value()) {
        MeasureSpan(std::min(selectionAnchor_->y(), selectionFocus_.y()),
                    std::max(selectionAnchor_->y(), selectionFocus_.y()) + 1, false);
    }
    std::vector<LaidOutWord> words;
    // The lines in view and those the selection reaches (of thousands),
    // drawn on a scratch image that clips whatever falls outside it.
    int from = -state_.scrollOffset;
    int to = from + state_.clientHeight;
    if (selectionAnchor_.has_value()) {
        from = std::min({from, selectionAnchor_->y(), selectionFocus_.y()});
        to = std::max({to, selectionAnchor_->y(), selectionFocus_.y()});
    }
    CQtSurface scratch(std::max(1, state_.clientWidth), std::max(1, state_.clientHeight), 1.0);
    scratch.SelectFont(state_.font.get());
    const ViewRect rect = TextRect();
    const bool wasRecording = state_.layout.recording;
    int top = 0;
    WideString text;
    for (size_t index = state_.lines.LineAt(from - 1, top);
         index < state_.lines.Count() && top <= to; ++index) {
        const int height = state_.lines.LineHeight(index);
        if (top + height >= from) {
            state_.lines.TextInto(index, text);
            state_.layout.words.clear();
            state_.layout.recording = true;
            DrawMarkup(state_.layout, top, &scratch, text.data(), static_cast<int>(text.size()),
                       rect, false);
            for (const WordRecord& w : state_.layout.words) {
                words.push_back(
                    LaidOutWord{w.text, QRect(w.left, w.top, w.right - w.left, w.bottom - w.top),
                                index, w.piece});
            }
        }
        top += height;
    }
    state_.layout.words.clear();
    state_.layout.recording = wasRecording;
    return words;
}

std::vector<CChatView::LaidOutWord> CChatView::SelectedWords() {
    std::vector<LaidOutWord> selected;
    if (!selectionAnchor_.has_value()) {
        return selected;
    }
    std::vector<LaidOutWord> words = LayOutWords();
    // A point stands for the row of words it is on.
    auto rowOf = [&words](const QPoint& p) {
        for (const LaidOutWord& w : words) {
            if (p.y() >= w.rect.top() && p.y() <= w.rect.bottom()) {
                return w.rect.top();
            }
        }
        return p.y();
    };
    QPoint start = *selectionAnchor_;
    QPoint end = selectionFocus_;
    int startRow = rowOf(start);
    int endRow = rowOf(end);
    if (Before(endRow, end.x(), startRow, start.x())) {
        std::swap(start, end);
        std::swap(startRow, endRow);
    }
    for (LaidOutWord& w : words) {
        const int row = w.rect.top();
        // Selected when the word ends after the start and begins before the end.
        if (Before(startRow, start.x(), row, w.rect.right() + 1) &&
            Before(row, w.rect.left(), endRow, end.x())) {
            selected.push_back(std::move(w));
        }
    }
    return selected;
}

WideString CChatView::SelectedText() {
    WideString text;
    const std::vector<LaidOutWord> words = SelectedWords();
    for (size_t i = 0; i < words.size(); ++i) {
        // The pieces of a word broken across rows each carry the whole word.
        if (i > 0 && words[i].piece > 0 && words[i].piece == words[i - 1].piece + 1 &&
            words[i].line == words[i - 1].line) {
            continue;
        }
        if (i > 0) {
            text += words[i].line == words[i - 1].line ? u" " : u"\n";
        }
        text += words[i].text;
    }
    return text;
}

void CChatView::ClearSelection() {
    if (selectionAnchor_.has_value()) {
        selectionAnchor_.reset();
        selecting_ = false;
        update(ClientRect());
    }
}

bool CChatView::CopySelection() {
    const WideString text = SelectedText();
    if (text.empty()) {
        return false;
    }
    QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
    return true;
}

void CChatView::PaintSelection(QPainter& painter) {
    if (!selectionAnchor_.has_value()) {
        return;
    }
    for (const LaidOutWord& w : SelectedWords()) {
        painter.fillRect(w.rect.translated(0, state_.scrollOffset), kSelectionColor);
    }
}

bool CChatView::OpenLinkAt(const QPoint& point) {
    const WideString link = LinkInWord(WordAtPoint(point));
    if (link.empty()) {
        return false;
    }
    // A link is only opened, whether or not a browser took it: never inserted.
    OpenLink(link);
    return true;
}

void CChatView::mouseMoveEvent(QMouseEvent* event) {
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        selectionFocus_ = DocumentPoint(event->position().toPoint());
        update(ClientRect());
    }
    event->accept();
}

void CChatView::mouseReleaseEvent(QMouseEvent* event) {
    if (selecting_ && event->button() == Qt::LeftButton) {
        selecting_ = false;
        selectionFocus_ = DocumentPoint(event->position().toPoint());
        update(ClientRect());
        // As X11 programs do: what is selected can be pasted with the middle button.
        const WideString text = SelectedText();
        if (QClipboard* clipboard = QGuiApplication::clipboard();
            !text.empty() && clipboard->supportsSelection()) {
            clipboard->setText(QString::fromStdU16String(text), QClipboard::Selection);
        }
    }
    event->accept();
}

bool CChatView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ScrollPrepare: {
            // The scroller moves the content from 0 (the top) down to the end.
            auto* prepare = static_cast<QScrollPrepareEvent*>(event);
            NoteSize();
            EnsureMeasured();
            const int range = std::max(0, state_.lines.Height() - state_.clientHeight);
            prepare->setViewportSize(QSizeF(ClientRect().size()));
            prepare->setContentPosRange(QRectF(0, 0, 0, range));
            prepare->setContentPos(QPointF(0, -state_.scrollOffset));
            prepare->accept();
            return true;
        }
        case QEvent::Scroll: {
            const auto* scroll = static_cast<QScrollEvent*>(event);
            ScrollTo(-qRound(scroll->contentPos().y()), false);
            return true;
        }
        case QEvent::StyleChange:
            barExtent_ = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar_);
            NoteSize();
            return QWidget::event(event);
        default:
            return QWidget::event(event);
    }
}

}  // namespace quill
