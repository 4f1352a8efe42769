#pragma once
// CAboutDlg: "About Quill", a full-screen dialog with Done: the icon, the
// program's name and version, and where to get support.

#include "platform/qt/FullScreenDialog.h"

class QLabel;

namespace quill {

// The two centred lines: "Quill 2.2" and " IRC Client for Linux".
WideString AboutText();

class CAboutDlg final : public CFullScreenDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* owner);

    // Shows the dialog modally over the main window until Done.
    static void Run(QWidget* owner);

    QLabel* Icon() const { return icon_; }
    QLabel* Title() const { return text_; }
    QLabel* Support() const { return support_; }
    QLabel* WebSite() const { return webSite_; }

private:
    QLabel* icon_;
    QLabel* text_;
    QLabel* support_;
    QLabel* webSite_;
};

}  // namespace quill
