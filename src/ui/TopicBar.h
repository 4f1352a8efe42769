#pragma once
// The topic bar: one line above a channel's chat view with the channel's
// topic, its formatting codes shown as formatting. A topic too long for the
// line ends in "…"; a tap shows the whole text over as many lines as it
// needs, another tap folds it back; hovering shows it as a tool tip.

#include <QTextDocument>
#include <QWidget>

#include "base/WideString.h"

namespace quill {

// Qt rich text of a topic: escaped, its mIRC codes as bold, italic,
// underline and colours.
QString TopicRichText(WideStringView topic);

class CTopicBar final : public QWidget {
    Q_OBJECT

public:
    explicit CTopicBar(QWidget* parent);

    // The topic as the server sent it; the bar folds to one line.
    void SetTopic(WideStringView topic);
    const WideString& Topic() const { return topic_; }
    bool Expanded() const { return expanded_; }
    void SetExpanded(bool expanded);
    // Whether the folded line cuts the text (and ends in "…").
    bool Elided() const;
    // Takes the chat font anew, after the settings changed it.
    void Refont();
    // The height the bar takes at a width: one line folded, the whole text expanded.
    int HeightFor(int width) const;

signals:
    // The bar wants another height (it was tapped).
    void HeightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int LineHeight() const;

    WideString topic_;
    QTextDocument document_;
    bool expanded_ = false;
};

}  // namespace quill
