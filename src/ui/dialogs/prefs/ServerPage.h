#pragma once
// The Server page: the values of the current server slot, and the list that
// chooses which slot is current. Choosing another slot stores the shown
// values into the slot that was shown and makes the new one current at once,
// even if the sheet is then cancelled.
//
// With the on-screen keyboard up on a phone held upright, the page is taller
// than what is left of the screen: it then shows a scroll bar of its own and
// moves its controls under it.

#include <QSize>

#include "platform/qt/InputPanel.h"
#include "ui/dialogs/prefs/PreferencePage.h"

class QPlainTextEdit;
class QScrollBar;
class QVBoxLayout;

namespace quill {

inline constexpr int JOIN_COMMANDS_MAX = 500;

// Scroll requests of the page's own bar.
enum PageScrollRequest : int {
    PAGE_LINE_UP,
    PAGE_LINE_DOWN,
    PAGE_PAGE_UP,
    PAGE_PAGE_DOWN,
    PAGE_THUMB_POSITION,
    PAGE_THUMB_TRACK,
    PAGE_TOP,
    PAGE_BOTTOM,
};

// The change of the page position for a request, with H the page height:
// steps of the larger of H / 2 and 30, never above H nor below 0.
int PageScrollChange(int request, int position, int pageHeight, int thumbPosition);

// The stored form of the after-connect commands: lines end with CR LF.
WideString StoredCommands(const QString& shown);
QString ShownCommands(WideStringView stored);

class CServerPage final : public CPreferencePage {
    Q_OBJECT

public:
    explicit CServerPage(QWidget* parent = nullptr);

    void Apply(PreferenceValues& values) override;

    // The server list chose entry n (as its selection signal reports it).
    void OnServerSelected(int n);
    // The keyboard was shown or hidden, or the screen turned.
    void OnInputPanelChange(const InputPanelState& panel, const QSize& screen);
    void OnScrollRequest(int request, int thumbPosition = 0);

    QScrollBar* PageScrollBar() const { return bar_; }
    int ScrollPosition() const { return position_; }
    // Where the controls are, moved by the scrolling.
    QWidget* Controls() const { return content_; }

protected:
    void Fill(CPreferences& prefs, const PreferenceValues& values) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowSlot(const ServerSlot& slot);
    // The shown values into a slot; the code page only when one is selected.
    void StoreSlot(ServerSlot& slot) const;
    void PlaceControls();
    void OnBarAction(int action);
    void LimitCommands();
    // The second group: capability negotiation and the SASL login.
    void AddLoginGroup();
    void UpdateLoginControls();

    CPreferences* prefs_ = nullptr;
    QWidget* content_;
    QVBoxLayout* groups_;  // the slot's controls, then any further group of them
    QComboBox* servers_;
    QLineEdit* address_;
    QLineEdit* port_;
    QLineEdit* password_;
    QComboBox* codePage_;
    QCheckBox* tls_;
    QCheckBox* connectAtStart_;  // for Quill, not for the slot
    QPlainTextEdit* commands_;
    QCheckBox* cap_;
    QComboBox* saslMech_;
    QLineEdit* saslUser_;
    QLineEdit* saslPwd_;
    QCheckBox* saslOverPlain_;
    QLineEdit* certFile_;
    QLineEdit* keyFile_;
    QLineEdit* keyPwd_;
    QLineEdit* trustFp_;
    QScrollBar* bar_;
    int position_ = 0;
    int lastSelected_ = 0;
    bool initialised_ = false;
    // The most stored characters the commands take: JOIN_COMMANDS_MAX, or what
    // is stored when that is longer.
    qsizetype commandsLimit_ = JOIN_COMMANDS_MAX;
};

}  // namespace quill
