// The code-page decoders and encoders on any bytes, in every supported page.

#include <array>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "base/CodePage.h"

namespace {

constexpr std::array<uint32_t, 18> kPages{0,     65001, 866,   1251,  1252,  1253,
                                          1254,  1257,  20866, 21866, 28592, 28593,
                                          28594, 28595, 28597, 932,   936,   949};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quill::fuzz::Require;
    if (size == 0) {
        return 0;
    }
    const uint32_t page = kPages[data[0] % kPages.size()];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    quill::WideString wide;
    Require(quill::DecodeText(page, bytes, wide), "a supported page decodes");
    // Every byte gives at most one unit, or a surrogate pair for UTF-8's four bytes.
    Require(wide.size() <= bytes.size(), "decoding never grows past one unit a byte");
    quill::WideString bounded = u"kept";
    if (!quill::DecodeTextBounded(page, bytes, wide.size() / 2, bounded)) {
        Require(bounded == u"kept", "a refused bounded decode keeps the output");
    }
    std::string narrow;
    Require(quill::EncodeText(page, wide, narrow), "a supported page encodes");

    // UTF-8 itself: what decodes encodes back to the same text.
    const quill::WideString fromUtf8 = quill::Utf8ToWide(bytes);
    const std::string again = quill::WideToUtf8(fromUtf8);
    Require(quill::Utf8ToWide(again) == fromUtf8, "UTF-8 round trip");
    size_t pos = 0;
    char32_t cp = 0;
    while (pos < bytes.size()) {
        const size_t before = pos;
        if (quill::ReadUtf8(bytes, pos, cp)) {
            Require(pos > before && pos <= bytes.size() && cp <= 0x10FFFF, "ReadUtf8 bounds");
        } else {
            Require(pos == before, "a refused sequence leaves the position");
            ++pos;
        }
    }
    // The input as UTF-16 units, lone surrogates included, into every page.
    const quill::WideString units = quill::fuzz::UnitsOf(data + 1, size - 1);
    Require(quill::EncodeText(page, units, narrow), "any units encode");
    return 0;
}
