#pragma once
// Our UTF-16 text as Qt's, without a conversion.

#include <QString>

#include "base/WideString.h"

namespace quill {

inline QString ToQString(WideStringView text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace quill
