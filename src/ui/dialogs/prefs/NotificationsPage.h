#pragma once
// The Notifications page: sounds for new and private messages with their
// files, vibration, the private-message balloon, and the balloon for a
// mention of the own nick or of a highlight word.

#include <QString>

#include "ui/dialogs/prefs/PreferencePage.h"

class QVBoxLayout;

namespace quill {

// A file chooser's filters from a resource list of display name and pattern
// pairs separated by "#" ("(*.wav)#*.wav#(*.*)#*.*##"), as Qt writes them:
// "(*.wav);;(*.*)". A name that does not show its pattern gets it appended.
QString FileFiltersFromResource(WideStringView list);

class CNotificationsPage final : public CPreferencePage {
    Q_OBJECT

public:
    explicit CNotificationsPage(QWidget* parent = nullptr);

    void Apply(PreferenceValues& values) override;

    // The "..." button beside an edit: a chooser of existing files; a chosen
    // file's full path goes into the edit, nothing is stored until OK.
    void ChooseSoundFile(QLineEdit* edit);

protected:
    void Fill(CPreferences& prefs, const PreferenceValues& values) override;

private:
    QLineEdit* AddSoundRow(QVBoxLayout* page, int editId, int buttonId);

    QCheckBox* newSound_;
    QLineEdit* newFile_;
    QCheckBox* vibrate_;
    QCheckBox* pvtSound_;
    QLineEdit* pvtFile_;
    QCheckBox* pvtVibrate_;
    QCheckBox* pvtBalloon_;
    QCheckBox* mentionBalloon_;
    QLineEdit* highlightWords_;
};

}  // namespace quill
