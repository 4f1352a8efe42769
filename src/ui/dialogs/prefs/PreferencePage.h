#pragma once
// One page of the Preferences sheet: it shows a group of settings, fills its
// controls the first time the sheet shows it, and writes them back on OK.
// Only a page that was shown takes part in OK; the others keep their values.
//
// A control shows what is stored, however long (the edits' limits apply only
// to what the user types), and OK writes back only the controls the user
// changed: Open remembers what every control with an id showed after Fill,
// and Apply takes a value with Take*(control, value), which leaves the value
// alone when the control still shows what it showed then. So a value changed
// meanwhile (the own nick, renamed by the server) survives an untouched field.

#include <QWidget>
#include <cstdint>

#include "base/WideString.h"
#include "settings/Preferences.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;

namespace quill {

// Longest texts taken back from the edits.
inline constexpr int PREF_TEXT_MAX = 254;
inline constexpr int PREF_SOUND_FILE_MAX = 259;
inline constexpr int PREF_HIGHLIGHT_WORDS_MAX = 500;

class CPreferencePage : public QWidget {
    Q_OBJECT

public:
    // dialogId names the page as its resources do (User 144, Server 145, ...);
    // title is its tab label.
    CPreferencePage(uint32_t dialogId, const WideString& title, QWidget* parent = nullptr);

    uint32_t DialogId() const { return dialogId_; }
    const WideString& Title() const { return title_; }

    // The first showing: labels bold, controls filled from the settings.
    void Open(CPreferences& prefs);
    bool WasOpened() const { return opened_; }

    // OK: every control back into its setting. Runs under the settings' lock.
    virtual void Apply(PreferenceValues& values) = 0;
    // After the values were set, with what they now are.
    virtual void Accepted(const PreferenceValues& values);

    // The control with that id on this page, or nullptr.
    QWidget* Control(int id) const;
    template <class T>
    T* ControlAs(int id) const {
        return qobject_cast<T*>(Control(id));
    }

protected:
    virtual void Fill(CPreferences& prefs, const PreferenceValues& values) = 0;

    // Builders of the usual rows: a label in the first column of `grid`, its
    // control in the second. Each control gets its id.
    QLabel* AddLabel(QGridLayout* grid, int row, const char16_t* text, int id = 0);
    QLineEdit* AddEdit(QGridLayout* grid, int row, const char16_t* label, int id, int maxLength);
    QComboBox* AddList(QGridLayout* grid, int row, const char16_t* label, int id);
    QCheckBox* AddCheck(const char16_t* text, int id);
    static void SetControlId(QWidget* control, int id);

    // Edits that take digits only; value 0 when empty or unreadable.
    static void MakeDigitsOnly(QLineEdit* edit, uint32_t maxValue);
    static uint32_t ReadNumber(const QLineEdit* edit);
    static WideString ReadText(const QLineEdit* edit);
    static void SetText(QLineEdit* edit, const WideString& text);
    static void SetNumber(QLineEdit* edit, uint32_t value);
    static uint32_t Checked(const QCheckBox* check);

    // What every control with an id shows now is what it showed: called by
    // Open after Fill, and by a page that shows other values in its controls.
    void RememberShown();
    // The control no longer shows what RememberShown saw: the user changed it.
    static bool Edited(const QWidget* control);
    // The control's value into `value`, only when the user changed the control.
    static void TakeText(const QLineEdit* edit, WideString& value);
    static void TakeNumber(const QLineEdit* edit, uint32_t& value);
    static void TakeCheck(const QCheckBox* check, uint32_t& value);

private:
    // Every label of the page in the bold face; check boxes and buttons keep theirs.
    void MakeLabelsBold();

    uint32_t dialogId_;
    WideString title_;
    bool opened_ = false;
};

}  // namespace quill
