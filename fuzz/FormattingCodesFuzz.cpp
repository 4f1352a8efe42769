// The formatting-code converter and stripper on any text.

#include "FuzzSupport.h"
#include "present/FormattingCodes.h"

// Reads the input as UTF-16 units and feeds them to the converter, the stripper and the
// colour-digit parser, aborting through Require when a checked result leaves its range. The
// converter's output is dropped, so there only a crash or a sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quill::fuzz::Require;
    const quill::WideString text = quill::fuzz::UnitsOf(data, size);
    (void)quill::ConvertFormattingCodes(text);
    // Reaches one past the end: 4 units give 0 to 5. The + 2 also keeps the divisor above zero
    // when a single byte yields empty text.
    const size_t cut = size > 0 ? data[0] % (text.size() + 2) : 0;
    (void)quill::ConvertFormattingCodes(text, cut);
    const quill::WideString stripped = quill::StripFormattingCodes(text);
    Require(stripped.size() <= text.size(), "stripping never adds");
    const quill::ColorDigits digits = quill::ParseColorDigits(text);
    Require(digits.consumed <= text.size(), "colour digits bound");
    Require(digits.foreground >= -1 && digits.foreground < quill::FORMATTING_COLORS,
            "foreground range");
    // Background 15 is refused as it always was.
    Require(digits.background >= -1 && digits.background < quill::FORMATTING_COLORS &&
                digits.background != 15,
            "background range");
    return 0;
}
