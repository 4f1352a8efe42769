#pragma once
// Every dialog readied for the keyboard and a screen reader as it is shown: a
// field that a label names (the label's buddy) takes the label's text as its
// accessible name, and the first field takes the focus unless the dialog gave
// it to a field itself; a page of a dialog that comes up (a tab of the
// Preferences sheet) takes the focus to its first field when the focus was
// left on the page before. Esc closes and Enter accepts as QDialog does.

class QWidget;

namespace quill {

// Installs, once, the application-wide filter that does this for every dialog.
void InstallDialogAccessibility();

// Names the buddy of every label below root that has no name of its own:
// the label's text without its mnemonic mark and closing colon.
void NameFieldsByLabels(QWidget& root);

// The first field below root in its window's Tab order (an edit, a list, a
// spin box, a check box or a text area that is shown and enabled), or nullptr.
QWidget* FirstField(QWidget& root);

// Readies one dialog now: names its fields and focuses its first field.
void ReadyDialog(QWidget& dialog);

}  // namespace quill
