#pragma once
// Stands in for the desktop's opener of one URL scheme, so a test sees what a
// command opened without starting a browser:
// QDesktopServices::setUrlHandler("file", &catcher, "Open").

#include <QList>
#include <QObject>
#include <QUrl>

namespace quill::test {

class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls.append(url); }
};

}  // namespace quill::test
