/*
 * Shows the logging and chat display settings and turns them back into stored values. The two list
 * boxes work by row: the row index is the stored number itself. A stored number without a row
 * leaves its list unselected, and Apply then keeps that number. Once the values are set, the log
 * folder is passed on to the chat log.
 */
#include "ui/dialogs/prefs/MiscPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "base/Strings.h"
#include "platform/qt/QtText.h"
#include "services/ChatLog.h"
#include "view/Layout.h"

namespace quill {

namespace {

// Appends three strings whose ids follow each other from firstString. The box is not cleared
// first, so it must be empty when the page is filled. A selected of 3 or more gives index -1,
// which shows no choice.
void FillList(QComboBox* list, uint32_t firstString, uint32_t selected) {
    for (uint32_t i = 0; i < 3; ++i) {
        list->addItem(ToQString(LoadString(firstString + i)));
    }
    list->setCurrentIndex(selected < 3 ? static_cast<int>(selected) : -1);
}

// The sizes: the three named ones, then the large ones by their pixels.
void FillSizes(QComboBox* list, uint32_t selected) {
    FillList(list, IDS_SIZE_SMALL, selected);
    for (size_t i = 3; i < VIEW_FONT_HEIGHTS.size(); ++i)
        list->addItem(QStringLiteral("%1 px").arg(VIEW_FONT_HEIGHTS[i]));
    // The selection is made again because FillList knows only three rows: a stored 3 came out of
    // it as -1 and becomes row 3 here, now that the row exists.
    list->setCurrentIndex(selected < CHAT_FONT_SIZES ? static_cast<int>(selected) : -1);
}

// Without a selection the index is -1, which the cast would turn into 4294967295; the former value
// is returned instead.
uint32_t Selected(const QComboBox* list, uint32_t before) {
    return list->currentIndex() >= 0 ? static_cast<uint32_t>(list->currentIndex()) : before;
}

}  // namespace

// An empty folder comes back empty, and a lone "/" becomes empty.
WideString TrimFolder(WideString folder) {
    if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) {
        folder.pop_back();
    }
    return folder;
}

CMiscPage::CMiscPage(QWidget* parent) : CPreferencePage(148, u"Misc.", parent) {
    auto* page = new QVBoxLayout(this);
    logging_ = AddCheck(u"Log chat messages to this folder:", 1034);
    page->addWidget(logging_);
    folder_ = new QLineEdit(this);
    folder_->setMaxLength(PREF_TEXT_MAX);
    SetControlId(folder_, 1036);
    folder_->setAccessibleName(QStringLiteral("Log folder"));
    page->addWidget(folder_);

    // The two lists side by side, each under its label.
    auto* fonts = new QGridLayout;
    QLabel* faceLabel = AddLabel(fonts, 0, u"Chat font face:");
    auto* sizeLabel = new QLabel(QStringLiteral("Size:"), this);
    fonts->addWidget(sizeLabel, 0, 1);
    face_ = new QComboBox(this);
    SetControlId(face_, 1057);
    faceLabel->setBuddy(face_);
    fonts->addWidget(face_, 1, 0);
    size_ = new QComboBox(this);
    SetControlId(size_, 1056);
    sizeLabel->setBuddy(size_);
    fonts->addWidget(size_, 1, 1);
    fonts->setColumnStretch(0, 3);
    fonts->setColumnStretch(1, 2);
    page->addLayout(fonts);

    auto* lines = new QGridLayout;
    QLabel* linesLabel = AddLabel(lines, 0, u"Lines kept in each tab:");
    lines_ = new QSpinBox(this);
    lines_->setRange(static_cast<int>(VIEW_LINES_MIN), static_cast<int>(VIEW_LINES_MAX));
    lines_->setSingleStep(100);
    SetControlId(lines_, 1060);
    linesLabel->setBuddy(lines_);
    lines->addWidget(lines_, 0, 1);
    page->addLayout(lines);
    nickColors_ = AddCheck(u"Show each nick in a colour of its own", 1061);
    page->addWidget(nickColors_);
    highContrast_ = AddCheck(u"High contrast", 1062);
    page->addWidget(highContrast_);
    page->addStretch(1);
}

void CMiscPage::Fill(CPreferences&, const PreferenceValues& values) {
    logging_->setChecked(values.Logging != 0);
    SetText(folder_, values.LogPath);
    FillList(face_, IDS_FACE_TAHOMA, values.ff);
    FillSizes(size_, values.fs);
    lines_->setValue(static_cast<int>(values.ViewLines));
    nickColors_->setChecked(values.NickColors != 0);
    highContrast_->setChecked(values.HighContrast != 0);
}

void CMiscPage::Apply(PreferenceValues& values) {
    TakeCheck(logging_, values.Logging);
    if (Edited(folder_)) {
        // Reading the folder back trimmed means "\Logs\" is stored as "\Logs"; an untouched field
        // is not trimmed.
        values.LogPath = TrimFolder(ReadText(folder_));
    }
    if (Edited(face_)) {
        values.ff = Selected(face_, values.ff);
    }
    if (Edited(size_)) {
        values.fs = Selected(size_, values.fs);
    }
    // Written on each OK, without the Edited test; the spin box keeps the number between
    // VIEW_LINES_MIN and VIEW_LINES_MAX.
    values.ViewLines = static_cast<uint32_t>(lines_->value());
    TakeCheck(nickColors_, values.NickColors);
    TakeCheck(highContrast_, values.HighContrast);
}

void CMiscPage::Accepted(const PreferenceValues& values) {
    GlobalChatLog().SetFolder(values.LogPath);
}

}  // namespace quill
