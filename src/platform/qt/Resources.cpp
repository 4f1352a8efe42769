#include "platform/qt/Resources.h"

#include <QSize>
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
        icon.addFile(QStringLiteral(":/quill/icon/quill-%1.png").arg(side), QSize(side, side));
    }
    return icon;
}

}  // namespace quill
