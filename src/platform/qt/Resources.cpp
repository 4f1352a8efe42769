#include "platform/qt/Resources.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

// Outside the namespace: the macro names a function of the global one.
static void RegisterQuillResources() {
    Q_INIT_RESOURCE(quill);
    Q_INIT_RESOURCE(quillicon);
}

namespace quill {

void InitResources() {
    static const bool registered = [] {
        RegisterQuillResources();
        return true;
    }();
    (void)registered;
}

QIcon ApplicationIcon() {
    InitResources();
    QIcon icon;
    for (const int side : {32, 64, 128}) {
        // Read as PNG and nothing else: guessing the format would load every
        // image plugin to ask it.
        QImageReader reader(QStringLiteral(":/quill/icon/quill-%1.png").arg(side), "PNG");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

}  // namespace quill
