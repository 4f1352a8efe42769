#include "view/qt/ChatView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QScroller>
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "base/Strings.h"
#include "platform/MessageTarget.h"
#include "platform/qt/HoldRecognizer.h"
#include "settings/Preferences.h"
#include "view/AutoScroll.h"
#include "view/ViewMessages.h"
#include "view/qt/ChatViewAccessible.h"
#include "view/qt/QtSurface.h"

namespace quill {

namespace {

// One display frame: a flood paints the view at most this often.
constexpr int kFrameMs = 16;

// With QUILL_TRACE_PAINTS set, every paint of a chat view writes its time
// (steady clock, milliseconds) to stderr, so a benchmark can count paints.
void TracePaint() {
    static const bool enabled = qEnvironmentVariableIsSet("QUILL_TRACE_PAINTS");
    if (!enabled)
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(
        stderr, "paint %lld\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

uintptr_t KeyStateOf(const QMouseEvent& event) {
    uintptr_t state = 0;
    const Qt::MouseButtons buttons = event.buttons() | event.button();
    if (buttons & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        state |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        state |= MK_MBUTTON;
    if (event.modifiers() & Qt::ShiftModifier)
        state |= MK_SHIFT;
    if (event.modifiers() & Qt::ControlModifier)
        state |= MK_CONTROL;
    return state;
}

}  // namespace

CChatView::CChatView(QWidget* parent, CMessageTarget* parentTarget, std::optional<QRect> rect)
    : QWidget(parent), parentTarget_(parentTarget), bar_(new QScrollBar(Qt::Vertical, this)) {
    setObjectName(QStringLiteral("ircViewCtrl"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    InstallChatViewAccessibility();
    bar_->setRange(0, 0);
    bar_->setPageStep(SCROLL_RANGE);
    bar_->setContextMenuPolicy(Qt::NoContextMenu);
    bar_->setFocusPolicy(Qt::NoFocus);
    // The bar fills its own background, so the view is not painted behind it
    // each time the bar changes.
    bar_->setAutoFillBackground(true);
    connect(bar_, &QAbstractSlider::actionTriggered, this, &CChatView::OnBarAction);
    connect(bar_, &QAbstractSlider::sliderReleased, this,
            [this] { OnScrollRequest(SCROLL_THUMB_POSITION, bar_->sliderPosition()); });

    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    connect(&frame_, &QTimer::timeout, this, &CChatView::OnFrame);
    sinceFrame_.start();

    barExtent_ = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar_);
    MakeFont();
    // A finger's swipe scrolls, with momentum (see event()).
    QScroller::grabGesture(this, QScroller::TouchGesture);

    setGeometry(0, 0, 300, 150);
    if (parent != nullptr)
        show();
    if (rect.has_value()) {
        setGeometry(*rect);
        RepaintNow();
    }
}

CChatView::~CChatView() = default;

QRect CChatView::ClientRect() const {
    return QRect(0, 0, std::max(0, width() - barExtent_), height());
}

void CChatView::MakeFont() {
    CQtSurface surface(nullptr);
    state_.drawings.Clear();  // drawn in the font that goes
    state_.font = surface.CreateFont(CreateViewFont());
    surface.SelectFont(state_.font.get());
    // The row DrawMarkup lays a line of the base font out in.
    state_.layout.lineHeight = surface.MeasureText(u"tb").height;
}

ViewRect CChatView::TextRect() const {
    const QRect client = ClientRect();
    return ViewRect{1, 1, client.width() - 1, client.height() - 1};
}

void CChatView::NoteSize() {
    const QRect client = ClientRect();
    const QRect barRect(client.width(), 0, width() - client.width(), height());
    if (bar_->geometry() != barRect)
        bar_->setGeometry(barRect);
    if (client.width() == state_.clientWidth && client.height() == state_.clientHeight)
        return;
    // Where the view stood, in the heights it was laid out with; the first
    // change since the last layout counts.
    if (!anchor_.has_value() && state_.clientHeight > 0) {
        Anchor anchor;
        anchor.bottom = AtBottom();
        if (!anchor.bottom) {
            int top = 0;
            const int viewTop = -state_.scrollOffset;
            anchor.line = state_.lines.LineAt(viewTop, top);
            anchor.into = viewTop - top;
        }
        anchor_ = anchor;
    }
    state_.clientWidth = client.width();
    state_.clientHeight = client.height();
    if (measuredWidth_ < 0)
        measuredWidth_ = TextRect().right - TextRect().left;
    RepaintNow();
}

bool CChatView::AtBottom() const {
    const int documentHeight = state_.lines.Height();
    return documentHeight < state_.clientHeight ||
           state_.scrollOffset <= state_.clientHeight - documentHeight - 10;
}

void CChatView::EnsureMeasured() {
    const ViewRect text = TextRect();
    const int textWidth = text.right - text.left;
    if (textWidth != measuredWidth_) {
        CQtSurface surface(nullptr);
        surface.SelectFont(state_.font.get());
        state_.lines.Remeasure([&](const ChatLine& line) { return Measure(surface, line.text); });
        measuredWidth_ = textWidth;
    }
    if (!anchor_.has_value())
        return;
    const Anchor anchor = *anchor_;
    anchor_.reset();
    int offset = state_.clientHeight - state_.lines.Height() - 20;  // the end
    if (!anchor.bottom)
        offset = -(state_.lines.TopOf(anchor.line) + anchor.into);
    PlaceAt(offset);
}

void CChatView::PlaceAt(int offset) {
    const int documentHeight = state_.lines.Height();
    state_.scrollOffset = ClampScrollOffset(offset, documentHeight, state_.clientHeight);
    UpdateScrollPage();
    SetBarPosition(
        ScrollBarPosition(page_, state_.scrollOffset, documentHeight, state_.clientHeight));
}

void CChatView::resizeEvent(QResizeEvent* /*event*/) {
    NoteSize();
}

void CChatView::hideEvent(QHideEvent* /*event*/) {
    // A tab not shown keeps no drawing of its lines: they are laid out again when shown.
    state_.drawings.Clear();
}

void CChatView::OnFrame() {
    sinceFrame_.restart();
    if (!isVisible())
        return;
    EnsureMeasured();
    SyncBar();
    update(ClientRect());
}

void CChatView::SyncBar() {
    if (!barDirty_)
        return;
    barDirty_ = false;
    // Setting the bar must not come back as a scroll request; values that did
    // not change do not repaint it.
    const QSignalBlocker quiet(bar_);
    bar_->setRange(0, SCROLL_RANGE - page_);
    bar_->setPageStep(page_);
    bar_->setValue(barPosition_);
}

void CChatView::paintEvent(QPaintEvent* /*event*/) {
    painting_ = true;
    NoteSize();
    EnsureMeasured();
    MeasureInView();
    SyncBar();
    painting_ = false;
    ++paints_;
    TracePaint();
    QPainter painter(this);
    CQtSurface surface(&painter);
    PaintView(state_, surface);
    PaintSelection(painter);
    PaintFindHighlight(painter);
}

void CChatView::RepaintNow() {
    // A burst of lines paints once a frame; a hidden view paints when shown.
    // The hit test paints at once instead.
    if (frame_.isActive() || painting_ || !isVisible())
        return;
    // A minimised or covered window is not painted: its expose paints it.
    const QWindow* window = this->window()->windowHandle();
    if (window == nullptr || !window->isExposed())
        return;
    frame_.start(std::max(0, kFrameMs - static_cast<int>(sinceFrame_.elapsed())));
}

int CChatView::Measure(CQtSurface& surface, WideStringView markup) {
    return DrawMarkup(state_.layout, 0, &surface, markup.data(), static_cast<int>(markup.size()),
                      TextRect(), true);
}

namespace {
// The end of a span that reaches to the document's end, wherever that is.
constexpr int kSpanEnd = std::numeric_limits<int>::max();
}  // namespace

void CChatView::MeasureSpan(int from, int to, bool inView) {
    if (state_.lines.UnmeasuredCount() == 0)
        return;
    const int client = state_.clientHeight;
    int viewTop = -state_.scrollOffset;
    const bool endInView = viewTop + client >= state_.lines.Height();
    std::optional<CQtSurface> surface;
    WideString text;
    int grown = 0;
    // Lines ending above the span stay as they are.
    int top = 0;
    for (size_t i = state_.lines.LineAt(inView ? viewTop : from, top); i < state_.lines.Count();
         ++i) {
        if (inView) {
            from = viewTop;
            to = endInView ? kSpanEnd : viewTop + client;
        }
        if (top >= to)
            break;
        const int height = state_.lines.LineHeight(i);
        if (top + height <= from || state_.lines.IsMeasured(i)) {
            top += height;
            continue;
        }
        if (!surface.has_value()) {
            surface.emplace(nullptr);
            surface->SelectFont(state_.font.get());
        }
        state_.lines.TextInto(i, text);
        const int measured = Measure(*surface, text);
        state_.lines.SetHeight(i, measured);
        const int delta = measured - height;
        if (delta != 0) {
            const auto follow = [top, delta](int& y) {
                if (y > top && y != kSpanEnd)
                    y += delta;
            };
            grown += delta;
            if (!endInView)
                follow(viewTop);
            if (!inView) {
                follow(from);
                follow(to);
            }
            if (selectionAnchor_.has_value()) {
                follow(selectionAnchor_->ry());
                follow(selectionFocus_.ry());
            }
        }
        top += measured;
    }
    if (grown == 0)
        return;
    if (endInView)
        viewTop += grown;
    PlaceAt(-viewTop);
    RepaintNow();
    // A finger's swipe under way goes on from where the view is now.
    if (QScroller::hasScroller(this)) {
        QScroller* scroller = QScroller::scroller(this);
        if (scroller->state() == QScroller::Dragging || scroller->state() == QScroller::Scrolling)
            scroller->resendPrepareEvent();
    }
}

void CChatView::MeasureInView() {
    MeasureSpan(0, 0, true);
}

void CChatView::MeasureEveryLine() const {
    // Measuring changes no line's place on the screen: what a reader of the
    // view sees stays, and so these readers stay readers.
    const_cast<CChatView*>(this)->MeasureSpan(0, kSpanEnd, false);
}

const CChatDocument& CChatView::Lines() const {
    MeasureEveryLine();
    return state_.lines;
}

int CChatView::ScrollOffset() const {
    MeasureEveryLine();
    return state_.scrollOffset;
}

int CChatView::DocumentHeight() const {
    MeasureEveryLine();
    return state_.lines.Height();
}

int CChatView::ScrollPage() const {
    MeasureEveryLine();
    return page_;
}

int CChatView::ScrollPosition() const {
    MeasureEveryLine();
    return barPosition_;
}

void CChatView::AppendLine(WideStringView markup) {
    Append(markup, false);
}

void CChatView::Append(WideStringView markup, bool atFront) {
    NoteSize();
    EnsureMeasured();
    const bool dropped = RunCap();
    // Measured when it is needed: most lines of a flood scroll past unseen.
    const int row = state_.layout.lineHeight;
    if (atFront)
        state_.lines.InsertFront(markup, row, false);
    else
        state_.lines.Append(markup, row, false);
    UpdateScrollPage();
    if (IsAutoScroll()) {
        ScrollTo(state_.clientHeight - state_.lines.Height() - 20, false);
    } else {
        // The lines in view stayed where they were; the bar shows where that is now.
        if (dropped) {
            SetBarPosition(ScrollBarPosition(page_, state_.scrollOffset, state_.lines.Height(),
                                             state_.clientHeight));
        }
        RepaintNow();
    }
    if (atFront)
        NoteChatViewLinesRemoved(*this);
    else
        NoteChatViewLineAdded(*this);
}

bool CChatView::RunCap() {
    const size_t keep = GlobalPreferences().GetViewLines();
    const size_t run = std::max<size_t>(1, keep / VIEW_LINES_RUN_DIVISOR);
    const size_t count = state_.lines.Count();
    if (count + 1 <= keep + run)
        return false;
    // The oldest go in a small run, so the view never empties; with the line
    // being appended the view holds exactly `keep` lines again.
    const size_t drop = count + 1 - keep;
    const int removed = state_.lines.TopOf(drop);
    state_.lines.RemoveFirst(drop);
    NoteChatViewLinesRemoved(*this);
    // A reader of older lines goes on seeing the same ones.
    state_.scrollOffset = ClampScrollOffset(state_.scrollOffset + removed, state_.lines.Height(),
                                            state_.clientHeight);
    if (selectionAnchor_.has_value()) {
        selectionAnchor_->ry() -= removed;
        selectionFocus_.ry() -= removed;
    }
    if (anchor_.has_value() && !anchor_->bottom) {
        if (anchor_->line >= drop) {
            anchor_->line -= drop;
        } else {
            anchor_->line = 0;
            anchor_->into = 0;
        }
    }
    RepaintNow();
    return true;
}

void CChatView::ClearLines() {
    ClearSelection();
    state_.lines.RemoveAll();
    NoteChatViewLinesRemoved(*this);
    state_.scrollOffset = 0;
    RepaintNow();
}

void CChatView::Refont() {
    NoteSize();
    MakeFont();
    CQtSurface surface(nullptr);
    surface.SelectFont(state_.font.get());
    state_.lines.Remeasure([&](const ChatLine& line) { return Measure(surface, line.text); },
                           state_.layout.lineHeight);
    const ViewRect text = TextRect();
    measuredWidth_ = text.right - text.left;
    UpdateScrollPage();
    RepaintNow();
}

void CChatView::UpdateScrollPage() {
    const int page = ScrollPageFor(state_.clientHeight, state_.lines.Height());
    if (page == page_)
        return;
    page_ = page;
    // The bar follows at the next frame.
    barDirty_ = true;
    RepaintNow();
}

void CChatView::SetBarPosition(int position) {
    position = std::clamp(position, 0, SCROLL_RANGE - page_);
    if (position == barPosition_)
        return;
    barPosition_ = position;
    barDirty_ = true;
    RepaintNow();
}

void CChatView::ScrollTo(int offset, bool keepBarPosition) {
    NoteSize();
    EnsureMeasured();
    const int documentHeight = state_.lines.Height();
    state_.scrollOffset = ClampScrollOffset(offset, documentHeight, state_.clientHeight);
    RepaintNow();
    if (!keepBarPosition) {
        SetBarPosition(
            ScrollBarPosition(page_, state_.scrollOffset, documentHeight, state_.clientHeight));
    }
}

void CChatView::ScrollLinesUp() {
    ScrollTo(state_.scrollOffset + 3 * state_.layout.lineHeight, false);
}

void CChatView::ScrollLinesDown() {
    ScrollTo(state_.scrollOffset - 3 * state_.layout.lineHeight, false);
}

void CChatView::OnScrollRequest(int request, int thumbPosition) {
    NoteSize();
    EnsureMeasured();
    const int offset = state_.scrollOffset;
    switch (request) {
        case SCROLL_LINE_UP:
            ScrollTo(offset + 3 * state_.layout.lineHeight, false);
            break;
        case SCROLL_LINE_DOWN:
            ScrollTo(offset - 3 * state_.layout.lineHeight, false);
            break;
        case SCROLL_PAGE_UP:
            ScrollTo(offset + state_.clientHeight, false);
            break;
        case SCROLL_PAGE_DOWN:
            ScrollTo(offset - state_.clientHeight, false);
            break;
        case SCROLL_THUMB_POSITION:
        case SCROLL_THUMB_TRACK:
            ScrollTo(ThumbOffset(thumbPosition, page_, state_.lines.Height(), state_.clientHeight),
                     true);
            SetBarPosition(thumbPosition);
            break;
        default:
            break;
    }
}

void CChatView::OnBarAction(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            OnScrollRequest(SCROLL_LINE_UP, 0);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            OnScrollRequest(SCROLL_LINE_DOWN, 0);
            break;
        case QAbstractSlider::SliderPageStepSub:
            OnScrollRequest(SCROLL_PAGE_UP, 0);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            OnScrollRequest(SCROLL_PAGE_DOWN, 0);
            break;
        case QAbstractSlider::SliderMove:
            OnScrollRequest(SCROLL_THUMB_TRACK, bar_->sliderPosition());
            break;
        default:
            // Other bar actions do not scroll: keep the bar where the view is.
            SetBarPosition(ScrollBarPosition(page_, state_.scrollOffset, state_.lines.Height(),
                                             state_.clientHeight));
            break;
    }
    // The bar applies its own step after this: put it where the view is now.
    barDirty_ = true;
    SyncBar();
}

void CChatView::wheelEvent(QWheelEvent* event) {
    // One notch (120) scrolls like the up and down keys; touchpads send
    // smaller steps, gathered until they make a notch.
    constexpr int kNotch = 120;
    wheelRemainder_ += event->angleDelta().y();
    while (wheelRemainder_ >= kNotch) {
        wheelRemainder_ -= kNotch;
        ScrollLinesUp();
    }
    while (wheelRemainder_ <= -kNotch) {
        wheelRemainder_ += kNotch;
        ScrollLinesDown();
    }
    event->accept();
}

WideString CChatView::WordAtPoint(const QPoint& point) {
    NoteSize();
    EnsureMeasured();
    MeasureInView();
    state_.layout.words.clear();
    state_.layout.recording = true;
    const int paintsBefore = paints_;
    repaint(ClientRect());
    if (paints_ == paintsBefore) {
        // A hidden window does not paint; lay the lines out on a scratch image.
        CQtSurface scratch(std::max(1, state_.clientWidth), std::max(1, state_.clientHeight), 1.0);
        PaintView(state_, scratch);
    }
    state_.layout.recording = false;
    WideString word;
    for (const WordRecord& record : state_.layout.words) {
        if (ViewRect{record.left, record.top, record.right, record.bottom}.Contains(point.x(),
                                                                                    point.y())) {
            word = record.text;
            break;
        }
    }
    state_.layout.words.clear();
    return word;
}

void CChatView::OnTap(uintptr_t keyState, const QPoint& point, Qt::MouseButton button) {
    const QPoint screenPoint = mapToGlobal(point);
    const QPointer<CChatView> alive(this);
    const HoldResult gesture = RecognizeHold(this, screenPoint, button);
    if (alive.isNull())
        return;
    if (gesture == HoldResult::ContextMenu) {
        ViewPoint at{screenPoint.x(), screenPoint.y()};
        if (parentTarget_ != nullptr)
            parentTarget_->Send(WM_VIEWCONTEXTMENU, keyState, &at);
        return;
    }
    if (gesture == HoldResult::Drag) {
        // No tap: a finger's swipe scrolls, a mouse drag selects from here.
        if (!pressByTouch_) {
            selectionAnchor_ = DocumentPoint(point);
            selectionFocus_ = *selectionAnchor_;
            selecting_ = true;
        }
        return;
    }
    ClearSelection();
    WideString word = WordAtPoint(point);
    if (word.empty() || parentTarget_ == nullptr)
        return;
    word.push_back(u' ');
    parentTarget_->Send(WM_INSERTTEXT, 0, word.data());
}

void CChatView::mousePressEvent(QMouseEvent* event) {
    // The stylus is the left button (touch arrives as it); the right button
    // is the context gesture. Other buttons do nothing here.
    const QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    if (!ClientRect().contains(point))
        return;
    event->accept();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier) &&
        OpenLinkAt(point))
        return;
    pressByTouch_ = event->deviceType() == QInputDevice::DeviceType::TouchScreen;
    OnTap(KeyStateOf(*event), point, event->button());
}

}  // namespace quill
