/*
 * Gives the preference pages their shared row builders, text and number conversion, and the
 * tracking of what the user changed. SetControlId marks a control with a dynamic property; after
 * Fill, RememberShown stores the shown state of each marked control in a second one. Edited
 * compares that state with the present one, and the Take functions write a value only when the two
 * differ. A control without an id is not remembered and therefore counts as edited.
 */
#include "ui/dialogs/prefs/PreferencePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

#include <algorithm>

#include "platform/qt/QtText.h"

namespace quill {

namespace {

// Keys of the dynamic properties kept on the controls themselves: the id, the state after filling,
// and an edit's original length limit.
constexpr const char* CONTROL_ID = "controlId";
constexpr const char* SHOWN = "shownValue";
constexpr const char* TYPING_LIMIT = "typingLimit";

// What a control shows, as one comparable value; invalid for other widgets.
QVariant ShownState(const QWidget* control) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return edit->text();
    }
    if (const auto* check = qobject_cast<const QCheckBox*>(control)) {
        return check->isChecked();
    }
    if (const auto* list = qobject_cast<const QComboBox*>(control)) {
        return list->currentIndex();
    }
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(control)) {
        return text->toPlainText();
    }
    // An invalid state is never taken as unchanged: Edited returns true for such a control.
    return {};
}

// Digits only, and no number above the field's largest.
class CDigitsValidator final : public QValidator {
public:
    CDigitsValidator(uint32_t maxValue, QObject* parent) : QValidator(parent), max_(maxValue) {}

    // An empty text is Acceptable, so a field can be cleared. Invalid makes the edit refuse the
    // keystroke: with a maximum of 65535, "6553" followed by "6" gives 65536 and the 6 does not
    // appear.
    State validate(QString& input, int&) const override {
        uint64_t value = 0;
        for (const QChar c : input) {
            if (c < u'0' || c > u'9') {
                return Invalid;
            }
            // value is at most max_ before each step, so ten times it plus 9 fits easily into 64
            // bits, however many digits come in.
            value = value * 10 + static_cast<uint64_t>(c.unicode() - u'0');
            if (value > max_) {
                return Invalid;
            }
        }
        return Acceptable;
    }

private:
    uint32_t max_;
};

}  // namespace

CPreferencePage::CPreferencePage(uint32_t dialogId, const WideString& title, QWidget* parent)
    : QWidget(parent), dialogId_(dialogId), title_(title) {}

// RememberShown has to follow Fill; before it, the state of the empty controls would be remembered
// and each filled field would look edited.
void CPreferencePage::Open(CPreferences& prefs) {
    MakeLabelsBold();
    Fill(prefs, prefs.GetValues());
    RememberShown();
    opened_ = true;
}

void CPreferencePage::RememberShown() {
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->property(CONTROL_ID).isValid()) {
            child->setProperty(SHOWN, ShownState(child));
        }
    }
}

// Compares states, not events: a text changed and then typed back as it was counts as unedited.
bool CPreferencePage::Edited(const QWidget* control) {
    const QVariant shown = control->property(SHOWN);
    return !shown.isValid() || shown != ShownState(control);
}

void CPreferencePage::TakeText(const QLineEdit* edit, WideString& value) {
    if (Edited(edit)) {
        value = ReadText(edit);
    }
}

void CPreferencePage::TakeNumber(const QLineEdit* edit, uint32_t& value) {
    if (Edited(edit)) {
        value = ReadNumber(edit);
    }
}

void CPreferencePage::TakeCheck(const QCheckBox* check, uint32_t& value) {
    if (Edited(check)) {
        value = Checked(check);
    }
}

void CPreferencePage::Accepted(const PreferenceValues&) {}

// findChildren goes down through nested widgets, so controls in a group box are found too. Pass a
// non-zero id, since a child without the property reads as 0.
QWidget* CPreferencePage::Control(int id) const {
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->property(CONTROL_ID).toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

void CPreferencePage::MakeLabelsBold() {
    for (QLabel* label : findChildren<QLabel*>()) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
}

void CPreferencePage::SetControlId(QWidget* control, int id) {
    // An id of 0 means none: the widget gets no property and RememberShown passes over it.
    if (id != 0) {
        control->setProperty(CONTROL_ID, id);
    }
}

QLabel* CPreferencePage::AddLabel(QGridLayout* grid, int row, const char16_t* text, int id) {
    auto* label = new QLabel(ToQString(text), this);
    SetControlId(label, id);
    grid->addWidget(label, row, 0);
    return label;
}

QLineEdit* CPreferencePage::AddEdit(QGridLayout* grid, int row, const char16_t* label, int id,
                                    int maxLength) {
    QLabel* caption = AddLabel(grid, row, label);
    auto* edit = new QLineEdit(this);
    edit->setMaxLength(maxLength);
    SetControlId(edit, id);
    caption->setBuddy(edit);
    grid->addWidget(edit, row, 1);
    return edit;
}

QComboBox* CPreferencePage::AddList(QGridLayout* grid, int row, const char16_t* label, int id) {
    QLabel* caption = AddLabel(grid, row, label);
    auto* list = new QComboBox(this);
    SetControlId(list, id);
    caption->setBuddy(list);
    grid->addWidget(list, row, 1);
    return list;
}

QCheckBox* CPreferencePage::AddCheck(const char16_t* text, int id) {
    auto* check = new QCheckBox(ToQString(text), this);
    SetControlId(check, id);
    return check;
}

void CPreferencePage::MakeDigitsOnly(QLineEdit* edit, uint32_t maxValue) {
    edit->setValidator(new CDigitsValidator(maxValue, edit));
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
}

// toUInt fails on an empty text and on a number beyond 32 bits; both give 0.
uint32_t CPreferencePage::ReadNumber(const QLineEdit* edit) {
    bool ok = false;
    const uint32_t value = edit->text().toUInt(&ok);
    return ok ? value : 0;
}

WideString CPreferencePage::ReadText(const QLineEdit* edit) {
    return edit->text().toStdU16String();
}

void CPreferencePage::SetText(QLineEdit* edit, const WideString& text) {
    // The field's limit is for typing: a longer stored value is shown whole,
    // and the limit comes back as the user shortens it.
    if (!edit->property(TYPING_LIMIT).isValid()) {
        // Saved only on the first call, as later ones may find maxLength already raised by a long
        // value.
        edit->setProperty(TYPING_LIMIT, edit->maxLength());
        // textEdited comes from the user's typing only, not from setText. With a limit of 254 and
        // a stored text of 300, cutting it to 280 lowers maxLength to 280; below 254 it stays at
        // 254.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] {
            const int limit = edit->property(TYPING_LIMIT).toInt();
            edit->setMaxLength(std::max(limit, static_cast<int>(edit->text().size())));
        });
    }
    const QString shown = ToQString(text);
    // The limit must be raised before setText, which cuts the text at maxLength.
    edit->setMaxLength(
        std::max(edit->property(TYPING_LIMIT).toInt(), static_cast<int>(shown.size())));
    edit->setText(shown);
}

void CPreferencePage::SetNumber(QLineEdit* edit, uint32_t value) {
    edit->setText(QString::number(value));
}

uint32_t CPreferencePage::Checked(const QCheckBox* check) {
    return check->isChecked() ? 1 : 0;
}

}  // namespace quill
