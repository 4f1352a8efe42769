/*
 * Edits one server slot at a time, chosen from a list, together with its login settings and the
 * commands run after connecting. Choosing another server stores the edits of the slot shown
 * before, makes the new one active and shows it; Apply stores the slot on show at OK. All controls
 * sit on an inner widget that the page places by hand. While the input panel is up in portrait, a
 * scroll bar appears, and position_ says how far that widget is moved up; the bar follows
 * position_, not the other way round.
 */
#include "ui/dialogs/prefs/ServerPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "base/Strings.h"
#include "platform/qt/QtText.h"

namespace quill {

namespace {

// Steps in pixels: the smallest line or page step, and the most that PAGE_BOTTOM moves at once.
constexpr int MIN_SCROLL_STEP = 30;
constexpr int BOTTOM_STEP = 50;

// Characters the commands take when stored: a line break is two.
qsizetype StoredLength(const QString& shown) {
    return shown.size() + shown.count(u'\n');
}

}  // namespace

// Returns the signed change to add to position, which stays within 0 and pageHeight. For a height
// of 200 the step is 100: down from 150 gives 50, up from 40 gives -40. Line and page requests
// move alike, and an unknown request gives 0.
int PageScrollChange(int request, int position, int pageHeight, int thumbPosition) {
    const int step = std::max(pageHeight / 2, MIN_SCROLL_STEP);
    int d = 0;
    switch (request) {
        case PAGE_LINE_UP:
        case PAGE_PAGE_UP:
            d = position <= 0 ? 0 : -std::min(step, position);
            break;
        case PAGE_LINE_DOWN:
        case PAGE_PAGE_DOWN:
            d = position >= pageHeight ? 0 : std::min(step, pageHeight - position);
            break;
        case PAGE_THUMB_POSITION:
        case PAGE_THUMB_TRACK:
            // std::clamp needs its upper bound not below the lower one, hence the max for a
            // negative height. A thumb at 250 on a page of 200 goes to 200.
            d = std::clamp(thumbPosition, 0, std::max(pageHeight, 0)) - position;
            break;
        case PAGE_TOP:
            d = position <= 0 ? 0 : -position;
            break;
        case PAGE_BOTTOM:
            // From 0 on a page of 200 this gives 50, from 180 it gives 20, and at or past the end
            // 0.
            d = std::max(0, std::min(BOTTOM_STEP, pageHeight - position));
            break;
        default:
            break;
    }
    return d;
}

// The pairs are folded first: were lone "\r" replaced before them, "a\r\nb" would become two line
// breaks. With only "\n" left, each can be widened to "\r\n" without doubling one.
WideString StoredCommands(const QString& shown) {
    QString stored = shown;
    stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    stored.replace(u'\r', u'\n');
    stored.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return stored.toStdU16String();
}

QString ShownCommands(WideStringView stored) {
    QString shown = ToQString(stored);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

CServerPage::CServerPage(QWidget* parent) : CPreferencePage(145, u"Server", parent) {
    // The page has no layout of its own; PlaceControls sets the geometry of content_, which is
    // what lets it slide under the page's edge.
    content_ = new QWidget(this);
    groups_ = new QVBoxLayout(content_);

    auto* grid = new QGridLayout;
    servers_ = AddList(grid, 0, u"Server:", 1033);
    address_ = AddEdit(grid, 1, u"Address:", 1004, PREF_TEXT_MAX);
    port_ = AddEdit(grid, 2, u"Port:", 1006, 5);
    MakeDigitsOnly(port_, 65535);
    password_ = AddEdit(grid, 3, u"Password:", 1007, PREF_TEXT_MAX);
    password_->setEchoMode(QLineEdit::Password);
    codePage_ = AddList(grid, 4, u"Codepage:", 1008);
    // The builders create controls as children of the page; adding them to a layout of content_
    // moves them there, so they scroll along. Control and RememberShown search recursively and
    // still find them.
    groups_->addLayout(grid);

    tls_ = AddCheck(u"Require encrypted connection (TLS/SSL)", 1052);
    groups_->addWidget(tls_);
    connectAtStart_ = AddCheck(u"Connect at start", 1120);
    groups_->addWidget(connectAtStart_);
    auto* commandsLabel = new QLabel(QStringLiteral("Execute after connect:"), content_);
    SetControlId(commandsLabel, 1059);
    groups_->addWidget(commandsLabel);
    commands_ = new QPlainTextEdit(content_);
    SetControlId(commands_, 1058);
    // Tab leaves the box and does not become part of the commands.
    commands_->setTabChangesFocus(true);
    commands_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Room for four lines of text, with the frame and a small margin.
    commands_->setFixedHeight(commands_->fontMetrics().lineSpacing() * 4 +
                              2 * commands_->frameWidth() + 8);
    commandsLabel->setBuddy(commands_);
    groups_->addWidget(commands_);
    AddLoginGroup();
    groups_->addStretch(1);
    connect(commands_, &QPlainTextEdit::textChanged, this, &CServerPage::LimitCommands);

    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->hide();
    // actionTriggered is emitted before the bar takes its new value, so OnBarAction can still
    // decide where the bar ends up.
    connect(bar_, &QAbstractSlider::actionTriggered, this, &CServerPage::OnBarAction);

    auto* watcher = new CInputPanelWatcher(this);
    connect(watcher, &CInputPanelWatcher::Changed, this, [this] {
        InputPanelState panel = QueryInputPanel();
        // A shell that shrinks the window for its keyboard may report no
        // keyboard rectangle: that the keyboard is up is what counts here.
        if (QGuiApplication::inputMethod()->isVisible()) {
            panel.flags |= SIPF_ON;
        }
        const QScreen* s = screen();
        // Without a screen the size is invalid, which OnInputPanelChange treats as not portrait,
        // so no bar is shown.
        OnInputPanelChange(panel, s != nullptr ? s->size() : QSize());
    });
}

void CServerPage::AddLoginGroup() {
    auto* box = new QGroupBox(QStringLiteral("Network login"), content_);
    auto* layout = new QVBoxLayout(box);
    cap_ = AddCheck(u"Negotiate IRCv3 capabilities", 1100);
    layout->addWidget(cap_);
    auto* grid = new QGridLayout;
    saslMech_ = AddList(grid, 0, u"SASL login:", 1101);
    // The second argument is the number stored in SaslMech. Code reads and finds items by it, not
    // by row, so rows may move, but the numbers must keep their meaning.
    saslMech_->addItem(QStringLiteral("None"), 0);
    saslMech_->addItem(QStringLiteral("PLAIN: account and password"), 1);
    saslMech_->addItem(QStringLiteral("EXTERNAL: client certificate"), 2);
    saslMech_->addItem(QStringLiteral("SCRAM-SHA-256: password proved, not sent"), 3);
    saslMech_->addItem(QStringLiteral("SCRAM-SHA-512: password proved, not sent"), 4);
    saslUser_ = AddEdit(grid, 1, u"Account:", 1102, PREF_TEXT_MAX);
    saslPwd_ = AddEdit(grid, 2, u"Account password:", 1103, PREF_TEXT_MAX);
    saslPwd_->setEchoMode(QLineEdit::Password);
    certFile_ = AddEdit(grid, 3, u"Certificate file:", 1105, PREF_SOUND_FILE_MAX);
    keyFile_ = AddEdit(grid, 4, u"Key file:", 1106, PREF_SOUND_FILE_MAX);
    certFile_->setPlaceholderText(QStringLiteral("PEM, offered over TLS"));
    keyFile_->setPlaceholderText(QStringLiteral("empty: in the certificate file"));
    keyPwd_ = AddEdit(grid, 5, u"Key passphrase:", 1107, PREF_TEXT_MAX);
    keyPwd_->setEchoMode(QLineEdit::Password);
    keyPwd_->setPlaceholderText(QStringLiteral("only for an encrypted key"));
    trustFp_ = AddEdit(grid, 6, u"Trusted certificate:", 1108, PREF_TEXT_MAX);
    trustFp_->setPlaceholderText(QStringLiteral("SHA-256 fingerprint of a self-signed server"));
    layout->addLayout(grid);
    saslOverPlain_ = AddCheck(u"Allow the login over a plain connection", 1104);
    layout->addWidget(saslOverPlain_);
    groups_->addWidget(box);
    connect(cap_, &QCheckBox::toggled, this, &CServerPage::UpdateLoginControls);
    connect(saslMech_, &QComboBox::currentIndexChanged, this, &CServerPage::UpdateLoginControls);
}

// The login needs the negotiation; the account only PLAIN and SCRAM. The certificate
// is offered over TLS whatever the login.
void CServerPage::UpdateLoginControls() {
    const bool negotiating = cap_->isChecked();
    const uint32_t mechanism = saslMech_->currentData().toUInt();
    saslMech_->setEnabled(negotiating);
    // 1, 3 and 4 are the item data of PLAIN and the two SCRAM entries. None (0) and EXTERNAL (2)
    // leave the account, its password and the plain-connection box disabled.
    const bool password = mechanism == 1 || mechanism == 3 || mechanism == 4;
    saslUser_->setEnabled(negotiating && password);
    saslPwd_->setEnabled(negotiating && password);
    saslOverPlain_->setEnabled(negotiating && password);
}

void CServerPage::Fill(CPreferences& prefs, const PreferenceValues& values) {
    // Kept for OnServerSelected, so the settings object must live as long as the list can be used.
    prefs_ = &prefs;
    initialised_ = true;
    position_ = 0;
    bar_->hide();
    bar_->setRange(0, height());
    bar_->setPageStep(height() * 3 / 4);
    bar_->setValue(0);

    const QSignalBlocker quietCodePages(codePage_);
    codePage_->clear();
    for (const CodePageChoice& choice : CODE_PAGE_CHOICES) {
        codePage_->addItem(ToQString(LoadString(choice.stringId)), choice.codePage);
    }

    {
        // Clearing and refilling moves the current index; blocked signals keep that from reaching
        // OnServerSelected as a choice of the user.
        const QSignalBlocker quietServers(servers_);
        servers_->clear();
        for (size_t i = 0; i < SERVER_SLOTS; ++i) {
            servers_->addItem(ToQString(values.servers[i].Server), static_cast<int>(i));
        }
        servers_->setCurrentIndex(static_cast<int>(values.aserv));
    }
    lastSelected_ = static_cast<int>(values.aserv);
    // Connected only after the list is filled and lastSelected_ is set; UniqueConnection keeps
    // another Fill from adding a second call per choice.
    connect(servers_, &QComboBox::currentIndexChanged, this, &CServerPage::OnServerSelected,
            Qt::UniqueConnection);
    ShowSlot(values.servers[values.aserv]);
    connectAtStart_->setChecked(values.ConnectAtStart != 0);
    PlaceControls();
}

void CServerPage::ShowSlot(const ServerSlot& slot) {
    // Stored commands longer than the typing limit are shown whole.
    commandsLimit_ = std::max<qsizetype>(JOIN_COMMANDS_MAX, StoredLength(ShownCommands(slot.jcmd)));
    SetText(address_, slot.Server);
    SetText(password_, slot.pwd);
    SetNumber(port_, slot.Port);
    // This fires textChanged and so LimitCommands, which would cut a long stored text if
    // commandsLimit_ had not been raised above.
    commands_->setPlainText(ShownCommands(slot.jcmd));
    tls_->setChecked(slot.SSL != 0);
    // An unknown code page gives -1, an empty selection; StoreSlot then leaves the stored one
    // alone.
    codePage_->setCurrentIndex(codePage_->findData(slot.CodePage));
    cap_->setChecked(slot.Cap != 0);
    // An unknown mechanism is shown as the first entry. The stored number stays until the user
    // picks another entry, as the remembered state is this first row.
    saslMech_->setCurrentIndex(std::max(saslMech_->findData(slot.SaslMech), 0));
    SetText(saslUser_, slot.SaslUser);
    SetText(saslPwd_, slot.SaslPwd);
    saslOverPlain_->setChecked(slot.SaslOverPlain != 0);
    SetText(certFile_, slot.CertFile);
    SetText(keyFile_, slot.KeyFile);
    SetText(keyPwd_, slot.KeyPwd);
    SetText(trustFp_, slot.TrustFp);
    // Called directly because setChecked and setCurrentIndex send no signal when the new state
    // equals the old.
    UpdateLoginControls();
    RememberShown();  // the slot's values, as the controls show them now
}

void CServerPage::StoreSlot(ServerSlot& slot) const {
    // Only what the user changed since the slot was shown.
    TakeText(address_, slot.Server);
    TakeText(password_, slot.pwd);
    if (Edited(commands_)) {
        slot.jcmd = StoredCommands(commands_->toPlainText());
    }
    if (Edited(port_)) {
        // The field takes no number above 65535.
        slot.Port = static_cast<uint16_t>(std::min<uint32_t>(ReadNumber(port_), 65535));
    }
    TakeCheck(tls_, slot.SSL);
    if (codePage_->currentIndex() >= 0 && Edited(codePage_)) {
        slot.CodePage = codePage_->currentData().toUInt();
    }
    TakeCheck(cap_, slot.Cap);
    if (Edited(saslMech_)) {
        slot.SaslMech = saslMech_->currentData().toUInt();
    }
    TakeText(saslUser_, slot.SaslUser);
    TakeText(saslPwd_, slot.SaslPwd);
    TakeCheck(saslOverPlain_, slot.SaslOverPlain);
    TakeText(certFile_, slot.CertFile);
    TakeText(keyFile_, slot.KeyFile);
    TakeText(keyPwd_, slot.KeyPwd);
    TakeText(trustFp_, slot.TrustFp);
}

// Ignores an index outside the slots and the server already shown. The switch is stored at once,
// before OK.
void CServerPage::OnServerSelected(int n) {
    if (prefs_ == nullptr || n < 0 || n >= static_cast<int>(SERVER_SLOTS) || n == lastSelected_) {
        return;
    }
    ServerSlot next;
    const size_t previous = static_cast<size_t>(lastSelected_);
    // One update holds the whole switch: the controls still show the previous slot, so they go
    // into that one before aserv changes. The new slot is copied out, so that ShowSlot can run
    // after the update.
    prefs_->Update([&](PreferenceValues& values) {
        StoreSlot(values.servers[previous]);
        values.aserv = static_cast<uint32_t>(n);
        next = values.servers[static_cast<size_t>(n)];
    });
    lastSelected_ = n;
    ShowSlot(next);
}

// OnServerSelected has already put the chosen server into aserv and stored the slots left behind,
// so just the slot on show and the start option remain.
void CServerPage::Apply(PreferenceValues& values) {
    StoreSlot(values.servers[values.aserv % SERVER_SLOTS]);
    TakeCheck(connectAtStart_, values.ConnectAtStart);
}

void CServerPage::LimitCommands() {
    // Without the block each deletion below would send textChanged and call this method again.
    const QSignalBlocker quiet(commands_);
    QTextCursor cursor = commands_->textCursor();
    // What was just typed or pasted sits before the caret: cut it back first.
    while (StoredLength(commands_->toPlainText()) > commandsLimit_) {
        // Pasting so that the stored text is 3 over the limit removes the last characters before
        // the caret until it fits; a line break counts as 2. With the caret at the start there is
        // nothing before it, so the end of the text is cut and the caret put back.
        if (cursor.position() > 0) {
            cursor.deletePreviousChar();
        } else {
            cursor.movePosition(QTextCursor::End);
            cursor.deletePreviousChar();
            cursor.movePosition(QTextCursor::Start);
        }
    }
    commands_->setTextCursor(cursor);
    // The limit comes back as the user shortens a longer stored text.
    commandsLimit_ = std::max<qsizetype>(JOIN_COMMANDS_MAX, StoredLength(commands_->toPlainText()));
}

void CServerPage::OnInputPanelChange(const InputPanelState& panel, const QSize& screen) {
    // The panel can change before the page was first filled; there is nothing to place yet.
    if (!initialised_) {
        return;
    }
    const bool shown = (panel.flags & SIPF_ON) != 0;
    const bool portrait = screen.isValid() && screen.width() <= screen.height();
    if (shown && portrait) {
        const int h = height();
        const QSignalBlocker quiet(bar_);
        bar_->setRange(0, h);
        bar_->setPageStep(h * 3 / 4);
        bar_->setValue(position_);
        bar_->show();
    } else {
        // Back to the top before the bar goes, or the upper controls would stay out of reach with
        // no bar to bring them back.
        if (position_ > 0) {
            OnScrollRequest(PAGE_TOP);
        }
        bar_->hide();
    }
    PlaceControls();
}

void CServerPage::OnScrollRequest(int request, int thumbPosition) {
    const int d = PageScrollChange(request, position_, height(), thumbPosition);
    position_ += d;
    {
        // position_ is the leading value; the bar is only set to match it.
        const QSignalBlocker quiet(bar_);
        bar_->setValue(position_);
    }
    PlaceControls();
}

void CServerPage::OnBarAction(int action) {
    int request = -1;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            request = PAGE_LINE_UP;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            request = PAGE_LINE_DOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            request = PAGE_PAGE_UP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            request = PAGE_PAGE_DOWN;
            break;
        case QAbstractSlider::SliderToMinimum:
            request = PAGE_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            request = PAGE_BOTTOM;
            break;
        case QAbstractSlider::SliderMove:
            request = PAGE_THUMB_TRACK;
            break;
        default:
            break;
    }
    if (request >= 0) {
        // The slider position matters for SliderMove alone; PageScrollChange ignores it for the
        // other requests.
        OnScrollRequest(request, bar_->sliderPosition());
    }
    // The bar goes where the page went, not where its own step would take it.
    bar_->setSliderPosition(position_);
}

void CServerPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A hidden bar needs no update here, as OnInputPanelChange sets its range again before showing
    // it.
    if (!bar_->isHidden()) {
        const QSignalBlocker quiet(bar_);
        bar_->setRange(0, height());
        bar_->setPageStep(height() * 3 / 4);
    }
    PlaceControls();
}

void CServerPage::PlaceControls() {
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar_);
    // isHidden tells whether the bar itself was hidden; isVisible would also be false while the
    // whole page is not on show.
    const bool barShown = !bar_->isHidden();
    const int w = std::max(0, width() - (barShown ? barWidth : 0));
    // Content taller than the page keeps its full height and runs past the lower edge, where
    // scrolling brings it into view; shorter content fills the page.
    const int h = std::max(height(), content_->sizeHint().height());
    content_->setGeometry(0, -position_, w, h);
    if (barShown) {
        bar_->setGeometry(width() - barWidth, 0, barWidth, height());
        bar_->raise();
    }
}

}  // namespace quill
