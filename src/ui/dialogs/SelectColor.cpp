#include "ui/dialogs/SelectColor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <string>

#include "base/Strings.h"
#include "platform/qt/QtText.h"
#include "present/FormattingCodes.h"

namespace quill {

namespace {

constexpr char16_t kForegroundTitle[] = u"Foreground Color";

// The colour code and its numbers, as the input line takes them. Appended in
// place: g++ 12 at -O3 warns wrongly on a character string + a string.
WideString ColorCode(const WideString& numbers) {
    WideString code(1, CODE_COLOR);
    code += numbers;
    return code;
}

// Two digits always: "\x034" followed by a typed "2" would read as colour 42.
WideString TwoDigits(int number) {
    WideString digits = WideFromAscii(std::to_string(number));
    if (digits.size() < 2) {
        digits.insert(digits.begin(), u'0');
    }
    return digits;
}

// The colours of the formatting codes 0 to 15.
constexpr std::array<unsigned, COLOR_SWATCHES> kPalette = {
    0xFFFFFF, 0x000000, 0x0000FF, 0x008000, 0xFF0000, 0x800000, 0x800080, 0xFFA550,
    0xFFFF00, 0x00FF00, 0x008080, 0x00FFFF, 0x000080, 0xFF00FF, 0x808080, 0xC0C0C0,
};

constexpr int PER_ROW = 8;
constexpr int OVERLAP = 10;  // pixels of the input line the picker covers
constexpr int LEFT = 10;     // pixels from the parent's left edge

// The layout in dialog units: two rows of eight 10-unit swatches, 12 units
// apart, in a 100 x 31 dialog.
constexpr int DIALOG_W = 100;
constexpr int DIALOG_H = 31;
constexpr int SWATCH = 10;
constexpr int PITCH = 12;
constexpr int FIRST_LEFT = 3;
constexpr int ROW_TOPS[2] = {4, 17};

// A swatch is at least this big, so that a finger hits it as a stylus did.
constexpr double FINGER_MM = 7.0;

class CSwatch final : public QAbstractButton {
public:
    CSwatch(QWidget* parent, int index) : QAbstractButton(parent), index_(index) {
        setFocusPolicy(Qt::StrongFocus);
        const QString name = ToQString(FormattingColorName(index));
        setAccessibleName(name);
        setToolTip(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect box = rect().adjusted(0, 0, -1, -1);
        painter.fillRect(box, QColor::fromRgb(CSelectColor::SwatchRgb(index_)));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(box);
        if (hasFocus()) {
            // Visible on every colour: a light ring inside a dark one.
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRect(box.adjusted(2, 2, -1, -1));
            painter.setPen(QPen(Qt::white, 1));
            painter.drawRect(box.adjusted(4, 4, -4, -4));
        }
    }

private:
    int index_;
};

}  // namespace

unsigned CSelectColor::SwatchRgb(int index) {
    return index >= 0 && index < COLOR_SWATCHES ? kPalette[static_cast<size_t>(index)] : 0;
}

CSelectColor::CSelectColor(QWidget* parent, int inputLineTop)
    : QDialog(parent), inputLineTop_(inputLineTop) {
    setObjectName(QStringLiteral("colorPicker"));
    // On Wayland a client cannot place a top-level window: over a shown
    // window the picker is drawn inside it, with a title strip and a close
    // button of its own. Elsewhere it is a fixed little window: a title and a
    // close button (Cancel), nothing to resize.
    overlay_ = parent != nullptr && parent->isVisible() &&
               QGuiApplication::platformName().startsWith(u"wayland");
    if (overlay_) {
        setWindowFlags(Qt::Widget);
    } else {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
    }
    setWindowTitle(ToQString(kForegroundTitle));

    // Dialog units from the font, as the layout was drawn in them; never
    // smaller than a fingertip, never wider than the window it sits over.
    const QFontMetricsF metrics(font());
    const double dpi = screen() != nullptr ? screen()->logicalDotsPerInch() : 96.0;
    double unit = std::max({metrics.averageCharWidth() / 4.0, metrics.height() / 8.0,
                            FINGER_MM / 25.4 * dpi / SWATCH});
    if (parent != nullptr && parent->width() > 2 * LEFT) {
        unit = std::min(unit, static_cast<double>(parent->width() - 2 * LEFT) / DIALOG_W);
    }
    const auto px = [unit](int units) { return static_cast<int>(std::lround(units * unit)); };
    const int titleHeight = overlay_ ? std::max(QFontMetrics(font()).height() + 8, px(SWATCH)) : 0;
    setFixedSize(px(DIALOG_W), px(DIALOG_H) + titleHeight);

    for (int i = 0; i < COLOR_SWATCHES; ++i) {
        auto* swatch = new CSwatch(this, i);
        swatch->setObjectName(QStringLiteral("swatch%1").arg(i));
        swatch->setGeometry(px(FIRST_LEFT + PITCH * (i % PER_ROW)),
                            titleHeight + px(ROW_TOPS[i / PER_ROW]), px(SWATCH), px(SWATCH));
        connect(swatch, &QAbstractButton::clicked, this, [this, i] { ChooseSwatch(i); });
        swatch->installEventFilter(this);
        swatches_[static_cast<size_t>(i)] = swatch;
    }
    if (overlay_) {
        MakeOverlay(titleHeight);
    }
    swatches_[0]->setFocus();
}

namespace {

// Ends the in-window picker as a tap beside a popup ends it: a press in its
// window outside it cancels, and goes no further.
class COutsidePress final : public QObject {
public:
    explicit COutsidePress(CSelectColor& picker) : QObject(&picker), picker_(picker) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::TouchBegin) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || !picker_.isVisible() || widget == &picker_ ||
            picker_.isAncestorOf(widget) || widget->window() != picker_.window()) {
            return false;
        }
        picker_.reject();
        return true;
    }

private:
    CSelectColor& picker_;
};

}  // namespace

