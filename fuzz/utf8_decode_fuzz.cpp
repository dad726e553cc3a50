// UTF-8 to Windows-1251 against the rule written out character by character:
// for any bytes, every engine that runs here, whole and in pieces cut
// anywhere, gives the bytes of the characters or the same first error, with
// the offset, character, line and column that the rule gives.
#include "encodings.h"
#include "support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Outcome {
    std::string bytes;
    std::optional<std::size_t> invalidAt;
    std::optional<char32_t> missing;
    std::size_t offset = 0;
    std::size_t line = 0;
    std::size_t column = 0;

    bool operator==(const Outcome &) const = default;
};

Outcome Invalid(std::size_t at)
{
    Outcome outcome;
    outcome.invalidAt = at;
    return outcome;
}

Outcome Missing(char32_t character, std::size_t offset, std::size_t line, std::size_t column)
{
    Outcome outcome;
    outcome.missing = character;
    outcome.offset = offset;
    outcome.line = line;
    outcome.column = column;
    return outcome;
}

char32_t Character(const unsigned char *bytes, std::size_t length)
{
    char32_t character = length == 1 ? bytes[0] : bytes[0] & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k)
        character = (character << 6) | (bytes[k] & 0x3Fu);
    return character;
}

// The rule: each character in turn, its byte or the first fault.
Outcome Expected(std::string_view text)
{
    Outcome outcome;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = tarvil::Utf8CharacterLength(bytes + i, text.size() - i);
        if (length == 0)
            return Invalid(i);
        const char32_t character = Character(bytes + i, length);
        const std::optional<unsigned char> byte = tarvil::Windows1251FromUnicode(character);
        if (!byte)
            return Missing(character, i, line, column);
        outcome.bytes += static_cast<char>(*byte);
        const bool lineEnds = character == '\n' || (character == '\r' && (i + 1 == text.size() || bytes[i + 1] != '\n'));
        line = lineEnds ? line + 1 : line;
        column = lineEnds ? 1 : column + 1;
        i += length;
    }
    return outcome;
}

template <class Convert>
Outcome Run(Convert convert)
{
    try {
        Outcome outcome;
        outcome.bytes = convert();
        return outcome;
    } catch (const tarvil::InvalidUtf8Error &error) {
        return Invalid(error.Offset());
    } catch (const tarvil::UnrepresentableCharacterError &error) {
        return Missing(error.Character(), error.Offset(), error.Line(), error.Column());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<tarvil::DecodeEngine> engines = tarvil::AvailableDecodeEngines();
    FuzzedDataProvider input(data, size);
    const tarvil::DecodeEngine engine = engines[input.ConsumeIntegralInRange<std::size_t>(0, engines.size() - 1)];
    // Russian letters before the text put it at any place in the blocks.
    const auto lead = input.ConsumeIntegralInRange<std::size_t>(0, 70);
    std::vector<std::size_t> pieceSizes(input.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (std::size_t &pieceSize : pieceSizes)
        pieceSize = input.ConsumeIntegralInRange<std::size_t>(0, 300);
    std::string text;
    for (std::size_t i = 0; i < lead; ++i)
        text += "я";
    text += input.ConsumeRemainingBytesAsString();

    const Outcome expected = Expected(text);
    FUZZ_CHECK(Run([&] { return tarvil::Windows1251FromUtf8(text, engine); }) == expected);
    const Outcome pieces = Run([&] {
        tarvil::Utf8ToWindows1251 converter(false, engine);
        std::string out;
        std::string_view rest = text;
        for (const std::size_t pieceSize : pieceSizes) {
            const std::string_view piece = rest.substr(0, pieceSize);
            rest.remove_prefix(piece.size());
            // Into a buffer of just the piece's size, so that the sanitizer sees a write past it.
            std::vector<char> buffer(piece.size());
            out.append(buffer.data(), converter.Convert(piece, false, buffer.data()));
        }
        converter.Convert(rest, true, out);
        return out;
    });
    FUZZ_CHECK(pieces == expected);
    return 0;
}
