// The log-name mapping: no tab name leads out of the log folder or to a
// name the file system treats specially.

#include "FuzzSupport.h"
#include "services/ChatLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quill::fuzz::Require;
    const quill::WideString name = quill::fuzz::UnitsOf(data, size);
    const quill::WideString mapped = quill::CChatLog::FileNameFor(name);
    Require(mapped.find(u'/') == quill::WideString::npos, "no slash");
    Require(mapped.find(u'\0') == quill::WideString::npos, "no NUL");
    Require(mapped != u"." && mapped != u"..", "neither . nor ..");
    return 0;
}
