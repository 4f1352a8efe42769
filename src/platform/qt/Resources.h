#pragma once
// The program's own resources: the built-in sound and the application icon.

#include <QIcon>

namespace quill {

// Registers the resources of this library; safe to call more than once. A
// static library must do it itself, or the linker drops them.
void InitResources();

// Quill's icon, drawn from resources/quill.svg at build time in three sizes:
// the windows and the About box.
QIcon ApplicationIcon();

}  // namespace quill
