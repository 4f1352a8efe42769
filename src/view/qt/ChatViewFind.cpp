#include "view/qt/ChatView.h"

// The found line of a search: marking it, scrolling to it, and back.

#include <QPainter>

namespace quill {

void CChatView::SetFindHighlight(std::optional<int64_t> number) {
    if (findLine_ == number) {
        return;
    }
    findLine_ = number;
    RepaintNow();
}

QRect CChatView::LineRect(int64_t number) {
    NoteSize();
    EnsureMeasured();
    MeasureInView();
    const int64_t index = number - state_.lines.FirstLineNumber();
    if (index < 0 || index >= static_cast<int64_t>(state_.lines.Count())) {
        return QRect();
    }
    const int top = state_.lines.TopOf(static_cast<size_t>(index));
    MeasureSpan(top, top + 1, false);  // the line itself; those above stay as they are
    const int height = state_.lines.LineHeight(static_cast<size_t>(index));
    // The text area starts one pixel in, as the painter draws it.
    return QRect(0, 1 + top + state_.scrollOffset, ClientRect().width(), height);
}

bool CChatView::ScrollToLine(int64_t number) {
    QRect line = LineRect(number);
    if (line.isNull()) {
        return false;
    }
    // The lines around it are measured first, so that it stays where it is put.
    const int documentTop = line.top() - 1 - state_.scrollOffset;
    MeasureSpan(documentTop - state_.clientHeight,
                documentTop + line.height() + state_.clientHeight, false);
    line = LineRect(number);
    const int measuredTop = line.top() - 1 - state_.scrollOffset;
    ScrollTo(-(measuredTop - (state_.clientHeight - line.height()) / 2), false);
    return true;
}

void CChatView::ScrollToBottom() {
    NoteSize();
    EnsureMeasured();
    ScrollTo(state_.clientHeight - state_.lines.Height() - 20, false);
}

void CChatView::PaintFindHighlight(QPainter& painter) {
    if (!findLine_.has_value()) {
        return;
    }
    const QRect line = LineRect(*findLine_);
    if (line.isNull() || !line.intersects(ClientRect())) {
        return;
    }
    // Over the drawn text, so that the words stay legible beneath.
    painter.fillRect(line, QColor(255, 200, 0, 90));
    painter.setPen(QColor(230, 150, 0));
    painter.drawRect(line.adjusted(0, 0, -1, -1));
}

}  // namespace quill
