#pragma once
// The Ident page: whether the ident responder runs, and what it answers on
// which port.

#include "ui/dialogs/prefs/PreferencePage.h"

namespace quill {

class CIdentPage final : public CPreferencePage {
    Q_OBJECT

public:
    explicit CIdentPage(QWidget* parent = nullptr);

    void Apply(PreferenceValues& values) override;

protected:
    void Fill(CPreferences& prefs, const PreferenceValues& values) override;

private:
    QCheckBox* enabled_;
    QLineEdit* userId_;
    QLineEdit* system_;
    QLineEdit* port_;
};

}  // namespace quill