void CSelectColor::MakeOverlay(int titleHeight) {
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#colorPicker { background: palette(window);"
                       " border: 1px solid palette(dark); }"));
    title_ = new QLabel(windowTitle(), this);
    title_->setObjectName(QStringLiteral("colorPickerTitle"));
    title_->setIndent(6);
    title_->setAutoFillBackground(true);
    title_->setBackgroundRole(QPalette::Highlight);
    title_->setForegroundRole(QPalette::HighlightedText);
    title_->setGeometry(1, 1, width() - 2, titleHeight - 2);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("colorPickerClose"));
    close->setText(QStringLiteral("\u00d7"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setGeometry(width() - titleHeight, 1, titleHeight - 1, titleHeight - 2);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    qApp->installEventFilter(new COutsidePress(*this));
}

void CSelectColor::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange && title_ != nullptr) {
        title_->setText(windowTitle());
    }
}

QAbstractButton* CSelectColor::Swatch(int index) const {
    return index >= 0 && index < COLOR_SWATCHES ? swatches_[static_cast<size_t>(index)] : nullptr;
}

void CSelectColor::ChooseSwatch(int index) {
    if (index < 0 || index >= COLOR_SWATCHES || !code_.empty()) {
        return;
    }
    if (choosingForeground_) {
        foreground_ = index;
        choosingForeground_ = false;
        setWindowTitle(ToQString(LoadString(IDS_BACKGROUND_COLOR)));
        return;
    }
    code_ = ColorCode(TwoDigits(foreground_) + u"," + TwoDigits(index));
    done(Accepted);
}

void CSelectColor::done(int result) {
    if (code_.empty() && foreground_ >= 0) {
        code_ = ColorCode(TwoDigits(foreground_));
    }
    QDialog::done(result);
}

void CSelectColor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Place();
    // The window manager may tell the frame's size only once the window is
    // mapped; the picker then moves to sit where it should with its frame.
    QTimer::singleShot(0, this, [this] { Place(); });
}

void CSelectColor::Place() {
    QWidget* parent = parentWidget();
    if (parent == nullptr) {
        return;
    }
    if (overlay_) {
        // In the parent's own coordinates, above the chat views.
        move(LEFT, std::max(0, inputLineTop_ - height() + OVERLAP));
        raise();
        if (QApplication::focusWidget() == nullptr || !isAncestorOf(QApplication::focusWidget())) {
            swatches_[0]->setFocus();
        }
        return;
    }
    // Over the lower edge of the chat, covering the top of the input line.
    const int frameHeight = frameGeometry().height();
    QPoint at = parent->mapToGlobal(QPoint(LEFT, inputLineTop_ - frameHeight + OVERLAP));
    if (const QScreen* where = parent->screen()) {
        const QRect room = where->availableGeometry();
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - frameHeight)));
    }
    if (pos() != at) {
        move(at);
    }
}

bool CSelectColor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const auto it = std::find(swatches_.begin(), swatches_.end(), watched);
    if (it == swatches_.end()) {
        return QDialog::eventFilter(watched, event);
    }
    const int index = static_cast<int>(it - swatches_.begin());
    int next = index;
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ChooseSwatch(index);
            return true;
        case Qt::Key_Left:
            next = index % PER_ROW > 0 ? index - 1 : index;
            break;
        case Qt::Key_Right:
            next = index % PER_ROW < PER_ROW - 1 ? index + 1 : index;
            break;
        case Qt::Key_Up:
            next = index >= PER_ROW ? index - PER_ROW : index;
            break;
        case Qt::Key_Down:
            next = index < PER_ROW ? index + PER_ROW : index;
            break;
        default:
            return QDialog::eventFilter(watched, event);
    }
    swatches_[static_cast<size_t>(next)]->setFocus(Qt::TabFocusReason);
    return true;
}

}  // namespace quill
