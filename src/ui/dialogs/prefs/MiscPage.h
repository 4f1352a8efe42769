#pragma once
// The Misc. page: chat logging with its folder, the chat font's face and size,
// the lines each tab keeps and the nick colours.

#include "ui/dialogs/prefs/PreferencePage.h"

class QSpinBox;

namespace quill {

// The folder as stored: one closing "\" or "/" removed ("\Logs//" keeps "\Logs/").
WideString TrimFolder(WideString folder);

class CMiscPage final : public CPreferencePage {
    Q_OBJECT

public:
    explicit CMiscPage(QWidget* parent = nullptr);

    void Apply(PreferenceValues& values) override;
    // Hands the folder to the chat log writer.
    void Accepted(const PreferenceValues& values) override;

protected:
    void Fill(CPreferences& prefs, const PreferenceValues& values) override;

private:
    QCheckBox* logging_;
    QLineEdit* folder_;
    QComboBox* face_;
    QComboBox* size_;
    QSpinBox* lines_;
    QCheckBox* nickColors_;
    QCheckBox* highContrast_;
};

}  // namespace quill
