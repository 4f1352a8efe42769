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

}  // namespace quill
