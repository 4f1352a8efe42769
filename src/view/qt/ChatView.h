#pragma once
// CChatView: the chat view window of a tab. It stores the markup lines
// appended to it, paints the visible part, scrolls with a vertical bar on a
// 0 to 100 scale, follows new lines while automatic scrolling is on, keeps the
// number of lines the settings say (ViewLines) and lets the oldest go a few
// at a time, and turns presses into two requests to its parent's
// message target: a tap on a word offers the word (WM_INSERTTEXT), a hold asks
// for the tab menu (WM_VIEWCONTEXTMENU). With a mouse, a drag selects words
// for copying and a Ctrl+click opens a web link; a finger's swipe scrolls.
// UI thread only.

#include <QElapsedTimer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/WideString.h"
#include "view/Layout.h"
#include "view/Scrolling.h"

class QPainter;
class QScrollBar;

namespace quill {

class CMessageTarget;
class CQtSurface;

// Beyond the lines it keeps a view holds up to one in a hundred more, then
// lets that many of the oldest go at once.
inline constexpr size_t VIEW_LINES_RUN_DIVISOR = 100;

// Scroll requests, as the bar reports them.
enum ScrollRequest : int {
    SCROLL_LINE_UP = 0,
    SCROLL_LINE_DOWN = 1,
    SCROLL_PAGE_UP = 2,
    SCROLL_PAGE_DOWN = 3,
    SCROLL_THUMB_POSITION = 4,
    SCROLL_THUMB_TRACK = 5,
};

class CChatView final : public QWidget {
    Q_OBJECT

public:
    // parentTarget receives the view's requests (may be nullptr: none are
    // sent). With a rectangle the view is placed there, in the parent's
    // coordinates; otherwise it keeps 300 x 150 at (0, 0).
    CChatView(QWidget* parent, CMessageTarget* parentTarget,
              std::optional<QRect> rect = std::nullopt);
    ~CChatView() override;

    void AppendLine(WideStringView markup);
    void ClearLines();
    // Makes the font again from the chat font settings and re-measures every line.
    void Refont();
    void ScrollLinesUp();
    void ScrollLinesDown();

    void ScrollTo(int offset, bool keepBarPosition);
    void UpdateScrollPage();
    // Asks for a paint. Paints and scroll-bar updates are gathered to at most
    // one per display frame, and a hidden view paints when it is shown.
    void RepaintNow();
    // A scroll request from the bar; thumbPosition is read for the thumb requests.
    void OnScrollRequest(int request, int thumbPosition);
    // The word drawn at point (client coordinates), entities decoded; empty
    // when the point is beside every word.
    WideString WordAtPoint(const QPoint& point);
    // A press at point (client coordinates) with its key state (MK_ bits).
    void OnTap(uintptr_t keyState, const QPoint& point, Qt::MouseButton button);

    // The words the mouse selected, in reading order: a blank between the
    // words of one line, a line feed between lines. Empty without a selection.
    WideString SelectedText();
    bool HasSelection() const { return selectionAnchor_.has_value(); }
    void ClearSelection();
    // Puts the selected text on the clipboard; false when nothing is selected.
    bool CopySelection();

    // A line is measured when it is first drawn, hit, selected, found or
    // read through these: until then it counts as one row. Measuring keeps
    // what the view shows where it is, so these readers measure every line
    // first and report the heights and the scrolling as exact.
    const CChatDocument& Lines() const;
    // The lines for their text alone, as they stand: a line not yet measured
    // keeps its estimate, and nothing is measured to read them.
    const CChatDocument& LineTexts() const { return state_.lines; }
    int ScrollOffset() const;
    int DocumentHeight() const;
    int ScrollPage() const;
    int ScrollPosition() const;
    // The base font's row: what a line not yet measured counts as.
    int LineHeight() const { return state_.layout.lineHeight; }
    int ClientWidth() const { return state_.clientWidth; }
    int ClientHeight() const { return state_.clientHeight; }
    // Chat view paints so far (the hit test's own included).
    int PaintCount() const { return paints_; }
    const FontDescription& FontDescriptionInUse() const { return state_.font->Description(); }
    // The client area: the window less the scroll bar.
    QRect ClientRect() const;

