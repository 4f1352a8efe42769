// The settings-file reader on any file: what it reads it writes back the
// same way.

#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/store/StoreFormat.h"

// Parses the input, then parses what SerializeStore makes of the result, and compares the two
// lists position by position, so the order of keys and entries counts as well as their content.
// Input that ParseStore rejects ends the run early, once the empty list and the reason are
// checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quill::fuzz::Require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<quill::StoreKey> keys;
    std::string reason;
    if (!quill::ParseStore(text, keys, reason)) {
        Require(keys.empty() && !reason.empty(), "a damaged file gives a reason and no keys");
        return 0;
    }
    const std::string written = quill::SerializeStore(keys);
    std::vector<quill::StoreKey> again;
    Require(quill::ParseStore(written, again, reason), "a written store reads back");
    // Sizes are compared ahead of the loops, since these index again by positions taken from keys.
    Require(again.size() == keys.size(), "same keys");
    for (size_t k = 0; k < keys.size(); ++k) {
        Require(again[k].path == keys[k].path, "same key path");
        Require(again[k].entries.size() == keys[k].entries.size(), "same entries");
        for (size_t e = 0; e < keys[k].entries.size(); ++e) {
            Require(again[k].entries[e].name == keys[k].entries[e].name, "same name");
            Require(again[k].entries[e].value == keys[k].entries[e].value, "same value");
        }
    }
    return 0;
}
