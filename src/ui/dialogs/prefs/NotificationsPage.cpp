/*
 * Lets the user choose how new messages, private messages and mentions are announced. The check
 * boxes, sound files and highlight words go from the settings into the controls in Fill and come
 * back through the base class's Take functions in Apply. The "..." buttons only change the text of
 * the edit beside them, so a chosen file takes the same way back as a typed one.
 */
#include "ui/dialogs/prefs/NotificationsPage.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "base/Strings.h"
#include "platform/qt/QtText.h"

namespace quill {

namespace {}  // namespace

// "(*.wav)#*.wav#(*.*)#*.*##" splits into six parts, the last two empty. The pairs at 0 and 2
// become filters and the empty name at 4 ends the loop. A pair such as "Sounds" and "*.wav" gives
// "Sounds (*.wav)".
QString FileFiltersFromResource(WideStringView list) {
    const QStringList parts = ToQString(list).split(u'#');
    QStringList filters;
    // The test on i + 1 drops a last name that has no pattern after it.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        const QString& pattern = parts[i + 1];
        if (name.isEmpty()) {
            break;  // "##" ends the list
        }
        const QString shown = QStringLiteral("(%1)").arg(pattern);
        filters.append(name.contains(shown) ? name : name + u' ' + shown);
    }
    return filters.join(QStringLiteral(";;"));
}

CNotificationsPage::CNotificationsPage(QWidget* parent)
    : CPreferencePage(147, u"Notifications", parent) {
    auto* page = new QVBoxLayout(this);
    // Ids need to be unique only within a page, because Control searches the page's own children;
    // the Ident page uses 1053 too.
    newSound_ = AddCheck(u"Play sound on new message:", 1031);
    page->addWidget(newSound_);
    newFile_ = AddSoundRow(page, 1032, 1035);
    newFile_->setAccessibleName(QStringLiteral("Sound file on new message"));
    vibrate_ = AddCheck(u"Vibrate on new message", 1053);
    page->addWidget(vibrate_);
    pvtSound_ = AddCheck(u"Play sound on private message:", 1033);
    page->addWidget(pvtSound_);
    pvtFile_ = AddSoundRow(page, 1034, 1036);
    pvtFile_->setAccessibleName(QStringLiteral("Sound file on private message"));
    pvtVibrate_ = AddCheck(u"Vibrate on private message", 1054);
    page->addWidget(pvtVibrate_);
    pvtBalloon_ = AddCheck(u"Balloon tip on private message", 1055);
    page->addWidget(pvtBalloon_);
    mentionBalloon_ = AddCheck(u"Balloon tip on mention of my nick", 1056);
    page->addWidget(mentionBalloon_);
    auto* words = new QLabel(QStringLiteral("Highlight words:"), this);
    words->setWordWrap(true);
    page->addWidget(words);
    highlightWords_ = new QLineEdit(this);
    highlightWords_->setMaxLength(PREF_HIGHLIGHT_WORDS_MAX);
    SetControlId(highlightWords_, 1057);
    words->setBuddy(highlightWords_);
    page->addWidget(highlightWords_);
    page->addStretch(1);
}

QLineEdit* CNotificationsPage::AddSoundRow(QVBoxLayout* page, int editId, int buttonId) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 0, 0);
    auto* edit = new QLineEdit(this);
    edit->setMaxLength(PREF_SOUND_FILE_MAX);
    SetControlId(edit, editId);
    auto* button = new QPushButton(QStringLiteral("..."), this);
    SetControlId(button, buttonId);
    button->setAccessibleName(QStringLiteral("Choose sound file"));
    // Push buttons in a QDialog are auto-default, so Enter in an edit could otherwise open the
    // chooser.
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    // The row's edit is captured by pointer; it is a child of this page, and the connection ends
    // with the page.
    connect(button, &QAbstractButton::clicked, this, [this, edit] { ChooseSoundFile(edit); });
    row->addWidget(edit, 1);
    row->addWidget(button);
    page->addLayout(row);
    return edit;
}

void CNotificationsPage::ChooseSoundFile(QLineEdit* edit) {
    QFileDialog chooser(this);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setNameFilter(FileFiltersFromResource(LoadString(IDS_SOUND_FILTERS)));
    // exec blocks until the chooser closes; after a cancel the edit keeps its text.
    if (chooser.exec() != QDialog::Accepted) {
        return;
    }
    const QStringList files = chooser.selectedFiles();
    if (!files.isEmpty() && !files.front().isEmpty()) {
        // The new text differs from the one remembered by Open, so Apply sees the edit as changed
        // and stores it.
        edit->setText(files.front());
    }
}

void CNotificationsPage::Fill(CPreferences&, const PreferenceValues& values) {
    newSound_->setChecked(values.NewMsgSound != 0);
    SetText(newFile_, values.SndFile);
    vibrate_->setChecked(values.Vibrate != 0);
    pvtSound_->setChecked(values.PvtMsgSound != 0);
    SetText(pvtFile_, values.PvtSndFile);
    pvtVibrate_->setChecked(values.PvtVibrate != 0);
    pvtBalloon_->setChecked(values.PvtBalloon != 0);
    mentionBalloon_->setChecked(values.MentionBalloon != 0);
    SetText(highlightWords_, values.HighlightWords);
}

void CNotificationsPage::Apply(PreferenceValues& values) {
    TakeCheck(newSound_, values.NewMsgSound);
    TakeText(newFile_, values.SndFile);
    TakeCheck(vibrate_, values.Vibrate);
    TakeCheck(pvtSound_, values.PvtMsgSound);
    TakeText(pvtFile_, values.PvtSndFile);
    TakeCheck(pvtVibrate_, values.PvtVibrate);
    TakeCheck(pvtBalloon_, values.PvtBalloon);
    TakeCheck(mentionBalloon_, values.MentionBalloon);
    TakeText(highlightWords_, values.HighlightWords);
}

}  // namespace quill
