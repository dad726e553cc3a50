// LineBreakNormaliser over a text cut into fuzzer-chosen pieces gives the
// plain rule's bytes: CR LF line breaks only, nothing from the first zero on.
#include "support.h"
#include "line_breaks.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

bool HasOnlyCrLfPairs(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool pairStart = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (pairStart)
            ++i;
        else if (text[i] == '\r' || text[i] == '\n')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    tarvil::LineBreakNormaliser normaliser;
    std::string whole;
    std::string out;
    while (input.remaining_bytes() != 0) {
        const std::string piece = input.ConsumeRandomLengthString();
        whole += piece;
        // Append answers whether the text goes on: false once a zero ended it.
        FUZZ_CHECK(normaliser.Append(piece, out) == (whole.find('\0') == std::string::npos));
    }
    normaliser.Finish(out);

    FUZZ_CHECK(out == fuzz::NormalisedLineBreaks(whole));
    FUZZ_CHECK(HasOnlyCrLfPairs(out));
    FUZZ_CHECK(out.find('\0') == std::string::npos);
    return 0;
}
