/*
 * Passes local files and web links to the desktop's handlers. A link is cut out of a word by one
 * function and opened by another; both apply the same test, a strictly valid URL with a host and
 * an http or https scheme, so OpenLink does not rely on where its text came from.
 */
#include "platform/qt/OpenDocument.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace quill {

void OpenDocument(const WideString& path) {
    if (path.empty())
        return;
    const QString file = QString::fromStdU16String(path);
    (void)QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

WideString LinkInWord(WideStringView word) {
    size_t start = 0;
    while (start < word.size() && (word[start] == u'(' || word[start] == u'<' ||
                                   word[start] == u'"' || word[start] == u'\'')) {
        ++start;
    }
    WideStringView link = word.substr(start);
    // Marks go one at a time from the end: a link followed by ")." loses the full stop, then the
    // bracket.
    while (!link.empty() &&
           WideStringView(u".,;:!?)>\"'").find(link.back()) != WideStringView::npos) {
        link.remove_suffix(1);
    }
    const QUrl url(QString::fromUtf16(link.data(), static_cast<qsizetype>(link.size())),
                   QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return WideString();
    return WideString(link);
}

bool OpenLink(WideStringView link) {
    const QUrl url(QString::fromUtf16(link.data(), static_cast<qsizetype>(link.size())),
                   QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace quill
