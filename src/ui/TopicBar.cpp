/*
 * Shows a topic as rich text, folded to one line or expanded over several. SetTopic converts the
 * text and keeps it in document_; measuring and painting each copy its HTML into a temporary
 * document, so their wrap settings do not touch the stored one. A press toggles the state through
 * SetExpanded, whose HeightChanged signal tells listeners to ask HeightFor again.
 */
#include "ui/TopicBar.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextOption>

#include "platform/qt/QtText.h"
#include "present/FormattingCodes.h"
#include "present/LineFormat.h"
#include "view/Layout.h"
#include "view/qt/QtSurface.h"

namespace quill {

namespace {

constexpr int kPadding = 2;
const QColor kBarColor(240, 240, 232);
constexpr char16_t kEllipsis[] = u"\u2026";

void ReplaceAll(QString& text, const QString& from, const QString& to) {
    text.replace(from, to, Qt::CaseSensitive);
}

}  // namespace

QString TopicRichText(WideStringView topic) {
    // The chat's markup of the text, then its two tags Qt does not know.
    // "&" first: the chat's markup leaves it as it stands, Qt's would read it.
    WideString text;
    for (const char16_t c : topic) {
        if (c == u'&') {
            text += u"&amp;";
        } else {
            text.push_back(c);
        }
    }
    // Escaping comes before the codes are converted: the topic's own "<" stays text, while the
    // tags made from the codes stay tags.
    QString html = ToQString(ConvertFormattingCodes(EscapeMarkup(text)));
    ReplaceAll(html, QStringLiteral("<bgfont color="), QStringLiteral("<span bgcolor="));
    ReplaceAll(html, QStringLiteral("</bgfont>"), QStringLiteral("</span>"));
    // Qt reads a span's colour from a style: rewrite bgcolor="x" to one.
    static const QRegularExpression bg(QStringLiteral("<span bgcolor=\"([^\"]*)\">"));
    // For example, <bgfont color="#ff0000"> has become <span bgcolor="#ff0000"> and now ends as
    // <span style="background-color:#ff0000">.
    html.replace(bg, QStringLiteral("<span style=\"background-color:\\1\">"));
    // Keeps runs of spaces, which HTML would merge, and still lets lines wrap.
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + html +
           QStringLiteral("</span>");
}

CTopicBar::CTopicBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("topicBar"));
    // Qt no longer clears the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(MakeQtFont(CreateViewFont()));
    // The document does not follow the widget's font, so each change of font is passed on to it.
    document_.setDefaultFont(font());
    document_.setDocumentMargin(0);
    hide();
}

void CTopicBar::Refont() {
    setFont(MakeQtFont(CreateViewFont()));
    document_.setDefaultFont(font());
    update();
}

int CTopicBar::LineHeight() const {
    return QFontMetrics(font()).height();
}

void CTopicBar::SetTopic(WideStringView topic) {
    topic_ = WideString(topic);
    expanded_ = false;
    document_.setHtml(TopicRichText(topic_));
    setToolTip(ToQString(StripFormattingCodes(topic_)));
    update();
}

void CTopicBar::SetExpanded(bool expanded) {
    // No signal without a change, so listeners do not lay out again for nothing.
    if (expanded_ == expanded) {
        return;
    }
    expanded_ = expanded;
    update();
    emit HeightChanged();
}

bool CTopicBar::Elided() const {
    QTextDocument line;
    line.setDefaultFont(font());
    line.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    line.setDefaultTextOption(option);
    line.setHtml(document_.toHtml());
    // The same comparison as in paintEvent, so a tap expands just what was drawn with an ellipsis.
    // At a width of 200 there is room for 196.
    return line.idealWidth() > width() - 2 * kPadding;
}

int CTopicBar::HeightFor(int width) const {
    if (!expanded_) {
        return LineHeight() + 2 * kPadding;
    }
    QTextDocument whole;
    whole.setDefaultFont(font());
    whole.setDocumentMargin(0);
    whole.setHtml(document_.toHtml());
    // Qt takes a text width of -1 as no limit: a bar 3 wide would give 3 - 4 = -1 and be measured
    // as if it never wrapped.
    whole.setTextWidth(std::max(1, width - 2 * kPadding));
    return static_cast<int>(whole.size().height()) + 2 * kPadding;
}

void CTopicBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBarColor);
    painter.setPen(QColor(190, 190, 180));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    const int textWidth = std::max(1, width() - 2 * kPadding);
    QTextDocument shown;
    shown.setDefaultFont(font());
    shown.setDocumentMargin(0);
    if (!expanded_) {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        shown.setDefaultTextOption(option);
    }
    shown.setHtml(document_.toHtml());
    int clip = textWidth;
    const bool elided = !expanded_ && shown.idealWidth() > textWidth;
    const QString ellipsis = ToQString(kEllipsis);
    const int ellipsisWidth = QFontMetrics(font()).horizontalAdvance(ellipsis);
    if (expanded_) {
        // The width HeightFor wraps at, so the text fills the height it reported.
        shown.setTextWidth(textWidth);
    } else if (elided) {
        // Makes room for the ellipsis: with 196 for text and an ellipsis of 10, the text is cut at
        // 186 and the ellipsis starts at 188, padding included.
        clip = std::max(0, textWidth - ellipsisWidth);
    }
    painter.save();
    painter.translate(kPadding, kPadding);
    painter.setClipRect(QRect(0, 0, clip, height() - 2 * kPadding));
    QAbstractTextDocumentLayout::PaintContext context;
    // The bar's colour is fixed, so the text must not follow the application's palette.
    context.palette.setColor(QPalette::Text, Qt::black);
    shown.documentLayout()->draw(&painter, context);
    // Lifts the clip, which would otherwise hide the ellipsis.
    painter.restore();
    if (elided) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(kPadding + clip, kPadding, ellipsisWidth, LineHeight()),
                         Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
    }
}

void CTopicBar::mousePressEvent(QMouseEvent* event) {
    // A topic that fits has nothing more to show.
    if (event->button() == Qt::LeftButton && (expanded_ || Elided())) {
        SetExpanded(!expanded_);
    }
    event->accept();
}

}  // namespace quill
