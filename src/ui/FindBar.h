#pragma once
// The find bar: a line over the input line that searches the current tab's
// chat lines as the user types (plain text, letter case ignored). The search
// starts from the newest line: typing shows the newest match, Enter the next
// one up the scrollback, Shift+Enter the one below; the match is marked and
// scrolled into view. Esc closes the bar and the view returns to its bottom.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "view/qt/ChatView.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace quill {

class CFindBar final : public QWidget {
    Q_OBJECT

public:
    explicit CFindBar(QWidget* parent);

    // Opens the bar for a view (the current tab's), the text selected.
    void Open(CChatView* view);
    // Closes the bar: the mark goes, the view scrolls to its newest line.
    void Close();
    bool IsOpen() const { return open_; }
    // The view searched; nullptr when closed or when its tab has gone.
    CChatView* View() const { return view_; }

    // Searches the view again for the bar's text and shows the newest match.
    void Search();
    // The next match up the scrollback (older), or down (newer); wraps around.
    void Next();
    void Previous();

    QLineEdit* Text() const { return text_; }
    QLabel* Status() const { return status_; }
    // The number of the line shown as found, -1 with none.
    int64_t CurrentLine() const;
    size_t MatchCount() const { return matches_.size(); }

signals:
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show(size_t index);
    void ShowStatus();

    QLineEdit* text_ = nullptr;
    QLabel* status_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QToolButton* close_ = nullptr;
    QPointer<CChatView> view_;  // a tab's view, which may go while the bar is open
    bool open_ = false;
    std::vector<int64_t> matches_;
    size_t current_ = 0;
};

}  // namespace quill
