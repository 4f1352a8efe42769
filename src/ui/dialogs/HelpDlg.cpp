/*
 * Shows a local help page in a read-only browser and handles its links itself. The constructor
 * loads page_ and connects the browser's anchorClicked to FollowLink(), which scrolls within the
 * page, hands a web address to OpenLink() or does nothing.
 */
#include "ui/dialogs/HelpDlg.h"

#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/qt/OpenDocument.h"

namespace quill {

CHelpDlg::CHelpDlg(QWidget* owner, const QString& pagePath)
    : CFullScreenDialog(owner, FSD_STANDARD | FSD_OWNER_SIZE),
      page_(QUrl::fromLocalFile(pagePath)) {
    setObjectName(QStringLiteral("helpDialog"));
    setWindowTitle(QStringLiteral("Quill Help"));
    setModal(true);
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(Body());
    browser_->setReadOnly(true);
    // Links are followed here, never by the browser widget on its own.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    browser_->setSource(page_, QTextDocument::HtmlResource);
    connect(browser_, &QTextBrowser::anchorClicked, this, &CHelpDlg::FollowLink);
    layout->addWidget(browser_);
    browser_->setFocus();
}

void CHelpDlg::FollowLink(const QUrl& link) {
    const QUrl target = page_.resolved(link);
    // A link such as "#keys" resolves to the page's own address plus a fragment. Compared without
    // the fragment it equals page_, so the browser only scrolls.
    if (target.matches(page_, QUrl::RemoveFragment)) {
        browser_->scrollToAnchor(target.fragment());  // a part of this page
        return;
    }
    const QString scheme = target.scheme().toLower();
    // Links of other schemes, such as file or mailto, are dropped.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const std::u16string address = target.toString().toStdU16String();
        OpenLink(address);
    }
}

void CHelpDlg::Run(QWidget* owner, const QString& pagePath) {
    CHelpDlg help(owner, pagePath);
    help.exec();
}

}  // namespace quill
