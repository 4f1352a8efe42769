#pragma once
// The chat view as assistive technology sees it (AT-SPI on Linux): a list
// whose children are the lines, each named by its plain text; the view's
// description gives the lines in view and the count; scroll actions for the
// screen reader. A line that reaches the view of the current tab is
// announced through a notification object of the view; a burst is gathered
// and told as a count ("12 new messages in #chan") at most once an interval,
// so a flood never turns into a stream of speech. UI thread only.

#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <unordered_map>
#include <vector>

namespace quill {

class CChatView;

// An announcement at most this often; lines between are gathered.
inline constexpr int CHAT_ANNOUNCE_INTERVAL_MS = 1000;

// Installs the factory that gives every chat view its interface (once).
void InstallChatViewAccessibility();

// Called by the view: a line was appended; lines were let go or cleared
// (the line objects handed out so far no longer stand for the same lines).
void NoteChatViewLineAdded(CChatView& view);
void NoteChatViewLinesRemoved(CChatView& view);

// The text a view announces for a run of count new lines, the last of them
// with the plain text lastLine, in the tab named tabName.
QString ChatAnnouncementText(int count, const QString& lastLine, const QString& tabName);

class CChatViewAccessible final : public QAccessibleWidget {
public:
    explicit CChatViewAccessible(CChatView* view);
    ~CChatViewAccessible() override;

    QAccessible::Role role() const override { return QAccessible::List; }
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // The first and last line (indexes) at least partly in view; -1, -1 for none.
    std::pair<int, int> VisibleRange() const;
    // The screen rectangle of the line at index.
    QRect LineRect(int index) const;
    CChatView* View() const;
    // Lets every line object go.
    void ForgetLines();
    // The notification object the announcements go through.
    QAccessibleInterface* Announcer() const;

private:
    // Client y of every line's top and of the document's end, kept while the
    // view's lines, heights and scrolling stay as they were: a client asks
    // the state and place of each line in turn.
    const std::vector<int>& Tops() const;

    mutable std::unordered_map<int, QAccessible::Id> lines_;
    mutable std::vector<int> tops_;
    mutable std::array<int, 4> topsKey_{-1, -1, -1, -1};
    mutable QAccessible::Id announcer_ = 0;
};

// The announcements of one view: owned by the view as a child object, made
// with the view's first line once assistive technology is active (or made by
// whoever wants to hear the view).
class CChatAnnouncer final : public QObject {
    Q_OBJECT

public:
    explicit CChatAnnouncer(CChatView& view);

    void LineAdded();
    // The last announcement made, empty before the first.
    const QString& LastAnnouncement() const { return last_; }

signals:
    // Each announcement as it is made, also when no bridge listens.
    void Announced(const QString& text);

private:
    void Announce();

    CChatView& view_;
    QTimer timer_;
    QElapsedTimer sinceLast_;
    int pending_ = 0;
    QString last_;
};

}  // namespace quill