    // ---- finding (ChatViewFind.cpp): lines named by CChatDocument numbers ----
    // Marks one line as the found one (nullopt: none) and paints it so.
    void SetFindHighlight(std::optional<int64_t> number);
    std::optional<int64_t> FindHighlight() const { return findLine_; }
    // Scrolls so that the line stands in the middle of the view (as far as
    // the document lets it); false when the view no longer holds it.
    bool ScrollToLine(int64_t number);
    // Back to the newest line.
    void ScrollToBottom();
    // Where the line is drawn now, in client coordinates; empty when the view
    // does not hold it.
    QRect LineRect(int64_t number);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Append(WideStringView markup, bool atFront);
    // Lets the oldest lines go when the view is full; true when some went.
    bool RunCap();
    int Measure(CQtSurface& surface, WideStringView markup);
    // Measures the lines not yet measured that reach into the document's
    // span from `from` to `to` (document coordinates; the view's own span
    // when inView). A line that grows moves what lies below its top: the
    // selection, the span's ends, and the view's top, except that a view
    // showing the document's end keeps the end where it is.
    void MeasureSpan(int from, int to, bool inView);
    // Puts the document's top at offset (clamped) and the bar where it shows that.
    void PlaceAt(int offset);
    void MeasureInView();
    void MeasureEveryLine() const;
    // The base font and its row.
    void MakeFont();
    ViewRect TextRect() const;
    // The size notification; Qt holds back resize events of hidden widgets,
    // so entry points also take the current size.
    void NoteSize();
    // Line heights hold for the text width they were measured at; after a
    // width change every line is measured again before it is needed, keeping
    // the bottom line in place when the view was at the bottom and otherwise
    // the line at the top of the view.
    void EnsureMeasured();
    bool AtBottom() const;
    void OnFrame();
    void SyncBar();
    void OnBarAction(int action);

    // The words of every line as laid out now, in document coordinates
    // (client coordinates less the scroll offset), with their line's index.
    struct LaidOutWord {
        WideString text;
        QRect rect;
        size_t line = 0;
        int piece = 0;  // of a word broken across rows
    };
    std::vector<LaidOutWord> LayOutWords();
    std::vector<LaidOutWord> SelectedWords();
    void PaintSelection(QPainter& painter);
    void PaintFindHighlight(QPainter& painter);
    QPoint DocumentPoint(const QPoint& clientPoint) const;
    // Ctrl+click: opens the link under the point; false when there is none.
    bool OpenLinkAt(const QPoint& point);
    void SetBarPosition(int position);

    // The line at the top of the view and how far the view's top lies below
    // the line's top, or the bottom, kept across a size change.
    struct Anchor {
        bool bottom = true;
        size_t line = 0;
        int into = 0;
    };

    ChatViewState state_;
    CMessageTarget* parentTarget_;
    QScrollBar* bar_;
    int barExtent_ = 0;  // the bar's width, from the style
    int page_ = SCROLL_RANGE;
    int barPosition_ = 0;
    bool barDirty_ = false;
    int measuredWidth_ = -1;  // text width of the stored heights
    std::optional<Anchor> anchor_;
    QTimer frame_;
    QElapsedTimer sinceFrame_;
    int paints_ = 0;
    bool painting_ = false;  // inside paintEvent, which shows what changes meanwhile
    int wheelRemainder_ = 0;
    // A mouse selection: where the drag began and where it is, in document
    // coordinates; the drag is under way while selecting_.
    std::optional<QPoint> selectionAnchor_;
    QPoint selectionFocus_;
    bool selecting_ = false;
    bool pressByTouch_ = false;
    std::optional<int64_t> findLine_;
};

}  // namespace quill
