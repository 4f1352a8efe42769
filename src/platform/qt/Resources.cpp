#include "platform/qt/Resources.h"

#include <QString>

// Outside the namespace: the macro names a function of the global one.
static void RegisterQuillResources() {
    Q_INIT_RESOURCE(quill);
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
    return QIcon(QStringLiteral(":/quill/quill.svg"));
}

}  // namespace quill
