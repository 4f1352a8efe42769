#pragma once
// CHelpDlg: the help page inside Quill, full screen with Done on a phone: a
// read-only browser of the page. Its own anchors move within it; a web link
// opens in the desktop's browser only when the user follows it.

#include <QUrl>

#include "platform/qt/FullScreenDialog.h"

class QTextBrowser;

namespace quill {

class CHelpDlg final : public CFullScreenDialog {
    Q_OBJECT

public:
    CHelpDlg(QWidget* owner, const QString& pagePath);

    // Shows the page modally until Done.
    static void Run(QWidget* owner, const QString& pagePath);

    QTextBrowser* Browser() const { return browser_; }
    // Follows a link as a tap on it does.
    void FollowLink(const QUrl& link);

private:
    QTextBrowser* browser_;
    QUrl page_;
};

}  // namespace quill
